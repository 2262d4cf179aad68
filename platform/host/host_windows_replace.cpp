// The Windows host's replace of a judged file: ReplaceFileW right after the
// check, with every failure read by its documented meaning, so that a
// replace that fails half-way loses neither the old file nor whatever has
// its name now.
#include <windows.h>

#include <cerrno>

#include "host/host_windows_impl.h"
#include "host/windows_text.h"

namespace dos::windows {
namespace {

bool exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The old file, left under the backup name, back under its own; when that
// cannot be, it stays where it is, shown (not hidden), so that no sweep of
// temporaries takes it for one: a person finds it there.
bool put_back(const std::wstring& backup, const std::wstring& to) {
    if (::MoveFileExW(backup.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD own = ::GetFileAttributesW(backup.c_str());
    if (own != INVALID_FILE_ATTRIBUTES) {
        const DWORD shown = own & ~FILE_ATTRIBUTE_HIDDEN;
        ::SetFileAttributesW(backup.c_str(), shown != 0 ? shown : FILE_ATTRIBUTE_NORMAL);
    }
    return false;
}

// The file that took the name shows as changed, as DOS marks a file it
// writes (the replace gave it the old file's attributes).
void show_archived(const std::wstring& path) {
    const DWORD own = ::GetFileAttributesW(path.c_str());
    if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_ARCHIVE) == 0) {
        ::SetFileAttributesW(path.c_str(), (own & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_ARCHIVE);
    }
}

}  // namespace

bool WindowsHost::replace_file(const std::wstring& replaced, const std::wstring& replacement,
                               const std::wstring& backup, unsigned long& error) {
    if (options_.replace_file) return options_.replace_file(replaced, replacement, backup, error);
    if (::ReplaceFileW(replaced.c_str(), replacement.c_str(), backup.c_str(),
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        error = 0;
        return true;
    }
    error = ::GetLastError();
    return false;
}

int WindowsHost::replace_by_moves(const std::wstring& from, const std::wstring& to, const std::wstring& backup,
                                  const HostStat& judged) {
    // The file at the name moves aside (never over anything), and is
    // checked where it now is: only the judged file makes room for the
    // copy; any other goes back.
    if (!::MoveFileExW(to.c_str(), backup.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const unsigned long failure = ::GetLastError();
        return failure == ERROR_FILE_NOT_FOUND ? not_as_judged : errno_from_windows(failure);
    }
    HostStat moved;
    if (path_status(backup, moved) != 0 || !still_as_judged(moved, judged)) {
        return put_back(backup, to) ? not_as_judged : EIO;
    }
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const unsigned long failure = ::GetLastError();
        return put_back(backup, to) ? errno_from_windows(failure) : EIO;
    }
    show_archived(to);
    ::DeleteFileW(backup.c_str());
    return 0;
}

int WindowsHost::replace_judged(const std::string& from, const std::string& to, const HostStat& judged) {
    const std::wstring wide_from = long_path(from);
    const std::wstring wide_to = long_path(to);
    HostStat now;
    if (path_status(wide_to, now) != 0 || !still_as_judged(now, judged)) return not_as_judged;
    if ((now.attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
    // The copy shows the replaced file's attributes from the moment it has
    // the name (its own mark as a temporary goes), and the archive bit.
    const DWORD kept = (now.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) | FILE_ATTRIBUTE_ARCHIVE;
    if (!::SetFileAttributesW(wide_from.c_str(), kept)) return errno_from_windows(::GetLastError());
    // The old file goes to a backup name of this run's own, free now, in
    // its folder: where the replace fails half-way, it is found there.
    const std::size_t slash = to.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string() : to.substr(0, slash);
    const std::string_view target = std::string_view(to).substr(slash + 1);
    std::wstring backup;
    for (unsigned number = 0; number <= 1000; ++number) {
        backup = long_path(directory + "/" + temporary_name(directory, target, number));
        if (!exists(backup)) break;
    }
    unsigned long failure = 0;
    if (replace_file(wide_to, wide_from, backup, failure)) {
        show_archived(wide_to);
        ::DeleteFileW(backup.c_str());
        return 0;
    }
    switch (failure) {
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
            // The copy could not take the name: it is still under its own,
            // and the old file under the backup name. It goes back.
            (void)put_back(backup, wide_to);
            return EACCES;
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
            // With a backup name given, both files keep their own names;
            // should the old one have gone to the backup all the same, it
            // goes back.
            if (!exists(wide_to) && exists(backup)) (void)put_back(backup, wide_to);
            return EACCES;
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
            // Nothing was moved.
            return EACCES;
        case ERROR_NOT_SAME_DEVICE:
            // The copy is written beside the file by the caller first.
            return EXDEV;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
        case ERROR_INVALID_PARAMETER:
            // A file system without the replace: moves, checked.
            return replace_by_moves(wide_from, wide_to, backup, judged);
        case ERROR_FILE_NOT_FOUND: return exists(wide_from) ? not_as_judged : ENOENT;
        default:
            // Whatever the failure, the old file is not left under the
            // backup name while its own name is free.
            if (!exists(wide_to) && exists(backup)) (void)put_back(backup, wide_to);
            return errno_from_windows(failure);
    }
}

}  // namespace dos::windows
