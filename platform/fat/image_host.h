// The host of one image drive, shared by the room's files that implement it
// theme by theme: directories and look-ups (directories.cpp), open files and
// their data (open_files.cpp), and the image as a whole with the Host's
// remaining answers (image_host.cpp).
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
#include <functional>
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
#include "host/host.h"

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

class ImageHost : public ImageDrive {
public:
    ImageHost(std::unique_ptr<Store> store, const Geometry& geometry, bool writable, std::string root,
              std::uint64_t device, int first_fd);
    ~ImageHost() override;

    // Counts the free clusters of the FAT; empty when it can be read, else
    // why not.
    std::string load();

    // Directories (directories.cpp).
    int list_directory(const std::string& dir, std::vector<std::string>& names) override;
    int scan_directory(const std::string& dir, const std::function<bool(std::string_view)>& wanted,
                       std::vector<HostEntry>& entries) override;
    int status(const std::string& path, HostStat& out) override;
    int volume_label(const std::string& root, std::string& label) override;

    // Files (open_files.cpp).
    int open_read(const std::string& path, int& fd) override;
    int open_write(const std::string& path, bool truncate, int& fd) override;
    int open_new(const std::string& path, int& fd) override;
    int open_unnamed(const std::string& dir, int& fd) override;
    int open_unnamed_for(const std::string& dir, std::string_view name, int& fd) override;
    int link_unnamed(int fd, const std::string& path) override;
    int read(int fd, void* buffer, std::size_t n, std::size_t& got) override;
    int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override;
    int write(int fd, const void* buffer, std::size_t n, std::size_t& put) override;
    int copy_from_host_file(int source, int fd, std::size_t n, std::size_t& moved) override;
    int seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) override;
    int sync(int fd) override;
    int close(int fd) override;
    int set_mtime(int fd, std::int64_t seconds) override;
    int set_dos_time(int fd, std::uint16_t date, std::uint16_t time) override;
    int file_status(int fd, HostStat& out) override;

    // Names and the image as a whole (image_host.cpp).
    bool keeps_dos_order(const std::string&) override { return true; }
    bool lists_every_name(const std::string&) override { return false; }
    bool finds_case_blind(const std::string&) override { return true; }
    int space(const std::string& path, HostSpace& out) override;
    int is_symbolic_link(const std::string& path, bool& link) override;
    int real_path(const std::string& path, std::string& out) override;
    std::string temporary_name(const std::string& directory, std::string_view target, unsigned number) override;
    int unlink(const std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int set_mode(const std::string& path, std::uint32_t mode) override;
    int sync_directory(const std::string& dir) override;

private:
    // ------------------------------------------------------------ directories

    bool fat32() const { return g_.bits == 32; }
    std::uint32_t cluster_of(const DirectoryEntry& entry) const { return entry.first_cluster(fat32()); }
    // The key of the directory an entry stands for (".." of a first-level
    // directory says 0: the root).
    std::uint32_t directory_key(const DirectoryEntry& entry) const {
        std::uint32_t c = cluster_of(entry);
        return c == 0 ? root_key_ : c;
    }
    int directory(std::uint32_t key, Directory*& out);
    std::uint64_t entry_offset(const Directory& d, std::size_t index) const;
    template <class Visit>
    void for_each_entry(const Directory& d, Visit visit) const;
    std::optional<std::size_t> find(const Directory& d, const ShortName& key) const;
    int write_entry(std::uint32_t key, std::size_t index, const DirectoryEntry& entry);
    int mark_deleted(std::uint32_t key, std::size_t index);
    std::size_t long_name_start(const Directory& d, std::size_t index) const;
    int remove_long_name(std::uint32_t key, std::size_t index);
    int remove_entry(std::uint32_t key, std::size_t index);
    int free_slot(std::uint32_t key, std::size_t& slot);
    int hold_slot(std::uint32_t key, std::size_t& slot);
    void let_go_of_slot(OpenFile& file);
    int replace(const Place& source, std::uint32_t target_dir, std::size_t target_index);

    // ------------------------------------------------------------ paths

    std::string_view below_root(const std::string& path) const;
    int walk(std::string_view names, Place& place);
    int locate(const std::string& path, Place& place) { return walk(below_root(path), place); }
    int place_for_name(const std::string& path, std::uint32_t& dir_key, ShortName& key, Directory*& directory);
    int locate_parent(const std::string& path, std::uint32_t& key, std::string& name);
    int open_directory(const std::string& path, Directory*& d, std::uint32_t* key_out = nullptr);

    // ------------------------------------------------------------ status

    void fill_status(const Directory* d, std::size_t index, const DirectoryEntry& entry, HostStat& out);
    void root_status(HostStat& out);

    // ------------------------------------------------------------ open files

    OpenFile file_of(const Place& place) const;
    int add(OpenFile file);
    OpenFile* find_file(int fd);
    void take_run(OpenFile& file, std::uint32_t first, std::size_t count);
    void contiguous(const OpenFile& file, std::uint64_t at, std::size_t wanted, std::uint64_t& offset,
                    std::size_t& run) const;
    int read_at_position(const OpenFile& file, void* buffer, std::size_t n, std::uint64_t at, std::size_t& got);
    DirectoryEntry new_entry(const ShortName& key);
    void packed_now(std::uint16_t& date, std::uint16_t& time);
    int release(OpenFile& file);
    int finish(OpenFile& file);

    std::unique_ptr<Store> store_;
    Geometry g_;
    bool writable_;
    std::string root_;
    std::uint64_t device_;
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
    std::map<std::uint32_t, std::int64_t> stamps_;
    std::int64_t stamp_ = 0;
    std::map<int, OpenFile> files_;
};

}  // namespace dos::fat
