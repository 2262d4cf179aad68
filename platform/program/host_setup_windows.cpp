// The program entry's questions to Windows. Host paths reach the machine as
// UTF-8 with '/' between components ("C:/SRC/FILE"), so that the machine
// joins and splits them as it does POSIX paths, and a drive's root keeps its
// slash ("C:/"), which a bare "C:" (the drive's current directory) would not
// name.
#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "host/windows_text.h"
#include "program/host_setup.h"
#include "host/host_windows.h"

namespace dos {
namespace {

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The names that Windows keeps for devices in every folder: "NUL",
// "COM1" or "con.txt" is the device, not a file or folder of that name.
bool is_device_name(std::wstring_view name) {
    std::wstring base(name.substr(0, name.find(L'.')));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    static constexpr std::wstring_view fixed[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (std::wstring_view device : fixed) {
        if (base == device) return true;
    }
    // COM0-COM9 and LPT0-LPT9, and with the superscript digits 1, 2 and 3.
    const bool port = base.size() == 4 && (base.rfind(L"COM", 0) == 0 || base.rfind(L"LPT", 0) == 0);
    const wchar_t digit = port ? base[3] : L'\0';
    return port && ((digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3');
}

// Whether a component of a path is one that Windows refuses or turns into
// another (outside "\\?\" paths it drops trailing dots and blanks, so that
// "src." is "src"): a device's name, a name ending in a dot or a blank, or
// one with a character no Windows name holds. "." and ".." are worked out
// before.
bool refused_component(std::wstring_view name) {
    if (name == L"." || name == L"..") return false;
    if (name.empty() || name.back() == L'.' || name.back() == L' ' || is_device_name(name)) return true;
    for (wchar_t c : name) {
        if (c < 32 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos) return true;
    }
    return false;
}

// How far the part of `path` that no component below it may leave goes:
// "C:\" of a drive path, "\\server\share\" of a UNC path; 0 when it
// is neither.
std::size_t root_length(const std::wstring& path) {
    if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && path[2] == L'\\') return 3;
    if (path.size() < 5 || path[0] != L'\\' || path[1] != L'\\') return 0;
    const std::size_t server_end = path.find(L'\\', 2);
    if (server_end == std::wstring::npos || server_end == 2) return 0;
    // "\\.\" and "\\?\" name devices and the NT name space, no server.
    if (server_end == 3 && (path[2] == L'.' || path[2] == L'?')) return 0;
    const std::size_t share_end = path.find(L'\\', server_end + 1);
    if (share_end == server_end + 1 || server_end + 1 == path.size()) return 0;  // no share
    return share_end == std::wstring::npos ? path.size() : share_end + 1;
}

// The path without the "\\?\" that asks Windows to take it as it stands.
std::wstring without_long_prefix(std::wstring path) {
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
    return path;
}

// The name of the entry `name` of `folder` (which ends with '\\') as the
// folder keeps it: its case, and the long name of an 8.3 short name. The
// search is for the name with its last letter a wildcard, as an exact name
// may come back as it was asked (Wine), and the entry is picked among
// those found by its long or short name, without regard to case. None
// when it cannot be looked at (missing, or in a folder this user may not
// list).
std::optional<std::wstring> folder_spelling(const std::wstring& folder, const std::wstring& name) {
    std::wstring pattern = name;
    pattern.back() = L'?';
    WIN32_FIND_DATAW data;
    const HANDLE search = ::FindFirstFileExW(windows::long_path(windows::utf8_from_wide(folder + pattern)).c_str(),
                                             FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::wstring> kept;
    const auto same = [&](const wchar_t* candidate) {
        return ::CompareStringOrdinal(candidate, -1, name.c_str(), static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
    };
    do {
        if (same(data.cFileName) || (data.cAlternateFileName[0] != 0 && same(data.cAlternateFileName)))
            kept = data.cFileName;
    } while (!kept && ::FindNextFileW(search, &data));
    ::FindClose(search);
    return kept;
}

// The path as this process sees it, as cmd and Explorer would name it:
// '/' read as '\', "..", "." and doubled separators worked out as Windows
// works them out (GetFullPathNameW, before any "\\?\" that would keep
// them as names), and every component in the case its folder keeps it
// (an 8.3 short name as its long name). Nothing is resolved: a SUBST or
// network drive keeps its letter, a UNC folder its server and share, and
// a link is not followed, so that the working directory and the drives'
// roots are compared in the same terms whatever lies behind them. Empty
// when the path is no absolute drive or UNC path, names a device, or has
// a component that Windows refuses.
std::wstring process_path(const std::wstring& given) {
    const std::wstring path = without_long_prefix(given);
    const std::size_t given_root = root_length(path);
    if (given_root == 0) return {};
    for (std::size_t start = given_root; start < path.size();) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        // A doubled separator is an empty component, which Windows skips.
        if (end > start && refused_component(std::wstring_view(path).substr(start, end - start))) return {};
        start = end + 1;
    }
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return {};
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length + 1);
    }
    const std::size_t root = root_length(full);
    if (root == 0) return {};
    std::wstring seen = full.substr(0, root);
    if (seen[1] == L':') {
        if (seen[0] >= L'a') seen[0] = static_cast<wchar_t>(seen[0] - L'a' + L'A');
    } else {
        // A server's and a share's names are case-blind and kept as given
        // by no folder: one spelling for them all.
        for (wchar_t& c : seen) {
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        }
        if (seen.back() != L'\\') seen += L'\\';
    }
    bool found = true;
    for (std::size_t start = root; start < full.size();) {
        std::size_t end = full.find(L'\\', start);
        if (end == std::wstring::npos) end = full.size();
        std::wstring name = full.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        if (seen.back() != L'\\') seen += L'\\';
        if (found) {
            const std::optional<std::wstring> kept = folder_spelling(seen, name);
            found = kept.has_value();
            if (found) name = *kept;
        }
        seen += name;
    }
    return seen;
}

// What `path` (as process_path gives it) names: 0 and whether it is a
// directory, for a folder or a file on a disk; the errno value otherwise.
int path_kind(const std::wstring& path, bool& directory) {
    HANDLE handle = ::CreateFileW(windows::long_path(windows::utf8_from_wide(path)).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return windows::errno_from_windows(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    const DWORD error = ::GetLastError();
    const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
    ::CloseHandle(handle);
    if (!known) return windows::errno_from_windows(error);
    if (!disk) return ENOENT;
    directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return 0;
}

}  // namespace

EnvironmentValue::EnvironmentValue(const char* name) {
    const std::wstring wide_name = windows::wide_from_utf8(name);
    if (const wchar_t* text = ::_wgetenv(wide_name.c_str())) value_ = windows::utf8_from_wide(text);
}

// A disk's or a volume's device path: "\\.\PhysicalDrive1", "\\.\E:",
// perhaps with its "@N". One name after "\\.\", and not one of the
// devices every folder has ("\\.\NUL"): no folder is reached through it.
bool is_device_path(std::string_view path) {
    if (path.size() <= 4 || path.substr(0, 4) != "\\\\.\\") return false;
    const std::string_view name = path.substr(4);
    return name.find_first_of("\\/") == std::string_view::npos && !is_device_name(windows::wide_from_utf8(name));
}

bool is_absolute_host_path(std::string_view path) {
    if (is_device_path(path)) return true;
    return root_length(without_long_prefix(windows::wide_from_utf8(path))) != 0;
}

DriveTarget canonical_drive_target(const std::string& given, std::string& canonical) {
    // A device is named as given: it has no path of its own to work out.
    if (is_device_path(given)) {
        canonical = given;
        return DriveTarget::found;
    }
    bool directory = false;
    const std::wstring seen = process_path(windows::wide_from_utf8(given));
    if (!seen.empty() && path_kind(seen, directory) == 0) {
        canonical = windows::machine_path(seen);
        return DriveTarget::found;
    }
    // "DISK@N": partition N of the disk file DISK.
    const std::size_t at = given.rfind('@');
    if (at == std::string::npos || at + 1 == given.size() ||
        given.find_first_not_of("0123456789", at + 1) != std::string::npos) {
        return DriveTarget::missing;
    }
    const std::wstring disk = process_path(windows::wide_from_utf8(given.substr(0, at)));
    if (disk.empty() || path_kind(disk, directory) != 0 || directory) return DriveTarget::missing;
    canonical = windows::machine_path(disk) + given.substr(at);
    return DriveTarget::found;
}

std::map<char, std::string> host_default_drives() {
    std::map<char, std::string> drives;
    const DWORD present = ::GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        if ((present & (DWORD{1} << letter)) != 0)
            drives[static_cast<char>('A' + letter)] = std::string(1, static_cast<char>('A' + letter)) + ":/";
    }
    return drives;
}

int host_working_directory(std::string& working) {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return windows::errno_from_windows(::GetLastError());
    std::wstring buffer(size, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(size, buffer.data());
    if (length == 0 || length >= size) return windows::errno_from_windows(::GetLastError());
    buffer.resize(length);
    // Spelled as the drives' roots are, so that it is found below its root
    // whatever case it was typed in: on a SUBST or network drive too,
    // whose letter it keeps.
    const std::wstring seen = process_path(buffer);
    working = windows::machine_path(seen.empty() ? buffer : seen);
    return 0;
}

bool output_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) {
        for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
        return arguments;
    }
    for (int i = 0; i < count; ++i) arguments.push_back(windows::utf8_from_wide(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

std::string program_name_from(std::string_view started_as) {
    if (const std::size_t slash = started_as.find_last_of("/\\"); slash != std::string_view::npos)
        started_as.remove_prefix(slash + 1);
    std::string name(started_as);
    if (name.size() > 4) {
        std::string suffix = name.substr(name.size() - 4);
        for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (suffix == ".exe") name.resize(name.size() - 4);
    }
    return name;
}

void ignore_host_signals() {}

// Windows has neither the kernel's copy nor files without a name: the
// settings that turn them off change nothing there.
std::unique_ptr<Host> make_host(const ShortMemory&, VolumeSettings) { return make_windows_host(); }

}  // namespace dos
