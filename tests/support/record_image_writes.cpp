// A library for LD_PRELOAD, for tests only: it writes down every write a
// program makes into one file (a disk image) and every flush of it, in
// their order, to the file RECORD_LOG names, so that a test can rebuild the
// image as a power cut at any moment could have left it. RECORD_IMAGE names
// the image; its writes are known by the image's inode. Records, each a
// header of three 64-bit numbers in the host's order:
//
//   1 OFFSET LENGTH, then LENGTH bytes   a write (pwrite, or the kernel's
//                                        copy, read back from the image)
//   2 0 0                                a flush (fdatasync or fsync)
//
// Nothing of the C++ library is used: the library must load into any
// program, the AddressSanitizer builds included.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
ssize_t (*real_pwrite64)(int, const void*, size_t, off64_t);
ssize_t (*real_copy_file_range)(int, off64_t*, int, off64_t*, size_t, unsigned);
int (*real_fsync)(int);
int (*real_fdatasync)(int);

template <typename Function>
Function real(Function& slot, const char* name) {
    if (slot == nullptr) slot = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    return slot;
}

int log_fd = -2;  // -2: not yet opened; -1: nothing is recorded
dev_t image_device = 0;
ino_t image_inode = 0;

bool recording() {
    if (log_fd == -2) {
        log_fd = -1;
        const char* log = getenv("RECORD_LOG");
        const char* image = getenv("RECORD_IMAGE");
        struct stat status;
        if (log != nullptr && image != nullptr && stat(image, &status) == 0) {
            image_device = status.st_dev;
            image_inode = status.st_ino;
            log_fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        }
    }
    return log_fd >= 0;
}

bool is_image(int fd) {
    struct stat status;
    return recording() && fstat(fd, &status) == 0 && status.st_dev == image_device && status.st_ino == image_inode;
}

void put(const void* bytes, size_t length) {
    const char* at = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t put = ::write(log_fd, at, length);
        if (put <= 0) return;
        at += put;
        length -= static_cast<size_t>(put);
    }
}

void record(uint64_t kind, uint64_t offset, uint64_t length, const void* bytes) {
    const uint64_t header[3] = {kind, offset, length};
    put(header, sizeof header);
    if (length > 0) put(bytes, length);
}

// The bytes just written at [offset, offset + length), read back.
void record_written(int fd, uint64_t offset, uint64_t length) {
    char buffer[65536];
    const uint64_t header[3] = {1, offset, length};
    put(header, sizeof header);
    while (length > 0) {
        const size_t part = length < sizeof buffer ? static_cast<size_t>(length) : sizeof buffer;
        const ssize_t got = pread(fd, buffer, part, static_cast<off_t>(offset));
        if (got <= 0) return;
        put(buffer, static_cast<size_t>(got));
        offset += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* buffer, size_t length, off_t offset) {
    const ssize_t put = real(real_pwrite, "pwrite")(fd, buffer, length, offset);
    if (put > 0 && is_image(fd)) record(1, static_cast<uint64_t>(offset), static_cast<uint64_t>(put), buffer);
    return put;
}

ssize_t pwrite64(int fd, const void* buffer, size_t length, off64_t offset) {
    const ssize_t put = real(real_pwrite64, "pwrite64")(fd, buffer, length, offset);
    if (put > 0 && is_image(fd)) record(1, static_cast<uint64_t>(offset), static_cast<uint64_t>(put), buffer);
    return put;
}

ssize_t copy_file_range(int from, off64_t* from_offset, int to, off64_t* to_offset, size_t length, unsigned flags) {
    const ssize_t moved =
        real(real_copy_file_range, "copy_file_range")(from, from_offset, to, to_offset, length, flags);
    if (moved > 0 && is_image(to)) {
        const int saved = errno;
        const off64_t end = to_offset != nullptr ? *to_offset : lseek(to, 0, SEEK_CUR);
        record_written(to, static_cast<uint64_t>(end - moved), static_cast<uint64_t>(moved));
        errno = saved;
    }
    return moved;
}

int fsync(int fd) {
    const int result = real(real_fsync, "fsync")(fd);
    if (result == 0 && is_image(fd)) record(2, 0, 0, nullptr);
    return result;
}

int fdatasync(int fd) {
    const int result = real(real_fdatasync, "fdatasync")(fd);
    if (result == 0 && is_image(fd)) record(2, 0, 0, nullptr);
    return result;
}

}  // extern "C"
