// The Windows host: each folder primitive one or two wide Win32 calls on a
// handle of the host's table. The replace that keeps a judged file whole
// is in host_windows_replace.cpp.
#include "host/host_windows.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "host/host_windows_impl.h"
#include "host/process_ids.h"
#include "host/windows_text.h"

namespace dos::windows {

namespace {

// The attribute bits that DOS knows and a Windows file keeps.
constexpr DWORD dos_bits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// The most one ReadFile or WriteFile is asked for.
constexpr std::size_t most_per_call = std::size_t{1} << 30;
// FILETIME's epoch (1601) is this many seconds before the Unix one.
constexpr std::int64_t filetime_epoch_seconds = 11644473600;
constexpr std::int64_t ticks_per_second = 10000000;

std::uint64_t filetime_value(const FILETIME& time) {
    return std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

FILETIME filetime_of(std::int64_t seconds) {
    const auto ticks = static_cast<std::uint64_t>((seconds + filetime_epoch_seconds) * ticks_per_second);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// A symbolic link or a junction (not one of the other reparse points, such
// as files kept in a cloud, which are files like any other).
bool is_link(DWORD attributes, DWORD reparse_tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT);
}

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// `directory` (a long path) and a name below it, one separator between,
// a root's own included ("\\?\C:\").
std::wstring joined(std::wstring directory, std::wstring_view name) {
    if (directory.empty() || directory.back() != L'\\') directory += L'\\';
    directory += name;
    return directory;
}

}  // namespace

void convert(DWORD attributes, std::uint64_t last_write, std::uint64_t size, DWORD serial, std::uint64_t index,
             HostStat& out) {
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.kind = directory ? HostFileKind::directory : HostFileKind::regular;
    out.attributes = attributes & dos_bits;
    // The read-only attribute as the owner's missing write permission.
    out.mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    if (directory) out.mode |= 0111;
    out.size = directory ? 0 : size;
    const auto ticks = static_cast<std::int64_t>(last_write);
    out.mtime = (ticks >= 0 ? ticks / ticks_per_second : (ticks - ticks_per_second + 1) / ticks_per_second) -
                filetime_epoch_seconds;
    out.device = serial;
    out.inode = index;
    out.change_stamp_ns = ticks;
    out.owner = 0;
    out.group = 0;
}

unsigned long handle_status(HANDLE handle, HostStat& out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return ::GetLastError();
    convert(info.dwFileAttributes, filetime_value(info.ftLastWriteTime),
            std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow, info.dwVolumeSerialNumber,
            std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow, out);
    return 0;
}

unsigned long path_status(const std::wstring& path, HostStat& out) {
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
    const unsigned long failure = handle_status(handle, out);
    ::CloseHandle(handle);
    return failure;
}

bool own_entry(const std::wstring& path, WIN32_FIND_DATAW& data, unsigned long& failure) {
    HANDLE search = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        failure = ::GetLastError();
        return false;
    }
    ::FindClose(search);
    failure = 0;
    return true;
}

bool set_handle_attributes(HANDLE handle, DWORD attributes) {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// ---------------------------------------------------------------- handles

HANDLE WindowsHost::handle(int fd) const {
    if (fd < 0 || static_cast<std::size_t>(fd) >= handles_.size()) return nullptr;
    return handles_[static_cast<std::size_t>(fd)].handle;
}

int WindowsHost::add_handle(HANDLE opened, bool written) {
    std::size_t slot = 0;
    while (slot < handles_.size() && handles_[slot].handle != nullptr) ++slot;
    if (slot == handles_.size()) handles_.emplace_back();
    handles_[slot] = {opened, written};
    return static_cast<int>(slot);
}

WindowsHost::~WindowsHost() {
    for (Open& open : handles_) {
        if (open.handle != nullptr) ::CloseHandle(open.handle);
    }
}

// Shows the open file as changed: the archive bit, once a handle.
int WindowsHost::mark_written(int fd) {
    Open& open = handles_[static_cast<std::size_t>(fd)];
    if (open.marked) return 0;
    open.marked = true;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(open.handle, &info)) return errno_from_windows(::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) != 0) return 0;
    if (!set_handle_attributes(open.handle,
                               (info.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_ARCHIVE)) {
        return errno_from_windows(::GetLastError());
    }
    return 0;
}

// ---------------------------------------------------------------- names

int WindowsHost::list_directory(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    WIN32_FIND_DATAW data;
    const std::wstring pattern = joined(long_path(dir), L"*");
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return errno_from_windows(::GetLastError());
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(utf8_from_wide(name));
    } while (::FindNextFileW(search, &data));
    ::FindClose(search);
    return 0;
}

int WindowsHost::scan_directory(const std::string& dir, DirectoryScan& scan) {
    // The folder's own listing, read through its handle, gives each entry's
    // file index beside its name, times and size, many entries a call: a
    // scan costs no open of each file, and still finds the identity that a
    // look-up of the same file finds.
    const std::wstring path = long_path(dir);
    HANDLE listed = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, share_all, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (listed == INVALID_HANDLE_VALUE) return errno_from_windows(::GetLastError());
    HostStat own;
    if (handle_status(listed, own) != 0 || own.kind != HostFileKind::directory) {
        ::CloseHandle(listed);
        return ENOTDIR;
    }
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    FILE_INFO_BY_HANDLE_CLASS part = FileIdBothDirectoryRestartInfo;
    std::string name;
    for (;;) {
        if (!::GetFileInformationByHandleEx(listed, part, buffer.data(),
                                            static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
            const unsigned long failure = ::GetLastError();
            ::CloseHandle(listed);
            return failure == ERROR_NO_MORE_FILES ? 0 : errno_from_windows(failure);
        }
        part = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
            const std::wstring_view wide_name(record->FileName, record->FileNameLength / sizeof(wchar_t));
            if (wide_name != L"." && wide_name != L"..") {
                name = utf8_from_wide(wide_name);
                if (scan.wanted(name)) {
                    HostStat status;
                    convert(record->FileAttributes, static_cast<std::uint64_t>(record->LastWriteTime.QuadPart),
                            static_cast<std::uint64_t>(record->EndOfFile.QuadPart), static_cast<DWORD>(own.device),
                            static_cast<std::uint64_t>(record->FileId.QuadPart), status);
                    // A link is followed, as a look-up follows it; one that
                    // leads nowhere is not listed. (A link's own bits are
                    // not its file's.)
                    if (!is_link(record->FileAttributes, record->EaSize) ||
                        path_status(joined(path, wide_name), status) == 0) {
                        scan.found(name, status);
                    }
                }
            }
            if (record->NextEntryOffset == 0) break;
            bytes += record->NextEntryOffset;
        }
    }
}

int WindowsHost::status(const std::string& path, HostStat& out) {
    return errno_from_windows(path_status(long_path(path), out));
}

int WindowsHost::find_name(const std::string& dir, std::string_view name, std::string& real) {
    real.clear();
    // No Windows name holds a wildcard, which the look-up would take as one.
    if (name.empty() || has_wildcard(name)) return ENOENT;
    WIN32_FIND_DATAW data;
    unsigned long failure = 0;
    if (!own_entry(joined(long_path(dir), wide_from_utf8(name)), data, failure)) {
        const int number = errno_from_windows(failure);
        return number == ENOTDIR ? ENOENT : number;
    }
    real = utf8_from_wide(data.cFileName);
    return 0;
}

int WindowsHost::is_symbolic_link(const std::string& path, bool& link) {
    link = false;
    if (has_wildcard(path)) return ENOENT;
    WIN32_FIND_DATAW data;
    unsigned long failure = 0;
    if (!own_entry(long_path(path), data, failure)) return errno_from_windows(failure);
    link = is_link(data.dwFileAttributes, data.dwReserved0);
    return 0;
}

int WindowsHost::real_path(const std::string& path, std::string& out) {
    HANDLE opened = ::CreateFileW(long_path(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return errno_from_windows(::GetLastError());
    std::wstring text(32768, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(opened, text.data(), static_cast<DWORD>(text.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const unsigned long failure = length == 0 || length >= text.size() ? ::GetLastError() : 0;
    ::CloseHandle(opened);
    if (failure != 0) return errno_from_windows(failure);
    text.resize(length);
    out = machine_path(std::move(text));
    return 0;
}

int WindowsHost::unlink(const std::string& path) {
    const std::wstring wide = long_path(path);
    if (::DeleteFileW(wide.c_str())) return 0;
    const unsigned long failure = ::GetLastError();
    // A link to a directory is removed as a directory is, the link alone.
    const DWORD own = ::GetFileAttributesW(wide.c_str());
    if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return ::RemoveDirectoryW(wide.c_str()) ? 0 : errno_from_windows(::GetLastError());
    }
    return errno_from_windows(failure);
}

int WindowsHost::rename(const std::string& from, const std::string& to) {
    if (::MoveFileExW(long_path(from).c_str(), long_path(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    return errno_from_windows(::GetLastError());
}

int WindowsHost::rename_no_replace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move itself refuses a taken name.
    if (::MoveFileExW(long_path(from).c_str(), long_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
    return errno_from_windows(::GetLastError());
}

int WindowsHost::set_mode(const std::string& path, std::uint32_t mode) {
    const std::wstring wide = long_path(path);
    const DWORD own = ::GetFileAttributesW(wide.c_str());
    if (own == INVALID_FILE_ATTRIBUTES) return errno_from_windows(::GetLastError());
    DWORD wanted = (mode & 0200) == 0 ? own | FILE_ATTRIBUTE_READONLY : own & ~FILE_ATTRIBUTE_READONLY;
    if (wanted == own) return 0;
    if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileAttributesW(wide.c_str(), wanted) ? 0 : errno_from_windows(::GetLastError());
}

int WindowsHost::space(const std::string& path, HostSpace& out) {
    std::wstring root = long_path(path);
    if (root.back() != L'\\') root += L'\\';
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    if (!::GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) return errno_from_windows(::GetLastError());
    // The cluster size from the volume's root; the counts from the byte
    // totals, which no 32-bit count cuts short.
    std::wstring volume(root.size() + 1, L'\0');
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD clusters = 0;
    if (!::GetVolumePathNameW(root.c_str(), volume.data(), static_cast<DWORD>(volume.size())) ||
        !::GetDiskFreeSpaceW(volume.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters) ||
        sectors_per_cluster == 0 || bytes_per_sector == 0) {
        sectors_per_cluster = 8;
        bytes_per_sector = 512;
    }
    out.block_size = std::uint64_t{sectors_per_cluster} * bytes_per_sector;
    out.total_blocks = total.QuadPart / out.block_size;
    out.available_blocks = available.QuadPart / out.block_size;
    return 0;
}

// ---------------------------------------------------------------- files

int WindowsHost::open_read(const std::string& path, int& fd) {
    // A directory opens too (as on POSIX), so that what was opened can be
    // told before it is read.
    HANDLE opened =
        ::CreateFileW(long_path(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return errno_from_windows(::GetLastError());
    fd = add_handle(opened, false);
    return 0;
}

int WindowsHost::open_write(const std::string& path, bool truncate, int& fd) {
    // An existing file is opened (emptied) in place: it keeps its
    // attributes and security, which CREATE_ALWAYS would not.
    const std::wstring wide = long_path(path);
    HANDLE opened = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                                  truncate ? TRUNCATE_EXISTING : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        opened = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_ARCHIVE, nullptr);
    }
    if (opened == INVALID_HANDLE_VALUE) return errno_from_windows(::GetLastError());
    fd = add_handle(opened, false);
    // Emptied is changed.
    if (truncate) (void)mark_written(fd);
    return 0;
}

int WindowsHost::open_new(const std::string& path, int& fd) {
    HANDLE created = ::CreateFileW(long_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (created == INVALID_HANDLE_VALUE) return errno_from_windows(::GetLastError());
    fd = add_handle(created, true);
    return 0;
}

int WindowsHost::open_temporary(const std::string& path, int& fd) {
    // Hidden, so that a sweep can tell it from a user's file of that name.
    HANDLE created = ::CreateFileW(long_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (created == INVALID_HANDLE_VALUE) return errno_from_windows(::GetLastError());
    fd = add_handle(created, true);
    return 0;
}

int WindowsHost::show_temporary(int fd) {
    HANDLE open = handle(fd);
    if (open == nullptr) return EBADF;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(open, &info)) return errno_from_windows(::GetLastError());
    const DWORD shown =
        (info.dwFileAttributes & ~(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_ARCHIVE;
    return set_handle_attributes(open, shown) ? 0 : errno_from_windows(::GetLastError());
}

int WindowsHost::read(int fd, void* buffer, std::size_t n, std::size_t& got) {
    got = 0;
    HANDLE open = handle(fd);
    if (open == nullptr) return EBADF;
    DWORD done = 0;
    if (!::ReadFile(open, buffer, static_cast<DWORD>(std::min(n, most_per_call)), &done, nullptr)) {
        const unsigned long failure = ::GetLastError();
        return failure == ERROR_HANDLE_EOF || failure == ERROR_BROKEN_PIPE ? 0 : errno_from_windows(failure);
    }
    got = done;
    return 0;
}

int WindowsHost::read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) {
    got = 0;
    HANDLE open = handle(fd);
    if (open == nullptr) return EBADF;
    // A read at an offset moves a synchronous handle's position: it is put
    // back, as the reads that follow expect it where it was.
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(open, LARGE_INTEGER{}, &position, FILE_CURRENT))
        return errno_from_windows(::GetLastError());
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    int failure = 0;
    if (!::ReadFile(open, buffer, static_cast<DWORD>(std::min(n, most_per_call)), &done, &at)) {
        const unsigned long why = ::GetLastError();
        if (why != ERROR_HANDLE_EOF) failure = errno_from_windows(why);
    }
    got = failure == 0 ? done : 0;
    if (!::SetFilePointerEx(open, position, nullptr, FILE_BEGIN) && failure == 0) {
        failure = errno_from_windows(::GetLastError());
    }
    return failure;
}

int WindowsHost::write(int fd, const void* buffer, std::size_t n, std::size_t& put) {
    put = 0;
    HANDLE open = handle(fd);
    if (open == nullptr) return EBADF;
    DWORD done = 0;
    const bool written = ::WriteFile(open, buffer, static_cast<DWORD>(std::min(n, most_per_call)), &done, nullptr);
    put = done;
    if (!written) return errno_from_windows(::GetLastError());
    // The bytes are written whatever the mark says: a file system that
    // keeps no archive bit does not fail the write.
    if (done > 0) (void)mark_written(fd);
    return 0;
}

int WindowsHost::seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) {
    HANDLE open = handle(fd);
    if (open == nullptr) return EBADF;
    const DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER reached{};
    if (!::SetFilePointerEx(open, distance, &reached, method)) return errno_from_windows(::GetLastError());
    position = static_cast<std::uint64_t>(reached.QuadPart);
    return 0;
}

// A handle opened for reading cannot flush nor set dates: a handle of its
// own that may is opened for that (ReOpenFile), as POSIX flushes and dates
// any open file.
int WindowsHost::with_handle_that_may(int fd, DWORD access, const std::function<bool(HANDLE)>& act) {
    HANDLE open = handle(fd);
    if (open == nullptr) return EBADF;
    if (act(open)) return 0;
    unsigned long failure = ::GetLastError();
    if (failure != ERROR_ACCESS_DENIED) return errno_from_windows(failure);
    HANDLE other = ::ReOpenFile(open, access, share_all, 0);
    if (other == INVALID_HANDLE_VALUE) return errno_from_windows(failure);
    failure = act(other) ? 0 : ::GetLastError();
    ::CloseHandle(other);
    return errno_from_windows(failure);
}

int WindowsHost::sync(int fd) {
    return with_handle_that_may(fd, GENERIC_WRITE, [](HANDLE open) { return ::FlushFileBuffers(open) != 0; });
}

int WindowsHost::close(int fd) {
    HANDLE open = handle(fd);
    if (open == nullptr) return EBADF;
    handles_[static_cast<std::size_t>(fd)] = {};
    return ::CloseHandle(open) ? 0 : errno_from_windows(::GetLastError());
}

int WindowsHost::set_mtime(int fd, std::int64_t seconds) {
    const FILETIME written = filetime_of(seconds);
    return with_handle_that_may(fd, FILE_WRITE_ATTRIBUTES,
                                [&](HANDLE open) { return ::SetFileTime(open, nullptr, nullptr, &written) != 0; });
}

int WindowsHost::file_status(int fd, HostStat& out) {
    HANDLE open = handle(fd);
    if (open == nullptr) return EBADF;
    return errno_from_windows(handle_status(open, out));
}

// Windows writes a folder's entries out with the move (write-through).
int WindowsHost::sync_directory(const std::string&) { return 0; }

// ---------------------------------------------------------------- temporaries

// The temporaries take the portable name (Host::temporary_name), whose
// proof of their maker is read back by the same rules.
bool WindowsHost::stale_temporary(const std::string& dir, std::string_view name) {
    ProcessProof proof;
    if (!parse_temporary_name(name, proof)) return false;
    // Only a hidden file, as this host makes its temporaries: a user's
    // file that happens to have such a name is not one.
    const std::wstring path = joined(long_path(dir), wide_from_utf8(name));
    const DWORD own = ::GetFileAttributesW(path.c_str());
    if (own == INVALID_FILE_ATTRIBUTES || (own & FILE_ATTRIBUTE_HIDDEN) == 0 ||
        (own & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return false;
    }
    return proof_certainly_gone(proof);
}

}  // namespace dos::windows

namespace dos {

std::unique_ptr<Host> make_windows_host(WindowsHostOptions options) {
    return std::make_unique<windows::WindowsHost>(std::move(options));
}

}  // namespace dos
