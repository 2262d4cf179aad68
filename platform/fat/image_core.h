// The file system inside one image, in its own terms: directories named by
// their keys, entries by their slots, open files by the numbers it gives
// them. The drive's volume (FatVolume) shows it in DOS terms. The core is shared by the room's files theme by theme:
// directories, slots and look-ups (core_directories.cpp), open files and
// their data (core_files.cpp), and the image as a whole with the changes of
// names (image_core.cpp).
//
// The FAT is held in memory and written back (to every copy, changed sectors
// only) before any directory entry that refers to what changed; file data
// goes straight to the image. Directories are read whole when first used and
// kept, with every change written through at once. The program holds the
// image's lock from its first use of the drive to its end, so nobody else
// changes it meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fat/boot_sector.h"
#include "fat/directory.h"
#include "fat/directory_entry.h"
#include "fat/fat_image.h"
#include "fat/fat_table.h"

namespace dos::fat {

// An existing entry: where it stands and what it holds. The root directory
// has no entry of its own.
struct Place {
    bool root = false;
    std::uint32_t directory = 0;  // key of the directory that holds it
    std::size_t index = 0;
    DirectoryEntry entry{};
};

struct OpenFile {
    std::uint32_t directory = 0;
    std::size_t index = 0;
    std::uint32_t first = 0;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    std::vector<std::uint32_t> chain;
    bool writable = false;
    bool written = false;
    bool dated = false;
    bool entry_held = false;  // a new entry not written to the image yet
    // A file without an entry (`directory` is where it was made) until
    // link_unnamed gives it one; closed before that, its clusters are freed.
    bool unnamed = false;
    // The slot `index` of `directory` is held for its entry.
    bool slot_held = false;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

class ImageCore {
public:
    // Open files are numbered from `first_file` on.
    ImageCore(std::unique_ptr<Store> store, const Geometry& geometry, bool writable, int first_file);
    ~ImageCore();
    ImageCore(const ImageCore&) = delete;
    ImageCore& operator=(const ImageCore&) = delete;

    // Counts the free clusters of the FAT; empty when it can be read, else
    // why not.
    std::string load();

    const Geometry& geometry() const { return g_; }
    bool writable() const { return writable_; }
    bool fat32() const { return g_.bits == 32; }
    std::uint32_t root_key() const { return root_key_; }
    std::uint32_t free_clusters() const { return fat_.free_count(); }
    std::uint32_t cluster_of(const DirectoryEntry& entry) const { return entry.first_cluster(fat32()); }
    // The key of the directory an entry stands for (".." of a first-level
    // directory says 0: the root).
    std::uint32_t directory_key(const DirectoryEntry& entry) const {
        std::uint32_t c = cluster_of(entry);
        return c == 0 ? root_key_ : c;
    }

    // ------------------------------------------------------------ directories

    int directory(std::uint32_t key, Directory*& out);
    std::uint64_t entry_offset(const Directory& d, std::size_t index) const;
    // Every entry DOS sees: not deleted, not a long-name part, not the
    // label; up to the end mark.
    template <class Visit>
    void for_each_entry(const Directory& d, Visit visit) const {
        for (std::size_t i = 0; i < d.count(); ++i) {
            const std::uint8_t* raw = d.entry(i);
            if (is_end(raw)) break;
            if (is_deleted(raw) || is_long_name_part(raw) || is_label(raw)) continue;
            visit(i, raw);
        }
    }
    std::optional<std::size_t> find(const Directory& d, const ShortName& key) const;
    // The entry `name` in the directory that `place` is (ENOENT, ENOTDIR);
    // `place` becomes it.
    int step(Place& place, std::string_view name);
    // Walks the names of `names` (each after a '/', empty ones skipped) from
    // the root.
    int walk(std::string_view names, Place& place);
    // The key of the directory that `place` is (ENOTDIR for a file).
    int directory_of(const Place& place, std::uint32_t& key) const;
    // The image's label, empty when it has none.
    int label(std::string& out);

    // A number for a file entry's place that no directory's key takes, and
    // which the file keeps for as long as it stands there.
    std::uint64_t file_number(const Directory* d, std::size_t index) const {
        return (std::uint64_t{1} << 48) + (d != nullptr ? entry_offset(*d, index) : index);
    }
    // Stamps that move: a directory's whenever a name in it changes, a file
    // entry's whenever its data, size or date do.
    // 0 for what has not changed this run: a listing asks for every entry's
    // and adds none to the tables.
    std::int64_t directory_stamp(std::uint32_t key) const { return stamp_of(stamps_, key); }
    std::int64_t file_stamp(std::uint64_t number) const { return stamp_of(file_stamps_, number); }

    int write_entry(std::uint32_t key, std::size_t index, const DirectoryEntry& entry);
    int remove_entry(std::uint32_t key, std::size_t index);
    int remove_long_name(std::uint32_t key, std::size_t index);
    int free_slot(std::uint32_t key, std::size_t& slot);
    int hold_slot(std::uint32_t key, std::size_t& slot);

    // ------------------------------------------------------------ changes

    // Deletes a file's entry, then frees its clusters.
    int unlink(const Place& place);
    // Gives the entry `source` the name `key` in `target_dir`, over an
    // existing file of that name (replace).
    int rename(const Place& source, std::uint32_t target_dir, const ShortName& key);
    int replace(const Place& source, std::uint32_t target_dir, std::size_t target_index);
    int set_read_only(const Place& place, bool read_only);
    // The FAT, its free count and everything written so far made durable.
    int flush();

    // ------------------------------------------------------------ open files

    int open_read(const Place& place, int& fd);
    // The file `key` of the directory emptied, or made anew with its entry
    // held until the close.
    int open_write(std::uint32_t dir_key, const ShortName& key, int& fd);
    // A file without a name in the directory, its entry's slot taken now,
    // so that a directory that cannot grow for it fails before a byte is
    // written. A copy that is to take an existing file's entry (`new_slot`
    // false) needs no slot: a full directory takes it as DOS's create
    // truncates a file in place.
    int open_unnamed(std::uint32_t dir_key, int& fd, bool new_slot = true);
    // Names the unnamed file `key` in the directory: its data and the FAT
    // first, the new entry last.
    int link_unnamed(int fd, std::uint32_t dir_key, const ShortName& key);
    // The unnamed file `fd` takes the place of the file at `target_index`:
    // its FAT, then the target's entry (its name, long name and attributes
    // kept, A added) with the new clusters, size and date in one write, then
    // the old clusters freed. The file is closed whatever the outcome, its
    // clusters freed unless the entry took them.
    int replace_with_unnamed(int fd, std::uint32_t target_dir, std::size_t target_index);

    int read(int fd, void* buffer, std::size_t n, std::size_t& got);
    int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got);
    int write(int fd, const void* buffer, std::size_t n, std::size_t& put);
    int copy_from_host_file(int source, int fd, std::size_t n, std::size_t& moved);
    int seek(int fd, std::int64_t offset, int whence, std::uint64_t& position);
    int sync(int fd);
    int close(int fd);
    int set_dos_time(int fd, std::uint16_t date, std::uint16_t time);
    OpenFile* find_file(int fd);

private:
    int mark_deleted(std::uint32_t key, std::size_t index);
    std::size_t long_name_start(const Directory& d, std::size_t index) const;
    void let_go_of_slot(OpenFile& file);

    OpenFile file_of(const Place& place) const;
    int add(OpenFile file);
    void take_run(OpenFile& file, std::uint32_t first, std::size_t count);
    void contiguous(const OpenFile& file, std::uint64_t at, std::size_t wanted, std::uint64_t& offset,
                    std::size_t& run) const;
    int read_at_position(const OpenFile& file, void* buffer, std::size_t n, std::uint64_t at, std::size_t& got);
    void bytes_changed(OpenFile& file);
    DirectoryEntry new_entry(const ShortName& key);
    void packed_now(std::uint16_t& date, std::uint16_t& time);
    int release(OpenFile& file);
    int finish(OpenFile& file);

    std::unique_ptr<Store> store_;
    Geometry g_;
    bool writable_;
    int next_fd_;
    std::uint32_t root_key_ = 0;

    // How many bytes a copy from a host file aims at: a few clusters at
    // first, up to what the file holds already, at most the last.
    static constexpr std::uint64_t first_copy_reach = 64 * 1024;
    static constexpr std::uint64_t last_copy_reach = 64 << 20;
    bool kernel_copy_ = true;
    std::time_t packed_second_ = -1;
    std::uint16_t packed_date_ = 0;
    std::uint16_t packed_time_ = 0;

    FatTable fat_;

    std::map<std::uint32_t, Directory> directories_;
    template <class Key>
    static std::int64_t stamp_of(const std::map<Key, std::int64_t>& stamps, Key key) {
        const auto found = stamps.find(key);
        return found == stamps.end() ? 0 : found->second;
    }
    std::map<std::uint32_t, std::int64_t> stamps_;
    std::map<std::uint64_t, std::int64_t> file_stamps_;
    std::int64_t stamp_ = 0;
    std::map<int, OpenFile> files_;
};

// The file system found in the store, its FAT read; null with `problem`
// ("is not a FAT image (...)") when there is none to use.
std::unique_ptr<ImageCore> mount_image(std::unique_ptr<Store> store, bool writable, int first_file,
                                       std::string& problem, unsigned partition = 0);
// The image file at `path`, locked for the run and written only where it may
// be (see open_fat_volume).
std::unique_ptr<ImageCore> mount_image_file(const std::string& path, int first_file, std::string& problem);

}  // namespace dos::fat
