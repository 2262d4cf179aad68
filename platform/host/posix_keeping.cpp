// The POSIX host's calls that keep other programs' work and the user's
// rights (posix_keeping.h).
#include "host/posix_keeping.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "host/posix_calls.h"

namespace dos {
namespace {

void convert(const struct stat& in, HostStat& out) {
    if (S_ISREG(in.st_mode)) {
        out.kind = HostFileKind::regular;
    } else if (S_ISDIR(in.st_mode)) {
        out.kind = HostFileKind::directory;
    } else {
        out.kind = HostFileKind::other;
    }
    out.mode = static_cast<std::uint32_t>(in.st_mode & 07777);
    out.size = in.st_size > 0 ? static_cast<std::uint64_t>(in.st_size) : 0;
    out.mtime = in.st_mtim.tv_sec;
    out.device = in.st_dev;
    out.inode = in.st_ino;
    out.change_stamp_ns = static_cast<std::int64_t>(in.st_mtim.tv_sec) * 1000000000 + in.st_mtim.tv_nsec;
    out.owner = in.st_uid;
    out.group = in.st_gid;
    out.status_change_ns = static_cast<std::int64_t>(in.st_ctim.tv_sec) * 1000000000 + in.st_ctim.tv_nsec;
    out.born_ns = 0;
}

}  // namespace

// File systems whose every change of a name goes through this kernel, so
// that a watch on a directory hears of all of them: local disks and memory.
// A network or user-space file system can be changed elsewhere unheard.
bool changes_all_seen_here_type(unsigned long type) {
    switch (type) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // xfs
        case 0x9123683EUL:  // btrfs
        case 0x01021994UL:  // tmpfs
        case 0x4D44UL:      // vfat, msdos
        case 0x2011BAB0UL:  // exfat
        case 0xF2F52010UL:  // f2fs
        case 0x794C7630UL:  // overlay
        case 0x3153464AUL:  // jfs
        case 0x52654973UL:  // reiserfs
        case 0x2FC12FC1UL:  // zfs
        case 0x7366746EUL:  // ntfs3
        case 0xCAFE4A11UL:  // bcachefs
            return true;
        default: return false;
    }
}

namespace {

std::int64_t nanoseconds(const struct statx_timestamp& stamp) {
    return static_cast<std::int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
}

}  // namespace

// statx where the kernel has it, for the birth time that stat lacks (an
// inode number a new file took again is then told apart); stat elsewhere.
int stat_at(int at, const char* name, int flags, HostStat& out) {
    struct statx info;
    if (::statx(at, name, flags, STATX_BASIC_STATS | STATX_BTIME, &info) == 0) {
        const mode_t mode = info.stx_mode;
        out.kind = S_ISREG(mode)   ? HostFileKind::regular
                   : S_ISDIR(mode) ? HostFileKind::directory
                                   : HostFileKind::other;
        out.mode = static_cast<std::uint32_t>(mode & 07777);
        out.size = info.stx_size;
        out.mtime = info.stx_mtime.tv_sec;
        out.device = makedev(info.stx_dev_major, info.stx_dev_minor);
        out.inode = info.stx_ino;
        out.change_stamp_ns = nanoseconds(info.stx_mtime);
        out.owner = info.stx_uid;
        out.group = info.stx_gid;
        out.status_change_ns = (info.stx_mask & STATX_CTIME) != 0 ? nanoseconds(info.stx_ctime) : 0;
        out.born_ns = (info.stx_mask & STATX_BTIME) != 0 ? nanoseconds(info.stx_btime) : 0;
        return 0;
    }
    if (errno != ENOSYS) return errno;
    struct stat old;
    const int done = (flags & AT_EMPTY_PATH) != 0 && *name == 0 ? ::fstat(at, &old) : ::fstatat(at, name, &old, flags);
    if (done != 0) return errno;
    convert(old, out);
    return 0;
}

// flock, which every run of these programs takes on the same file, and
// which a file open for reading can take; a descriptor of its own keeps it
// after the caller closes the file.
int posix_hold_file(int fd, std::vector<int>& holds) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (kept >= 0) holds.push_back(kept);
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return EBUSY;
        return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP ? ENOSYS : errno;
    }
}

// The access list and the users' own attributes, by their names; the rest
// (security labels, the kernel's own) is the system's to give.
int posix_copy_attributes(int from, int to) {
    std::vector<char> names(4096);
    ssize_t length;
    for (;;) {
        length = ::flistxattr(from, names.data(), names.size());
        if (length >= 0) break;
        if (errno == ENOTSUP || errno == ENOSYS) return 0;
        if (errno != ERANGE) return errno;
        const ssize_t needed = ::flistxattr(from, nullptr, 0);
        if (needed < 0) return errno;
        names.resize(static_cast<std::size_t>(needed) + 1);
    }
    std::vector<char> value;
    for (ssize_t at = 0; at < length;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        const std::string_view word(name);
        if (word.substr(0, 5) != "user." && word != "system.posix_acl_access") continue;
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA) continue;
            return errno;
        }
        value.resize(static_cast<std::size_t>(size) + 1);
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got < 0) {
            if (errno == ENODATA) continue;
            return errno;
        }
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) != 0) return errno;
    }
    return 0;
}

int posix_may_write(const std::string& path, bool& allowed) {
    allowed = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    if (allowed || errno == EACCES || errno == EROFS || errno == EPERM) return 0;
    return errno;
}

std::uint32_t posix_new_file_mode() {
    static std::uint32_t mode = 0;
    if (mode == 0) {
        // The umask can only be read by setting it; it is set back at once.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        mode = 0666 & ~static_cast<std::uint32_t>(mask);
        if (mode == 0) mode = 0600;
    }
    return mode;
}

FileChangeFeed::~FileChangeFeed() {
    if (fd_ >= 0) ::close(fd_);
}

// Writes in place, a close after writing, and changes of status (mode,
// owner, times, links), where the kernel sees every change of the file
// system; watched through the descriptor's own entry in /proc.
int FileChangeFeed::watch(int fd, std::uint64_t& watch) {
    if (fd_ == -2) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    struct statfs info;
    if (fd_ < 0 || ::fstatfs(fd, &info) != 0) return ENOSYS;
    if (!changes_all_seen_here_type(static_cast<unsigned long>(info.f_type))) return ENOSYS;
    char own[40];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
    const int added = ::inotify_add_watch(fd_, own, IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE);
    if (added < 0) return ENOSYS;
    watch = static_cast<std::uint64_t>(added);
    drain();
    changed_.erase(std::remove(changed_.begin(), changed_.end(), watch), changed_.end());
    return 0;
}

bool FileChangeFeed::changed(std::uint64_t watch) {
    drain();
    return std::any_of(changed_.begin(), changed_.end(),
                       [watch](std::uint64_t told) { return told == watch || told == ~std::uint64_t{0}; });
}

void FileChangeFeed::unwatch(std::uint64_t watch) {
    if (fd_ >= 0) (void)::inotify_rm_watch(fd_, static_cast<int>(watch));
    drain();
    changed_.erase(std::remove(changed_.begin(), changed_.end(), watch), changed_.end());
}

void FileChangeFeed::drain() {
    if (fd_ < 0) return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = posix::retry_read(fd_, buffer, sizeof buffer);
        if (count <= 0) return;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_IGNORED) continue;
            // An overflow may have lost any file's change: all count.
            const std::uint64_t watch =
                (event->mask & IN_Q_OVERFLOW) ? ~std::uint64_t{0} : static_cast<std::uint64_t>(event->wd);
            if (std::find(changed_.begin(), changed_.end(), watch) == changed_.end()) changed_.push_back(watch);
        }
    }
}

}  // namespace dos
