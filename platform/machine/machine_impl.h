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

#include "machine/directory_index.h"
#include "machine/machine.h"

namespace dos {

// DOS handles 0-4 are the console's; files are numbered from 5 up.
constexpr FileHandle first_file_handle = 5;

constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }

// Which way a host failure went: EIO means a write fault on the one side and
// a read fault on the other.
enum class Direction { reading, writing };

// The one place where host errno values become DOS error numbers.
[[nodiscard]] ErrorCode dos_error(int host_errno, Direction direction);

// A host error that says the disk (or the file's room on it) is full.
bool is_full_disk(int host_errno);
// No write permission for the owner: read-only as DOS sees it.
bool read_only(const HostStat& status);

// "dir/name" without doubling the separator after the host root "/".
std::string join_host(const std::string& dir, std::string_view name);

// A directory that a path walked to, as host names and as a host path.
// Never changed once walked: every path resolved through it, and the walk
// memory, share the one copy.
struct WalkedPlace {
    std::vector<std::string> directories;  // host names below the drive's root
    std::string directory_host;            // host path of that directory
};

// A DOS path taken apart up to its last component: the directory that holds
// it exists and is reached through host names; the last component is kept as
// given. The directory is shared, not copied, so that a path taken through a
// remembered walk costs no copy of its names; `directories` and
// `directory_host` stand for the members of `place`, which keeps them alive
// (a copy shares them with the original, and there is no assignment).
struct ResolvedPath {
    ResolvedPath() : ResolvedPath('C', no_place(), {}) {}
    ResolvedPath(char drive_letter, std::shared_ptr<const WalkedPlace> walked, std::string last)
        : drive(drive_letter),
          place(std::move(walked)),
          directories(place->directories),
          directory_host(place->directory_host),
          name(std::move(last)) {}

    char drive;
    std::shared_ptr<const WalkedPlace> place;
    const std::vector<std::string>& directories;
    const std::string& directory_host;
    std::string name;  // last component as given; may be empty
    bool at_root() const { return directories.empty(); }

private:
    static const std::shared_ptr<const WalkedPlace>& no_place();
};

// An existing entry of a directory, found by its exact name or case-blind.
struct FoundEntry {
    std::string host_name;
    std::string host_path;
    HostStat status;
};

struct OpenFile {
    OpenFile() = default;
    OpenFile(int descriptor, bool for_writing) : fd(descriptor), writable(for_writing) {}
    int fd = -1;
    bool writable = false;
    // As a destination: whether the host's copy is still worth trying (off
    // once the host said it cannot copy into this file).
    bool host_copy = true;
    // As a source: whether the host's copy has taken bytes from it. Until it
    // has, an end that the host's copy reports is checked with a read: some
    // files (those of /proc) say they are empty and are not.
    bool host_copy_taken = false;
    // As a source: the host's copy has met its end within a transfer that
    // moved bytes before it; the next transfer ends the copy without asking
    // the host again.
    bool host_copy_ended = false;
    // As a source: a read has met the end after taking bytes before it; the
    // next read answers that end without asking the host again (a copy's
    // loop asks once more after its last, short read).
    bool read_ended = false;
    // As a source opened by what a search found: its size when opened and
    // the bytes taken from it since. A short read that takes it exactly to
    // that size has met the end, and no read is spent to hear it again.
    std::uint64_t size_at_open = 0;
    std::uint64_t taken = 0;
    bool taken_to_size_at_open() const { return size_at_open != 0 && taken == size_at_open; }
    // A replacement: a new file that takes the name `target_name` in
    // `directory_host` only when committed, and is gone otherwise. Either a
    // hidden temporary of its own name, or (`unnamed`) a file without any
    // name until the commit gives it its one.
    std::string temporary_host_path;
    std::string directory_host;
    std::string target_name;
    std::string temporary_name;
    bool unnamed = false;
    // What the decision saw at the target: nothing, or this file (by its
    // host name `target_name`), which the commit replaces only while it is
    // still the same, keeping its owner and mode.
    bool judged_present = false;
    HostStat judged;
    bool is_replacement() const { return unnamed || !temporary_host_path.empty(); }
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
    std::shared_ptr<const WalkedPlace> place;
    std::chrono::steady_clock::time_point when;
};

struct Machine::Impl {
    Impl(const MachineConfig& config, Host& host)
        : config(config), host(host), index(host, config.short_memory) {}

    const MachineConfig& config;
    Host& host;
    DirectoryIndex index;
    std::array<WalkedDirectory, 4> walks;
    std::size_t next_walk = 0;
    // Host names of each mapped drive's current directory below its root.
    std::map<char, std::vector<std::string>> current_directories;
    std::map<char, std::string> roots;  // normalised host roots
    std::vector<std::optional<OpenFile>> files;  // handle 5 is files[0]
    // Directories whose temporaries left by dead runs were cleared this run.
    std::vector<std::string> swept_directories;
    std::uint32_t next_free_paragraph = 0;
    std::uint32_t end_paragraph = 0;

    // Drive letter of a DOS drive number (0 = current, 1 = A); 0 if unmapped.
    char drive_letter(std::uint8_t drive, char current) const;
    std::string directory_host(char drive, const std::vector<std::string>& directories) const;

    // Bookkeeping after the layer itself created or removed an entry of a
    // host directory: every walk that passed through the directory is
    // forgotten (the case-blind index hears of the entry from the host's
    // feed). After finding the directory changed behind its back, its
    // listing is forgotten too.
    void forget_walks_through(const std::string& directory_host);
    void listing_forgotten(const std::string& directory_host);

    // Splits `path` and walks every component but the last through existing
    // directories (case-blind). Errors: 15 unmapped drive, 3 a directory on
    // the way missing, not a directory, empty, or holding a wildcard.
    Result<ResolvedPath> resolve(std::string_view path, char current_drive);
    // A path that names a file to be made: resolved, its last component
    // neither "." nor ".." (error 5) nor empty nor a pattern (error 3).
    Result<ResolvedPath> resolve_new(std::string_view path, char current_drive);
    // The entry `name` of a host directory: the exact name first, else the
    // first case-blind match in listing order. Empty when none exists.
    std::optional<FoundEntry> find_entry(const std::string& directory_host, std::string_view name);
    // The last component of a resolved path as an existing entry; "." and
    // ".." stand for directories. Error 2 when it does not exist.
    Result<FoundEntry> locate(const ResolvedPath& where);
    // The entry that a search found, by its exact host name and only while
    // it is still that file: error 2 when it is gone or was replaced.
    Result<FoundEntry> locate_found(const ResolvedPath& where, const FileIdentity& identity);
    // Whether an entry named `name` in any case is in the directory now, as
    // the host tells it (not as a look-up remembered it).
    bool name_taken(const std::string& directory_host, const std::string& name);
    // Removes the temporaries that runs no longer running left in the
    // directory, once a run, before the run's first copy into it.
    void sweep_temporaries(const std::string& directory_host);
    // Deletes the located entry `found` of `where` as DOS would: never a
    // dot, a directory or a read-only file (error 5).
    [[nodiscard]] ErrorCode remove_located(const ResolvedPath& where, const FoundEntry& found);

    OpenFile* file(FileHandle handle);
    FileHandle add_file(OpenFile file);
    // The open file of `handle`, its slot freed; empty when not open.
    std::optional<OpenFile> take_file(FileHandle handle);
};

// Gives `take` the host path of a temporary for `target` in `directory`
// (Host::temporary_name), the next number each time the name is taken
// (EEXIST), a thousand times at most; `name` is left as the last one tried.
// The first other answer of `take`, 0 when it took one.
[[nodiscard]] int take_temporary(Host& host, const std::string& directory, std::string_view target, std::string& name,
                   const std::function<int(const std::string& path)>& take);

// Moves the file `from` over `to` when a rename cannot (another file system):
// through a flushed new file beside `to` with the owner, group and
// permission bits of `like` (as take_owner_and_mode gives them), renamed
// over it; `from` is deleted afterwards. A host errno or 0.
[[nodiscard]] int move_across_devices(Host& host, const std::string& from, const std::string& to, const HostStat& like);

}  // namespace dos
