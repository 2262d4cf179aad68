// The services that keep a user's files whole: working copies created anew,
// copies that take their destination's place only when complete, and acts
// on the very file that a search found.
#include <cerrno>
#include <vector>

#include "platform/machine_impl.h"

namespace dos {
namespace {

ErrorCode close_error(int failure) {
    if (failure == 0) return error::none;
    return is_full_disk(failure) ? error::write_fault : dos_error(failure, Direction::writing);
}

}  // namespace

std::optional<OpenFile> Machine::Impl::take_file(FileHandle handle) {
    OpenFile* open = file(handle);
    if (open == nullptr) return std::nullopt;
    OpenFile taken = *open;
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
        if (int failure = host.status(found.value.host_path, found.value.status)) {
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
    std::string host_name = place.name;
    if (auto found = impl_->find_entry(place.directory_host, place.name)) host_name = found->host_name;
    const std::string host_path = join_host(place.directory_host, host_name);
    bool link = false;
    if (host_.is_symbolic_link(host_path, link) == 0) {
        // A link is replaced whatever it points to (nothing, a directory, a
        // read-only file); a file of the user's is emptied only as DOS would.
        HostStat status;
        if (!link && host_.status(host_path, status) == 0 &&
            (status.kind != HostFileKind::regular || read_only(status))) {
            return {error::access_denied, -1};
        }
        if (int failure = host_.unlink(host_path)) return {dos_error(failure, Direction::writing), -1};
        impl_->entry_removed(place.directory_host, host_name);
    }
    int fd = -1;
    if (int failure = host_.open_new(host_path, fd)) {
        return {failure == EEXIST ? error::access_denied : dos_error(failure, Direction::writing), -1};
    }
    impl_->entry_added(place.directory_host, host_name);
    OpenFile created(fd, true);
    created.write_ahead = true;
    return {error::none, impl_->add_file(std::move(created))};
}

Result<FileHandle> Machine::create_replacement(std::string_view path) {
    auto where = impl_->resolve_new(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    const ResolvedPath& place = where.value;
    std::string target_name = place.name;
    if (auto found = impl_->find_entry(place.directory_host, place.name)) {
        if (found->status.kind != HostFileKind::regular || read_only(found->status)) {
            return {error::access_denied, -1};
        }
        target_name = found->host_name;
    } else {
        // No destination yet: a file without a name, which the commit names
        // (no temporary entry, no rename). A host that cannot make one gets
        // a named temporary, and so gives its own answer to any failure;
        // but a name that the directory cannot hold, or for which it has no
        // room, fails here as DOS's create does, before a byte is written.
        OpenFile opened;
        opened.writable = true;
        opened.unnamed = true;
        opened.directory_host = place.directory_host;
        opened.target_name = target_name;
        const int failure = host_.open_unnamed_for(place.directory_host, target_name, opened.fd);
        if (failure == 0) return {error::none, impl_->add_file(std::move(opened))};
        if (failure == EACCES) return {error::access_denied, -1};
    }
    // A temporary that a kill left behind keeps its name: the next number.
    for (unsigned number = 0;; ++number) {
        OpenFile opened;
        opened.writable = true;
        opened.directory_host = place.directory_host;
        opened.target_name = target_name;
        opened.temporary_name = host_.temporary_name(place.directory_host, target_name, number);
        opened.temporary_host_path = join_host(place.directory_host, opened.temporary_name);
        const int failure = host_.open_new(opened.temporary_host_path, opened.fd);
        if (failure == EEXIST && number < 1000) continue;
        if (failure != 0) return {dos_error(failure, Direction::writing), -1};
        // The index hears of the directory's change at the commit or the
        // discard: one note per copy, not two.
        return {error::none, impl_->add_file(std::move(opened))};
    }
}

ErrorCode Machine::commit_replacement(FileHandle handle) {
    OpenFile* open = impl_->file(handle);
    if (open == nullptr || !open->is_replacement()) return error::invalid_handle;
    OpenFile replacement = *impl_->take_file(handle);
    if (replacement.unnamed) {
        // Named while still open (the name is given through the open file):
        // a close that fails then takes the name away again.
        const std::string target_path = join_host(replacement.directory_host, replacement.target_name);
        int failure = host_.link_unnamed(replacement.fd, target_path);
        if (failure == 0) {
            if (int closed = host_.close(replacement.fd)) {
                (void)host_.unlink(target_path);
                return close_error(closed);
            }
            impl_->entry_added(replacement.directory_host, replacement.target_name);
            return error::none;
        }
        // Someone made the destination meanwhile: the copy takes a named
        // temporary and then the destination's place as any other copy.
        for (unsigned number = 0; failure == EEXIST && number <= 1000; ++number) {
            replacement.temporary_name = host_.temporary_name(replacement.directory_host, replacement.target_name, number);
            replacement.temporary_host_path = join_host(replacement.directory_host, replacement.temporary_name);
            failure = host_.link_unnamed(replacement.fd, replacement.temporary_host_path);
        }
        if (failure != 0) {
            (void)host_.close(replacement.fd);
            return dos_error(failure, Direction::writing);
        }
    }
    ErrorCode result = close_error(host_.close(replacement.fd));
    const std::string target_path = join_host(replacement.directory_host, replacement.target_name);
    if (result == error::none) {
        // The destination as it stands now, not as it stood when the copy
        // began: an existing file keeps its host name and permission bits.
        HostStat existing;
        if (host_.status(target_path, existing) == 0) {
            if (existing.kind != HostFileKind::regular || read_only(existing)) {
                result = error::access_denied;
            } else if (int failure = host_.set_mode(replacement.temporary_host_path, existing.mode & 07777)) {
                result = dos_error(failure, Direction::writing);
            }
        }
    }
    if (result == error::none) {
        if (int failure = host_.rename(replacement.temporary_host_path, target_path)) {
            result = dos_error(failure, Direction::writing);
        }
    }
    if (result != error::none) {
        (void)host_.unlink(replacement.temporary_host_path);
        impl_->entry_removed(replacement.directory_host, replacement.temporary_name);
        return result;
    }
    impl_->entry_added(replacement.directory_host, replacement.target_name);
    return error::none;
}

ErrorCode Machine::discard_replacement(FileHandle handle) {
    OpenFile* open = impl_->file(handle);
    if (open == nullptr || !open->is_replacement()) return error::invalid_handle;
    const OpenFile replacement = *impl_->take_file(handle);
    ErrorCode result = close_error(host_.close(replacement.fd));
    // A file without a name is gone with its descriptor.
    if (replacement.unnamed) return result;
    if (int failure = host_.unlink(replacement.temporary_host_path)) {
        if (result == error::none) result = dos_error(failure, Direction::writing);
    } else {
        impl_->entry_removed(replacement.directory_host, replacement.temporary_name);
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
    int fd = -1;
    if (int failure = host_.open_read(host_path, fd)) {
        return {failure == ENOENT ? error::file_not_found : dos_error(failure, Direction::reading), -1};
    }
    HostStat opened;
    ErrorCode refused = error::none;
    if (host_.file_status(fd, opened) != 0 || FileIdentity{opened.device, opened.inode} != found.identity) {
        refused = error::file_not_found;
    } else if (opened.kind != HostFileKind::regular) {
        refused = error::access_denied;
    }
    if (refused != error::none) {
        (void)host_.close(fd);
        return {refused, -1};
    }
    OpenFile source(fd, false);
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

// An original that is a link on another file system than its working copy:
// the copy's bytes go to a new file beside the link's target first, which
// then takes the target's place in one rename.
int move_across_devices(Host& host, const std::string& from, const std::string& to, std::uint32_t mode) {
    const std::size_t slash = to.rfind('/');
    const std::string directory = slash == 0 ? "/" : to.substr(0, slash);
    int source = -1;
    if (int failure = host.open_read(from, source)) return failure;
    std::string temporary;
    int target = -1;
    int failure = EEXIST;
    for (unsigned number = 0; failure == EEXIST && number < 1000; ++number) {
        temporary = join_host(directory, host.temporary_name(directory, std::string_view(to).substr(slash + 1), number));
        failure = host.open_new(temporary, target);
    }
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
    const int closed = host.close(target);
    if (failure == 0) failure = closed;
    (void)host.close(source);
    if (failure == 0) failure = host.set_mode(temporary, mode);
    if (failure == 0) failure = host.rename(temporary, to);
    if (failure != 0) {
        (void)host.unlink(temporary);
        return failure;
    }
    (void)host.unlink(from);
    return 0;
}

}  // namespace dos
