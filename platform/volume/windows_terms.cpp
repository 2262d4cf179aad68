// How Windows' answers read in the machine's terms: UTF-8 names and
// machine paths as the wide \\?\ paths of the Win32 calls, and Win32 errors
// as DOS error numbers and errno values.
#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "volume/windows_directory_volume.h"

namespace dos {

// ---------------------------------------------------------------- names

std::wstring wide_text(std::string_view utf8) {
    // Empty text and text that is no valid UTF-8 both come back empty; windows_path and
    // windows_join pass that on as an empty path.
    if (utf8.empty()) return {};
    // The first call only measures. The length is given, so no terminating zero is counted or
    // stored. MB_ERR_INVALID_CHARS makes a bad byte fail the call; without it the byte would
    // become U+FFFD and the name would quietly turn into another one.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                           nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string utf8_text(std::wstring_view wide) {
    if (wide.empty()) return {};
    // Flags of 0 make this way more lenient than wide_text: an unpaired surrogate, which a Windows
    // name may hold, comes out as U+FFFD and so does not convert back to the same name.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

std::wstring windows_path(std::string_view path) {
    std::wstring wide = wide_text(path);
    if (wide.empty()) return {};
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    // `rest` and the parts cut from it are views into `wide`, which must stay unchanged until the
    // result is put together.
    std::wstring_view rest = wide;
    std::wstring result = L"\\\\?\\";
    // A UNC path names its server and share before any directory: both stay.
    std::size_t fixed_parts = 1;
    // A path that already has a prefix gets it taken off and put on afresh, so converting twice
    // gives the same path. This test must precede the plain "\\" one, which would match these
    // prefixes too and take '?' for a server.
    if (rest.starts_with(L"\\\\?\\") || rest.starts_with(L"\\\\.\\")) {
        rest.remove_prefix(4);
        if (rest.starts_with(L"UNC\\")) {
            rest.remove_prefix(4);
            result += L"UNC\\";
            fixed_parts = 2;
        }
    } else if (rest.starts_with(L"\\\\")) {
        rest.remove_prefix(2);
        result += L"UNC\\";
        fixed_parts = 2;
    }
    // The \\?\ prefix turns off Windows' own clean-up of paths: separators
    // doubled, "." and ".." are taken away here instead.
    std::vector<std::wstring_view> parts;
    while (!rest.empty()) {
        // Without a further separator `cut` is npos: substr then takes all that is left, and the
        // whole rest is removed, which ends the loop.
        const std::size_t cut = rest.find(L'\\');
        const std::wstring_view part = rest.substr(0, cut);
        rest.remove_prefix(cut == std::wstring_view::npos ? rest.size() : cut + 1);
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            // ".." never climbs above the drive or the share: "C:/../.." keeps its one part "C:",
            // as 1 is not greater than 1.
            if (parts.size() > fixed_parts) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += L'\\';
        result += parts[i];
    }
    // A drive or share alone is its root directory.
    if (parts.size() <= fixed_parts) result += L'\\';
    return result;
}

std::wstring windows_join(const std::wstring& directory, const std::wstring& name) {
    // An empty side means a failed conversion. Joined all the same, an empty name would give the
    // path of the directory itself, and the caller would act on that.
    if (directory.empty() || name.empty()) return {};
    std::wstring path = directory;
    // A root from windows_path already ends in a backslash, and Windows would not merge a doubled
    // one behind the prefix.
    if (path.back() != L'\\') path += L'\\';
    path += name;
    return path;
}

std::wstring windows_join(const std::wstring& directory, std::string_view name) {
    return windows_join(directory, wide_text(name));
}

// ---------------------------------------------------------------- errors

ErrorCode windows_dos_error(unsigned long failure, bool writing) {
    switch (failure) {
        case 0: return error::none;
        case ERROR_FILE_NOT_FOUND: return error::file_not_found;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_CANT_RESOLVE_FILENAME: return error::path_not_found;
        // Names already taken count as access_denied here, so a caller that wants file_exists must
        // tell them apart before asking.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
        case ERROR_DIR_NOT_EMPTY:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_DELETE_PENDING: return error::access_denied;
        case ERROR_TOO_MANY_OPEN_FILES: return error::too_many_open_files;
        case ERROR_INVALID_HANDLE: return error::invalid_handle;
        case ERROR_NOT_SAME_DEVICE: return error::not_same_device;
        case ERROR_WRITE_PROTECT: return error::write_protect;
        case ERROR_CRC:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_IO_DEVICE:
        // `writing` matters for this group alone: the same device failure is a read or a write
        // fault by what was being done.
        case ERROR_NOT_READY: return writing ? error::write_fault : error::read_fault;
        // A full disk lands here as well; only windows_errno gives it a value of its own, ENOSPC.
        default: return error::general_failure;
    }
}

int windows_errno(unsigned long failure) {
    switch (failure) {
        case 0: return 0;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_TOO_LARGE: return EFBIG;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_NEGATIVE_SEEK:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        // Device failures such as ERROR_CRC and ERROR_NOT_READY, told apart above from general
        // ones, all become EIO here.
        default: return EIO;
    }
}

}  // namespace dos
