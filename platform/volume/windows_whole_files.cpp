// What keeps a user's files in Windows folders whole: working copies
// created anew, copies that take their destination's place only when
// complete and only while it is as judged, and the swap of a working copy.
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "dos/dos_names.h"
#include "volume/windows_directory_volume.h"

namespace dos {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a replaced file's attributes give its replacement.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// A temporary's mark after the target's name: DOS allows no ';' in a name.
constexpr wchar_t temporary_mark = L';';

// A failed flush or close: a full disk is a write fault, as any failure to
// get the bytes out.
ErrorCode flush_error(unsigned long failure) {
    if (failure == ERROR_DISK_FULL || failure == ERROR_HANDLE_DISK_FULL) return error::write_fault;
    return windows_dos_error(failure, true);
}

// The entry of `path`'s name itself, a link not followed, as Windows finds
// it (case-blind): its real name, own attributes and reparse tag.
bool own_entry(const std::wstring& path, WIN32_FIND_DATAW& data, unsigned long& failure) {
    HANDLE search = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        failure = GetLastError();
        return false;
    }
    FindClose(search);
    failure = 0;
    return true;
}

bool is_link(const WIN32_FIND_DATAW& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// The path of the file that the link `path` leads to: 0 or a Win32 error.
unsigned long link_target(const std::wstring& path, std::wstring& target) {
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    std::wstring text(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const unsigned long failure = length == 0 || length >= text.size() ? GetLastError() : 0;
    CloseHandle(handle);
    if (failure != 0) return failure;
    text.resize(length);
    target = std::move(text);
    return 0;
}

// Gives the open file `handle` the attributes `attributes` (none: a plain
// file's).
bool set_attributes(HANDLE handle, DWORD attributes) {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// Puts the closed file `from` in the place of the file `to`, whose
// attributes and security it keeps; across volumes (an original that is a
// link to another drive) as a copy. 0 or a Win32 error; on failure the file
// at `to` is as it was.
unsigned long replace_with(const std::wstring& to, const std::wstring& from) {
    if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                     nullptr, nullptr)) {
        return 0;
    }
    const unsigned long failure = GetLastError();
    // Where the file system cannot, a rename over it (the attributes were
    // given to the copy before).
    if (failure != ERROR_NOT_SUPPORTED && failure != ERROR_INVALID_FUNCTION && failure != ERROR_NOT_SAME_DEVICE &&
        failure != ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
        return failure;
    }
    DWORD how = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (failure == ERROR_NOT_SAME_DEVICE) how |= MOVEFILE_COPY_ALLOWED;
    return MoveFileExW(from.c_str(), to.c_str(), how) ? 0 : GetLastError();
}

// The file at a judged destination is still the one the decision saw: the
// same file, neither rewritten nor resized since.
bool still_as_judged(const WindowsStatus& now, const WindowsStatus& judged) {
    return (now.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && now.volume_serial == judged.volume_serial &&
           now.file_index == judged.file_index && now.size == judged.size && now.last_write == judged.last_write;
}

}  // namespace

std::wstring windows_temporary_name(std::wstring_view target, unsigned number) {
    // A name longer than this leaves no room for the temporary's marks.
    constexpr std::size_t longest_kept_name = 200;
    std::wstring name = L".";
    name.append(target.substr(0, longest_kept_name));
    name += temporary_mark;
    name += std::to_wstring(GetCurrentProcessId());
    name += L'-';
    name += std::to_wstring(number);
    return name;
}

bool windows_stale_temporary(std::wstring_view name) {
    // ".NAME;PID-N": the marks after the last ';', digits only.
    const std::size_t mark = name.rfind(temporary_mark);
    if (name.size() < 5 || name[0] != L'.' || mark == std::wstring_view::npos || mark < 2) return false;
    const std::wstring_view marks = name.substr(mark + 1);
    const std::size_t dash = marks.find(L'-');
    if (dash == 0 || dash == std::wstring_view::npos || dash + 1 == marks.size()) return false;
    auto digits = [](std::wstring_view text) {
        return text.size() <= 9 && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    };
    if (!digits(marks.substr(0, dash)) || !digits(marks.substr(dash + 1))) return false;
    const DWORD process = static_cast<DWORD>(std::stoul(std::wstring(marks.substr(0, dash))));
    if (process == 0 || process == GetCurrentProcessId()) return false;
    // Only a process that is certainly gone: a live one, or one this user
    // may not ask about, keeps its temporary.
    HANDLE running = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (running == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(running, &code) && code != STILL_ACTIVE;
    CloseHandle(running);
    return ended;
}

void WindowsDirectoryVolume::sweep_temporaries(const std::wstring& directory) {
    if (directory.empty() ||
        std::find(swept_directories_.begin(), swept_directories_.end(), directory) != swept_directories_.end()) {
        return;
    }
    swept_directories_.push_back(directory);
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileExW(windows_join(directory, std::wstring(L"*")).c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring_view name = data.cFileName;
        if (name[0] != L'.' || name.find(temporary_mark) == std::wstring_view::npos ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !windows_stale_temporary(name)) {
            continue;
        }
        DeleteFileW(windows_join(directory, std::wstring(name)).c_str());
    } while (FindNextFileW(search, &data));
    FindClose(search);
}

ErrorCode WindowsDirectoryVolume::create_working_copy(const VolumeDirectory& directory, std::string_view name,
                                                      VolumeFile& file) {
    const std::wstring folder = windows_path(directory.path);
    sweep_temporaries(folder);
    std::wstring path = windows_join(folder, name);
    WIN32_FIND_DATAW data;
    unsigned long failure = 0;
    if (own_entry(path, data, failure)) {
        // The entry of that name keeps its name; one that Windows calls the
        // same name and DOS does not is another file's, and stays.
        if (upper_ascii(utf8_text(data.cFileName)) != upper_ascii(name)) return error::access_denied;
        path = windows_join(folder, std::wstring(data.cFileName));
        const DWORD own = data.dwFileAttributes;
        // A link is replaced whatever it leads to; a file of the user's is
        // emptied only as DOS would.
        if (is_link(data)) {
            const bool removed = (own & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path.c_str())
                                                                       : DeleteFileW(path.c_str());
            if (!removed) return windows_dos_error(GetLastError(), true);
        } else if ((own & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
            return error::access_denied;
        } else if (!DeleteFileW(path.c_str())) {
            return windows_dos_error(GetLastError(), true);
        }
    } else if (failure != ERROR_FILE_NOT_FOUND) {
        return windows_dos_error(failure, true);
    }
    HANDLE created = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) return windows_dos_error(GetLastError(), true);
    file = add_handle(created);
    return error::none;
}

ErrorCode WindowsDirectoryVolume::create_replacement(const VolumeDirectory& directory, std::string_view name,
                                                     const VolumeEntry* judged, VolumeFile& file) {
    Replacement opened;
    opened.directory = windows_path(directory.path);
    if (opened.directory.empty()) return error::path_not_found;
    sweep_temporaries(opened.directory);
    opened.target_name = wide_text(name);
    if (judged != nullptr) {
        // The file judged, by its own name, and only while it is still that
        // file: one changed since was not judged.
        const std::wstring target = windows_join(opened.directory, judged->name);
        WindowsStatus now;
        if (windows_status(target, now) != 0 || FileIdentity{now.volume_serial, now.file_index} != judged->identity ||
            now.size != judged->size || static_cast<std::int64_t>(now.last_write) != judged->change_stamp) {
            return error::file_exists;
        }
        if ((now.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return error::access_denied;
        opened.judged_present = true;
        opened.judged = now;
        opened.target_name = wide_text(judged->name);
        // A link stays a link: the file it leads to takes the copy, in that
        // file's own folder, so that the last step is one replace there.
        WIN32_FIND_DATAW data;
        unsigned long failure = 0;
        if (own_entry(target, data, failure) && is_link(data)) {
            std::wstring real;
            if ((failure = link_target(target, real)) != 0) return windows_dos_error(failure, true);
            const std::size_t cut = real.rfind(L'\\');
            opened.directory = real.substr(0, cut);
            opened.target_name = real.substr(cut + 1);
        }
    }
    // A hidden temporary of a name no DOS path says; a kill leaves it for
    // the next run's sweep.
    HANDLE created = INVALID_HANDLE_VALUE;
    unsigned long failure = ERROR_FILE_EXISTS;
    for (unsigned number = 0; created == INVALID_HANDLE_VALUE && number <= 1000; ++number) {
        opened.temporary_path =
            windows_join(opened.directory, windows_temporary_name(opened.target_name, number));
        created = CreateFileW(opened.temporary_path.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
            failure = GetLastError();
            if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) break;
        }
    }
    if (created == INVALID_HANDLE_VALUE) return windows_dos_error(failure, true);
    opened.handle = created;
    opened.file = file = add_handle(created);
    replacements_.push_back(std::move(opened));
    return error::none;
}

bool WindowsDirectoryVolume::is_replacement(VolumeFile file) {
    return std::any_of(replacements_.begin(), replacements_.end(),
                       [&](const Replacement& replacement) { return replacement.file == file; });
}

bool WindowsDirectoryVolume::take_replacement(VolumeFile file, Replacement& out) {
    auto slot = std::find_if(replacements_.begin(), replacements_.end(),
                             [&](const Replacement& replacement) { return replacement.file == file; });
    if (slot == replacements_.end()) return false;
    out = std::move(*slot);
    replacements_.erase(slot);
    handles_[static_cast<std::size_t>(file)] = nullptr;
    return true;
}

ErrorCode WindowsDirectoryVolume::commit_replacement(VolumeFile file) {
    Replacement replacement;
    if (!take_replacement(file, replacement)) return error::invalid_handle;
    // No longer open once this returns, whatever the outcome; on any failure
    // the temporary goes and the file at the name stays as it was.
    HANDLE open = replacement.handle;
    const std::wstring& temporary = replacement.temporary_path;
    auto fail = [&](ErrorCode result) {
        if (open != nullptr) CloseHandle(open);
        DeleteFileW(temporary.c_str());
        return result;
    };
    // The copy's bytes reach the disk before its name does.
    if (!FlushFileBuffers(open)) return fail(flush_error(GetLastError()));
    const std::wstring target = windows_join(replacement.directory, replacement.target_name);
    if (!replacement.judged_present) {
        // A name judged free takes the copy only while no entry has it in
        // any case; the rename itself never replaces one made in between.
        WIN32_FIND_DATAW data;
        unsigned long failure = 0;
        if (own_entry(target, data, failure)) return fail(error::file_exists);
        // The hidden mark goes before the name comes: a new file shows as one.
        if (!set_attributes(open, FILE_ATTRIBUTE_ARCHIVE)) return fail(windows_dos_error(GetLastError(), true));
        const bool closed = CloseHandle(open);
        open = nullptr;
        if (!closed) return fail(flush_error(GetLastError()));
        if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            failure = GetLastError();
            return fail(failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS
                            ? error::file_exists
                            : windows_dos_error(failure, true));
        }
        return error::none;
    }
    // Asked again just before the replace: Windows has no replace that
    // checks the file it replaces, so a moment stays between the two.
    WindowsStatus now;
    if (windows_status(target, now) != 0 || !still_as_judged(now, replacement.judged)) {
        return fail(error::file_exists);
    }
    if ((now.attributes & FILE_ATTRIBUTE_READONLY) != 0) return fail(error::access_denied);
    // The replaced file's attributes, which its replacement shows from the
    // moment it has the name.
    if (!set_attributes(open, now.attributes & kept_attributes)) {
        return fail(windows_dos_error(GetLastError(), true));
    }
    const bool closed = CloseHandle(open);
    open = nullptr;
    if (!closed) return fail(flush_error(GetLastError()));
    if (unsigned long failure = replace_with(target, temporary)) {
        return fail(failure == ERROR_FILE_NOT_FOUND ? error::file_exists : windows_dos_error(failure, true));
    }
    return error::none;
}

ErrorCode WindowsDirectoryVolume::discard_replacement(VolumeFile file) {
    Replacement replacement;
    if (!take_replacement(file, replacement)) return error::invalid_handle;
    ErrorCode result = CloseHandle(replacement.handle) ? error::none : flush_error(GetLastError());
    if (!DeleteFileW(replacement.temporary_path.c_str()) && result == error::none) {
        result = windows_dos_error(GetLastError(), true);
    }
    return result;
}

ErrorCode WindowsDirectoryVolume::replace_file(const VolumeDirectory& copy_directory, const VolumeEntry& copy,
                                               const VolumeDirectory& original_directory,
                                               const VolumeEntry& original) {
    const std::wstring copy_path = windows_join(windows_path(copy_directory.path), copy.name);
    std::wstring target = windows_join(windows_path(original_directory.path), original.name);
    WindowsStatus kept;
    if (unsigned long failure = windows_status(target, kept)) return windows_dos_error(failure, true);
    // The copy's bytes reach the disk before its name does, so that a crash
    // leaves either the old file or the whole new one; it takes the
    // original's attributes while it has its own name still.
    HANDLE open = CreateFileW(copy_path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (open == INVALID_HANDLE_VALUE) return windows_dos_error(GetLastError(), true);
    const bool flushed = FlushFileBuffers(open);
    const bool attributes_kept = set_attributes(open, kept.attributes & kept_attributes);
    const unsigned long attributes_failure = attributes_kept ? 0 : GetLastError();
    const bool closed = CloseHandle(open);
    if (!flushed || !closed) return error::write_fault;
    if (!attributes_kept) return windows_dos_error(attributes_failure, true);
    // An original that is a link stays one: the file it leads to takes the
    // new text, in that file's own folder.
    WIN32_FIND_DATAW data;
    unsigned long failure = 0;
    if (own_entry(target, data, failure) && is_link(data)) {
        std::wstring real;
        if ((failure = link_target(target, real)) != 0) return windows_dos_error(failure, true);
        target = std::move(real);
    }
    if ((failure = replace_with(target, copy_path)) != 0) return windows_dos_error(failure, true);
    return error::none;
}

}  // namespace dos
