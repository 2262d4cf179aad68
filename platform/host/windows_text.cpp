/*
 * Converts text, paths and error codes where the platform meets Win32. The two UTF converters
 * measure first and fill second, and the path functions are built on them: one takes a host path,
 * turns it to UTF-16 and rebuilds it in prefixed form, the other strips that prefix and hands back
 * UTF-8. The error table stands apart. Nothing here keeps state between calls.
 */
#include "host/windows_text.h"

#include <windows.h>

#include <cerrno>
#include <vector>

namespace dos::windows {

// The first call, given no buffer, returns the length needed; the second fills a string of that
// size. As the size is passed explicitly, no terminator is counted or written.
std::wstring wide_from_utf8(std::string_view text) {
    // The Win32 call treats a size of 0 as an error, so empty text is answered before it.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

namespace {

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

// Splits an absolute path into parts, resolves them on a stack and joins them again:
// "C:/a/./b/../c" becomes "\\?\C:\a\c".
std::wstring long_path(std::string_view path) {
    // No text that is not UTF-8 names a file: it would reach another one.
    if (!path.empty() && ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                               static_cast<int>(path.size()), nullptr, 0) <= 0) {
        return {};
    }
    std::wstring wide = wide_from_utf8(path);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    // `rest` and later `parts` are views into `wide`, which must stay unchanged until `result` is
    // joined.
    std::wstring_view rest = wide;
    std::wstring result = L"\\\\?\\";
    // A UNC path names its server and share before any directory: both stay.
    std::size_t fixed_parts = 1;
    // A prefix already present comes off here, since `result` starts with its own; such a path
    // then gets the same clean-up as any other.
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
    } else if (!(rest.size() >= 2 && is_drive_letter(rest[0]) && rest[1] == L':' &&
                 (rest.size() == 2 || rest[2] == L'\\'))) {
        // "C:name" and "\name" also end here, as both depend on the current directory or drive;
        // only their slashes have changed.
        return wide;
    }
    std::vector<std::wstring_view> parts;
    while (!rest.empty()) {
        const std::size_t cut = rest.find(L'\\');
        const std::wstring_view part = rest.substr(0, cut);
        rest.remove_prefix(cut == std::wstring_view::npos ? rest.size() : cut + 1);
        if (part.empty() || part == L".") continue;
        if (part == L"..") {
            // The root is never popped: "C:\..\x" gives "\\?\C:\x".
            if (parts.size() > fixed_parts) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += L'\\';
        result += parts[i];
    }
    // With nothing below the root, the closing separator makes "C:" into "\\?\C:\", the root
    // directory.
    if (parts.size() <= fixed_parts) result += L'\\';
    return result;
}

std::string machine_path(std::wstring path) {
    // The longer prefix is tested first, because the shorter one matches its beginning too.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        path = L"\\\\" + path.substr(8);
    } else if (path.rfind(L"\\\\?\\", 0) == 0) {
        path = path.substr(4);
    }
    for (wchar_t& c : path) {
        if (c == L'\\') c = L'/';
    }
    if (path.size() >= 2 && path[1] == L':' && is_drive_letter(path[0]) && path[0] >= L'a')
        path[0] = static_cast<wchar_t>(path[0] - L'a' + L'A');
    while (path.size() > 3 && path.back() == L'/') path.pop_back();
    // The loop above stops at three characters, so "C:/" keeps its slash; a bare "C:" gains one
    // here.
    if (path.size() == 2 && path[1] == L':') path += L'/';
    return utf8_from_wide(path);
}

int errno_from_windows(unsigned long error) {
    switch (error) {
        // Without this case, success would fall to the default and read as EIO.
        case 0: return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_CANT_RESOLVE_FILENAME: return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        // A file another program holds is one this program may not use now,
        // as DOS refuses a file another has opened without sharing: access
        // denied, wherever it is met.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_DELETE_PENDING: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_TOO_LARGE: return EFBIG;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_INVALID_HANDLE: return EBADF;
        case ERROR_BROKEN_PIPE:
        // Windows reports this one for a pipe that is being closed.
        case ERROR_NO_DATA: return EPIPE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_NEGATIVE_SEEK:
        case ERROR_INVALID_PARAMETER: return EINVAL;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION: return EOPNOTSUPP;
        default: return EIO;
    }
}

}  // namespace dos::windows
