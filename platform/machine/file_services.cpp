// The file services: open, create, read, write and the copy's transfer,
// close, delete, rename, the swap of a working copy, dates and identities.
// The copies that take their destination's place only when whole are in
// whole_files.cpp.
#include "machine/machine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "machine/machine_impl.h"
#include <vector>

namespace dos {
namespace {

// How much of a working copy is written before its write-out to the disk is
// started: large enough that each start is one stretch of the disk, small
// enough that the disk works while the program goes on.
constexpr std::uint64_t write_ahead_stretch = std::uint64_t{4} << 20;

// The answers of a host (or of a pair of files) that cannot copy inside
// itself, as opposed to a failure of the copy.
bool host_cannot_copy(int host_errno) {
    return host_errno == ENOSYS || host_errno == EXDEV || host_errno == EINVAL || host_errno == EOPNOTSUPP;
}

}  // namespace

// ---------------------------------------------------------------- files

Result<FileHandle> Machine::open(std::string_view path) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    auto found = impl_->locate(where.value);
    if (!found.ok()) return {found.error, -1};
    if (found.value.status.kind != HostFileKind::regular) return {error::access_denied, -1};
    Host& host = impl_->host(where.value.drive);
    int fd = -1;
    if (int failure = host.open_read(found.value.host_path, fd)) return {dos_error(failure, Direction::reading), -1};
    return {error::none, impl_->add_file({host, fd, false})};
}

Result<FileHandle> Machine::create(std::string_view path) {
    auto where = impl_->resolve_new(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    const ResolvedPath& place = where.value;
    Host& host = impl_->host(place.drive);
    int fd = -1;
    if (auto found = impl_->find_entry(host, place.directory_host, place.name)) {
        // Emptied in place: the file keeps its host name and permissions.
        if (found->status.kind != HostFileKind::regular || read_only(found->status)) {
            return {error::access_denied, -1};
        }
        if (int failure = host.open_write(found->host_path, true, fd)) {
            return {dos_error(failure, Direction::writing), -1};
        }
    } else {
        if (int failure = host.open_write(join_host(place.directory_host, place.name), true, fd)) {
            return {dos_error(failure, Direction::writing), -1};
        }
        impl_->forget_walks_through(place.directory_host);
    }
    return {error::none, impl_->add_file({host, fd, true})};
}

Result<std::size_t> Machine::read(FileHandle handle, void* buffer, std::size_t n) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return {error::invalid_handle, 0};
    if (std::exchange(file->read_ended, false) && n != 0) return {error::none, 0};
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < n) {
        std::size_t got = 0;
        if (int failure = file->host->read(file->fd, bytes + total, n - total, got)) {
            return {dos_error(failure, Direction::reading), total};
        }
        if (got == 0) {
            file->read_ended = total != 0;
            break;
        }
        const bool short_read = got < n - total;
        total += got;
        file->taken += got;
        if (short_read && file->taken_to_size_at_open()) {
            file->read_ended = true;
            break;
        }
    }
    return {error::none, total};
}

Result<std::size_t> Machine::write(FileHandle handle, const void* buffer, std::size_t n) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return {error::invalid_handle, 0};
    if (!file->writable) return {error::access_denied, 0};
    if (n == 0) return {error::none, 0};
    file->read_ended = false;
    std::uint64_t start = 0;
    if (verify_ && file->host->seek(file->fd, 0, SEEK_CUR, start) != 0) return {error::write_fault, 0};
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < n) {
        std::size_t put = 0;
        int failure = file->host->write(file->fd, bytes + total, n - total, put);
        total += put;
        // A full disk is no error on DOS: the count tells the caller.
        if (failure != 0 && !is_full_disk(failure)) return {dos_error(failure, Direction::writing), total};
        if (failure != 0 || put == 0) break;
    }
    if (file->write_ahead) {
        file->written_since_write_back += total;
        if (file->written_since_write_back >= write_ahead_stretch) {
            // Whatever it answers, the flush before the swap tells the truth.
            (void)file->host->start_write_back(file->fd);
            file->written_since_write_back = 0;
        }
    }
    if (verify_ && total > 0) {
        if (file->host->sync(file->fd) != 0) return {error::write_fault, total};
        std::vector<unsigned char> back(std::min<std::size_t>(total, 1 << 16));
        std::size_t checked = 0;
        while (checked < total) {
            std::size_t want = std::min(back.size(), total - checked);
            std::size_t got = 0;
            if (file->host->read_at(file->fd, back.data(), want, start + checked, got) != 0 || got == 0 ||
                std::memcmp(back.data(), bytes + checked, got) != 0) {
                return {error::write_fault, total};
            }
            checked += got;
        }
    }
    return {error::none, total};
}

Result<Transfer> Machine::transfer(FileHandle source, FileHandle destination, void* buffer, std::size_t n,
                                   std::size_t chunks) {
    OpenFile* from = impl_->file(source);
    OpenFile* to = impl_->file(destination);
    if (from == nullptr || to == nullptr) return {error::invalid_handle, {}};
    if (!to->writable) return {error::access_denied, {}};
    if (n == 0) return {error::none, {}};
    std::size_t moved = 0;
    std::size_t chunk_start = 0;  // where the chunk in progress began
    // A source whose rest, at the size it had when opened, fits in one
    // chunk goes through the buffer (and so does a source the buffer has
    // read to its end): for a small file a read and a write cost the host
    // less than setting up a copy of its own.
    const bool small_rest = from->read_ended || (from->size_at_open != 0 && from->taken < from->size_at_open &&
                                                 from->size_at_open - from->taken < n);
    if (!verify_ && to->host_copy && !small_rest) {
        if (std::exchange(from->host_copy_ended, false)) return {error::none, {0, 0}};
        const std::size_t span = n * std::max<std::size_t>(chunks, 1);
        while (moved < span) {
            std::size_t step = 0;
            const int failure =
                from->host == to->host
                    ? from->host->copy_range(from->fd, to->fd, span - moved, step)
                    : impl_->drives.copy_across(*from->host, from->fd, *to->host, to->fd, span - moved, step);
            if (failure != 0) {
                if (host_cannot_copy(failure)) to->host_copy = false;
                break;
            }
            if (step == 0) {
                if (!from->host_copy_taken) break;
                from->host_copy_ended = moved != 0;
                return {error::none, {moved, moved}};
            }
            from->host_copy_taken = true;
            const bool short_step = step < span - moved;
            moved += step;
            from->taken += step;
            // Short, exactly to the size the source had when opened: its end,
            // met without another call.
            if (short_step && from->taken_to_size_at_open()) {
                from->host_copy_ended = true;
                return {error::none, {moved, moved}};
            }
        }
        if (moved == span) return {error::none, {span, span}};
        chunk_start = moved - moved % n;
    }
    // The rest of the chunk in progress through the buffer.
    const std::size_t rest = n - (moved - chunk_start);
    const auto read = this->read(source, buffer, rest);
    if (!read.ok()) return {read.error, {chunk_start, chunk_start}};
    if (read.value == 0) return {error::none, {moved, moved}};
    const auto written = this->write(destination, buffer, read.value);
    if (!written.ok()) return {written.error, {chunk_start, chunk_start}};
    return {error::none, {moved + read.value, moved + written.value}};
}

ErrorCode Machine::close(FileHandle handle) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return error::invalid_handle;
    if (file->is_replacement()) return discard_replacement(handle);
    Host& host = *file->host;
    const int fd = file->fd;
    const bool writable = file->writable;
    impl_->files[static_cast<std::size_t>(handle - first_file_handle)].reset();
    int failure = host.close(fd);
    if (failure == 0) return error::none;
    // Data that could not be stored at the close is a failed write.
    if (writable && is_full_disk(failure)) return error::write_fault;
    return dos_error(failure, writable ? Direction::writing : Direction::reading);
}

ErrorCode Machine::remove(std::string_view path) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return where.error;
    auto found = impl_->locate(where.value);
    if (!found.ok()) return found.error;
    return impl_->remove_located(where.value, found.value);
}

ErrorCode Machine::Impl::remove_located(const ResolvedPath& where, const FoundEntry& found) {
    const HostStat& status = found.status;
    if (is_dot_name(where.name) || status.kind == HostFileKind::directory || read_only(status)) {
        return error::access_denied;
    }
    if (int failure = host(where.drive).unlink(found.host_path)) return dos_error(failure, Direction::writing);
    forget_walks_through(where.directory_host);
    return error::none;
}

ErrorCode Machine::rename(std::string_view from, std::string_view to) {
    char current = static_cast<char>('A' + current_drive_);
    auto source = impl_->resolve(from, current);
    if (!source.ok()) return source.error;
    auto target = impl_->resolve(to, current);
    if (!target.ok()) return target.error;
    if (source.value.drive != target.value.drive) return error::not_same_device;
    auto found = impl_->locate(source.value);
    if (!found.ok()) return found.error;
    const ResolvedPath& place = target.value;
    if (is_dot_name(source.value.name) || is_dot_name(place.name)) return error::access_denied;
    if (place.name.empty() || has_wildcard(place.name)) return error::path_not_found;
    Host& host = impl_->host(place.drive);
    if (auto existing = impl_->find_entry(host, place.directory_host, place.name)) {
        // Only a change of case of the same entry is allowed over a name that
        // is taken.
        if (existing->host_path != found.value.host_path || existing->host_name == place.name) {
            return error::access_denied;
        }
    }
    std::string target_path = join_host(place.directory_host, place.name);
    if (int failure = host.rename(found.value.host_path, target_path)) return dos_error(failure, Direction::writing);
    impl_->forget_walks_through(source.value.directory_host);
    impl_->forget_walks_through(place.directory_host);
    return error::none;
}

ErrorCode Machine::replace_file(std::string_view copy, std::string_view original) {
    char current = static_cast<char>('A' + current_drive_);
    auto copy_where = impl_->resolve(copy, current);
    if (!copy_where.ok()) return copy_where.error;
    auto original_where = impl_->resolve(original, current);
    if (!original_where.ok()) return original_where.error;
    if (copy_where.value.drive != original_where.value.drive) return error::not_same_device;
    auto copy_found = impl_->locate(copy_where.value);
    if (!copy_found.ok()) return copy_found.error;
    auto original_found = impl_->locate(original_where.value);
    if (!original_found.ok()) return original_found.error;
    const HostStat& kept = original_found.value.status;
    if (copy_found.value.status.kind != HostFileKind::regular || kept.kind != HostFileKind::regular ||
        read_only(kept) || is_dot_name(original_where.value.name)) {
        return error::access_denied;
    }
    if (copy_found.value.host_path == original_found.value.host_path) return error::access_denied;
    Host& host = impl_->host(copy_where.value.drive);

    // The copy's bytes reach the disk before its name does, so that a crash
    // leaves either the old file or the whole new one.
    // It takes the original's owner and group (where the user may set them)
    // and permission bits while it has its own name still.
    int fd = -1;
    if (int failure = host.open_read(copy_found.value.host_path, fd)) return dos_error(failure, Direction::writing);
    int flushed = host.sync(fd);
    const int owner_kept = host.take_owner_and_mode(fd, kept);
    int closed = host.close(fd);
    if (flushed != 0 || closed != 0) return error::write_fault;
    if (owner_kept != 0 && owner_kept != ENOSYS) return dos_error(owner_kept, Direction::writing);
    // An original that is a symbolic link stays one: the file it points to
    // takes the new text, in that file's own directory.
    std::string target = original_found.value.host_path;
    std::string target_directory = original_where.value.directory_host;
    bool link = false;
    if (host.is_symbolic_link(target, link) == 0 && link) {
        if (int failure = host.real_path(original_found.value.host_path, target)) {
            return dos_error(failure, Direction::writing);
        }
        const std::size_t slash = target.rfind('/');
        target_directory = slash == 0 ? "/" : target.substr(0, slash);
    }
    if (owner_kept == ENOSYS) {
        if (int failure = host.set_mode(copy_found.value.host_path, kept.mode & 07777)) {
            return dos_error(failure, Direction::writing);
        }
    }
    int moved = host.rename(copy_found.value.host_path, target);
    if (moved == EXDEV) moved = move_across_devices(host, copy_found.value.host_path, target, kept);
    if (moved != 0) return dos_error(moved, Direction::writing);
    impl_->forget_walks_through(copy_where.value.directory_host);
    // The swap has happened whatever the directory flush says; reporting a
    // failure now would tell the caller that the copy is still there.
    (void)host.sync_directory(target_directory);
    return error::none;
}

ErrorCode Machine::set_file_time(FileHandle handle, PackedDate date, PackedTime time) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return error::invalid_handle;
    if (int failure = file->host->set_dos_time(file->fd, date, time)) {
        return dos_error(failure, Direction::writing);
    }
    return error::none;
}

Result<FileIdentity> Machine::identify(std::string_view path) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, {}};
    auto found = impl_->locate(where.value);
    if (!found.ok()) return {found.error, {}};
    return {error::none, {found.value.status.device, found.value.status.inode}};
}

Result<FileIdentity> Machine::identify(FileHandle handle) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return {error::invalid_handle, {}};
    HostStat status;
    if (int failure = file->host->file_status(file->fd, status)) return {dos_error(failure, Direction::reading), {}};
    return {error::none, {status.device, status.inode}};
}

}  // namespace dos
