// The few host primitives that the DOS services are built on. The real host
// calls POSIX; FaultyHost wraps one and injects failures for tests. Every
// primitive returns 0 or a positive errno value; nothing else of the host
// leaks out of the platform layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

enum class HostFileKind { regular, directory, other };

struct HostStat {
    HostFileKind kind = HostFileKind::other;
    std::uint32_t mode = 0;    // permission bits
    std::uint64_t size = 0;
    std::int64_t mtime = 0;    // seconds since the epoch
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
};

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

// The clock that the layer's short memories (held directories, remembered
// answers and walks) run on: steady time, and one that tests can set.
// Empty: the real steady clock.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
std::chrono::steady_clock::time_point monotonic_now(const MonotonicClock& clock);

// How long the layer's short memories take what they found as still so: the
// directories the host holds open, the answers of look-ups, the machine's
// walks of paths and its check that a listed directory's path still leads
// to it. A run has one, so that no memory outlives another and a change made
// behind the layer's back is seen by all of them at once. Zero (as built by
// default): nothing is remembered, and every question goes to the host.
// Whatever a memory holds only saves asking again; no memory decides
// whether a file is written, replaced or removed.
struct ShortMemory {
    using Clock = std::chrono::steady_clock;

    Clock::duration lifetime{};
    MonotonicClock clock;

    bool remembers() const { return lifetime.count() > 0; }
    Clock::time_point now() const { return monotonic_now(clock); }
    // Whether what was found at `when` may still stand at `now`.
    bool fresh(Clock::time_point when, Clock::time_point now) const {
        return remembers() && now - when <= lifetime;
    }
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
    virtual int set_mtime(int fd, std::int64_t seconds) = 0;
    virtual int file_status(int fd, HostStat& out) = 0;
    virtual int space(const std::string& path, HostSpace& out) = 0;
    // Flushes a directory's entries (after a rename) to the disk.
    virtual int sync_directory(const std::string& dir) = 0;

    // What keeps files whole: an entry's own kind (lstat), a file created
    // anew (never an existing entry, never through a link), and the path of
    // the file that a chain of links ends at.
    virtual int is_symbolic_link(const std::string& path, bool& link) = 0;
    virtual int open_new(const std::string& path, int& fd) = 0;
    virtual int real_path(const std::string& path, std::string& out) = 0;
    // The name of a temporary for `target` in `directory` (the number-th
    // try): hidden, and a name that a copied file does not have, so that a
    // temporary a kill left behind is never taken for a copy. By default a
    // leading '.' and a '?', which no DOS path can name, then the process
    // id and the number (".NAME?PID-N"), so that a later run can tell a
    // temporary whose maker died from one still being written.
    virtual std::string temporary_name(const std::string& directory, std::string_view target, unsigned number) = 0;
    // A new regular file without a name in `directory` (mode 0666 less the
    // umask), for a copy that link_unnamed names only once it is whole:
    // until then no name shows it, and a kill leaves nothing behind. A host
    // that cannot make one answers ENOSYS (this default) or the failure it
    // met, and the caller makes a named temporary instead.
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
    // process that no longer runs (never a name of a running one's).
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
};

// The real host: POSIX calls, nothing more. With a `memory` that remembers
// it keeps the directories it was last asked about open for that long and
// names files relative to them (a directory that someone else replaces
// within it is seen a moment late, as the run's other memories see it).
std::unique_ptr<Host> make_posix_host(ShortMemory memory = {});

// One line on standard error of the layer's own (an image changed by
// another program): the program entry names the program before it; as it
// stands where nobody has set where they go.
void report_problem(std::string_view line);
void set_problem_reporter(std::function<void(std::string_view)> reporter);

// Whether the host path `path` lies below the directory `directory` (the
// directory itself is not below itself).
bool lies_below(std::string_view path, std::string_view directory);

// Whether DOS_COPY_FALLBACK, words separated by commas, holds `word`: the
// ways a host without some call takes can so be run on purpose ("1": no
// in-kernel copy, the bytes go through the program's buffer; "named": no
// files without a name, a copy is written under a named temporary).
bool copy_fallback_asked(std::string_view word);

}  // namespace dos
