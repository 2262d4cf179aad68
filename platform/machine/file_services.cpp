// The file services: open, create, read, write and the copy's transfer,
// close, delete, rename, the swap of a working copy, dates and identities.
// The copies that take their destination's place only when whole are in
// whole_files.cpp.
#include "machine/machine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// The answers of a volume (or of a pair of files) that cannot copy inside
// itself, as opposed to a failure of the copy.
bool volume_cannot_copy(int host_errno) {
    return host_errno == ENOSYS || host_errno == EXDEV || host_errno == EINVAL || host_errno == EOPNOTSUPP;
}

}  // namespace

// ---------------------------------------------------------------- files

Result<FileHandle> Machine::open(std::string_view path) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    auto found = impl_->locate(where.value);
    if (!found.ok()) return {found.error, -1};
    if (!found.value.is_file()) return {error::access_denied, -1};
    Volume& volume = impl_->volume(where.value.drive);
    VolumeFile file = -1;
    if (ErrorCode failure = volume.open(where.value.directory(), found.value, file)) return {failure, -1};
    return {error::none, impl_->add_file({volume, file, false})};
}

Result<FileHandle> Machine::create(std::string_view path) {
    auto where = impl_->resolve_new(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    const ResolvedPath& place = where.value;
    Volume& volume = impl_->volume(place.drive);
    const std::optional<VolumeEntry> found = impl_->find_entry(place, place.name);
    // Emptied in place: the file keeps its name and permissions.
    if (found && (!found->is_file() || found->read_only())) return {error::access_denied, -1};
    VolumeFile file = -1;
    if (ErrorCode failure = volume.create(place.directory(), place.name, found ? &*found : nullptr, file)) {
        return {failure, -1};
    }
    if (!found) impl_->forget_walks_through(place.directory_host);
    return {error::none, impl_->add_file({volume, file, true})};
}

Result<std::size_t> Machine::read(FileHandle handle, void* buffer, std::size_t n) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return {error::invalid_handle, 0};
    if (std::exchange(file->read_ended, false) && n != 0) return {error::none, 0};
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < n) {
        std::size_t got = 0;
        if (int failure = file->volume->read(file->file, bytes + total, n - total, got)) {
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
    if (verify_ && file->volume->seek(file->file, 0, SEEK_CUR, start) != 0) return {error::write_fault, 0};
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < n) {
        std::size_t put = 0;
        int failure = file->volume->write(file->file, bytes + total, n - total, put);
        total += put;
        // A full disk is no error on DOS: the count tells the caller.
        if (failure != 0 && !is_full_disk(failure)) return {dos_error(failure, Direction::writing), total};
        if (failure != 0 || put == 0) break;
    }
    if (file->write_ahead) {
        file->written_since_write_back += total;
        if (file->written_since_write_back >= write_ahead_stretch) {
            // Whatever it answers, the flush before the swap tells the truth.
            (void)file->volume->start_write_back(file->file);
            file->written_since_write_back = 0;
        }
    }
    if (verify_ && total > 0) {
        if (file->volume->sync(file->file) != 0) return {error::write_fault, total};
        std::vector<unsigned char> back(std::min<std::size_t>(total, 1 << 16));
        std::size_t checked = 0;
        while (checked < total) {
            std::size_t want = std::min(back.size(), total - checked);
            std::size_t got = 0;
            if (file->volume->read_at(file->file, back.data(), want, start + checked, got) != 0 || got == 0 ||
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
    if (!verify_ && to->volume_copy && !small_rest) {
        if (std::exchange(from->volume_copy_ended, false)) return {error::none, {0, 0}};
        const std::size_t span = n * std::max<std::size_t>(chunks, 1);
        while (moved < span) {
            std::size_t step = 0;
            const int failure = from->volume == to->volume
                                    ? from->volume->copy_range(from->file, to->file, span - moved, step)
                                    : to->volume->copy_in(*from->volume, from->file, to->file, span - moved, step);
            if (failure != 0) {
                if (volume_cannot_copy(failure)) to->volume_copy = false;
                break;
            }
            if (step == 0) {
                if (!from->volume_copy_taken) break;
                from->volume_copy_ended = moved != 0;
                return {error::none, {moved, moved}};
            }
            from->volume_copy_taken = true;
            const bool short_step = step < span - moved;
            moved += step;
            from->taken += step;
            // Short, exactly to the size the source had when opened: its end,
            // met without another call.
            if (short_step && from->taken_to_size_at_open()) {
                from->volume_copy_ended = true;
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
    Volume& volume = *file->volume;
    const VolumeFile number = file->file;
    const bool writable = file->writable;
    impl_->files[static_cast<std::size_t>(handle - first_file_handle)].reset();
    int failure = volume.close(number);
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

ErrorCode Machine::Impl::remove_located(const ResolvedPath& where, const VolumeEntry& found) {
    if (is_dot_name(where.name) || found.is_directory() || found.read_only()) return error::access_denied;
    if (ErrorCode failure = volume(where.drive).remove(where.directory(), found)) return failure;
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
    if (auto existing = impl_->find_entry(place, place.name)) {
        // Only a change of case of the same entry is allowed over a name that
        // is taken.
        const bool same_entry =
            place.directory_host == source.value.directory_host && existing->name == found.value.name;
        if (!same_entry || existing->name == place.name) return error::access_denied;
    }
    Volume& volume = impl_->volume(place.drive);
    if (ErrorCode failure = volume.rename(source.value.directory(), found.value, place.directory(), place.name)) {
        return failure;
    }
    impl_->forget_walks_through(source.value.directory_host);
    impl_->forget_walks_through(place.directory_host);
    return error::none;
}

ErrorCode Machine::replace_file(std::string_view copy, std::string_view original) {
    return replace_file(copy, original, nullptr);
}

ErrorCode Machine::replace_file(std::string_view copy, std::string_view original, const FindRecord& read) {
    return replace_file(copy, original, &read);
}

ErrorCode Machine::replace_file(std::string_view copy, std::string_view original, const FindRecord* read) {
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
    VolumeEntry& kept = original_found.value;
    if (read != nullptr) {
        // The file read, as it was read: a name that leads to another file
        // now (a twin in another case, a link retargeted) is no longer it,
        // and the volume checks the file it replaces against this.
        if (kept.identity != read->identity) return error::file_exists;
        kept.size = read->size;
        kept.change_stamp = read->modified_ns;
        kept.status_change = read->status_changed_ns;
    }
    if (!copy_found.value.is_file() || !kept.is_file() || kept.read_only() || is_dot_name(original_where.value.name)) {
        return error::access_denied;
    }
    if (copy_where.value.directory_host == original_where.value.directory_host && copy_found.value.name == kept.name) {
        return error::access_denied;
    }
    Volume& volume = impl_->volume(copy_where.value.drive);
    if (ErrorCode failure = volume.replace_file(copy_where.value.directory(), copy_found.value,
                                                original_where.value.directory(), kept)) {
        return failure;
    }
    impl_->forget_walks_through(copy_where.value.directory_host);
    return error::none;
}

ErrorCode Machine::set_file_time(FileHandle handle, PackedDate date, PackedTime time) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return error::invalid_handle;
    return file->volume->set_file_time(file->file, date, time);
}

Result<FileIdentity> Machine::identify(std::string_view path) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, {}};
    auto found = impl_->locate(where.value);
    if (!found.ok()) return {found.error, {}};
    return {error::none, found.value.identity};
}

Result<FindRecord> Machine::read_state(FileHandle handle) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return {error::invalid_handle, {}};
    VolumeEntry entry;
    Result<FindRecord> state;
    state.error = file->volume->file_entry(file->file, entry);
    state.value.identity = entry.identity;
    state.value.size = entry.size;
    state.value.modified_ns = entry.change_stamp;
    state.value.status_changed_ns = entry.status_change;
    return state;
}

ErrorCode Machine::hold(FileHandle handle) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return error::invalid_handle;
    return file->volume->hold(file->file);
}

void Machine::report(std::string_view line) {
    if (config_.report) {
        config_.report(line);
        return;
    }
    std::string whole(line);
    whole += '\n';
    std::fputs(whole.c_str(), stderr);
}

Result<FileIdentity> Machine::identify(FileHandle handle) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return {error::invalid_handle, {}};
    Result<FileIdentity> identity;
    identity.error = file->volume->file_identity(file->file, identity.value);
    return identity;
}

}  // namespace dos
