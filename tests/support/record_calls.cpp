// A library for LD_PRELOAD, for tests only: it writes down, in the order
// the program makes them, every flush, naming and removal of a file that
// succeeds, one line each, to the file that RECORD_CALLS names:
//
//   sync INODE           fsync or fdatasync of a file
//   syncdir INODE        fsync or fdatasync of a directory
//   syncfs               syncfs, or sync
//   name INODE DIR NAME  the file INODE took the name NAME in the directory
//                        DIR (a link, a rename, the file side of a swap)
//   remove INODE DIR NAME
//
// Files and directories are told by their inode numbers, so that a test
// can follow a file from its flush (by descriptor) to its naming (by a
// file without a name, or a temporary's name) whatever names came between.
// A swap of two names (RENAME_EXCHANGE) gives two name lines. Without
// RECORD_CALLS every call goes straight through.
//
// Nothing of the C++ library is used: the library must load into any
// program, the AddressSanitizer builds included.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int (*real_linkat)(int, const char*, int, const char*, int);
int (*real_rename)(const char*, const char*);
int (*real_renameat)(int, const char*, int, const char*);
int (*real_renameat2)(int, const char*, int, const char*, unsigned);
int (*real_unlinkat)(int, const char*, int);
int (*real_unlink)(const char*);
int (*real_fsync)(int);
int (*real_fdatasync)(int);
int (*real_syncfs)(int);
void (*real_sync)();

template <typename Function>
Function real(Function& slot, const char* name) {
    if (slot == nullptr) slot = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    return slot;
}

int log_fd = -2;  // -2: not yet opened; -1: nothing is recorded

bool recording() {
    if (log_fd == -2) {
        const char* path = getenv("RECORD_CALLS");
        log_fd = path != nullptr && *path != 0 ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }
    return log_fd >= 0;
}

void put_line(const char* text) {
    const size_t length = strlen(text);
    (void)!::write(log_fd, text, length);
}

// The inode of `path` relative to `directory`, as lstat sees it; 0 if none.
unsigned long long inode_at(int directory, const char* path, int flags) {
    struct stat status;
    if (fstatat(directory, path, &status, flags) != 0) return 0;
    return static_cast<unsigned long long>(status.st_ino);
}

unsigned long long inode_of(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0) return 0;
    return static_cast<unsigned long long>(status.st_ino);
}

// The directory that `path`, relative to `directory`, lies in.
unsigned long long directory_inode(int directory, const char* path) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) return directory == AT_FDCWD ? inode_at(AT_FDCWD, ".", 0) : inode_of(directory);
    char parent[4096];
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof parent) return 0;
    memcpy(parent, path, length);
    parent[length] = 0;
    return inode_at(directory, parent, 0);
}

const char* last_part(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void record_name(unsigned long long inode, int directory, const char* path, const char* word = "name") {
    char line[4400];
    snprintf(line, sizeof line, "%s %llu %llu %s\n", word, inode, directory_inode(directory, path), last_part(path));
    put_line(line);
}

void record_sync(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0) return;
    char line[80];
    snprintf(line, sizeof line, "%s %llu\n", S_ISDIR(status.st_mode) ? "syncdir" : "sync",
             static_cast<unsigned long long>(status.st_ino));
    put_line(line);
}

}  // namespace

extern "C" {

int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) noexcept {
    unsigned long long inode = 0;
    if (recording()) {
        inode = (flags & AT_EMPTY_PATH) != 0 && *from == 0
                    ? inode_of(from_directory)
                    : inode_at(from_directory, from, (flags & AT_SYMLINK_FOLLOW) != 0 ? 0 : AT_SYMLINK_NOFOLLOW);
    }
    const int result = real(real_linkat, "linkat")(from_directory, from, to_directory, to, flags);
    if (result == 0 && recording()) {
        const int saved = errno;
        record_name(inode, to_directory, to);
        errno = saved;
    }
    return result;
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to, unsigned flags) noexcept {
    unsigned long long inode = 0, other = 0;
    if (recording()) {
        inode = inode_at(from_directory, from, AT_SYMLINK_NOFOLLOW);
        if ((flags & RENAME_EXCHANGE) != 0) other = inode_at(to_directory, to, AT_SYMLINK_NOFOLLOW);
    }
    const int result = real(real_renameat2, "renameat2")(from_directory, from, to_directory, to, flags);
    if (result == 0 && recording()) {
        const int saved = errno;
        record_name(inode, to_directory, to);
        if ((flags & RENAME_EXCHANGE) != 0) record_name(other, from_directory, from);
        errno = saved;
    }
    return result;
}

int renameat(int from_directory, const char* from, int to_directory, const char* to) noexcept {
    const unsigned long long inode = recording() ? inode_at(from_directory, from, AT_SYMLINK_NOFOLLOW) : 0;
    const int result = real(real_renameat, "renameat")(from_directory, from, to_directory, to);
    if (result == 0 && recording()) {
        const int saved = errno;
        record_name(inode, to_directory, to);
        errno = saved;
    }
    return result;
}

int rename(const char* from, const char* to) noexcept {
    const unsigned long long inode = recording() ? inode_at(AT_FDCWD, from, AT_SYMLINK_NOFOLLOW) : 0;
    const int result = real(real_rename, "rename")(from, to);
    if (result == 0 && recording()) {
        const int saved = errno;
        record_name(inode, AT_FDCWD, to);
        errno = saved;
    }
    return result;
}

int unlinkat(int directory, const char* path, int flags) noexcept {
    const unsigned long long inode = recording() ? inode_at(directory, path, AT_SYMLINK_NOFOLLOW) : 0;
    // The directory is told before the name goes.
    const unsigned long long parent = recording() ? directory_inode(directory, path) : 0;
    const int result = real(real_unlinkat, "unlinkat")(directory, path, flags);
    if (result == 0 && recording()) {
        const int saved = errno;
        char line[4400];
        snprintf(line, sizeof line, "remove %llu %llu %s\n", inode, parent, last_part(path));
        put_line(line);
        errno = saved;
    }
    return result;
}

int unlink(const char* path) noexcept {
    const unsigned long long inode = recording() ? inode_at(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW) : 0;
    const unsigned long long parent = recording() ? directory_inode(AT_FDCWD, path) : 0;
    const int result = real(real_unlink, "unlink")(path);
    if (result == 0 && recording()) {
        const int saved = errno;
        char line[4400];
        snprintf(line, sizeof line, "remove %llu %llu %s\n", inode, parent, last_part(path));
        put_line(line);
        errno = saved;
    }
    return result;
}

int fsync(int fd) {
    const int result = real(real_fsync, "fsync")(fd);
    if (result == 0 && recording()) record_sync(fd);
    return result;
}

int fdatasync(int fd) {
    const int result = real(real_fdatasync, "fdatasync")(fd);
    if (result == 0 && recording()) record_sync(fd);
    return result;
}

int syncfs(int fd) noexcept {
    const int result = real(real_syncfs, "syncfs")(fd);
    if (result == 0 && recording()) put_line("syncfs\n");
    return result;
}

void sync() noexcept {
    real(real_sync, "sync")();
    if (recording()) put_line("syncfs\n");
}

}  // extern "C"
