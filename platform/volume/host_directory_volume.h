// The volume of every drive mapped to a host directory: the host's files in
// DOS terms. Permission bits become the read-only attribute, a leading dot
// the hidden one, anything but a file or a directory a system entry; times
// become local packed dates; names are found case-blind through one index
// of listings that the host's feed of name changes keeps current; searches
// are shown sorted by name. Copies are written beside their destination
// and take its place in one step, only while it is as the decision saw it.
//
// One volume serves all such drives, as they share the host and its feed.
// Its short memories, the look-ups' answers (LookupMemoHost, in front of the
// host) and the index's path checks, take the run's ShortMemory: one clock,
// one length of time, and each memory forgets at the changes that its own
// header names; none of them decides whether a file is written, replaced or
// removed. A memory of zero (a test's default) keeps them all off.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "volume/directory_index.h"
#include "volume/lookup_memo.h"
#include "volume/volume.h"

namespace dos {

class HostDirectoryVolume : public Volume {
public:
    explicit HostDirectoryVolume(Host& host, ShortMemory memory = {});
    ~HostDirectoryVolume() override;
    HostDirectoryVolume(const HostDirectoryVolume&) = delete;
    HostDirectoryVolume& operator=(const HostDirectoryVolume&) = delete;

    Host& host() { return host_; }

    std::optional<VolumeEntry> find(const VolumeDirectory& directory, std::string_view name) override;
    ErrorCode find_exact(const VolumeDirectory& directory, std::string_view name, VolumeEntry& out) override;
    ErrorCode directory_entry(const VolumeDirectory& directory, VolumeEntry& out) override;
    ErrorCode search(const VolumeDirectory& directory, std::string_view pattern, std::uint8_t mask,
                     Listing& out) override;

    ErrorCode open(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) override;
    ErrorCode open_found(const VolumeDirectory& directory, std::string_view name, const FileIdentity& identity,
                         VolumeFile& file, std::uint64_t& size) override;
    ErrorCode create(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* existing,
                     VolumeFile& file) override;
    ErrorCode create_working_copy(const VolumeDirectory& directory, std::string_view name, VolumeFile& file) override;
    ErrorCode create_replacement(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* judged,
                                 VolumeFile& file) override;
    ErrorCode commit_replacement(VolumeFile file) override;
    ErrorCode flush_names() override;
    ErrorCode discard_replacement(VolumeFile file) override;
    bool is_replacement(VolumeFile file) override;
    ErrorCode remove(const VolumeDirectory& directory, const VolumeEntry& entry) override;
    ErrorCode rename(const VolumeDirectory& from, const VolumeEntry& entry, const VolumeDirectory& to,
                     std::string_view name) override;
    ErrorCode replace_file(const VolumeDirectory& copy_directory, const VolumeEntry& copy,
                           const VolumeDirectory& original_directory, const VolumeEntry& original) override;
    ErrorCode set_file_time(VolumeFile file, PackedDate date, PackedTime time) override;
    ErrorCode file_identity(VolumeFile file, FileIdentity& identity) override;
    ErrorCode file_entry(VolumeFile file, VolumeEntry& out) override;
    ErrorCode hold(VolumeFile file) override;

    int read(VolumeFile file, void* buffer, std::size_t n, std::size_t& got) override;
    int read_at(VolumeFile file, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override;
    int write(VolumeFile file, const void* buffer, std::size_t n, std::size_t& put) override;
    int seek(VolumeFile file, std::int64_t offset, int whence, std::uint64_t& position) override;
    int sync(VolumeFile file) override;
    int start_write_back(VolumeFile file) override;
    int close(VolumeFile file) override;
    int copy_range(VolumeFile from, VolumeFile to, std::size_t n, std::size_t& moved) override;
    int host_descriptor(VolumeFile file) override { return file; }

    ErrorCode label(const std::string& root, std::string& out, bool& kept) override;
    ErrorCode space(const std::string& root, DiskSpace& out) override;

private:
    // A copy that takes the name `target_name` in `directory` only when
    // committed, and is gone otherwise: a file without any name until the
    // commit gives it its one (`unnamed`), or a hidden temporary of its own
    // name where the host cannot make such a file.
    struct Replacement {
        bool open = false;
        std::string directory;
        std::string target_name;
        std::string temporary_name;
        std::string temporary_path;
        bool unnamed = false;
        // What the decision saw at the target: nothing, or this file (by
        // its host name `target_name`), which the commit replaces only
        // while it is still the same, keeping its owner and mode.
        bool judged_present = false;
        HostStat judged;
        // The modification time set on the copy, if one was.
        bool dated = false;
        std::int64_t date = 0;
        // The judged file, open from the check on, so that no other file
        // can take its inode number while the copy is written, and the feed
        // of its changes (`watched`) where the host has one.
        int judged_fd = -1;
        bool watched = false;
        std::uint64_t watch = 0;
    };
    // A file held for the run (hold), whose changes are watched from then
    // on where the host can.
    struct HeldFile {
        FileIdentity identity;
        bool watched = false;
        std::uint64_t watch = 0;
    };
    std::vector<HeldFile> held_;
    // Whether the held file `identity` was written or changed since it was
    // held, as the host's feed tells it (false where it has none).
    bool held_file_changed(const FileIdentity& identity);
    // Closes a replacement's hold of the judged file.
    void release_judged(Replacement& replacement);

    // An entry of a host directory in DOS terms: `name` with the
    // attributes, date and identity that its status gives; made anew, or
    // (all but the name) in `entry`.
    VolumeEntry entry_of(std::string name, const HostStat& status);
    void entry_into(VolumeEntry& entry, std::string_view name, const HostStat& status);
    // The entry `name` of a host directory by its path.
    std::optional<VolumeEntry> find_in(const std::string& directory, std::string_view name);
    // Whether an entry named `name` in any case is in the directory now, as
    // the host tells it (not as a look-up remembered it).
    bool name_taken(const std::string& directory, const std::string& name);
    // Removes the temporaries that runs no longer running left in the
    // directory, once a run, before the run's first copy into it.
    void sweep_temporaries(const std::string& directory);
    ErrorCode drop_replacement(VolumeFile file, Replacement& replacement, bool open, ErrorCode result);
    ErrorCode swap_into_place(Replacement& replacement, const std::string& target_path);
    ErrorCode name_new_file(VolumeFile file, Replacement& replacement, const std::string& target_path);
    // The copy's bytes, date and bits flushed to the disk, before it takes
    // its name: a power cut then leaves the old file or the whole new one
    // under the name, never a short one dated like its source.
    ErrorCode flush_before_naming(VolumeFile file, Replacement& replacement);
    // Notes that a name was given in `directory`, for flush_names.
    void note_named(const std::string& directory);

    LookupMemoHost memo_;
    Host& host_;  // the memo, in front of the host
    DirectoryIndex index_;
    // The replacement open as each descriptor (a slot per descriptor, kept
    // with its strings' room for the next: a run of copies allocates none),
    // and the one being set up.
    std::vector<Replacement> replacements_;
    Replacement staged_;
    Replacement* replacement(VolumeFile file);
    // Directories whose temporaries left by dead runs were cleared this run.
    std::vector<std::string> swept_directories_;
    // Directories where a copy took its name since the last flush_names.
    std::vector<std::string> named_directories_;
    // Whether the host's entries carry their own attributes (Windows).
    bool own_attributes_;
};

// Whether the host file `now` is the one `seen` describes as it was seen:
// the same identity, size and modification time, and the same change time
// where the entry has one (a rewrite within one time stamp moves it).
bool host_file_as_seen(const HostStat& now, const VolumeEntry& seen);
// A host file's identity: device, inode and birth time.
inline FileIdentity host_identity(const HostStat& status) { return {status.device, status.inode, status.born_ns}; }

// Gives `take` the host path of a temporary for `target` in `directory`
// (Host::temporary_name), the next number each time the name is taken
// (EEXIST), a thousand times at most; `name` is left as the last one tried.
// The first other answer of `take`, 0 when it took one.
[[nodiscard]] int take_temporary(Host& host, const std::string& directory, std::string_view target, std::string& name,
                                 const std::function<int(const std::string& path)>& take);

// Moves the file `from` over `to` when a rename cannot (another file system):
// through a flushed new file beside `to` with the owner, group and
// permission bits of `like` (as take_owner_and_mode gives them), put in its
// place only while `to` is still the file `like` (Host::replace_judged);
// `from` is deleted afterwards. A host errno or 0.
[[nodiscard]] int move_across_devices(Host& host, const std::string& from, const std::string& to, const HostStat& like);

}  // namespace dos
