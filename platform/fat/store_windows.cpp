// The image file as a store, through a Windows file handle: reads and
// writes at offsets, flushes to the disk, and a lock that keeps the image
// to one program like this one while it is mounted, as flock does on POSIX
// (store.cpp).
#include "fat/store.h"

#include <windows.h>
#include <winioctl.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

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

// The store owns the handle, and with it the image's lock (a volume's lock).
class HandleStore : public Store {
public:
    HandleStore(HANDLE file, std::uint64_t size, std::uint32_t sector = 512, bool device = false)
        : file_(file), size_(size), sector_(sector), device_(device) {}
    ~HandleStore() override { ::CloseHandle(file_); }  // the lock goes with the handle
    HandleStore(const HandleStore&) = delete;
    HandleStore& operator=(const HandleStore&) = delete;

    std::uint64_t size() const override { return size_; }
    std::uint32_t sector_size() const override { return sector_; }

    // A device is read and written in whole sectors, from buffers aligned
    // to a page: a part of a sector is read first and written back whole.
    int read(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (!device_) return read_file(offset, buffer, n);
        return through_sectors(
            offset, n,
            [&](std::uint8_t* aligned, std::size_t lead) {
                std::memcpy(buffer, aligned + lead, n);
                return 0;
            },
            false);
    }

    int write(std::uint64_t offset, const void* buffer, std::size_t n) override {
        if (!device_) return write_file(offset, buffer, n);
        return through_sectors(
            offset, n,
            [&](std::uint8_t* aligned, std::size_t lead) {
                std::memcpy(aligned + lead, buffer, n);
                return 0;
            },
            true);
    }

    int flush() override { return ::FlushFileBuffers(file_) ? 0 : windows::errno_from_windows(::GetLastError()); }

private:
    int through_sectors(std::uint64_t offset, std::size_t n, const std::function<int(std::uint8_t*, std::size_t)>& use,
                        bool write_back) {
        if (offset > size_ || n > size_ - offset) return EIO;
        const std::uint64_t first = offset / sector_ * sector_;
        const std::uint64_t end = (offset + n + sector_ - 1) / sector_ * sector_;
        const std::size_t bytes = static_cast<std::size_t>(end - first);
        void* memory = ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (memory == nullptr) return ENOMEM;
        auto* aligned = static_cast<std::uint8_t*>(memory);
        const bool whole = first == offset && end == offset + n;
        int failure = write_back && whole ? 0 : read_file(first, aligned, bytes);
        if (failure == 0) failure = use(aligned, static_cast<std::size_t>(offset - first));
        if (failure == 0 && write_back) failure = write_file(first, aligned, bytes);
        ::VirtualFree(memory, 0, MEM_RELEASE);
        return failure;
    }

    int read_file(std::uint64_t offset, void* buffer, std::size_t n) {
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

    int write_file(std::uint64_t offset, const void* buffer, std::size_t n) {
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

    HANDLE file_;
    std::uint64_t size_;
    std::uint32_t sector_;
    bool device_;
};

HANDLE open_image(const std::wstring& path, DWORD access) {
    // Others may go on reading and writing the file (as flock leaves them
    // free to on POSIX); a mounted image is kept from other programs like
    // this one by the lock below.
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string reason(DWORD error) { return std::strerror(windows::errno_from_windows(error)); }

bool is_device(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0; }

// A disk or a volume named by its device path ("\\.\PhysicalDrive1",
// "\\.\E:"): its size and sector size from the device; a volume is locked
// and dismounted for the run, so that Windows' file system driver, which
// would refuse the writes and keep its own view of the sectors, lets it go
// (a volume with open files cannot be locked: it is in use).
std::unique_ptr<Store> open_device(const std::string& path, StoreUse use, bool& writable, std::string& problem) {
    const std::wstring wide = windows::wide_from_utf8(path);
    const DWORD access = use == StoreUse::mount ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    HANDLE device =
        ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    bool for_writing = use == StoreUse::mount;
    if (device == INVALID_HANDLE_VALUE && use == StoreUse::mount) {
        device = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
        for_writing = false;
    }
    if (device == INVALID_HANDLE_VALUE) {
        problem = "cannot be opened (" + reason(::GetLastError()) + ")";
        return nullptr;
    }
    DWORD got = 0;
    GET_LENGTH_INFORMATION length{};
    DISK_GEOMETRY geometry{};
    if (!::DeviceIoControl(device, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &got, nullptr) ||
        !::DeviceIoControl(device, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof geometry, &got,
                           nullptr) ||
        geometry.BytesPerSector < 512 || geometry.BytesPerSector > 65536) {
        problem = "is a device whose size cannot be read (" + reason(::GetLastError()) + ")";
        ::CloseHandle(device);
        return nullptr;
    }
    const bool volume = path.size() == 6 && path[5] == ':';
    if (use == StoreUse::mount && volume) {
        if (!::DeviceIoControl(device, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr)) {
            problem = "is in use by another program (a volume with open files cannot be locked)";
            ::CloseHandle(device);
            return nullptr;
        }
        (void)::DeviceIoControl(device, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &got, nullptr);
    }
    if (for_writing && !::DeviceIoControl(device, IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &got, nullptr)) {
        for_writing = false;
    }
    writable = use == StoreUse::mount && for_writing;
    return std::make_unique<HandleStore>(device, static_cast<std::uint64_t>(length.Length.QuadPart),
                                         geometry.BytesPerSector, true);
}

}  // namespace

std::unique_ptr<Store> open_file_store(const std::string& path, StoreUse use, bool& writable, std::string& problem) {
    writable = false;
    if (is_device(path)) return open_device(path, use, writable, problem);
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
        problem = "is neither a file nor a disk device";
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

bool path_exists(const std::string& path) {
    return ::GetFileAttributesW(windows::long_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool disk_identity(const std::string& entry, FileIdentity& identity) {
    std::string path;
    unsigned partition = 0;
    split_partition(entry, path, partition);
    if (is_device(path)) {
        // A device by its name: one name for one disk is all the map checks.
        identity.device = 0xDE71CE;
        identity.inode = std::hash<std::string>{}(path);
        return true;
    }
    // Opened for no access, which any file allows: only its identity is read.
    HANDLE file =
        ::CreateFileW(windows::long_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
