// The real host: each primitive is one POSIX call (retried on EINTR), its
// failure handed back as the errno value.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/path_hash.h"
#include "host/posix_calls.h"
#include "host/posix_keeping.h"

namespace dos {
namespace {

bool changes_all_seen_here(const std::string& dir) {
    struct statfs info;
    if (::statfs(dir.c_str(), &info) != 0) return false;
    return changes_all_seen_here_type(static_cast<unsigned long>(info.f_type));
}

// A file system whose files have no permission bits (FAT through a FUSE
// driver that implements no chmod) says so with one of these: the file
// keeps the bits the driver gives every file.
bool keeps_no_modes(int failure) { return failure == ENOSYS || failure == ENOTSUP || failure == EOPNOTSUPP; }

// Whether some group of the running process is `group`.
bool member_of(gid_t group) {
    if (::getegid() == group) return true;
    std::array<gid_t, 256> groups;
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// Descriptors of the directories that the last calls named, so that a name
// in one of them is looked up, opened, renamed or removed relative to the
// open directory: the kernel then walks the name alone, not the whole path
// from the root again for every call (a copy makes about ten such calls
// per file). A descriptor is kept as long as the run's short memory, so
// that a directory that someone else renames or replaces is seen as soon as
// the run's other memories see it; the layer's own rename or removal of a
// directory forgets it at once.
class DirectoryHandles {
public:
    using Clock = std::chrono::steady_clock;

    explicit DirectoryHandles(ShortMemory memory) : memory_(std::move(memory)) {}
    DirectoryHandles(const DirectoryHandles&) = delete;
    DirectoryHandles& operator=(const DirectoryHandles&) = delete;
    ~DirectoryHandles() { forget(""); }

    // The directory to look `path` up in and the name to look up there: an
    // open directory and the last component, or AT_FDCWD and the whole path
    // where the path has no directory part, ends in "." or "..", is longer
    // than the host takes whole, or its directory cannot be opened (the call
    // on the whole path then gives the host's own answer).
    int split(const std::string& path, const char*& name) {
        name = path.c_str();
        if (!memory_.remembers() || path.size() >= PATH_MAX) return AT_FDCWD;
        const void* found = ::memrchr(path.data(), '/', path.size());
        if (found == nullptr) return AT_FDCWD;
        const std::size_t slash = static_cast<std::size_t>(static_cast<const char*>(found) - path.data());
        const char* last = path.c_str() + slash + 1;
        if (last[0] == 0 || (last[0] == '.' && (last[1] == 0 || (last[1] == '.' && last[2] == 0)))) return AT_FDCWD;
        const std::string_view directory = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
        const int fd = held(directory);
        if (fd < 0) return AT_FDCWD;
        name = last;
        return fd;
    }

    // The descriptor held for `directory`, opened now if need be; -1 when
    // directories are not held or it cannot be opened.
    int held(std::string_view directory) {
        if (!memory_.remembers() || directory.size() >= PATH_MAX) return -1;
        const Clock::time_point now = memory_.now();
        // A run of calls goes to one directory: the one that answered last
        // is compared first, and the rest by their hashes.
        Handle* slot = last_->fd >= 0 && last_->path == directory ? last_ : nullptr;
        if (slot != nullptr && memory_.fresh(slot->opened, now)) return slot->fd;
        const std::uint64_t hash = path_hash(directory);
        for (Handle& handle : handles_) {
            if (slot == nullptr && handle.hash == hash && handle.fd >= 0 && handle.path == directory) slot = &handle;
        }
        if (slot != nullptr && memory_.fresh(slot->opened, now)) {
            last_ = slot;
            return slot->fd;
        }
        // An expired handle is opened again in its own slot, then an empty
        // slot is taken, and only then the oldest handle goes: taking turns
        // regardless would close a handle still in use at each renewal, and
        // with as many directories in use as slots every look-up would then
        // open one again.
        if (slot == nullptr) slot = free_or_oldest();
        if (slot->fd >= 0) ::close(slot->fd);
        slot->fd = -1;
        slot->path.assign(directory);
        slot->hash = hash;
        const int fd = posix::retry_open(slot->path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            slot->path.clear();
            return -1;
        }
        slot->fd = fd;
        slot->opened = now;
        last_ = slot;
        return fd;
    }

    // Forgets `path` and every directory below it (all, for an empty path).
    void forget(const std::string& path) {
        for (Handle& handle : handles_) {
            if (handle.fd < 0) continue;
            if (path.empty() || handle.path == path || lies_below(handle.path, path)) {
                ::close(handle.fd);
                handle.fd = -1;
                handle.path.clear();
            }
        }
    }

private:
    struct Handle {
        std::uint64_t hash = 0;  // path_hash of `path`
        int fd = -1;
        std::string path;
        Clock::time_point opened;
    };
    Handle* free_or_oldest() {
        Handle* oldest = &handles_.front();
        for (Handle& handle : handles_) {
            if (handle.fd < 0) return &handle;
            if (handle.opened < oldest->opened) oldest = &handle;
        }
        return oldest;
    }
    ShortMemory memory_;
    std::array<Handle, 4> handles_{};
    Handle* last_ = &handles_.front();
};

class PosixHost : public Host {
public:
    PosixHost(ShortMemory memory, HostOptions options)
        : kernel_copy_(options.kernel_copy), unnamed_files_(options.unnamed_files), directories_(std::move(memory)) {
        // The umask, which only setting it tells: set back at once.
        creation_mask_ = ::umask(022);
        ::umask(creation_mask_);
    }
    ~PosixHost() override {
        if (changes_fd_ >= 0) ::close(changes_fd_);
        for (const int fd : holds_) ::close(fd);
    }
    PosixHost(const PosixHost&) = delete;
    PosixHost& operator=(const PosixHost&) = delete;

    // Each entry is examined relative to the open directory, so that the
    // kernel does not walk the whole path again for every name.
    int scan_directory(const std::string& dir, DirectoryScan& scan) override {
        DIR* stream = ::opendir(dir.c_str());
        if (stream == nullptr) return errno;
        int at = ::dirfd(stream);
        // About as many entries as the directory's size allows, so that a
        // large listing is not moved again and again as it grows.
        struct stat directory;
        if (::fstat(at, &directory) == 0 && directory.st_size > 0) {
            scan.expect(static_cast<std::size_t>(std::min<off_t>(directory.st_size / 24, off_t{1} << 22)));
        }
        errno = 0;
        while (const dirent* entry = ::readdir(stream)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (!scan.wanted(name)) continue;
            HostStat status;
            if (stat_at(at, name, 0, status) == 0) scan.found(name, status);
            errno = 0;
        }
        int failure = errno;
        ::closedir(stream);
        return failure;
    }

    int list_directory(const std::string& dir, std::vector<std::string>& names) override {
        DIR* stream = ::opendir(dir.c_str());
        if (stream == nullptr) return errno;
        names.clear();
        errno = 0;
        while (const dirent* entry = ::readdir(stream)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            names.emplace_back(name);
        }
        int failure = errno;
        ::closedir(stream);
        return failure;
    }

    int status(const std::string& path, HostStat& out) override {
        const char* name;
        const int at = directories_.split(path, name);
        return stat_at(at, name, 0, out);
    }

    int open_read(const std::string& path, int& fd) override {
        const char* name;
        const int at = directories_.split(path, name);
        // O_NONBLOCK changes nothing for a regular file's reads.
        fd = posix::retry_openat(at, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return fd < 0 ? errno : 0;
    }

    // Read and write: verification reads the written bytes back through the
    // same descriptor.
    int open_write(const std::string& path, bool truncate, int& fd) override {
        int flags = O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
        const char* name;
        const int at = directories_.split(path, name);
        fd = posix::retry_openat(at, name, flags, 0666);
        return fd < 0 ? errno : 0;
    }

    int read(int fd, void* buffer, std::size_t n, std::size_t& got) override {
        const ssize_t count = posix::retry_read(fd, buffer, n);
        got = count > 0 ? static_cast<std::size_t>(count) : 0;
        return count < 0 ? errno : 0;
    }

    int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override {
        const ssize_t count = posix::retry_pread(fd, buffer, n, static_cast<off_t>(offset));
        got = count > 0 ? static_cast<std::size_t>(count) : 0;
        return count < 0 ? errno : 0;
    }

    int write(int fd, const void* buffer, std::size_t n, std::size_t& put) override {
        const ssize_t count = posix::retry_write(fd, buffer, n);
        put = count > 0 ? static_cast<std::size_t>(count) : 0;
        return count < 0 ? errno : 0;
    }

    int copy_range(int from, int to, std::size_t n, std::size_t& moved) override {
        moved = 0;
        if (!kernel_copy_) return ENOSYS;
        const ssize_t count = posix::retry_copy_file_range(from, to, n);
        if (count < 0) return errno;
        moved = static_cast<std::size_t>(count);
        return 0;
    }

    int seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) override {
        off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
        if (at < 0) return errno;
        position = static_cast<std::uint64_t>(at);
        return 0;
    }

    int sync(int fd) override { return ::fsync(fd) != 0 ? errno : 0; }

    // Not retried on EINTR: the descriptor is gone either way on Linux.
    int close(int fd) override { return ::close(fd) != 0 ? errno : 0; }

    int unlink(const std::string& path) override {
        const char* name;
        const int at = directories_.split(path, name);
        return ::unlinkat(at, name, 0) != 0 ? errno : 0;
    }

    // Within one directory (a temporary taking its file's place, a rename)
    // relative to it; between directories by the whole paths. A directory
    // renamed (or replaced) by the layer is forgotten with all below it: its
    // old path names another directory or none now.
    int rename(const std::string& from, const std::string& to) override {
        const std::size_t from_slash = from.rfind('/');
        const std::size_t to_slash = to.rfind('/');
        int failure;
        if (from_slash != std::string::npos && from_slash == to_slash &&
            from.compare(0, from_slash, to, 0, to_slash) == 0) {
            const char* from_name;
            const int at = directories_.split(from, from_name);
            const char* to_name = at == AT_FDCWD ? to.c_str() : to.c_str() + to_slash + 1;
            // A last component that the split would not take ("." or "..")
            // goes by the whole paths.
            if (at != AT_FDCWD && (std::strcmp(to_name, ".") == 0 || std::strcmp(to_name, "..") == 0 || *to_name == 0 ||
                                   to.size() >= PATH_MAX)) {
                failure = ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
            } else {
                failure = ::renameat(at, from_name, at, to_name) != 0 ? errno : 0;
            }
        } else {
            failure = ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
        }
        directories_.forget(from);
        directories_.forget(to);
        return failure;
    }

    // Where the file system cannot refuse an existing target in the rename
    // itself, a hard link (which never replaces an entry) and the removal
    // of the old name do it; where it has no hard links either (vfat), the
    // target is asked about first.
    int rename_no_replace(const std::string& from, const std::string& to) override {
        const int renamed = rename_with(from, to, RENAME_NOREPLACE);
        if (renamed != EINVAL && renamed != ENOTSUP && renamed != ENOSYS) return renamed;
        if (::link(from.c_str(), to.c_str()) == 0) {
            (void)unlink(from);  // the copy has its name either way
            return 0;
        }
        if (errno == EEXIST) return EEXIST;
        return Host::rename_no_replace(from, to);
    }

    int rename_exchange(const std::string& a, const std::string& b) override {
        const int failure = rename_with(a, b, RENAME_EXCHANGE);
        // A file system that cannot swap says so in one of these words.
        return failure == EINVAL || failure == ENOTSUP || failure == ENOSYS ? ENOSYS : failure;
    }

    // The owner first: a change of owner drops the setuid and setgid bits,
    // which the bits then give back where the owner was kept.
    int take_owner_and_mode(int fd, const HostStat& like) override {
        const uid_t user = ::geteuid();
        bool kept = false;
        if (user == 0) {
            kept = ::fchown(fd, like.owner, like.group) == 0;
        } else if (like.owner == user && member_of(like.group)) {
            kept = ::fchown(fd, static_cast<uid_t>(-1), like.group) == 0;
        }
        const mode_t mode = static_cast<mode_t>(like.mode & (kept ? 07777 : 01777));
        return ::fchmod(fd, mode) != 0 && !keeps_no_modes(errno) ? errno : 0;
    }

    // inotify, for the file systems whose every change it hears; one feed
    // for all watched directories, read without waiting.
    int watch_names(const std::string& dir, std::uint64_t& watch) override {
        if (changes_fd_ == -2) changes_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (changes_fd_ < 0 || !changes_all_seen_here(dir)) return ENOSYS;
        constexpr std::uint32_t mask =
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        const int added = ::inotify_add_watch(changes_fd_, dir.c_str(), mask);
        if (added < 0) return errno == ENOENT || errno == ENOTDIR ? errno : ENOSYS;
        watch = static_cast<std::uint64_t>(added);
        return 0;
    }

    void unwatch_names(std::uint64_t watch) override {
        if (changes_fd_ >= 0) (void)::inotify_rm_watch(changes_fd_, static_cast<int>(watch));
    }

    int name_changes(std::vector<NameChange>& changes) override {
        if (changes_fd_ < 0) return 0;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t count = posix::retry_read(changes_fd_, buffer, sizeof buffer);
            if (count < 0) return errno == EAGAIN ? 0 : errno;
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                NameChange change;
                change.watch = event->wd < 0 ? 0 : static_cast<std::uint64_t>(event->wd);
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    change.kind = NameChange::Kind::added;
                } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    change.kind = NameChange::Kind::removed;
                } else {
                    // Moved, removed, unmounted, the watch taken off, or
                    // changes lost to an overflow.
                    change.kind = NameChange::Kind::lost;
                }
                if (event->mask & IN_Q_OVERFLOW) change.watch = 0;
                if (change.kind != NameChange::Kind::lost) change.name.assign(event->name);
                changes.push_back(std::move(change));
            }
            if (static_cast<std::size_t>(count) < sizeof buffer / 2) return 0;
        }
    }

    int set_mode(const std::string& path, std::uint32_t mode) override {
        const char* name;
        const int at = directories_.split(path, name);
        return ::fchmodat(at, name, static_cast<mode_t>(mode), 0) != 0 ? errno : 0;
    }

    int set_created_mode(int fd) override {
        const int failure = ::fchmod(fd, static_cast<mode_t>(0666 & ~creation_mask_)) != 0 ? errno : 0;
        return keeps_no_modes(failure) ? 0 : failure;
    }

    int set_mtime(int fd, std::int64_t seconds) override {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = static_cast<time_t>(seconds);
        times[1].tv_nsec = 0;
        if (::futimens(fd, times) != 0) return errno;
        // A driver that takes an access time left as it is for "now" drops
        // the modification time too (exFAT through FUSE): both are given.
        struct stat set;
        if (::fstat(fd, &set) == 0 && set.st_mtim.tv_sec != times[1].tv_sec) {
            if (::clock_gettime(CLOCK_REALTIME, &times[0]) != 0 || ::futimens(fd, times) != 0) return errno;
        }
        return 0;
    }

    int file_status(int fd, HostStat& out) override { return stat_at(fd, "", AT_EMPTY_PATH, out); }

    int space(const std::string& path, HostSpace& out) override {
        struct statvfs info;
        if (::statvfs(path.c_str(), &info) != 0) return errno;
        out.block_size = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
        out.total_blocks = info.f_blocks;
        out.available_blocks = info.f_bavail;
        return 0;
    }

    int sync_directory(const std::string& dir) override {
        const int fd = posix::retry_open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno;
        int failure = ::fsync(fd) != 0 ? errno : 0;
        ::close(fd);
        // Some file systems cannot flush a directory (their names are
        // written with their files, or by the file system's own process);
        // the rename stands anyway.
        return failure == EINVAL || failure == ENOSYS || failure == ENOTSUP ? 0 : failure;
    }

    int is_symbolic_link(const std::string& path, bool& link) override {
        struct stat info;
        const char* name;
        const int at = directories_.split(path, name);
        if (::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        link = S_ISLNK(info.st_mode);
        return 0;
    }

    int open_new(const std::string& path, int& fd) override {
        const char* name;
        const int at = directories_.split(path, name);
        // Readable by its owner alone until it takes its final bits: a
        // working copy or a temporary of a private file is never readable
        // by anyone the file is not.
        fd = posix::retry_openat(at, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return fd < 0 ? errno : 0;
    }

    // O_TMPFILE in the directory. Naming it later goes through
    // /proc/self/fd where the file's own descriptor cannot be linked, so a
    // host without /proc makes no unnamed files.
    int open_unnamed(const std::string& directory, int& fd) override {
        fd = -1;
        if (unnamed_files_ && !proc_checked_) {
            proc_checked_ = true;
            unnamed_files_ = ::access("/proc/self/fd", X_OK) == 0;
        }
        if (!unnamed_files_) return ENOSYS;
        const int at = directories_.held(directory);
        constexpr int flags = O_TMPFILE | O_RDWR | O_CLOEXEC;
        fd = at >= 0 ? posix::retry_openat(at, ".", flags, 0600) : posix::retry_open(directory.c_str(), flags, 0600);
        return fd < 0 ? errno : 0;
    }

    // By the descriptor itself (AT_EMPTY_PATH) while the kernel allows it,
    // which saves walking /proc; it asks for a capability that a user may
    // lack (ENOENT then), and the path through /proc serves from then on.
    int link_unnamed(int fd, const std::string& path) override {
        const char* name;
        const int at = directories_.split(path, name);
        if (link_by_descriptor_) {
            if (::linkat(fd, "", at, name, AT_EMPTY_PATH) == 0) return 0;
            if (errno != ENOENT) return errno;
        }
        char own[40];
        std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, own, at, name, AT_SYMLINK_FOLLOW) != 0) return errno;
        link_by_descriptor_ = false;
        return 0;
    }

    // Starts the write-out of the file's dirty pages that are not yet under
    // way, and waits for none of them.
    int start_write_back(int fd) override {
        return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 ? errno : 0;
    }

    int real_path(const std::string& path, std::string& out) override {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return errno;
        out = resolved;
        std::free(resolved);
        return 0;
    }

    int hold_file(int fd) override { return posix_hold_file(fd, holds_); }
    int copy_attributes(int from, int to) override { return posix_copy_attributes(from, to); }
    int may_write(const std::string& path, bool& allowed) override { return posix_may_write(path, allowed); }
    std::uint32_t new_file_mode() override { return posix_new_file_mode(); }
    int watch_file(int fd, std::uint64_t& watch) override { return file_changes_.watch(fd, watch); }
    bool file_changed(std::uint64_t watch) override { return file_changes_.changed(watch); }
    void unwatch_file(std::uint64_t watch) override { file_changes_.unwatch(watch); }

private:
    // renameat2 with `flags`, relative to the held directory when both names
    // lie in it.
    int rename_with(const std::string& from, const std::string& to, unsigned flags) {
        const std::size_t from_slash = from.rfind('/');
        const std::size_t to_slash = to.rfind('/');
        int failure;
        const char* from_name;
        const int at = from_slash != std::string::npos && from_slash == to_slash &&
                               from.compare(0, from_slash, to, 0, to_slash) == 0
                           ? directories_.split(from, from_name)
                           : AT_FDCWD;
        if (at == AT_FDCWD) {
            failure = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0 ? errno : 0;
        } else {
            failure = ::renameat2(at, from_name, at, to.c_str() + to_slash + 1, flags) != 0 ? errno : 0;
        }
        directories_.forget(from);
        directories_.forget(to);
        return failure;
    }

    bool kernel_copy_;
    bool unnamed_files_;
    int changes_fd_ = -2;  // the inotify feed; -2 until first asked for
    FileChangeFeed file_changes_;
    std::vector<int> holds_;  // the descriptors that keep the files held
    bool proc_checked_ = false;
    bool link_by_descriptor_ = true;
    mode_t creation_mask_ = 022;
    DirectoryHandles directories_;
};

}  // namespace

std::unique_ptr<Host> make_posix_host(ShortMemory memory, HostOptions options) {
    return std::make_unique<PosixHost>(std::move(memory), options);
}

}  // namespace dos
