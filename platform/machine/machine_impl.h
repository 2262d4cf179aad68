// The machine's own state and the path resolution that every file and
// directory service shares. Internal to the platform layer.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/drive_volumes.h"
#include "machine/machine.h"
#include "volume/host_terms.h"
#include "volume/volume.h"

namespace dos {

// DOS handles 0-4 are the console's; files are numbered from 5 up.
constexpr FileHandle first_file_handle = 5;

constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

// A DOS path taken apart up to its last component: the directory that holds
// it exists and is reached through the volume's names; the last component
// is kept as given. The directory is shared, not copied, so that a path
// taken through a remembered walk costs no copy of its names;
// `directories` and `directory_host` stand for the members of `place`,
// which keeps them alive (a copy shares them with the original, and there
// is no assignment).
struct ResolvedPath {
    ResolvedPath() : ResolvedPath('C', no_place(), {}) {}
    ResolvedPath(char drive_letter, std::shared_ptr<const VolumeDirectory> walked, std::string last)
        : drive(drive_letter),
          place(std::move(walked)),
          directories(place->names),
          directory_host(place->path),
          name(std::move(last)) {}

    char drive;
    std::shared_ptr<const VolumeDirectory> place;
    const std::vector<std::string>& directories;
    const std::string& directory_host;
    std::string name;  // last component as given; may be empty
    bool at_root() const { return directories.empty(); }
    const VolumeDirectory& directory() const { return *place; }

private:
    static const std::shared_ptr<const VolumeDirectory>& no_place();
};

struct OpenFile {
    OpenFile() = default;
    OpenFile(Volume& its_volume, VolumeFile number, bool for_writing)
        : volume(&its_volume), file(number), writable(for_writing) {}
    // The volume of the file's drive, which alone knows its number.
    Volume* volume = nullptr;
    VolumeFile file = -1;
    bool writable = false;
    // As a destination: whether the volume's copy is still worth trying
    // (off once the volume said it cannot copy into this file).
    bool volume_copy = true;
    // As a source: whether the volume's copy has taken bytes from it. Until
    // it has, an end that the copy reports is checked with a read: some
    // files (those of /proc) say they are empty and are not.
    bool volume_copy_taken = false;
    // As a source: the volume's copy has met its end within a transfer that
    // moved bytes before it; the next transfer ends the copy without asking
    // again.
    bool volume_copy_ended = false;
    // As a source: a read has met the end after taking bytes before it; the
    // next read answers that end without asking the volume again (a copy's
    // loop asks once more after its last, short read).
    bool read_ended = false;
    // As a source opened by what a search found: its size when opened and
    // the bytes taken from it since. A short read that takes it exactly to
    // that size has met the end, and no read is spent to hear it again.
    std::uint64_t size_at_open = 0;
    std::uint64_t taken = 0;
    bool taken_to_size_at_open() const { return size_at_open != 0 && taken == size_at_open; }
    // A copy that takes its name only when committed (its volume tells
    // which files are): the directory whose walks its commit or discard
    // forgets.
    std::string directory_host;
    bool is_replacement() const { return volume->is_replacement(file); }
    // A working copy, to be flushed before it takes its original's place:
    // its data is sent on to the disk every few megabytes while it is
    // written, so that the flush finds little left to do.
    bool write_ahead = false;
    std::uint64_t written_since_write_back = 0;
};

// The directories that a path walked through to its last component, kept a
// short while so that the calls a tool makes on the files of one directory
// (a copy makes four per file) walk its directories once, not once a call.
// Paths with "." or ".." on the way are walked anew every time.
struct WalkedDirectory {
    bool valid = false;
    char drive = 0;
    // Where the walk started: the drive's current directory for a relative
    // path, the root (empty) for one that starts with a separator.
    bool from_root = false;
    std::vector<std::string> start;
    std::string text;  // the directory part as given, separators included
    std::shared_ptr<const VolumeDirectory> place;
    std::chrono::steady_clock::time_point when;
};

struct Machine::Impl {
    Impl(const MachineConfig& config, DriveVolumes& drives) : config(config), drives(drives) {}

    const MachineConfig& config;
    DriveVolumes& drives;
    std::array<WalkedDirectory, 4> walks;
    std::size_t next_walk = 0;
    // Names of each mapped drive's current directory below its root.
    std::map<char, std::vector<std::string>> current_directories;
    std::map<char, std::string> roots;           // normalised host roots
    std::vector<std::optional<OpenFile>> files;  // handle 5 is files[0]
    // The volumes where a copy took its name since their names were last
    // flushed (Volume::flush_names), which a removal waits for.
    std::vector<Volume*> named_volumes;
    std::uint32_t next_free_paragraph = 0;
    std::uint32_t end_paragraph = 0;

    // The volume of a mapped drive's files.
    Volume& volume(char drive) { return drives.volume(drive); }

    // Drive letter of a DOS drive number (0 = current, 1 = A); 0 if unmapped.
    char drive_letter(std::uint8_t drive, char current) const;
    std::string directory_host(char drive, const std::vector<std::string>& directories) const;
    VolumeDirectory directory(char drive, std::vector<std::string> directories) const;
    // The directory that the last component "." or ".." of `where` stands
    // for (never above the drive's root).
    VolumeDirectory dot_directory(const ResolvedPath& where) const;

    // After the layer itself created or removed an entry of a directory:
    // every walk that passed through the directory is forgotten.
    void forget_walks_through(const std::string& directory_host);

    // Splits `path` and walks every component but the last through existing
    // directories (case-blind). Errors: 15 unmapped drive, 3 a directory on
    // the way missing, not a directory, empty, or holding a wildcard.
    Result<ResolvedPath> resolve(std::string_view path, char current_drive);
    // A path that names a file to be made: resolved, its last component
    // neither "." nor ".." (error 5) nor empty nor a pattern (error 3).
    Result<ResolvedPath> resolve_new(std::string_view path, char current_drive);
    // The entry `name` of a resolved path's directory: the exact name first,
    // else the first case-blind match. Empty when none exists.
    std::optional<VolumeEntry> find_entry(const ResolvedPath& where, std::string_view name) {
        return volume(where.drive).find(where.directory(), name);
    }
    // The last component of a resolved path as an existing entry; "." and
    // ".." stand for directories. Error 2 when it does not exist.
    Result<VolumeEntry> locate(const ResolvedPath& where);
    // The entry that a search found, by its exact name and only while it is
    // still that file: error 2 when it is gone or was replaced.
    Result<VolumeEntry> locate_found(const ResolvedPath& where, const FileIdentity& identity);
    // Deletes the located entry `found` of `where` as DOS would: never a
    // dot, a directory or a read-only file (error 5).
    [[nodiscard]] ErrorCode remove_located(const ResolvedPath& where, const VolumeEntry& found);
    // A replacement for the file to be named `place`, judged against what
    // the decision saw there (null: nothing).
    Result<FileHandle> create_replacement(const ResolvedPath& place, const VolumeEntry* judged);

    OpenFile* file(FileHandle handle);
    FileHandle add_file(OpenFile file);
    // The open file of `handle`, its slot freed; empty when not open.
    std::optional<OpenFile> take_file(FileHandle handle);
};

}  // namespace dos
