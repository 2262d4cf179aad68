// The services that keep a user's files whole: working copies created anew,
// copies that take their destination's place only when complete, and acts
// on the very file that a search found. The volume of the drive does the
// work; the machine resolves the paths and keeps the handles.
#include <algorithm>
#include <optional>
#include <utility>

#include "machine/machine_impl.h"

namespace dos {

// Creates working copies and replacements, opens or removes a file that a search found, and ends a
// replacement by commit or discard. The services that take a path resolve it first and leave the
// work to the drive's volume; a file opened on the way is stored in the machine's table under a
// new handle. The handle from create_replacement goes to either commit_replacement or
// discard_replacement, which take the OpenFile out through take_file before the volume finishes,
// so the handle works once. Creating, committing and discarding also drop remembered walks that
// the change may have made stale.
std::optional<OpenFile> Machine::Impl::take_file(FileHandle handle) {
    OpenFile* open = file(handle);
    if (open == nullptr) return std::nullopt;
    std::optional<OpenFile> taken(std::move(*open));
    // Moving from the OpenFile leaves its slot occupied; only the reset frees the number for
    // add_file. The slot is found by its address.
    for (auto& slot : files) {
        if (slot && &*slot == open) slot.reset();
    }
    return taken;
}

Result<VolumeEntry> Machine::Impl::locate_found(const ResolvedPath& where, const FileIdentity& identity) {
    if (where.name.empty()) return {error::path_not_found, {}};
    Result<VolumeEntry> found;
    if (is_dot_name(where.name)) {
        // A dot name stands for a directory, which locate finds through dot_directory; the
        // identity test below applies to it too.
        found = locate(where);
    } else {
        found.error = volume(where.drive).find_exact(where.directory(), where.name, found.value);
    }
    if (!found.ok()) return found;
    // Gone and replaced by another file of that name: the file that was
    // found is gone all the same.
    if (found.value.identity != identity) return {error::file_not_found, {}};
    return found;
}

Result<FileHandle> Machine::create_new(std::string_view path) {
    auto where = impl_->resolve_new(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    const ResolvedPath& place = where.value;
    Volume& volume = impl_->volume(place.drive);
    VolumeFile file = -1;
    const ErrorCode failure = volume.create_working_copy(place.directory(), place.name, file);
    // Comes before the failure test, so the walks are dropped on either outcome.
    impl_->forget_walks_through(place.directory_host);
    if (failure != error::none) return {failure, -1};
    OpenFile created(volume, file, true);
    created.write_ahead = true;
    return {error::none, impl_->add_file(std::move(created))};
}

Result<FileHandle> Machine::create_replacement(std::string_view path) {
    auto where = impl_->resolve_new(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    const std::optional<VolumeEntry> found = impl_->find_entry(where.value, where.value.name);
    // The destination is judged as it is now; null says that nothing was found there.
    return impl_->create_replacement(where.value, found ? &*found : nullptr);
}

Result<FileHandle> Machine::create_replacement(std::string_view path, const FindRecord* judged) {
    auto where = impl_->resolve_new(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    if (judged == nullptr) return impl_->create_replacement(where.value, nullptr);
    // What the decision saw there, as the volume compares it.
    VolumeEntry seen;
    seen.name = judged->name;
    seen.size = judged->size;
    seen.identity = judged->identity;
    seen.change_stamp = judged->modified_ns;
    seen.status_change = judged->status_changed_ns;
    return impl_->create_replacement(where.value, &seen);
}

Result<FileHandle> Machine::Impl::create_replacement(const ResolvedPath& place, const VolumeEntry* judged) {
    Volume& drive = volume(place.drive);
    VolumeFile number = -1;
    const ErrorCode failure = drive.create_replacement(place.directory(), place.name, judged, number);
    if (failure != error::none) {
        // On failure there is no handle left to finish, so the walks are dropped here; on success
        // that waits for the commit or discard.
        forget_walks_through(place.directory_host);
        return {failure, -1};
    }
    OpenFile opened(drive, number, true);
    // Kept because commit and discard get only a handle, with no path to resolve.
    opened.directory_host = place.directory_host;
    return {error::none, add_file(std::move(opened))};
}

ErrorCode Machine::commit_replacement(FileHandle handle) {
    OpenFile* open = impl_->file(handle);
    if (open == nullptr || !open->is_replacement()) return error::invalid_handle;
    // No longer open once this returns, whatever the outcome.
    const std::optional<OpenFile> taken = impl_->take_file(handle);
    const ErrorCode result = taken->volume->commit_replacement(taken->file);
    impl_->forget_walks_through(taken->directory_host);
    std::vector<Volume*>& named = impl_->named_volumes;
    if (result == error::none && std::find(named.begin(), named.end(), taken->volume) == named.end()) {
        named.push_back(taken->volume);
    }
    return result;
}

ErrorCode Machine::discard_replacement(FileHandle handle) {
    OpenFile* open = impl_->file(handle);
    if (open == nullptr || !open->is_replacement()) return error::invalid_handle;
    // As with a commit, the handle is gone even if the volume reports a failure.
    const std::optional<OpenFile> taken = impl_->take_file(handle);
    const ErrorCode result = taken->volume->discard_replacement(taken->file);
    impl_->forget_walks_through(taken->directory_host);
    return result;
}

Result<FileHandle> Machine::open_found(std::string_view path, const FindRecord& found) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    const ResolvedPath& place = where.value;
    if (place.name.empty() || is_dot_name(place.name)) {
        return {place.name.empty() ? error::path_not_found : error::access_denied, -1};
    }
    Volume& volume = impl_->volume(place.drive);
    VolumeFile file = -1;
    std::uint64_t size = 0;
    if (ErrorCode failure = volume.open_found(place.directory(), place.name, found.identity, file, size)) {
        return {failure, -1};
    }
    // A file made anew under the found one's inode number is not the file
    // found: told by its birth time where the host keeps one, else by its
    // change time, which moved.
    VolumeEntry now;
    if (found.identity.born == 0 && found.status_changed_ns != 0 && volume.file_entry(file, now) == error::none &&
        now.status_change != 0 && now.status_change != found.status_changed_ns) {
        (void)volume.close(file);
        return {error::file_not_found, -1};
    }
    OpenFile source(volume, file, false);
    source.size_at_open = size;
    return {error::none, impl_->add_file(std::move(source))};
}

ErrorCode Machine::remove_found(std::string_view path, const FindRecord& found) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return where.error;
    auto entry = impl_->locate_found(where.value, found.identity);
    if (!entry.ok()) return entry.error;
    // A file removed after a copy of it was made (a move) goes only once
    // the copy's name lasts as well: a power cut between the two then
    // leaves it in both places, never in neither.
    ErrorCode flushed = error::none;
    for (Volume* volume : impl_->named_volumes) {
        if (ErrorCode failure = volume->flush_names(); failure != error::none && flushed == error::none) {
            flushed = failure;
        }
    }
    impl_->named_volumes.clear();
    if (flushed != error::none) return flushed;
    // The file as the search saw it: the volume deletes it only while it is
    // still so.
    entry.value.size = found.size;
    entry.value.change_stamp = found.modified_ns;
    entry.value.status_change = found.status_changed_ns;
    return impl_->remove_located(where.value, entry.value);
}

}  // namespace dos
