// A Volume that passes every call to another volume (host directories or a
// disk image) but fails the ones a test chooses: a full disk after some
// bytes, a failing read, write, flush or close, a refused delete, rename,
// replacement or commit, and no copy inside or between volumes. Faults apply
// to entries whose directory path joined with their name ("DIR/NAME")
// contains `name_filter` (every entry when it is empty); for the calls on
// open files, to files opened through this volume under such a name, as
// they remember it when opened.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "volume/forwarding_volume.h"

namespace dos {

struct VolumeFaults {
    std::string name_filter;
    // Bytes that writes may still put into matching files; past it a write is
    // short (a full disk), or fails with write_errno when that is not 0.
    std::optional<std::uint64_t> write_budget;
    int write_errno = 0;
    // read and read_at of a matching file, however it was opened.
    int read_errno = 0;
    int sync_errno = 0;        // sync of a matching file
    int close_errno = 0;       // close of a matching file opened for writing
    int close_read_errno = 0;  // close of a matching file opened for reading
    // DOS errors of the calls on entries: the call is refused and nothing
    // reaches the wrapped volume, except for a commit, whose replacement is
    // discarded there as a failed commit leaves it.
    ErrorCode remove_error = error::none;
    ErrorCode rename_error = error::none;  // the entry or its new name matches
    ErrorCode create_replacement_error = error::none;
    ErrorCode commit_error = error::none;        // a matching replacement
    ErrorCode replace_file_error = error::none;  // the copy or the original matches
    // Off: copy_range and copy_in answer ENOSYS, and no open file shows a
    // host descriptor, so every copy's bytes go through the machine's buffer.
    bool volume_copy = true;
};

class FaultyVolume : public ForwardingVolume {
public:
    explicit FaultyVolume(Volume& inner) : ForwardingVolume(inner) {}
    VolumeFaults faults;
    // Bytes that copy_range and copy_in have moved, to tell which way a copy
    // went.
    std::uint64_t bytes_moved_in_volume = 0;
    // Commits that reached the wrapped volume.
    std::uint64_t commits_made = 0;

    // The calls with faults or counts; the rest are passed on as they are.
    ErrorCode open(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) override;
    ErrorCode open_found(const VolumeDirectory& directory, std::string_view name, const FileIdentity& identity,
                         VolumeFile& file, std::uint64_t& size) override;
    ErrorCode create(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* existing,
                     VolumeFile& file) override;
    ErrorCode create_working_copy(const VolumeDirectory& directory, std::string_view name, VolumeFile& file) override;
    ErrorCode create_replacement(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* judged,
                                 VolumeFile& file) override;
    ErrorCode commit_replacement(VolumeFile file) override;
    ErrorCode discard_replacement(VolumeFile file) override;
    ErrorCode remove(const VolumeDirectory& directory, const VolumeEntry& entry) override;
    ErrorCode rename(const VolumeDirectory& from, const VolumeEntry& entry, const VolumeDirectory& to,
                     std::string_view name) override;
    ErrorCode replace_file(const VolumeDirectory& copy_directory, const VolumeEntry& copy,
                           const VolumeDirectory& original_directory, const VolumeEntry& original) override;
    int read(VolumeFile file, void* buffer, std::size_t n, std::size_t& got) override;
    int read_at(VolumeFile file, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override;
    int write(VolumeFile file, const void* buffer, std::size_t n, std::size_t& put) override;
    int sync(VolumeFile file) override;
    int close(VolumeFile file) override;
    int copy_range(VolumeFile from, VolumeFile to, std::size_t n, std::size_t& moved) override;
    int copy_in(Volume& from, VolumeFile source, VolumeFile to, std::size_t n, std::size_t& moved) override;
    int host_descriptor(VolumeFile file) override;

private:
    bool matches(const VolumeDirectory& directory, std::string_view name) const;
    bool written(VolumeFile file) const { return written_files_.count(file) != 0; }
    bool read_from(VolumeFile file) const { return read_files_.count(file) != 0; }
    bool reads_fail(VolumeFile file) const { return faults.read_errno != 0 && (written(file) || read_from(file)); }
    // Notes a file the wrapped volume opened (`failure` none) under a
    // matching name.
    ErrorCode opened(ErrorCode failure, bool matching, bool writing, VolumeFile file);
    // Forgets an open file, closed or committed either way.
    void forget(VolumeFile file);
    // How many of n bytes a write into `to` may put, or the error of a full
    // or failing disk (`refused`).
    std::size_t allowed(VolumeFile to, std::size_t n, int& refused) const;
    void spent(VolumeFile to, std::size_t put);
    // Matching files open for writing and for reading.
    std::set<VolumeFile> written_files_;
    std::set<VolumeFile> read_files_;
};

}  // namespace dos
