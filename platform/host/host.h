// The few host primitives that the DOS services are built on. The real host
// calls POSIX; FaultyHost wraps one and injects failures for tests. Every
// primitive returns 0 or a positive errno value; nothing else of the host
// leaks out of the platform layer.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/short_memory.h"

namespace dos {

enum class HostFileKind { regular, directory, other };

struct HostStat {
    HostFileKind kind = HostFileKind::other;
    std::uint32_t mode = 0;  // permission bits
    std::uint64_t size = 0;
    std::int64_t mtime = 0;  // seconds since the epoch
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t change_stamp_ns = 0;  // the modification time in ns
    // The status change time (any write, a change of mode, owner or links)
    // and the birth time, in ns; 0 where the host gives none. A file made
    // anew under a reused inode number differs in one of them.
    std::int64_t status_change_ns = 0;
    std::int64_t born_ns = 0;
    std::uint32_t owner = 0;  // user and group ids (0 where the host keeps none)
    std::uint32_t group = 0;
    // The entry's own DOS attribute bits (read-only, hidden, system,
    // archive: 0x01, 0x02, 0x04, 0x20) where the host keeps them
    // (Host::own_attributes); 0 elsewhere, where `mode` and the name tell
    // them.
    std::uint32_t attributes = 0;
};

// What replace_judged answers when the file at the name is no longer the
// one judged: ESTALE where errno has it (not on Windows).
#if defined(ESTALE)
constexpr int not_as_judged = ESTALE;
#else
constexpr int not_as_judged = 116;
#endif

// The judged file at a destination is still the one a decision saw: the
// same regular file, neither rewritten nor resized since.
bool still_as_judged(const HostStat& now, const HostStat& judged);

struct HostSpace {
    std::uint64_t block_size = 0;
    std::uint64_t total_blocks = 0;
    std::uint64_t available_blocks = 0;
};

struct HostEntry {
    std::string name;
    HostStat status;
};

// What a scan of a directory (Host::scan_directory) gives its entries to,
// one by one, so that the caller builds what it keeps in place.
class DirectoryScan {
public:
    virtual ~DirectoryScan() = default;
    // About how many entries the directory may hold, told before the first:
    // room may be made for them.
    virtual void expect(std::size_t count) { (void)count; }
    // Whether the entry `name` is to be examined at all.
    virtual bool wanted(std::string_view name) = 0;
    // An examined entry, with its status (symbolic links followed).
    virtual void found(std::string_view name, const HostStat& status) = 0;
};

// A scan that keeps the entries that `accept` wants, in a list.
class CollectingScan : public DirectoryScan {
public:
    explicit CollectingScan(std::function<bool(std::string_view)> accept) : accept_(std::move(accept)) {}
    bool wanted(std::string_view name) override { return accept_(name); }
    void found(std::string_view name, const HostStat& status) override {
        entries.push_back({std::string(name), status});
    }
    std::vector<HostEntry> entries;

private:
    std::function<bool(std::string_view)> accept_;
};

// One change of the names in a watched directory (Host::watch_names), by
// anyone. `lost`: the host cannot tell what changed in `watch` (the
// directory itself was moved or removed), or, with `watch` 0, in any
// watched directory (its queue of changes overflowed).
struct NameChange {
    enum class Kind { added, removed, lost };
    std::uint64_t watch = 0;
    Kind kind = Kind::lost;
    std::string name;
};

// Every call a host answers, each to be given by the class that answers it.
// Hosts derive from Host below, which gives the defaults these comments
// name; a wrapper of another host derives from ForwardingHost
// (forwarding_host.h), which passes every call on and is checked against
// this list, so that a call added here cannot be forgotten there.
class HostCalls {
public:
    virtual ~HostCalls() = default;

    // Names in a directory, "." and ".." left out, in readdir order.
    virtual int list_directory(const std::string& dir, std::vector<std::string>& names) = 0;
    // Gives `scan` the entries of a directory that it wants, each with its
    // status (symbolic links followed), in readdir order; "." and ".." and
    // entries that cannot be examined are left out. Each entry is examined
    // once. This default lists, then examines each name by its path.
    virtual int scan_directory(const std::string& dir, DirectoryScan& scan) = 0;
    // stat, following symbolic links.
    virtual int status(const std::string& path, HostStat& out) = 0;
    // Opens for reading without ever waiting: a FIFO or a device opens at
    // once (reading it may then fail), so that a caller can look at what it
    // opened before it reads.
    virtual int open_read(const std::string& path, int& fd) = 0;
    // Opens for writing, creating (mode 0666 less umask) or truncating.
    virtual int open_write(const std::string& path, bool truncate, int& fd) = 0;
    // Reads up to n bytes; `got` is 0 at the end of the file.
    virtual int read(int fd, void* buffer, std::size_t n, std::size_t& got) = 0;
    virtual int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) = 0;
    // Writes up to n bytes; `put` may be short.
    virtual int write(int fd, const void* buffer, std::size_t n, std::size_t& put) = 0;
    // Moves up to n bytes from `from` to `to`, each at its own position,
    // inside the host (copy_file_range), which may also share the blocks on
    // a file system that can; `moved` may be short and is 0 at the end of
    // `from`. A host or file system that cannot do it answers ENOSYS, EXDEV,
    // EINVAL or EOPNOTSUPP, and the caller moves the bytes itself; so does
    // this default.
    virtual int copy_range(int from, int to, std::size_t n, std::size_t& moved) = 0;
    virtual int seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) = 0;
    virtual int sync(int fd) = 0;
    virtual int close(int fd) = 0;
    virtual int unlink(const std::string& path) = 0;
    // Plain rename(2): replaces an existing target.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // Names `from` as `to` in one step only while no entry is named `to`:
    // EEXIST then, and nothing changed. This default asks, then renames, and
    // so leaves a moment between the two; a host that can do it in one step
    // does (renameat2 with RENAME_NOREPLACE).
    virtual int rename_no_replace(const std::string& from, const std::string& to) = 0;
    // Swaps the entries `a` and `b` (both must exist) in one step; ENOSYS
    // (this default) where the host or its file system cannot.
    virtual int rename_exchange(const std::string& a, const std::string& b) = 0;
    // Gives the open file `fd` the owner and group of `like` where the
    // running user may set them (root; or a group the user belongs to, on a
    // file the user owns), then `like`'s permission bits: setuid and setgid
    // only when both owner and group were kept. 0 or the failure of setting
    // the bits; an owner that cannot be kept is no failure. ENOSYS (this
    // default): the host keeps no owners, and the caller sets the bits by
    // the file's name (set_mode) once it has one.
    virtual int take_owner_and_mode(int fd, const HostStat& like) = 0;
    virtual int set_mode(const std::string& path, std::uint32_t mode) = 0;
    // Gives the open file `fd` the bits that a file open_write creates has
    // (0666 less the umask): a copy that open_new or open_unnamed made
    // readable and writable by its owner alone while it was written takes
    // them once it is whole. 0 (this default) where the host keeps none.
    virtual int set_created_mode(int fd) = 0;
    virtual int set_mtime(int fd, std::int64_t seconds) = 0;
    virtual int file_status(int fd, HostStat& out) = 0;
    virtual int space(const std::string& path, HostSpace& out) = 0;
    // Flushes a directory's entries (after a rename) to the disk.
    virtual int sync_directory(const std::string& dir) = 0;

    // What keeps files whole: an entry's own kind (lstat), a file created
    // anew (never an existing entry, never through a link; mode 0600 where
    // the host keeps modes), and the path of the file that a chain of links
    // ends at.
    virtual int is_symbolic_link(const std::string& path, bool& link) = 0;
    virtual int open_new(const std::string& path, int& fd) = 0;
    virtual int real_path(const std::string& path, std::string& out) = 0;
    // The name of a temporary for `target` in `directory` (the number-th
    // try): hidden, of characters every file system takes (FAT, exFAT,
    // NTFS and SMB refuse ? * : " < > | and the backslash), marked as this
    // layer's, and carrying what proves which process made it
    // (ProcessProof: the boot, the process-id space, the id, its start time
    // and the host), so that a later run can tell a temporary whose maker
    // is gone from one still being written:
    // ".NAME~dos-BOOT-SPACE-ID-START-HOST-N".
    virtual std::string temporary_name(const std::string& directory, std::string_view target, unsigned number) = 0;
    // A new regular file without a name in `directory` (mode 0600), for a
    // copy that link_unnamed names only once it is whole: until then no name shows it, and a kill leaves nothing
    // behind. A host that cannot make one answers ENOSYS (this default) or the failure it met, and the caller makes a
    // named temporary instead.
    virtual int open_unnamed(const std::string& directory, int& fd) = 0;
    // Gives the unnamed file open as `fd` the name `path`, never over an
    // existing entry (EEXIST then).
    virtual int link_unnamed(int fd, const std::string& path) = 0;
    // Starts writing the file's changed data to the disk without waiting for
    // it, so that a later sync finds little left to do; it promises nothing
    // (by default it does nothing).
    virtual int start_write_back(int fd) = 0;

    // A feed of every change of the names in `dir`, made by this program or
    // any other, from now on: `watch` tells its changes apart. ENOSYS (this
    // default) where the host cannot promise to tell every change (no such
    // feed, or a file system that others change behind the host's back,
    // such as a network one); a listing of such a directory is then never
    // taken as current.
    virtual int watch_names(const std::string& dir, std::uint64_t& watch) = 0;
    virtual void unwatch_names(std::uint64_t watch) = 0;
    // Appends the changes told since the last call, in the order they
    // happened; asks nothing when nothing is watched.
    virtual int name_changes(std::vector<NameChange>& changes) = 0;
    // Whether `name` in `dir` is a temporary that temporary_name gave to a
    // process that certainly no longer runs, on this host and boot, and is
    // a regular file of the running user's (never a running one's, another
    // host's or user's, nor a look-alike), marked as one where the host
    // marks its temporaries (open_temporary).
    virtual bool stale_temporary(const std::string& dir, std::string_view name) = 0;

    // What keeps other programs' work: holds the open file against other
    // runs that hold it (EBUSY when one does) until the program ends; ENOSYS
    // (this default) where the host has no such lock.
    virtual int hold_file(int fd) = 0;
    // Gives the open file `to` the access list and the users' extended
    // attributes of the open file `from`, as a copy over an existing file
    // keeps them; 0 where the host keeps none (this default).
    virtual int copy_attributes(int from, int to) = 0;
    // Whether the running user may write the file or directory at `path` by
    // its effective ids (as the kernel would decide an open): `allowed`.
    // This default allows everything.
    virtual int may_write(const std::string& path, bool& allowed) = 0;
    // The permission bits a new file takes where nothing else decides them
    // (0666 less the umask); a file made readable by its owner alone is
    // given them when it takes its name.
    virtual std::uint32_t new_file_mode() = 0;
    // A feed of the writes and changes of status of the open file `fd`, by
    // anyone, from now on (ENOSYS, this default, where the host cannot tell
    // them all); file_changed says whether any came since.
    virtual int watch_file(int fd, std::uint64_t& watch) = 0;
    virtual bool file_changed(std::uint64_t watch) = 0;
    virtual void unwatch_file(std::uint64_t watch) = 0;
    // A temporary of the name temporary_name gave, created anew as open_new
    // creates a file; a host that has attributes marks it as a temporary
    // (Windows: hidden), so that a sweep never takes a user's file that has
    // such a name for one. This default: open_new.
    virtual int open_temporary(const std::string& path, int& fd) = 0;
    // Takes away the mark of the open temporary `fd` and shows it as a file
    // just written (Windows: the archive bit), just before it takes a name
    // of its own; nothing (this default) where the name alone marks it.
    virtual int show_temporary(int fd) = 0;
    // Puts the closed file `from` in the place of the file `to`, only while
    // that is still the file `judged` (still_as_judged) and not read-only:
    // 0; not_as_judged when it is no longer that file, EACCES when it is
    // read-only, or the failure met. On every failure `to` keeps the file
    // it had and `from` is still there, for the caller to remove. This
    // default asks, then renames over it, which leaves a moment between the
    // two; Windows replaces right after the check (ReplaceFileW) and puts
    // the old file back where a replace fails half-way.
    virtual int replace_judged(const std::string& from, const std::string& to, const HostStat& judged) = 0;
    // The real name of the entry of `dir` that the host's own case-blind
    // look-up takes `name` for: ENOENT when none; ENOSYS (this default)
    // where names are told apart by case (POSIX). Where the host folds
    // names, its calls by path reach that entry whatever the case given.
    virtual int find_name(const std::string& dir, std::string_view name, std::string& real) = 0;
    // Whether entries carry their own DOS attributes (HostStat::attributes,
    // Windows) rather than the ones their mode and a leading dot give (this
    // default: false).
    virtual bool own_attributes() = 0;
    // A host time (seconds since the epoch) as DOS packs it in local time,
    // and back, by the host's own rules for its time zone; these defaults
    // by the C library's (pack_host_time).
    virtual void pack_time(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time) = 0;
    virtual std::int64_t unpack_time(std::uint16_t date, std::uint16_t time) = 0;
};

// A host: the calls above, with the defaults they name for those a host
// that cannot do better leaves to them.
class Host : public HostCalls {
public:
    int scan_directory(const std::string& dir, DirectoryScan& scan) override;
    int copy_range(int from, int to, std::size_t n, std::size_t& moved) override;
    int rename_no_replace(const std::string& from, const std::string& to) override;
    int rename_exchange(const std::string& a, const std::string& b) override;
    int take_owner_and_mode(int fd, const HostStat& like) override;
    int set_created_mode(int fd) override;
    std::string temporary_name(const std::string& directory, std::string_view target, unsigned number) override;
    int open_unnamed(const std::string& directory, int& fd) override;
    int link_unnamed(int fd, const std::string& path) override;
    int start_write_back(int fd) override;
    int watch_names(const std::string& dir, std::uint64_t& watch) override;
    void unwatch_names(std::uint64_t watch) override;
    int name_changes(std::vector<NameChange>& changes) override;
    bool stale_temporary(const std::string& dir, std::string_view name) override;
    int hold_file(int fd) override;
    int copy_attributes(int from, int to) override;
    int may_write(const std::string& path, bool& allowed) override;
    std::uint32_t new_file_mode() override;
    int watch_file(int fd, std::uint64_t& watch) override;
    bool file_changed(std::uint64_t watch) override;
    void unwatch_file(std::uint64_t watch) override;
    int open_temporary(const std::string& path, int& fd) override;
    int show_temporary(int fd) override;
    int replace_judged(const std::string& from, const std::string& to, const HostStat& judged) override;
    int find_name(const std::string& dir, std::string_view name, std::string& real) override;
    bool own_attributes() override;
    void pack_time(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time) override;
    std::int64_t unpack_time(std::uint16_t date, std::uint16_t time) override;
};

// What a run asks of its real host, read from its settings by the program
// entry: whether the host's own copy and files without a name are used
// (DOS_COPY_FALLBACK can turn either off, so that the ways a host without
// them takes are run on purpose).
struct HostOptions {
    bool kernel_copy = true;
    bool unnamed_files = true;
};

// The real host: POSIX calls, nothing more. With a `memory` that remembers
// it keeps the directories it was last asked about open for that long and
// names files relative to them (a directory that someone else replaces
// within it is seen a moment late, as the run's other memories see it).
// Windows' own is make_windows_host (host_windows.h).
std::unique_ptr<Host> make_posix_host(ShortMemory memory = {}, HostOptions options = {});

// One line on standard error of the layer's own (an image changed by
// another program): the program entry names the program before it; as it
// stands where nobody has set where they go.
void report_problem(std::string_view line);
void set_problem_reporter(std::function<void(std::string_view)> reporter);

// Whether the host path `path` lies below the directory `directory` (the
// directory itself is not below itself).
bool lies_below(std::string_view path, std::string_view directory);

struct ProcessProof;
// Reads the proof out of a name that Host::temporary_name gave; false for
// any other name.
bool parse_temporary_name(std::string_view name, ProcessProof& proof);

}  // namespace dos
