// The services that keep a user's files whole: working copies created anew,
// copies that take their destination's place only when complete, and acts
// on the very file that a search found.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "machine/machine_impl.h"

namespace dos {
namespace {

ErrorCode close_error(int failure) {
    if (failure == 0) return error::none;
    return is_full_disk(failure) ? error::write_fault : dos_error(failure, Direction::writing);
}

// The file at a judged destination is still the one the decision saw: the
// same file, neither rewritten nor resized since.
bool still_as_judged(const HostStat& now, const HostStat& judged) {
    return now.kind == HostFileKind::regular && now.device == judged.device && now.inode == judged.inode &&
           now.size == judged.size && now.change_stamp_ns == judged.change_stamp_ns;
}

}  // namespace

std::optional<OpenFile> Machine::Impl::take_file(FileHandle handle) {
    OpenFile* open = file(handle);
    if (open == nullptr) return std::nullopt;
    std::optional<OpenFile> taken(std::move(*open));
    for (auto& slot : files) {
        if (slot && &*slot == open) slot.reset();
    }
    return taken;
}

Result<FoundEntry> Machine::Impl::locate_found(const ResolvedPath& where, const FileIdentity& identity) {
    if (where.name.empty()) return {error::path_not_found, {}};
    Result<FoundEntry> found;
    if (is_dot_name(where.name)) {
        found = locate(where);
        if (!found.ok()) return found;
    } else {
        found.value.host_name = where.name;
        found.value.host_path = join_host(where.directory_host, where.name);
        if (int failure = host(where.drive).status(found.value.host_path, found.value.status)) {
            return {failure == ENOENT ? error::file_not_found : dos_error(failure, Direction::reading), {}};
        }
    }
    // Gone and replaced by another file of that name: the file that was
    // found is gone all the same.
    if (FileIdentity{found.value.status.device, found.value.status.inode} != identity) {
        return {error::file_not_found, {}};
    }
    return found;
}

Result<FileHandle> Machine::create_new(std::string_view path) {
    auto where = impl_->resolve_new(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    const ResolvedPath& place = where.value;
    Host& host = impl_->host(place.drive);
    impl_->sweep_temporaries(host, place.directory_host);
    std::string host_name = place.name;
    if (auto found = impl_->find_entry(host, place.directory_host, place.name)) host_name = found->host_name;
    const std::string host_path = join_host(place.directory_host, host_name);
    bool link = false;
    if (host.is_symbolic_link(host_path, link) == 0) {
        // A link is replaced whatever it points to (nothing, a directory, a
        // read-only file); a file of the user's is emptied only as DOS would.
        HostStat status;
        if (!link && host.status(host_path, status) == 0 &&
            (status.kind != HostFileKind::regular || read_only(status))) {
            return {error::access_denied, -1};
        }
        if (int failure = host.unlink(host_path)) return {dos_error(failure, Direction::writing), -1};
        impl_->forget_walks_through(place.directory_host);
    }
    int fd = -1;
    if (int failure = host.open_new(host_path, fd)) {
        return {failure == EEXIST ? error::access_denied : dos_error(failure, Direction::writing), -1};
    }
    impl_->forget_walks_through(place.directory_host);
    OpenFile created(host, fd, true);
    created.write_ahead = true;
    return {error::none, impl_->add_file(std::move(created))};
}

// The exact name needs no look-up of its own here: the naming itself fails
// on it (EEXIST), in the same step. The listing holds every entry, a link
// to nothing included.
bool Machine::Impl::name_taken(Host& host, const std::string& directory_host, const std::string& name) {
    if (host.finds_case_blind(directory_host)) {
        HostStat status;
        return host.status(join_host(directory_host, name), status) == 0;
    }
    return index(host).holds(directory_host, name);
}

void Machine::Impl::sweep_temporaries(Host& host, const std::string& directory_host) {
    if (std::find(swept_directories.begin(), swept_directories.end(), directory_host) != swept_directories.end()) {
        return;
    }
    swept_directories.push_back(directory_host);
    std::vector<std::string> names;
    if (host.list_directory(directory_host, names) != 0) return;
    for (const std::string& name : names) {
        if (name[0] != '.' || !host.stale_temporary(directory_host, name)) continue;
        if (host.unlink(join_host(directory_host, name)) == 0) forget_walks_through(directory_host);
    }
}

Result<FileHandle> Machine::create_replacement(std::string_view path) {
    auto where = impl_->resolve_new(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    auto found = impl_->find_entry(where.value, where.value.name);
    if (!found) return create_replacement(path, nullptr);
    FindRecord judged;
    judged.name = found->host_name;
    judged.size = found->status.size;
    judged.identity = {found->status.device, found->status.inode};
    judged.modified_ns = found->status.change_stamp_ns;
    return create_replacement(path, &judged);
}

Result<FileHandle> Machine::create_replacement(std::string_view path, const FindRecord* judged) {
    auto where = impl_->resolve_new(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    const ResolvedPath& place = where.value;
    Host& host = impl_->host(place.drive);
    impl_->sweep_temporaries(host, place.directory_host);
    OpenFile opened;
    opened.host = &host;
    opened.writable = true;
    opened.directory_host = place.directory_host;
    opened.target_name = place.name;
    if (judged != nullptr) {
        // The file judged, by its own host name, and only while it is still
        // that file: one changed since was not judged.
        const std::string host_path = join_host(place.directory_host, judged->name);
        HostStat now;
        if (host.status(host_path, now) != 0 || FileIdentity{now.device, now.inode} != judged->identity ||
            now.size != judged->size || now.change_stamp_ns != judged->modified_ns) {
            return {error::file_exists, -1};
        }
        if (now.kind != HostFileKind::regular || read_only(now)) return {error::access_denied, -1};
        opened.judged_present = true;
        opened.judged = now;
        opened.target_name = judged->name;
        // A link stays a link: the file it names takes the copy, in that
        // file's own directory, so that the last step is one rename there.
        bool link = false;
        if (host.is_symbolic_link(host_path, link) == 0 && link) {
            std::string target;
            if (int failure = host.real_path(host_path, target)) return {dos_error(failure, Direction::writing), -1};
            const std::size_t slash = target.rfind('/');
            opened.directory_host = slash == 0 ? "/" : target.substr(0, slash);
            opened.target_name = target.substr(slash + 1);
        }
    }
    // A file without a name, which the commit names: a kill leaves nothing.
    // A host that cannot make one gets a named temporary, and so gives its
    // own answer to any failure; but a name that the directory cannot hold,
    // or for which it has no room, fails here as DOS's create does, before
    // a byte is written (the host is told the name the file is to take).
    opened.unnamed = true;
    const int unnamed = host.open_unnamed_for(opened.directory_host, opened.target_name, opened.fd);
    if (unnamed == 0) return {error::none, impl_->add_file(std::move(opened))};
    if (unnamed == EACCES) return {error::access_denied, -1};
    opened.unnamed = false;
    const int failure = take_temporary(host, opened.directory_host, opened.target_name, opened.temporary_name,
                                       [&](const std::string& path) { return host.open_new(path, opened.fd); });
    if (failure != 0) return {dos_error(failure, Direction::writing), -1};
    opened.temporary_host_path = join_host(opened.directory_host, opened.temporary_name);
    return {error::none, impl_->add_file(std::move(opened))};
}

namespace {

// Frees the slot of an open file when it goes out of scope.
class SlotFreed {
public:
    SlotFreed(Machine::Impl& impl, const OpenFile* open) {
        for (auto& slot : impl.files) {
            if (slot && &*slot == open) slot_ = &slot;
        }
    }
    ~SlotFreed() {
        if (slot_ != nullptr) slot_->reset();
    }
    SlotFreed(const SlotFreed&) = delete;
    SlotFreed& operator=(const SlotFreed&) = delete;

private:
    std::optional<OpenFile>* slot_ = nullptr;
};

// The end of a replacement that failed before it took its name: closed, and
// its temporary (if it had one) deleted. `result` is told unless the close
// failed first.
ErrorCode drop_replacement(Machine::Impl& impl, OpenFile& replacement, bool open, ErrorCode result) {
    if (open) (void)replacement.host->close(replacement.fd);
    if (!replacement.temporary_host_path.empty() && replacement.host->unlink(replacement.temporary_host_path) == 0) {
        impl.forget_walks_through(replacement.directory_host);
    }
    return result;
}

// A judged file takes the copy in one swap of names, checked after it: the
// file swapped out must be the one judged (as the kernel allows, nothing
// can come between the check and the swap back), else it takes its name
// back and the copy goes. Where the host cannot swap, the file is asked
// about first and then renamed over, which leaves a moment between them.
ErrorCode swap_into_place(Machine::Impl& impl, OpenFile& replacement, const std::string& target_path) {
    Host& host = *replacement.host;
    const std::string& temporary = replacement.temporary_host_path;
    const int swapped = host.rename_exchange(temporary, target_path);
    if (swapped == 0) {
        HostStat old;
        const bool judged = host.status(temporary, old) == 0 && still_as_judged(old, replacement.judged);
        if (judged && !read_only(old)) {
            // The judged file, now under the temporary's name, goes.
            if (host.unlink(temporary) == 0) impl.forget_walks_through(replacement.directory_host);
            return error::none;
        }
        if (host.rename_exchange(temporary, target_path) != 0) {
            // The other file still takes its name back, over the copy.
            if (int failure = host.rename(temporary, target_path)) return dos_error(failure, Direction::writing);
            return judged ? error::access_denied : error::file_exists;
        }
        return drop_replacement(impl, replacement, false, judged ? error::access_denied : error::file_exists);
    }
    if (swapped == ENOENT) return drop_replacement(impl, replacement, false, error::file_exists);  // gone since
    if (swapped != ENOSYS) return drop_replacement(impl, replacement, false, dos_error(swapped, Direction::writing));
    HostStat now;
    if (host.status(target_path, now) != 0 || !still_as_judged(now, replacement.judged)) {
        return drop_replacement(impl, replacement, false, error::file_exists);
    }
    if (read_only(now)) return drop_replacement(impl, replacement, false, error::access_denied);
    if (int failure = host.rename(temporary, target_path)) {
        return drop_replacement(impl, replacement, false, dos_error(failure, Direction::writing));
    }
    impl.forget_walks_through(replacement.directory_host);
    return error::none;
}

// A name judged free takes the copy only while no entry has it in any case.
ErrorCode name_new_file(Machine::Impl& impl, OpenFile& replacement, const std::string& target_path) {
    Host& host = *replacement.host;
    if (impl.name_taken(host, replacement.directory_host, replacement.target_name)) {
        return drop_replacement(impl, replacement, true, error::file_exists);
    }
    if (replacement.unnamed) {
        // Named while still open (the name is given through the open file):
        // a close that fails then takes the name away again.
        if (int failure = host.link_unnamed(replacement.fd, target_path)) {
            (void)host.close(replacement.fd);
            return failure == EEXIST ? error::file_exists : dos_error(failure, Direction::writing);
        }
        if (int closed = host.close(replacement.fd)) {
            (void)host.unlink(target_path);
            return close_error(closed);
        }
        return error::none;
    }
    if (int closed = host.close(replacement.fd)) return drop_replacement(impl, replacement, false, close_error(closed));
    if (int failure = host.rename_no_replace(replacement.temporary_host_path, target_path)) {
        return drop_replacement(impl, replacement, false,
                                failure == EEXIST ? error::file_exists : dos_error(failure, Direction::writing));
    }
    impl.forget_walks_through(replacement.directory_host);
    return error::none;
}

}  // namespace

ErrorCode Machine::commit_replacement(FileHandle handle) {
    OpenFile* open = impl_->file(handle);
    if (open == nullptr || !open->is_replacement()) return error::invalid_handle;
    // Used where it lies (its record is large to move about for each file),
    // and no longer open once this returns, whatever the outcome.
    OpenFile& replacement = *open;
    const SlotFreed freed(*impl_, open);
    Host& host = *replacement.host;
    const std::string target_path = join_host(replacement.directory_host, replacement.target_name);
    if (!replacement.judged_present) {
        const ErrorCode named = name_new_file(*impl_, replacement, target_path);
        if (named == error::none) impl_->forget_walks_through(replacement.directory_host);
        return named;
    }
    // The replaced file's owner, group and bits, given to the copy before it
    // has a name where the host can (so no moment shows it otherwise).
    const int owner_kept = host.take_owner_and_mode(replacement.fd, replacement.judged);
    if (owner_kept != 0 && owner_kept != ENOSYS) {
        return drop_replacement(*impl_, replacement, true, dos_error(owner_kept, Direction::writing));
    }
    if (replacement.unnamed) {
        // Named now, just before it takes the file's place.
        const int failure =
            take_temporary(host, replacement.directory_host, replacement.target_name, replacement.temporary_name,
                           [&](const std::string& path) { return host.link_unnamed(replacement.fd, path); });
        if (failure != 0) return drop_replacement(*impl_, replacement, true, dos_error(failure, Direction::writing));
        replacement.temporary_host_path = join_host(replacement.directory_host, replacement.temporary_name);
    }
    if (owner_kept == ENOSYS) {
        if (int failure = host.set_mode(replacement.temporary_host_path, replacement.judged.mode & 07777)) {
            return drop_replacement(*impl_, replacement, true, dos_error(failure, Direction::writing));
        }
    }
    if (int closed = host.close(replacement.fd)) return drop_replacement(*impl_, replacement, false, close_error(closed));
    return swap_into_place(*impl_, replacement, target_path);
}

ErrorCode Machine::discard_replacement(FileHandle handle) {
    OpenFile* open = impl_->file(handle);
    if (open == nullptr || !open->is_replacement()) return error::invalid_handle;
    const std::optional<OpenFile> taken = impl_->take_file(handle);
    const OpenFile& replacement = *taken;
    Host& host = *replacement.host;
    ErrorCode result = close_error(host.close(replacement.fd));
    // A file without a name is gone with its descriptor.
    if (replacement.unnamed) return result;
    if (int failure = host.unlink(replacement.temporary_host_path)) {
        if (result == error::none) result = dos_error(failure, Direction::writing);
    } else {
        impl_->forget_walks_through(replacement.directory_host);
    }
    return result;
}

Result<FileHandle> Machine::open_found(std::string_view path, const FindRecord& found) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    const ResolvedPath& place = where.value;
    if (place.name.empty() || is_dot_name(place.name)) {
        return {place.name.empty() ? error::path_not_found : error::access_denied, -1};
    }
    // Opened by its exact name (an open that never waits, so a FIFO that
    // took the name does not hold the program up), then told by what was
    // opened: the file is the one found only if it still has the found
    // identity, and a regular file.
    const std::string host_path = join_host(place.directory_host, place.name);
    Host& host = impl_->host(place.drive);
    int fd = -1;
    if (int failure = host.open_read(host_path, fd)) {
        return {failure == ENOENT ? error::file_not_found : dos_error(failure, Direction::reading), -1};
    }
    HostStat opened;
    ErrorCode refused = error::none;
    if (host.file_status(fd, opened) != 0 || FileIdentity{opened.device, opened.inode} != found.identity) {
        refused = error::file_not_found;
    } else if (opened.kind != HostFileKind::regular) {
        refused = error::access_denied;
    }
    if (refused != error::none) {
        (void)host.close(fd);
        return {refused, -1};
    }
    OpenFile source(host, fd, false);
    source.size_at_open = opened.size;
    return {error::none, impl_->add_file(std::move(source))};
}

ErrorCode Machine::remove_found(std::string_view path, const FindRecord& found) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return where.error;
    auto entry = impl_->locate_found(where.value, found.identity);
    if (!entry.ok()) return entry.error;
    return impl_->remove_located(where.value, entry.value);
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
    const std::string directory = slash == 0 ? "/" : to.substr(0, slash);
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
    if (failure == 0) failure = host.rename(temporary, to);
    if (failure != 0) {
        (void)host.unlink(temporary);
        return failure;
    }
    (void)host.unlink(from);
    return 0;
}

}  // namespace dos
