// What keeps a user's files in host directories whole: working copies
// created anew, copies that take their destination's place only when
// complete and only while it is as judged, and the swap of a working copy.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>
#include <vector>

#include "dos/dos_names.h"
#include "volume/host_directory_volume.h"
#include "volume/host_terms.h"

namespace dos {
namespace {

// No write permission for the owner: read-only as DOS sees it.
bool read_only(const HostStat& status) { return (status.mode & 0200) == 0; }

ErrorCode close_error(int failure) {
    if (failure == 0) return error::none;
    return is_full_disk(failure) ? error::write_fault : dos_error(failure, Direction::writing);
}

// A failure of the host's checked replace (Host::replace_judged) in DOS
// terms: a file that is no longer the one judged was not judged.
ErrorCode replace_error(int failure) {
    if (failure == not_as_judged || failure == ENOENT) return error::file_exists;
    return dos_error(failure, Direction::writing);
}

// The running user may write the file (and so replace it), by the kernel's
// own rule for the user's ids, as cp decides it.
bool user_may_write(Host& host, const std::string& path) {
    bool allowed = true;
    return host.may_write(path, allowed) != 0 || allowed;
}

// The directory of a host path.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

ErrorCode HostDirectoryVolume::create_working_copy(const VolumeDirectory& directory, std::string_view name,
                                                   VolumeFile& file) {
    sweep_temporaries(directory.path);
    // Where the host folds names more widely than DOS (Windows: accented
    // letters, short names), an entry that it takes for this name and DOS
    // does not is another file, which stays.
    std::string real;
    if (host_.find_name(directory.path, name, real) == 0 && upper_ascii(real) != upper_ascii(name)) {
        return error::access_denied;
    }
    std::string host_name(name);
    if (auto found = find_in(directory.path, name)) host_name = std::move(found->name);
    const std::string host_path = join_host(directory.path, host_name);
    bool link = false;
    if (host_.is_symbolic_link(host_path, link) == 0) {
        // A link is replaced whatever it points to (nothing, a directory, a
        // read-only file); a file of the user's is emptied only as DOS would.
        HostStat status;
        if (!link && host_.status(host_path, status) == 0 &&
            (status.kind != HostFileKind::regular || read_only(status))) {
            return error::access_denied;
        }
        if (int failure = host_.unlink(host_path)) return dos_error(failure, Direction::writing);
    }
    if (int failure = host_.open_new(host_path, file)) {
        return failure == EEXIST ? error::access_denied : dos_error(failure, Direction::writing);
    }
    return error::none;
}

// The exact name needs no look-up of its own here: the naming itself fails
// on it (EEXIST), in the same step. The listing holds every entry, a link
// to nothing included. A host that folds names itself tells it in one
// look-up, and more widely than DOS, so that none it takes for the name is
// missed.
bool HostDirectoryVolume::name_taken(const std::string& directory, const std::string& name) {
    std::string real;
    const int folded = host_.find_name(directory, name, real);
    if (folded != ENOSYS) return folded != ENOENT;
    return index_.holds(directory, name);
}

void HostDirectoryVolume::sweep_temporaries(const std::string& directory) {
    if (std::find(swept_directories_.begin(), swept_directories_.end(), directory) != swept_directories_.end()) {
        return;
    }
    swept_directories_.push_back(directory);
    std::vector<std::string> names;
    if (host_.list_directory(directory, names) != 0) return;
    for (const std::string& name : names) {
        if (name[0] != '.' || !host_.stale_temporary(directory, name)) continue;
        (void)host_.unlink(join_host(directory, name));
    }
}

ErrorCode HostDirectoryVolume::create_replacement(const VolumeDirectory& directory, std::string_view name,
                                                  const VolumeEntry* judged, VolumeFile& file) {
    sweep_temporaries(directory.path);
    Replacement& opened = staged_;
    opened.directory = directory.path;
    opened.target_name = name;
    opened.temporary_name.clear();
    opened.temporary_path.clear();
    opened.judged_present = false;
    opened.dated = false;
    opened.judged_fd = -1;
    opened.watched = false;
    if (judged != nullptr) {
        // The file judged, by its own host name, and only while it is still
        // that file: one changed since was not judged.
        // It is opened first, so that from the check on no new file can take
        // its inode number, and its changes are watched from then on.
        // (Not where files carry their own attributes, Windows: there no
        // number is taken again so soon, and an open file would stand in
        // the way of another program's save.)
        const std::string host_path = join_host(directory.path, judged->name);
        HostStat now;
        int pinned = -1;
        const bool looked = own_attributes_
                                ? host_.status(host_path, now) == 0
                                : host_.open_read(host_path, pinned) == 0 && host_.file_status(pinned, now) == 0;
        auto refused = [&](ErrorCode code) {
            if (pinned >= 0) (void)host_.close(pinned);
            return code;
        };
        if (!looked || host_identity(now) != judged->identity) return refused(error::file_exists);
        // A directory's size and stamp are not its entry's: it is refused as
        // what it is.
        if (now.kind != HostFileKind::regular) return refused(error::access_denied);
        if (!host_file_as_seen(now, *judged)) return refused(error::file_exists);
        if (read_only(now) || !user_may_write(host_, host_path)) return refused(error::access_denied);
        opened.judged_present = true;
        opened.judged = now;
        opened.judged_fd = pinned;
        opened.watched = pinned >= 0 && host_.watch_file(pinned, opened.watch) == 0;
        opened.target_name = judged->name;
        // A link stays a link: the file it names takes the copy, in that
        // file's own directory, so that the last step is one rename there.
        bool link = false;
        if (host_.is_symbolic_link(host_path, link) == 0 && link) {
            std::string target;
            if (int failure = host_.real_path(host_path, target)) {
                release_judged(opened);
                return dos_error(failure, Direction::writing);
            }
            opened.directory = directory_of(target);
            opened.target_name = target.substr(target.rfind('/') + 1);
        }
    }
    // A file without a name, which the commit names: a kill leaves nothing.
    // A host that cannot make one gets a named temporary, and so gives its
    // own answer to any failure.
    opened.unnamed = true;
    if (host_.open_unnamed(opened.directory, file) != 0) {
        opened.unnamed = false;
        const int failure = take_temporary(host_, opened.directory, opened.target_name, opened.temporary_name,
                                           [&](const std::string& path) { return host_.open_temporary(path, file); });
        if (failure != 0) {
            release_judged(opened);
            return dos_error(failure, Direction::writing);
        }
        opened.temporary_path = join_host(opened.directory, opened.temporary_name);
    }
    const auto slot = static_cast<std::size_t>(file);
    if (slot >= replacements_.size()) replacements_.resize(slot + 1);
    opened.open = true;
    std::swap(replacements_[slot], opened);
    return error::none;
}

HostDirectoryVolume::Replacement* HostDirectoryVolume::replacement(VolumeFile file) {
    if (file < 0 || static_cast<std::size_t>(file) >= replacements_.size()) return nullptr;
    Replacement& slot = replacements_[static_cast<std::size_t>(file)];
    return slot.open ? &slot : nullptr;
}

bool HostDirectoryVolume::is_replacement(VolumeFile file) { return replacement(file) != nullptr; }

// The end of a replacement that failed before it took its name: closed, and
// its temporary (if it had one) deleted. `result` is told unless the close
// failed first.
ErrorCode HostDirectoryVolume::drop_replacement(VolumeFile file, Replacement& replacement, bool open,
                                                ErrorCode result) {
    if (open) (void)host_.close(file);
    if (!replacement.temporary_path.empty()) (void)host_.unlink(replacement.temporary_path);
    release_judged(replacement);
    return result;
}

void HostDirectoryVolume::release_judged(Replacement& replacement) {
    if (replacement.watched) host_.unwatch_file(replacement.watch);
    replacement.watched = false;
    if (replacement.judged_fd >= 0) (void)host_.close(replacement.judged_fd);
    replacement.judged_fd = -1;
}

// A judged file takes the copy in one swap of names, checked after it: the
// file swapped out must be the one judged (as the kernel allows, nothing
// can come between the check and the swap back), else it takes its name
// back and the copy goes. Where the host cannot swap, the file is asked
// about first and then renamed over, which leaves a moment between them.
ErrorCode HostDirectoryVolume::swap_into_place(Replacement& replacement, const std::string& target_path) {
    const std::string& temporary = replacement.temporary_path;
    // What was written since the check, or changed the file's status (a
    // rewrite within one time stamp, a change of mode), is told by the
    // host's feed where it has one.
    auto changed = [&] { return replacement.watched && host_.file_changed(replacement.watch); };
    // The file under a name is the one held open since the check.
    auto pinned_is = [&](const HostStat& seen, int fd) {
        HostStat pinned;
        return host_.file_status(fd, pinned) == 0 && host_identity(pinned) == host_identity(seen);
    };
    HostStat copy;
    const bool copy_known = host_.status(temporary, copy) == 0;
    // The judged file made read-only meanwhile refuses the copy as a
    // read-only file does (a change of mode, which the feed tells too).
    HostStat judged_now;
    if (replacement.judged_fd >= 0 && host_.file_status(replacement.judged_fd, judged_now) == 0 &&
        read_only(judged_now)) {
        return drop_replacement(-1, replacement, false, error::access_denied);
    }
    if (changed()) return drop_replacement(-1, replacement, false, error::file_exists);
    const int swapped = host_.rename_exchange(temporary, target_path);
    if (swapped == 0) {
        HostStat old;
        const bool judged = host_.status(temporary, old) == 0 && still_as_judged(old, replacement.judged) &&
                            (replacement.judged_fd < 0 || pinned_is(old, replacement.judged_fd)) && !changed();
        if (judged && !read_only(old)) {
            // The judged file, now under the temporary's name, goes.
            (void)host_.unlink(temporary);
            release_judged(replacement);
            return error::none;
        }
        const ErrorCode refused = judged ? error::access_denied : error::file_exists;
        if (host_.rename_exchange(temporary, target_path) != 0) {
            // The other file takes its name back where nothing has it, or
            // where the copy still has it; over nothing else.
            int failure = host_.rename_no_replace(temporary, target_path);
            HostStat there;
            if (failure == EEXIST && copy_known && host_.status(target_path, there) == 0 &&
                host_identity(there) == host_identity(copy)) {
                failure = host_.rename(temporary, target_path);
            }
            if (failure != 0) {
                release_judged(replacement);
                return failure == EEXIST ? refused : dos_error(failure, Direction::writing);
            }
            release_judged(replacement);
            return refused;
        }
        // Only the copy goes: should a third file have taken the name
        // between the swaps, it is now under the temporary's name, and stays.
        HostStat back;
        if (copy_known && host_.status(temporary, back) == 0 && host_identity(back) != host_identity(copy)) {
            release_judged(replacement);
            return refused;
        }
        return drop_replacement(-1, replacement, false, refused);
    }
    if (swapped == ENOENT) return drop_replacement(-1, replacement, false, error::file_exists);  // gone since
    if (swapped != ENOSYS) return drop_replacement(-1, replacement, false, dos_error(swapped, Direction::writing));
    HostStat now;
    if (host_.status(target_path, now) != 0 || !still_as_judged(now, replacement.judged) ||
        (replacement.judged_fd >= 0 && !pinned_is(now, replacement.judged_fd)) || changed()) {
        return drop_replacement(-1, replacement, false, error::file_exists);
    }
    if (read_only(now)) return drop_replacement(-1, replacement, false, error::access_denied);
    // The host asks once more as it replaces (Windows: ReplaceFileW).
    if (int failure = host_.replace_judged(temporary, target_path, replacement.judged)) {
        return drop_replacement(-1, replacement, false, replace_error(failure));
    }
    release_judged(replacement);
    return error::none;
}

// The copy's bytes reach the disk before its name does, on every host and
// whatever the run verifies: a crash leaves the old file or the whole new
// one. A file system that writes a file's data only at the flush (FAT and
// exFAT through FUSE) dates the file then, over the date set before: the
// date is set again and flushed once more where that happened.
ErrorCode HostDirectoryVolume::flush_before_naming(VolumeFile file, Replacement& replacement) {
    if (host_.sync(file) != 0) return drop_replacement(file, replacement, true, error::write_fault);
    HostStat flushed;
    if (replacement.dated && host_.file_status(file, flushed) == 0 && flushed.mtime != replacement.date) {
        if (host_.set_mtime(file, replacement.date) != 0 || host_.sync(file) != 0) {
            return drop_replacement(file, replacement, true, error::write_fault);
        }
    }
    return error::none;
}

void HostDirectoryVolume::note_named(const std::string& directory) {
    if (std::find(named_directories_.begin(), named_directories_.end(), directory) == named_directories_.end()) {
        named_directories_.push_back(directory);
    }
}

ErrorCode HostDirectoryVolume::flush_names() {
    ErrorCode result = error::none;
    for (const std::string& directory : named_directories_) {
        if (host_.sync_directory(directory) != 0) result = error::write_fault;
    }
    named_directories_.clear();
    return result;
}

// A name judged free takes the copy only while no entry has it in any case.
// Made readable by its owner alone while written, it takes the bits of a
// newly created file first.
ErrorCode HostDirectoryVolume::name_new_file(VolumeFile file, Replacement& replacement,
                                             const std::string& target_path) {
    if (name_taken(replacement.directory, replacement.target_name)) {
        return drop_replacement(file, replacement, true, error::file_exists);
    }
    if (int failure = host_.set_created_mode(file)) {
        return drop_replacement(file, replacement, true, dos_error(failure, Direction::writing));
    }
    if (ErrorCode failure = flush_before_naming(file, replacement)) return failure;
    if (replacement.unnamed) {
        // Named while still open (the name is given through the open file):
        // a close that fails then takes the name away again.
        if (int failure = host_.link_unnamed(file, target_path)) {
            (void)host_.close(file);
            return failure == EEXIST ? error::file_exists : dos_error(failure, Direction::writing);
        }
        if (int closed = host_.close(file)) {
            (void)host_.unlink(target_path);
            return close_error(closed);
        }
        note_named(replacement.directory);
        return error::none;
    }
    // The temporary's mark goes before the name comes: a new file shows as
    // one just written.
    if (int failure = host_.show_temporary(file)) {
        return drop_replacement(file, replacement, true, dos_error(failure, Direction::writing));
    }
    if (int closed = host_.close(file)) return drop_replacement(file, replacement, false, close_error(closed));
    if (int failure = host_.rename_no_replace(replacement.temporary_path, target_path)) {
        return drop_replacement(file, replacement, false,
                                failure == EEXIST ? error::file_exists : dos_error(failure, Direction::writing));
    }
    note_named(replacement.directory);
    return error::none;
}

ErrorCode HostDirectoryVolume::commit_replacement(VolumeFile file) {
    Replacement* open = this->replacement(file);
    if (open == nullptr) return error::invalid_handle;
    // No longer open once this returns, whatever the outcome.
    Replacement& replacement = *open;
    replacement.open = false;
    const std::string target_path = join_host(replacement.directory, replacement.target_name);
    if (!replacement.judged_present) return name_new_file(file, replacement, target_path);
    // The replaced file's owner, group and bits, given to the copy before it
    // has a name where the host can (so no moment shows it otherwise).
    const int owner_kept = host_.take_owner_and_mode(file, replacement.judged);
    if (owner_kept != 0 && owner_kept != ENOSYS) {
        return drop_replacement(file, replacement, true, dos_error(owner_kept, Direction::writing));
    }
    // Its access list and the users' attributes too, after the bits (which
    // would change the list's mask).
    if (int failure = replacement.judged_fd >= 0 ? host_.copy_attributes(replacement.judged_fd, file) : 0) {
        return drop_replacement(file, replacement, true, dos_error(failure, Direction::writing));
    }
    if (replacement.unnamed) {
        // Named now, just before it takes the file's place.
        const int failure =
            take_temporary(host_, replacement.directory, replacement.target_name, replacement.temporary_name,
                           [&](const std::string& path) { return host_.link_unnamed(file, path); });
        if (failure != 0) return drop_replacement(file, replacement, true, dos_error(failure, Direction::writing));
        replacement.temporary_path = join_host(replacement.directory, replacement.temporary_name);
    }
    if (owner_kept == ENOSYS) {
        if (int failure = host_.set_mode(replacement.temporary_path, replacement.judged.mode & 07777)) {
            return drop_replacement(file, replacement, true, dos_error(failure, Direction::writing));
        }
    }
    if (ErrorCode failure = flush_before_naming(file, replacement)) return failure;
    if (int closed = host_.close(file)) return drop_replacement(file, replacement, false, close_error(closed));
    const ErrorCode swapped = swap_into_place(replacement, target_path);
    if (swapped == error::none) note_named(replacement.directory);
    return swapped;
}

ErrorCode HostDirectoryVolume::discard_replacement(VolumeFile file) {
    Replacement* open = this->replacement(file);
    if (open == nullptr) return error::invalid_handle;
    const Replacement& replacement = *open;
    open->open = false;
    release_judged(*open);
    ErrorCode result = close_error(host_.close(file));
    // A file without a name is gone with its descriptor.
    if (replacement.unnamed) return result;
    if (int failure = host_.unlink(replacement.temporary_path)) {
        if (result == error::none) result = dos_error(failure, Direction::writing);
    }
    return result;
}

// The working copy takes the original's place only while the original is
// the file that was read (as `original` describes it): checked before the
// swap, and after it on the file swapped out, which takes its name back if
// it is another; where the host cannot swap, the original is first renamed
// aside and checked there.
ErrorCode HostDirectoryVolume::replace_file(const VolumeDirectory& copy_directory, const VolumeEntry& copy,
                                            const VolumeDirectory& original_directory, const VolumeEntry& original) {
    const std::string copy_path = join_host(copy_directory.path, copy.name);
    const std::string original_path = join_host(original_directory.path, original.name);
    // An original that is a symbolic link stays one: the file it points to
    // now takes the new text, in that file's own directory, if it is still
    // the file read.
    std::string target = original_path;
    std::string target_directory = original_directory.path;
    bool link = false;
    if (host_.is_symbolic_link(target, link) == 0 && link) {
        if (int failure = host_.real_path(original_path, target)) return dos_error(failure, Direction::writing);
        target_directory = directory_of(target);
    }
    HostStat kept;
    if (int failure = host_.status(target, kept)) {
        return failure == ENOENT ? error::file_not_found : dos_error(failure, Direction::writing);
    }
    if (!host_file_as_seen(kept, original) || held_file_changed(original.identity)) return error::file_exists;
    if (read_only(kept) || !user_may_write(host_, target)) return error::access_denied;
    // The copy's bytes reach the disk before its name does, so that a crash
    // leaves either the old file or the whole new one. It takes the
    // original's owner and group (where the user may set them), permission
    // bits, access list and attributes while it has its own name still.
    int fd = -1;
    if (int failure = host_.open_read(copy_path, fd)) return dos_error(failure, Direction::writing);
    int flushed = host_.sync(fd);
    const int owner_kept = host_.take_owner_and_mode(fd, kept);
    int attributes_kept = 0;
    int from = -1;
    if ((owner_kept == 0 || owner_kept == ENOSYS) && host_.open_read(target, from) == 0) {
        attributes_kept = host_.copy_attributes(from, fd);
        (void)host_.close(from);
    }
    int closed = host_.close(fd);
    if (flushed != 0 || closed != 0) return error::write_fault;
    if (owner_kept != 0 && owner_kept != ENOSYS) return dos_error(owner_kept, Direction::writing);
    if (attributes_kept != 0) return dos_error(attributes_kept, Direction::writing);
    if (owner_kept == ENOSYS) {
        if (int failure = host_.set_mode(copy_path, kept.mode & 07777)) return dos_error(failure, Direction::writing);
    }
    // The original as read and not written since: the same file, size and
    // modification time (the swap moves its change time) and no change told.
    auto still_read = [&](const std::string& path) {
        HostStat now;
        return host_.status(path, now) == 0 && still_as_judged(now, kept) && !held_file_changed(original.identity);
    };
    // Where files carry their own attributes (Windows), the host's checked
    // replace keeps them (ReplaceFileW) and is used below.
    if (directory_of(copy_path) == target_directory && !own_attributes_) {
        HostStat copy_status;
        const bool copy_known = host_.status(copy_path, copy_status) == 0;
        const int swapped = host_.rename_exchange(copy_path, target);
        if (swapped == 0) {
            if (still_read(copy_path)) {
                (void)host_.unlink(copy_path);
                (void)host_.sync_directory(target_directory);
                return error::none;
            }
            // Another file was swapped out: it takes its name back, and the
            // copy its own, unless a third file came between.
            if (host_.rename_exchange(copy_path, target) != 0) {
                // Put back where nothing has the name, or over the copy alone.
                HostStat there;
                if (host_.rename_no_replace(copy_path, target) == EEXIST && copy_known &&
                    host_.status(target, there) == 0 && host_identity(there) == host_identity(copy_status)) {
                    (void)host_.rename(copy_path, target);
                }
            }
            return error::file_exists;
        }
        if (swapped != ENOSYS) return dos_error(swapped, Direction::writing);
        // No swap here: the original is renamed aside, checked there, and
        // the copy takes the free name; a save that takes the name meanwhile
        // keeps it.
        std::string aside_name;
        const int moved =
            take_temporary(host_, target_directory, target.substr(target.rfind('/') + 1), aside_name,
                           [&](const std::string& path) { return host_.rename_no_replace(target, path); });
        if (moved == ENOENT) return error::file_not_found;
        if (moved != 0) return dos_error(moved, Direction::writing);
        const std::string aside = join_host(target_directory, aside_name);
        if (!still_read(aside)) {
            (void)host_.rename_no_replace(aside, target);
            return error::file_exists;
        }
        if (int failure = host_.rename_no_replace(copy_path, target)) {
            (void)host_.rename_no_replace(aside, target);
            return failure == EEXIST ? error::file_exists : dos_error(failure, Direction::writing);
        }
        (void)host_.unlink(aside);
        (void)host_.sync_directory(target_directory);
        return error::none;
    }
    // A link's target on another directory or file system, or a host whose
    // files carry their own attributes: renamed over after the check, the
    // window of one call between them.
    if (!still_read(target)) return error::file_exists;
    // Only over the file looked at above: one put there since was not.
    int moved = host_.replace_judged(copy_path, target, kept);
    if (moved == EXDEV) moved = move_across_devices(host_, copy_path, target, kept);
    if (moved != 0) return replace_error(moved);
    // The swap has happened whatever the directory flush says; reporting a
    // failure now would tell the caller that the copy is still there.
    (void)host_.sync_directory(target_directory);
    return error::none;
}

int take_temporary(Host& host, const std::string& directory, std::string_view target, std::string& name,
                   const std::function<int(const std::string& path)>& take) {
    int failure = EEXIST;
    // A temporary that a kill left behind keeps its name: the next number.
    for (unsigned number = 0; failure == EEXIST && number <= 1000; ++number) {
        name = host.temporary_name(directory, target, number);
        failure = take(join_host(directory, name));
    }
    return failure;
}

// An original that is a link on another file system than its working copy:
// the copy's bytes go to a new file beside the link's target first, which
// then takes the target's place in one rename.
int move_across_devices(Host& host, const std::string& from, const std::string& to, const HostStat& like) {
    const std::size_t slash = to.rfind('/');
    const std::string directory = directory_of(to);
    int source = -1;
    if (int failure = host.open_read(from, source)) return failure;
    std::string temporary;
    int target = -1;
    int failure = take_temporary(host, directory, std::string_view(to).substr(slash + 1), temporary,
                                 [&](const std::string& path) { return host.open_new(path, target); });
    temporary = join_host(directory, temporary);
    if (failure != 0) {
        (void)host.close(source);
        return failure;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        std::size_t got = 0;
        if ((failure = host.read(source, buffer.data(), buffer.size(), got)) != 0 || got == 0) break;
        std::size_t done = 0;
        while (done < got && failure == 0) {
            std::size_t put = 0;
            failure = host.write(target, buffer.data() + done, got - done, put);
            if (failure == 0 && put == 0) failure = ENOSPC;
            done += put;
        }
        if (failure != 0) break;
    }
    if (failure == 0) failure = host.sync(target);
    int owner_kept = failure == 0 ? host.take_owner_and_mode(target, like) : 0;
    if (owner_kept == ENOSYS) owner_kept = host.set_mode(temporary, like.mode & 07777);
    const int closed = host.close(target);
    if (failure == 0) failure = owner_kept != 0 ? owner_kept : closed;
    (void)host.close(source);
    if (failure == 0) failure = host.replace_judged(temporary, to, like);
    if (failure != 0) {
        (void)host.unlink(temporary);
        return failure;
    }
    (void)host.unlink(from);
    return 0;
}

}  // namespace dos
