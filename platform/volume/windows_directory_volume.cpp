// The Windows folders' volume: entries, look-ups, searches and the bytes
// of open files. Names, paths and error numbers are in windows_terms.cpp;
// the copies that take their destination's place only when whole in
// windows_whole_files.cpp.
#include "volume/windows_directory_volume.h"

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include "dos/dos_names.h"
#include "volume/listing_order.h"

namespace dos {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The attribute bits that DOS knows and a Windows file has.
constexpr DWORD dos_bits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
// The most one ReadFile or WriteFile is asked for.
constexpr std::size_t most_per_call = std::size_t{1} << 30;
// FILETIME's epoch (1601) is this many seconds before the Unix one.
constexpr std::int64_t filetime_epoch_seconds = 11644473600;

std::uint64_t filetime_value(const FILETIME& time) {
    return std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

// A last-write time as DOS packs it, in local time as the time zone's rules
// for that date give it, clamped to 1980-01-01 0:00:00 .. 2107-12-31
// 23:59:58 as on every other host.
void pack_windows_time(std::uint64_t last_write, PackedDate& date, PackedTime& time) {
    const FILETIME universal_time{static_cast<DWORD>(last_write), static_cast<DWORD>(last_write >> 32)};
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    unsigned year = 0;
    if (FileTimeToSystemTime(&universal_time, &universal)) {
        // Beyond what the zone conversion takes: only far past or far future.
        year = SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local) ? local.wYear
               : universal.wYear < 2000                                      ? 0
                                                                             : 9999;
    } else {
        year = 9999;  // past 30827: a FILETIME too large for a date
    }
    pack_held(static_cast<int>(year), local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, date, time);
}

// The FILETIME (UTC) of a packed local date and time. Fields out of range
// (month 0, hour 31) carry over into the next larger one, as the C
// library's mktime does with them elsewhere.
bool unpack_windows_time(PackedDate date, PackedTime time, FILETIME& out) {
    const int months = (1980 + (date >> 9)) * 12 + ((date >> 5) & 0x0F) - 1;
    const std::chrono::sys_days first{std::chrono::year{months / 12} /
                                      std::chrono::month{static_cast<unsigned>(months % 12 + 1)} / 1};
    const std::int64_t seconds = (static_cast<std::int64_t>(first.time_since_epoch().count()) + (date & 0x1F) - 1) *
                                     86400 +
                                 (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
    const auto naive = static_cast<std::uint64_t>(seconds + filetime_epoch_seconds) * 10000000;
    const FILETIME local_time{static_cast<DWORD>(naive), static_cast<DWORD>(naive >> 32)};
    SYSTEMTIME local{};
    SYSTEMTIME universal{};
    return FileTimeToSystemTime(&local_time, &local) && TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) &&
           SystemTimeToFileTime(&universal, &out);
}

unsigned long handle_status(HANDLE handle, WindowsStatus& status) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return GetLastError();
    status.attributes = info.dwFileAttributes;
    status.last_write = filetime_value(info.ftLastWriteTime);
    status.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    status.volume_serial = info.dwVolumeSerialNumber;
    status.file_index = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return 0;
}

// A symbolic link or a junction (not one of the other reparse points, such
// as files kept in a cloud, which are files like any other).
bool is_link(DWORD attributes, DWORD reparse_tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// The machine path of the directory that holds `directory` (the root's own
// for the root).
std::string parent_path(const VolumeDirectory& directory) {
    if (directory.at_root()) return directory.path;
    return directory.path.substr(0, directory.path.size() - directory.names.back().size() - 1);
}

// The entry `name` of `directory` as Windows finds it, which it does
// without regard to case: the one entry of that name. It is the entry
// asked for only when its real name is the name (`exact`) or the same name
// with a-z in another case; Windows' wider case-blindness (accented
// letters) and its short 8.3 names find entries that DOS would not.
unsigned long look_up(const std::wstring& directory, std::string_view name, bool exact, VolumeEntry& out) {
    const std::wstring path = windows_join(directory, name);
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return GetLastError();
    FindClose(search);
    std::string real = utf8_text(data.cFileName);
    if (exact ? real != name : upper_ascii(real) != upper_ascii(name)) return ERROR_FILE_NOT_FOUND;
    WindowsStatus status;
    if (unsigned long failure = windows_status(windows_join(directory, data.cFileName), status)) return failure;
    out = windows_entry(std::move(real), status);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- entries

unsigned long windows_status(const std::wstring& path, WindowsStatus& status) {
    if (path.empty()) return ERROR_INVALID_NAME;
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    const unsigned long failure = handle_status(handle, status);
    CloseHandle(handle);
    return failure;
}

VolumeEntry windows_entry(std::string name, const WindowsStatus& status) {
    VolumeEntry entry;
    const bool directory = (status.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.kind = directory ? EntryKind::directory : EntryKind::file;
    entry.attributes = static_cast<std::uint8_t>(status.attributes & dos_bits);
    pack_windows_time(status.last_write, entry.date, entry.time);
    entry.size = directory ? 0 : status.size;
    entry.identity = {status.volume_serial, status.file_index};
    entry.change_stamp = static_cast<std::int64_t>(status.last_write);
    entry.name = std::move(name);
    return entry;
}

WindowsDirectoryVolume::~WindowsDirectoryVolume() {
    // A copy never committed is not left behind.
    for (Replacement& replacement : replacements_) {
        CloseHandle(replacement.handle);
        handles_[replacement.file] = nullptr;
        DeleteFileW(replacement.temporary_path.c_str());
    }
    for (void* open : handles_) {
        if (open != nullptr) CloseHandle(open);
    }
}

std::unique_ptr<Volume> make_windows_directory_volume() { return std::make_unique<WindowsDirectoryVolume>(); }

std::optional<VolumeEntry> WindowsDirectoryVolume::find(const VolumeDirectory& directory, std::string_view name) {
    VolumeEntry entry;
    if (look_up(windows_path(directory.path), name, false, entry) != 0) return std::nullopt;
    return entry;
}

ErrorCode WindowsDirectoryVolume::find_exact(const VolumeDirectory& directory, std::string_view name,
                                             VolumeEntry& out) {
    return windows_dos_error(look_up(windows_path(directory.path), name, true, out), false);
}

ErrorCode WindowsDirectoryVolume::directory_entry(const VolumeDirectory& directory, VolumeEntry& out) {
    WindowsStatus status;
    if (windows_status(windows_path(directory.path), status) != 0) return error::path_not_found;
    out = windows_entry(directory.at_root() ? std::string() : directory.names.back(), status);
    return error::none;
}

ErrorCode WindowsDirectoryVolume::search(const VolumeDirectory& directory, std::string_view pattern,
                                         std::uint8_t mask, Listing& out) {
    auto& entries = out.entries;
    auto& order = out.order;
    // "." and ".." stand for the directory and its parent, but not at a root.
    auto add_dot_entries = [&] {
        if (directory.at_root() || (mask & attribute::directory) == 0) return;
        for (std::string_view dot : {".", ".."}) {
            if (has_wildcard(pattern) ? !wildcard_match(pattern, dot) : pattern != dot) continue;
            WindowsStatus status;
            if (windows_status(windows_path(dot == "." ? directory.path : parent_path(directory)), status) != 0) {
                continue;
            }
            VolumeEntry entry = windows_entry(std::string(dot), status);
            if (!search_wants(entry.attributes, mask)) continue;
            order.push_back(static_cast<std::uint32_t>(entries.size()));
            entries.push_back(std::move(entry));
        }
    };
    if (is_dot_name(pattern)) {
        add_dot_entries();
        return error::none;
    }
    // The directory's own listing, read through its handle, gives each
    // entry's file index beside its name, times and size, many entries a
    // call: a search costs no open of each file it lists, and still finds
    // the identity that a look-up of the same file finds.
    const std::wstring path = windows_path(directory.path);
    HANDLE listed = path.empty() ? INVALID_HANDLE_VALUE
                                 : CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, share_all, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (listed == INVALID_HANDLE_VALUE) {
        const unsigned long failure = path.empty() ? ERROR_PATH_NOT_FOUND : GetLastError();
        return failure == ERROR_FILE_NOT_FOUND ? error::path_not_found : windows_dos_error(failure, false);
    }
    WindowsStatus own;
    if (handle_status(listed, own) != 0 || (own.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(listed);
        return error::path_not_found;
    }
    add_dot_entries();
    const std::size_t dots = order.size();
    const bool hidden_wanted = (mask & attribute::hidden) != 0;
    // "*.*", a lone star for the base and for the extension, takes every
    // name: the usual listing matches nothing name by name.
    const bool every_name = pattern == "*.*";
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    FILE_INFO_BY_HANDLE_CLASS part = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(listed, part, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
            const unsigned long failure = GetLastError();
            if (failure == ERROR_NO_MORE_FILES) break;
            CloseHandle(listed);
            return windows_dos_error(failure, false);
        }
        part = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
            const std::wstring_view wide_name(record->FileName, record->FileNameLength / sizeof(wchar_t));
            const bool link = is_link(record->FileAttributes, record->EaSize);
            // A hidden entry is left out before its name is converted; a
            // link's own bits are not its file's.
            if (wide_name != L"." && wide_name != L".." &&
                (hidden_wanted || link || (record->FileAttributes & FILE_ATTRIBUTE_HIDDEN) == 0)) {
                std::string name = utf8_text(wide_name);
                if (every_name || wildcard_match(pattern, name)) {
                    WindowsStatus status{record->FileAttributes,
                                         static_cast<std::uint64_t>(record->LastWriteTime.QuadPart),
                                         static_cast<std::uint64_t>(record->EndOfFile.QuadPart), own.volume_serial,
                                         static_cast<std::uint64_t>(record->FileId.QuadPart)};
                    // A link is followed, as a look-up follows it; one that
                    // leads nowhere is not listed.
                    if (!link || windows_status(windows_join(path, std::wstring(wide_name)), status) == 0) {
                        VolumeEntry entry = windows_entry(std::move(name), status);
                        if (search_wants(entry.attributes, mask)) {
                            order.push_back(static_cast<std::uint32_t>(entries.size()));
                            entries.push_back(std::move(entry));
                        }
                    }
                }
            }
            if (record->NextEntryOffset == 0) break;
            bytes += record->NextEntryOffset;
        }
    }
    CloseHandle(listed);
    sort_by_name(entries, order, dots);
    return error::none;
}

// ---------------------------------------------------------------- files

void* WindowsDirectoryVolume::handle(VolumeFile file) const {
    if (file < 0 || static_cast<std::size_t>(file) >= handles_.size()) return nullptr;
    return handles_[static_cast<std::size_t>(file)];
}

VolumeFile WindowsDirectoryVolume::add_handle(void* opened) {
    for (std::size_t slot = 0; slot < handles_.size(); ++slot) {
        if (handles_[slot] == nullptr) {
            handles_[slot] = opened;
            return static_cast<VolumeFile>(slot);
        }
    }
    handles_.push_back(opened);
    return static_cast<VolumeFile>(handles_.size() - 1);
}

ErrorCode WindowsDirectoryVolume::open(const VolumeDirectory& directory, const VolumeEntry& entry,
                                       VolumeFile& file) {
    const std::wstring path = windows_join(windows_path(directory.path), entry.name);
    HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return windows_dos_error(GetLastError(), false);
    file = add_handle(opened);
    return error::none;
}

ErrorCode WindowsDirectoryVolume::open_found(const VolumeDirectory& directory, std::string_view name,
                                             const FileIdentity& identity, VolumeFile& file, std::uint64_t& size) {
    // Opened by its name (a directory too, so that it can be told), then
    // told by what was opened: the file is the one found only if it still
    // has the found identity, and a file.
    const std::wstring path = windows_join(windows_path(directory.path), name);
    HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const unsigned long failure = GetLastError();
        return failure == ERROR_FILE_NOT_FOUND ? error::file_not_found : windows_dos_error(failure, false);
    }
    WindowsStatus status;
    ErrorCode refused = error::none;
    if (handle_status(opened, status) != 0 || FileIdentity{status.volume_serial, status.file_index} != identity) {
        refused = error::file_not_found;
    } else if ((status.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        refused = error::access_denied;
    }
    if (refused != error::none) {
        CloseHandle(opened);
        return refused;
    }
    size = status.size;
    file = add_handle(opened);
    return error::none;
}

ErrorCode WindowsDirectoryVolume::create(const VolumeDirectory& directory, std::string_view name,
                                         const VolumeEntry* existing, VolumeFile& file) {
    // An existing file is emptied in place: it keeps its name, attributes
    // and security. A new one is made only where no file is (one made
    // since the look-up is not emptied).
    const std::wstring path =
        windows_join(windows_path(directory.path), existing != nullptr ? std::string_view(existing->name) : name);
    HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                                existing != nullptr ? TRUNCATE_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return windows_dos_error(GetLastError(), true);
    file = add_handle(opened);
    return error::none;
}

ErrorCode WindowsDirectoryVolume::remove(const VolumeDirectory& directory, const VolumeEntry& entry) {
    const std::wstring path = windows_join(windows_path(directory.path), entry.name);
    if (!DeleteFileW(path.c_str())) return windows_dos_error(GetLastError(), true);
    return error::none;
}

ErrorCode WindowsDirectoryVolume::rename(const VolumeDirectory& from, const VolumeEntry& entry,
                                         const VolumeDirectory& to, std::string_view name) {
    const std::wstring old_path = windows_join(windows_path(from.path), entry.name);
    const std::wstring new_path = windows_join(windows_path(to.path), name);
    if (!MoveFileExW(old_path.c_str(), new_path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return windows_dos_error(GetLastError(), true);
    }
    return error::none;
}

ErrorCode WindowsDirectoryVolume::set_file_time(VolumeFile file, PackedDate date, PackedTime time) {
    HANDLE open = handle(file);
    if (open == nullptr) return error::invalid_handle;
    FILETIME written;
    if (!unpack_windows_time(date, time, written)) return error::general_failure;
    if (SetFileTime(open, nullptr, nullptr, &written)) return error::none;
    unsigned long failure = GetLastError();
    if (failure == ERROR_ACCESS_DENIED) {
        // A file opened for reading: dated through a handle of its own that
        // may write its attributes, as DOS dates any open file.
        HANDLE dating = ReOpenFile(open, FILE_WRITE_ATTRIBUTES, share_all, 0);
        if (dating != INVALID_HANDLE_VALUE) {
            const bool dated = SetFileTime(dating, nullptr, nullptr, &written);
            failure = dated ? 0 : GetLastError();
            CloseHandle(dating);
        }
    }
    return windows_dos_error(failure, true);
}

ErrorCode WindowsDirectoryVolume::file_identity(VolumeFile file, FileIdentity& identity) {
    HANDLE open = handle(file);
    if (open == nullptr) return error::invalid_handle;
    WindowsStatus status;
    if (unsigned long failure = handle_status(open, status)) return windows_dos_error(failure, false);
    identity = {status.volume_serial, status.file_index};
    return error::none;
}

// ---------------------------------------------------------------- bytes

int WindowsDirectoryVolume::read(VolumeFile file, void* buffer, std::size_t n, std::size_t& got) {
    got = 0;
    HANDLE open = handle(file);
    if (open == nullptr) return EBADF;
    DWORD done = 0;
    if (!ReadFile(open, buffer, static_cast<DWORD>(std::min(n, most_per_call)), &done, nullptr)) {
        const unsigned long failure = GetLastError();
        return failure == ERROR_HANDLE_EOF || failure == ERROR_BROKEN_PIPE ? 0 : windows_errno(failure);
    }
    got = done;
    return 0;
}

int WindowsDirectoryVolume::read_at(VolumeFile file, void* buffer, std::size_t n, std::uint64_t offset,
                                    std::size_t& got) {
    got = 0;
    HANDLE open = handle(file);
    if (open == nullptr) return EBADF;
    // A read at an offset moves a synchronous handle's position: it is put
    // back, as the reads that follow expect it where it was.
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(open, LARGE_INTEGER{}, &position, FILE_CURRENT)) return windows_errno(GetLastError());
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    int failure = 0;
    if (!ReadFile(open, buffer, static_cast<DWORD>(std::min(n, most_per_call)), &done, &at)) {
        const unsigned long why = GetLastError();
        if (why != ERROR_HANDLE_EOF) failure = windows_errno(why);
    }
    got = failure == 0 ? done : 0;
    if (!SetFilePointerEx(open, position, nullptr, FILE_BEGIN) && failure == 0) failure = windows_errno(GetLastError());
    return failure;
}

int WindowsDirectoryVolume::write(VolumeFile file, const void* buffer, std::size_t n, std::size_t& put) {
    put = 0;
    HANDLE open = handle(file);
    if (open == nullptr) return EBADF;
    DWORD done = 0;
    const bool written = WriteFile(open, buffer, static_cast<DWORD>(std::min(n, most_per_call)), &done, nullptr);
    put = done;
    return written ? 0 : windows_errno(GetLastError());
}

int WindowsDirectoryVolume::seek(VolumeFile file, std::int64_t offset, int whence, std::uint64_t& position) {
    HANDLE open = handle(file);
    if (open == nullptr) return EBADF;
    const DWORD method = whence == SEEK_SET ? FILE_BEGIN : whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER reached{};
    if (!SetFilePointerEx(open, distance, &reached, method)) return windows_errno(GetLastError());
    position = static_cast<std::uint64_t>(reached.QuadPart);
    return 0;
}

int WindowsDirectoryVolume::sync(VolumeFile file) {
    HANDLE open = handle(file);
    if (open == nullptr) return EBADF;
    return FlushFileBuffers(open) ? 0 : windows_errno(GetLastError());
}

// Windows writes a file's data out on its own; there is nothing to start.
int WindowsDirectoryVolume::start_write_back(VolumeFile file) { return handle(file) != nullptr ? 0 : EBADF; }

int WindowsDirectoryVolume::close(VolumeFile file) {
    if (is_replacement(file)) return discard_replacement(file) == error::none ? 0 : EIO;
    HANDLE open = handle(file);
    if (open == nullptr) return EBADF;
    handles_[static_cast<std::size_t>(file)] = nullptr;
    return CloseHandle(open) ? 0 : windows_errno(GetLastError());
}

// The machine moves the bytes through its own buffer.
int WindowsDirectoryVolume::copy_range(VolumeFile, VolumeFile, std::size_t, std::size_t& moved) {
    moved = 0;
    return ENOSYS;
}

// ---------------------------------------------------------------- the volume

ErrorCode WindowsDirectoryVolume::label(const std::string&, std::string& out, bool& kept) {
    // A folder keeps no label, and a drive's own is not shown: the drive map
    // gives one, as on every host.
    out.clear();
    kept = false;
    return error::none;
}

ErrorCode WindowsDirectoryVolume::space(const std::string& root, DiskSpace& out) {
    std::wstring path = windows_path(root);
    if (path.empty()) return error::path_not_found;
    if (path.back() != L'\\') path += L'\\';
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, &total, &free)) {
        return windows_dos_error(GetLastError(), false);
    }
    // The cluster size from the volume's root; the counts from the byte
    // totals, which no 32-bit count cuts short.
    std::wstring volume(path.size() + 1, L'\0');
    DWORD sectors_per_cluster = 0;
    DWORD bytes_per_sector = 0;
    DWORD free_clusters = 0;
    DWORD clusters = 0;
    if (!GetVolumePathNameW(path.c_str(), volume.data(), static_cast<DWORD>(volume.size())) ||
        !GetDiskFreeSpaceW(volume.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters) ||
        sectors_per_cluster == 0 || bytes_per_sector == 0) {
        sectors_per_cluster = 8;
        bytes_per_sector = 512;
    }
    const std::uint64_t cluster = std::uint64_t{sectors_per_cluster} * bytes_per_sector;
    out.bytes_per_sector = bytes_per_sector;
    out.sectors_per_cluster = sectors_per_cluster;
    out.total_clusters = total.QuadPart / cluster;
    out.available_clusters = available.QuadPart / cluster;
    return error::none;
}

}  // namespace dos
