// The image file as a store, through a kernel descriptor (POSIX).
#include "fat/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "host/posix_calls.h"

namespace dos::fat {

namespace {

// The store owns the descriptor, and with it the image's lock.
class FileStore : public Store {
public:
    FileStore(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileStore() override;
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    std::uint64_t size() const override { return size_; }
    int read(std::uint64_t offset, void* buffer, std::size_t n) override;
    int write(std::uint64_t offset, const void* buffer, std::size_t n) override;
    int flush() override;
    int copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) override;
    int stamp(Stamp& out) override;

private:
    int fd_;
    std::uint64_t size_;
};

FileStore::~FileStore() { ::close(fd_); }  // the lock goes with the descriptor

int FileStore::read(std::uint64_t offset, void* buffer, std::size_t n) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (n > 0) {
        ssize_t got = posix::retry_pread(fd_, bytes, n, static_cast<off_t>(offset));
        if (got < 0) return errno;
        if (got == 0) return EIO;
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return 0;
}

int FileStore::write(std::uint64_t offset, const void* buffer, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (n > 0) {
        ssize_t put = posix::retry_pwrite(fd_, bytes, n, static_cast<off_t>(offset));
        if (put <= 0) return put < 0 ? errno : EIO;
        bytes += put;
        offset += static_cast<std::uint64_t>(put);
        n -= static_cast<std::size_t>(put);
    }
    return 0;
}

int FileStore::flush() { return ::fdatasync(fd_) != 0 ? errno : 0; }

int FileStore::stamp(Stamp& out) {
    struct stat info;
    if (::fstat(fd_, &info) != 0) return errno;
    out.size = static_cast<std::uint64_t>(info.st_size);
    out.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    out.changed_ns = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return 0;
}

int FileStore::copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) {
    moved = 0;
    auto at = static_cast<off_t>(offset);
    const ssize_t count = posix::retry_copy_file_range(source, fd_, n, &at);
    if (count < 0) return errno;
    moved = static_cast<std::size_t>(count);
    return 0;
}

}  // namespace

std::unique_ptr<Store> open_file_store(const std::string& path, StoreUse use, bool& writable, std::string& problem) {
    writable = false;
    int fd = -1;
    if (use == StoreUse::mount) {
        fd = posix::retry_open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    const bool opened_for_writing = fd >= 0;
    if (fd < 0) {
        fd = posix::retry_open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        problem = "is not a regular file";
        return nullptr;
    }
    if (use == StoreUse::mount) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            problem = errno == EWOULDBLOCK ? "is in use by another program" : "cannot be locked";
            ::close(fd);
            return nullptr;
        }
        // The file's own write bit decides, as root is granted every open.
        writable = opened_for_writing && (info.st_mode & S_IWUSR) != 0;
    }
    return std::make_unique<FileStore>(fd, static_cast<std::uint64_t>(info.st_size));
}

bool regular_file_identity(const std::string& path, FileIdentity& identity) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

}  // namespace dos::fat
