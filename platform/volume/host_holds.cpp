// The host directories' volume: deleting only the file judged, and the
// files held for the run against other runs.
#include <cerrno>
#include <string>

#include "volume/host_directory_volume.h"
#include "volume/host_terms.h"

namespace dos {

bool host_file_as_seen(const HostStat& now, const VolumeEntry& seen) {
    return host_identity(now) == seen.identity && now.size == seen.size && now.change_stamp_ns == seen.change_stamp &&
           (seen.status_change == 0 || now.status_change_ns == seen.status_change);
}

// A file is deleted only while it is the one judged (`entry`: its
// identity, size and stamps as seen): held open from the check on, so that
// no new file takes its inode number, then renamed aside, checked there
// against the held one, and only then unlinked. A save that takes the name
// meanwhile keeps it; a file changed since it was judged stays (80).
ErrorCode HostDirectoryVolume::remove(const VolumeDirectory& directory, const VolumeEntry& entry) {
    const std::string path = join_host(directory.path, entry.name);
    int held = -1;
    const int opened = host_.open_read(path, held);
    if (opened == ENOENT) return error::file_not_found;
    if (opened != 0) {
        // A file the user may not read: asked about, then deleted, a call
        // apart.
        HostStat now;
        if (host_.status(path, now) != 0) return error::file_not_found;
        if (!host_file_as_seen(now, entry)) return error::file_exists;
        if (int failure = host_.unlink(path)) return dos_error(failure, Direction::writing);
        return error::none;
    }
    HostStat pinned;
    ErrorCode result = error::none;
    if (host_.file_status(held, pinned) != 0 || !host_file_as_seen(pinned, entry)) result = error::file_exists;
    std::string aside_name;
    if (result == error::none) {
        const std::string name = entry.name;
        const int moved = take_temporary(host_, directory.path, name, aside_name,
                                         [&](const std::string& to) { return host_.rename_no_replace(path, to); });
        if (moved == ENOENT) {
            result = error::file_not_found;
        } else if (moved == ENOSYS || moved == EXDEV || moved == EPERM) {
            // No rename here: deleted by its name, checked just before.
            if (int failure = host_.unlink(path)) result = dos_error(failure, Direction::writing);
            (void)host_.close(held);
            return result;
        } else if (moved != 0) {
            result = dos_error(moved, Direction::writing);
        }
    }
    if (result == error::none) {
        const std::string aside = join_host(directory.path, aside_name);
        HostStat now;
        if (host_.status(aside, now) == 0 && host_identity(now) == host_identity(pinned) && now.size == pinned.size &&
            now.change_stamp_ns == pinned.change_stamp_ns) {
            if (int failure = host_.unlink(aside)) {
                (void)host_.rename_no_replace(aside, path);
                result = dos_error(failure, Direction::writing);
            }
        } else {
            (void)host_.rename_no_replace(aside, path);
            result = error::file_exists;
        }
    }
    (void)host_.close(held);
    return result;
}

ErrorCode HostDirectoryVolume::hold(VolumeFile file) {
    HostStat status;
    if (int failure = host_.file_status(file, status)) return dos_error(failure, Direction::reading);
    const int failure = host_.hold_file(file);
    if (failure == EBUSY) return error::access_denied;
    if (failure != 0 && failure != ENOSYS) return dos_error(failure, Direction::reading);
    HeldFile held;
    held.identity = host_identity(status);
    held.watched = host_.watch_file(file, held.watch) == 0;
    held_.push_back(held);
    return error::none;
}

bool HostDirectoryVolume::held_file_changed(const FileIdentity& identity) {
    for (const HeldFile& held : held_) {
        if (held.identity == identity && held.watched && host_.file_changed(held.watch)) return true;
    }
    return false;
}

}  // namespace dos
