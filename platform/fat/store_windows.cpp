// The image file as a store, through a Windows file handle: reads and
// writes at offsets, flushes to the disk, and a lock that keeps the image
// to one program like this one while it is mounted, as flock does on POSIX
// (store.cpp).
#include "fat/store.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "host/windows_text.h"

namespace dos::fat {
namespace {

// Reads and writes go at most this much at a time (the calls count in DWORDs).
constexpr std::size_t largest_transfer = 1u << 30;

// Windows' byte-range locks are mandatory: a lock on the image's bytes
// would make every other program's read of them fail, the boot sector that
// each program reads at start included (on POSIX flock binds only those
// who ask for it). The lock is therefore on one byte far past the end of
// any image (a FAT32 volume ends before 16 TiB), which Windows allows
// and no read or write of the image touches: a program that mounts the
// image asks for the same byte and is refused while another holds it, and
// every other program reads and writes as it could without the lock. It
// lies below 2^63, where a file server keeping the lock as a POSIX one
// can still hold it.
constexpr std::uint64_t lock_offset = std::uint64_t{1} << 62;

OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

// The store owns the handle, and with it the image's lock.
class HandleStore : public Store {
public:
    HandleStore(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
    ~HandleStore() override { ::CloseHandle(file_); }  // the lock goes with the handle
    HandleStore(const HandleStore&) = delete;
    HandleStore& operator=(const HandleStore&) = delete;

    std::uint64_t size() const override { return size_; }

    int read(std::uint64_t offset, void* buffer, std::size_t n) override {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        while (n > 0) {
            OVERLAPPED where = at_offset(offset);
            DWORD got = 0;
            const DWORD asked = static_cast<DWORD>(n < largest_transfer ? n : largest_transfer);
            if (!::ReadFile(file_, bytes, asked, &got, &where)) {
                const DWORD error = ::GetLastError();
                return error == ERROR_HANDLE_EOF ? EIO : windows::errno_from_windows(error);
            }
            if (got == 0) return EIO;
            bytes += got;
            offset += got;
            n -= got;
        }
        return 0;
    }

    int write(std::uint64_t offset, const void* buffer, std::size_t n) override {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        while (n > 0) {
            OVERLAPPED where = at_offset(offset);
            DWORD put = 0;
            const DWORD asked = static_cast<DWORD>(n < largest_transfer ? n : largest_transfer);
            if (!::WriteFile(file_, bytes, asked, &put, &where)) return windows::errno_from_windows(::GetLastError());
            if (put == 0) return EIO;
            bytes += put;
            offset += put;
            n -= put;
        }
        return 0;
    }

    int flush() override { return ::FlushFileBuffers(file_) ? 0 : windows::errno_from_windows(::GetLastError()); }

private:
    HANDLE file_;
    std::uint64_t size_;
};

HANDLE open_image(const std::wstring& path, DWORD access) {
    // Others may go on reading and writing the file (as flock leaves them
    // free to on POSIX); a mounted image is kept from other programs like
    // this one by the lock below.
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string reason(DWORD error) { return std::strerror(windows::errno_from_windows(error)); }

}  // namespace

std::unique_ptr<Store> open_file_store(const std::string& path, StoreUse use, bool& writable, std::string& problem) {
    writable = false;
    const std::wstring wide = windows::long_path(path);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (use == StoreUse::mount) file = open_image(wide, GENERIC_READ | GENERIC_WRITE);
    const bool opened_for_writing = file != INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) file = open_image(wide, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) {
        problem = "cannot be opened (" + reason(::GetLastError()) + ")";
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info) || ::GetFileType(file) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(file);
        problem = "is not a regular file";
        return nullptr;
    }
    if (use == StoreUse::mount) {
        OVERLAPPED past_the_end = at_offset(lock_offset);
        if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &past_the_end)) {
            const DWORD error = ::GetLastError();
            problem = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? "is in use by another program"
                                                                                 : "cannot be locked";
            ::CloseHandle(file);
            return nullptr;
        }
        // The file's own read-only attribute decides, as the owner-write bit
        // does on POSIX.
        writable = opened_for_writing && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    }
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return std::make_unique<HandleStore>(file, size);
}

bool regular_file_identity(const std::string& path, FileIdentity& identity) {
    // Opened for no access, which any file allows: only its identity is read.
    HANDLE file = ::CreateFileW(windows::long_path(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = ::GetFileInformationByHandle(file, &info) && ::GetFileType(file) == FILE_TYPE_DISK &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    ::CloseHandle(file);
    if (!regular) return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace dos::fat
