// The image file as a store, through a kernel descriptor (POSIX).
#include "fat/store.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "host/posix_calls.h"

namespace dos::fat {

namespace {

// The store owns the descriptor, and with it the image's lock (a device's
// exclusive open).
class FileStore : public Store {
public:
    // Takes over an open descriptor. A file is given the size fstat found and 512-byte sectors; a
    // device gives its own figures for both.
    FileStore(int fd, std::uint64_t size, std::uint32_t sector, bool device)
        : fd_(fd), size_(size), sector_(sector), device_(device) {}
    ~FileStore() override;
    // A copy would close the same descriptor a second time, perhaps after its number had gone to
    // another file.
    FileStore(const FileStore&) = delete;
    FileStore& operator=(const FileStore&) = delete;

    std::uint64_t size() const override { return size_; }
    std::uint32_t sector_size() const override { return sector_; }
    int read(std::uint64_t offset, void* buffer, std::size_t n) override;
    int write(std::uint64_t offset, const void* buffer, std::size_t n) override;
    int flush() override;
    int copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) override;
    int stamp(Stamp& out) override;

private:
    int fd_;
    std::uint64_t size_;  // a file grows with the writes of a disk format's layer
    std::uint32_t sector_;
    bool device_;
};

FileStore::~FileStore() { ::close(fd_); }  // the lock goes with the descriptor

// Gives the whole range or an error, since pread may return fewer bytes than asked. For 4096 bytes
// at 512, a first piece of 1024 leaves 3072 to read at 1536. On failure the buffer may already be
// partly filled; n = 0 succeeds without a call.
int FileStore::read(std::uint64_t offset, void* buffer, std::size_t n) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (n > 0) {
        ssize_t got = posix::retry_pread(fd_, bytes, n, static_cast<off_t>(offset));
        if (got < 0) return errno;
        // No bytes with n still above 0 means the end of the file; that sets no errno, so a code
        // is chosen here.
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
        // Raised after each piece, so that when a later piece fails, size_ still counts the bytes
        // already written. With size_ 1024, 512 bytes at 1000 raise it to 1512, while a write
        // ending at or before 1024 leaves it. A device's length is fixed.
        if (!device_ && offset > size_) size_ = offset;
    }
    return 0;
}

// fdatasync also writes what is needed to read the data back, such as a grown file's length, but
// need not write the timestamps.
int FileStore::flush() { return ::fdatasync(fd_) != 0 ? errno : 0; }

int FileStore::stamp(Stamp& out) {
    struct stat info;
    if (::fstat(fd_, &info) != 0) return errno;
    out.size = static_cast<std::uint64_t>(info.st_size);
    // Seconds are widened before the multiplication, which would overflow a 32-bit time_t. 2 s and
    // 5 ns become 2000000005.
    out.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    out.changed_ns = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return 0;
}

// Makes one copy call and does not loop: success may cover less than n, so the caller must go by
// `moved` and continue from there.
int FileStore::copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) {
    // Set before any return, so a failure always reports 0 bytes.
    moved = 0;
    if (device_) return ENOSYS;  // the kernel copies between regular files only
    auto at = static_cast<off_t>(offset);
    const ssize_t count = posix::retry_copy_file_range(source, fd_, n, &at);
    if (count < 0) return errno;
    moved = static_cast<std::size_t>(count);
    if (offset + moved > size_) size_ = offset + moved;
    return 0;
}

// Whether the block device `device` is mounted: the kernel's table of
// mounts names each by its major and minor numbers.
bool is_mounted(dev_t device) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        // The third field is "major:minor". In "29 1 8:1 / / rw" it is "8:1", compared whole, so
        // that 8:17 is no match for 8:1.
        fields >> id >> parent >> numbers;
        if (numbers == wanted) return true;
    }
    return false;
}

constexpr const char* mounted_problem = "is mounted (a mounted disk belongs to the kernel's file system driver)";

// A block device: its size and sector size from the device, opened
// exclusively to mount (a device the kernel has mounted refuses that), for
// writing unless the device is read-only.
std::unique_ptr<Store> open_device(const std::string& path, StoreUse use, const struct stat& info, bool& writable,
                                   std::string& problem) {
    int fd = -1;
    bool for_writing = false;
    // A look opens without O_EXCL, which would fail while another program holds the device
    // exclusively. A plain open of a mounted device succeeds, so the mount table is asked first.
    if (use == StoreUse::look) {
        if (is_mounted(info.st_rdev)) {
            problem = mounted_problem;
            return nullptr;
        }
        fd = posix::retry_open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } else {
        fd = posix::retry_open(path.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
        for_writing = fd >= 0;
        // Only errors that can mean writing is refused lead to a read-only try, still exclusive.
        // EBUSY is left for the message below, as a second exclusive open would meet the same
        // holder.
        if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
            fd = posix::retry_open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        }
    }
    if (fd < 0) {
        if (errno == EBUSY) {
            problem = is_mounted(info.st_rdev) ? mounted_problem : "is in use by another program";
        } else {
            problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
        }
        return nullptr;
    }
    std::uint64_t size = 0;
    int sector = 0, read_only = 0;
    if (::ioctl(fd, BLKGETSIZE64, &size) != 0 || ::ioctl(fd, BLKSSZGET, &sector) != 0 || sector < 512 ||
        sector > 65536) {
        // The text is built before close, which may change errno.
        problem = std::string("is a block device whose size cannot be read (") + std::strerror(errno) + ")";
        ::close(fd);
        return nullptr;
    }
    // A device can be marked read-only although the open for writing succeeded. If the query
    // itself fails, the result of the open stands.
    if (::ioctl(fd, BLKROGET, &read_only) == 0 && read_only != 0) for_writing = false;
    writable = use == StoreUse::mount && for_writing;
    return std::make_unique<FileStore>(fd, size, static_cast<std::uint32_t>(sector), true);
}

}  // namespace

std::unique_ptr<Store> open_file_store(const std::string& path, StoreUse use, bool& writable, std::string& problem) {
    // Cleared first, so that every failure and every look leaves it false.
    writable = false;
    struct stat named;
    // The type is found before opening because a block device needs its own flags. If stat fails,
    // the opens below are still tried and their errno gives the reason.
    if (::stat(path.c_str(), &named) == 0) {
        if (S_ISBLK(named.st_mode)) return open_device(path, use, named, writable, problem);
        if (S_ISCHR(named.st_mode)) {
            problem = "is a character device, not a disk (a disk is a block device or a file)";
            return nullptr;
        }
    }
    int fd = -1;
    if (use == StoreUse::mount) {
        fd = posix::retry_open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    const bool opened_for_writing = fd >= 0;
    // Reached by a look, and by a mount whose read-write open failed for whatever reason; such a
    // mount is read-only but still takes the lock.
    if (fd < 0) {
        fd = posix::retry_open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    struct stat info;
    // Asks about the file actually opened, not the name, which may have changed since stat. A
    // directory opens read-only without error and is turned away here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        problem = "is neither a file nor a block device";
        return nullptr;
    }
    if (use == StoreUse::mount) {
        // The lock belongs to this open of the file, so a second mount within the same process is
        // refused too. LOCK_NB makes that refusal immediate instead of waiting for the holder.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            problem = errno == EWOULDBLOCK ? "is in use by another program" : "cannot be locked";
            ::close(fd);
            return nullptr;
        }
        // The file's own write bit decides, as root is granted every open.
        writable = opened_for_writing && (info.st_mode & S_IWUSR) != 0;
    }
    return std::make_unique<FileStore>(fd, static_cast<std::uint64_t>(info.st_size), 512, false);
}

bool disk_identity(const std::string& entry, FileIdentity& identity) {
    std::string path;
    unsigned partition = 0;
    // The partition number is dropped, so two entries for different partitions of one disk get the
    // same identity.
    split_partition(entry, path, partition);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    if (S_ISBLK(info.st_mode)) {
        // Devices by their numbers; no inode number is 0 on a file system.
        identity.device = static_cast<std::uint64_t>(info.st_rdev);
        identity.inode = 0;
        return true;
    }
    if (!S_ISREG(info.st_mode)) return false;
    // Device and inode together name the file itself: stat follows symbolic links, and hard links
    // share an inode, so different paths to one image compare equal.
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.inode = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

// True for a directory or device as well; false for a symbolic link whose target is gone, or when
// stat fails for another reason.
bool path_exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace dos::fat
