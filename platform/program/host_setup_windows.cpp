// The program entry's questions to Windows. Host paths reach the machine as
// UTF-8 with '/' between components ("C:/SRC/FILE"), so that the machine
// joins and splits them as it does POSIX paths, and a drive's root keeps its
// slash ("C:/"), which a bare "C:" (the drive's current directory) would not
// name.
#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>

#include "host/windows_text.h"
#include "program/host_setup.h"
#include "host/host_windows.h"

namespace dos {
namespace {

// The final path of what `path` names, links and junctions resolved and in
// the file system's own case, as realpath gives it on POSIX; and whether it
// is a directory. Errno value on failure.
int final_path(const std::wstring& path, std::string& canonical, bool& directory) {
    HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return windows::errno_from_windows(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length < buffer.size()) break;
        buffer.resize(length + 1);
    }
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (length == 0 || !known) return windows::errno_from_windows(error);
    if (!disk) return ENOENT;
    buffer.resize(length);
    canonical = windows::machine_path(buffer);
    directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return 0;
}

}  // namespace

EnvironmentValue::EnvironmentValue(const char* name) {
    const std::wstring wide_name = windows::wide_from_utf8(name);
    if (const wchar_t* text = ::_wgetenv(wide_name.c_str())) value_ = windows::utf8_from_wide(text);
}

// A device path: "\\.\PhysicalDrive1", "\\.\E:".
bool is_device_path(std::string_view path) { return path.size() > 4 && path.substr(0, 4) == "\\\\.\\"; }

bool is_absolute_host_path(std::string_view path) {
    if (is_device_path(path)) return true;
    return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

DriveTarget canonical_drive_target(const std::string& given, std::string& canonical) {
    // A device is named as given: it has no final path of its own.
    if (is_device_path(given)) {
        canonical = given;
        return DriveTarget::found;
    }
    bool directory = false;
    if (final_path(windows::long_path(given), canonical, directory) == 0) return DriveTarget::found;
    // "DISK@N": partition N of the disk file DISK.
    const std::size_t at = given.rfind('@');
    if (at == std::string::npos || at + 1 == given.size() ||
        given.find_first_not_of("0123456789", at + 1) != std::string::npos) {
        return DriveTarget::missing;
    }
    if (final_path(windows::long_path(given.substr(0, at)), canonical, directory) != 0 || directory) {
        return DriveTarget::missing;
    }
    canonical += given.substr(at);
    return DriveTarget::found;
}

std::map<char, std::string> host_default_drives() {
    std::map<char, std::string> drives;
    const DWORD present = ::GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        if ((present & (DWORD{1} << letter)) != 0) drives[static_cast<char>('A' + letter)] = std::string(1, static_cast<char>('A' + letter)) + ":/";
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
    // Canonical as the drives' roots are, so that it is found below its
    // root whatever case it was typed in.
    bool directory = false;
    const std::wstring full = buffer.rfind(L"\\\\", 0) == 0 ? buffer : L"\\\\?\\" + buffer;
    if (final_path(full, working, directory) != 0) working = windows::machine_path(buffer);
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
