/*
 * Puts chosen errors in place of the calls of a wrapped volume, or after them. The calls that open
 * a file judge its name once and pass through `opened`, which keeps matching handles in a written
 * set or a read set. Later calls on the handle look only at those sets, so a changed filter does
 * not reach files already open, while error numbers are read from `faults` at each call. Writes
 * and copies ask `allowed` before the wrapped volume is called and settle with `spent` afterwards,
 * drawing on one budget shared by the matching files.
 */
#include "testing/faulty_volume.h"

#include <algorithm>
#include <cerrno>

namespace dos {

// Plain substring search in which letter case counts: for the directory path "/d/SUB" and the name
// "A.TXT" the text searched is "/d/SUB/A.TXT", so "SUB/A" matches and "sub/a" does not.
bool FaultyVolume::matches(const VolumeDirectory& directory, std::string_view name) const {
    if (faults.name_filter.empty()) return true;
    std::string path = directory.path;
    path += '/';
    path += name;
    return path.find(faults.name_filter) != std::string::npos;
}

// Hands `failure` back unchanged so that callers can return its result directly. Call it after the
// wrapped volume has set `file`; a failed open is not recorded, since its handle means nothing.
ErrorCode FaultyVolume::opened(ErrorCode failure, bool matching, bool writing, VolumeFile file) {
    if (failure == error::none && matching) (writing ? written_files_ : read_files_).insert(file);
    return failure;
}

// A handle left in a set would pass its faults on to a later file given the same number.
void FaultyVolume::forget(VolumeFile file) {
    written_files_.erase(file);
    read_files_.erase(file);
}

ErrorCode FaultyVolume::open(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) {
    const ErrorCode failure = inner().open(directory, entry, file);
    return opened(failure, matches(directory, entry.name), false, file);
}

ErrorCode FaultyVolume::open_found(const VolumeDirectory& directory, std::string_view name,
                                   const FileIdentity& identity, VolumeFile& file, std::uint64_t& size) {
    const ErrorCode failure = inner().open_found(directory, name, identity, file, size);
    return opened(failure, matches(directory, name), false, file);
}

// An emptied file matches by its own name as well as by the name asked for.
ErrorCode FaultyVolume::create(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* existing,
                               VolumeFile& file) {
    const bool matching = matches(directory, name) || (existing != nullptr && matches(directory, existing->name));
    const ErrorCode failure = inner().create(directory, name, existing, file);
    return opened(failure, matching, true, file);
}

ErrorCode FaultyVolume::create_working_copy(const VolumeDirectory& directory, std::string_view name, VolumeFile& file) {
    const ErrorCode failure = inner().create_working_copy(directory, name, file);
    return opened(failure, matches(directory, name), true, file);
}

ErrorCode FaultyVolume::create_replacement(const VolumeDirectory& directory, std::string_view name,
                                           const VolumeEntry* judged, VolumeFile& file) {
    const bool matching = matches(directory, name);
    if (matching && faults.create_replacement_error != error::none) {
        // Nothing was opened, so the caller must not be left with a number that looks like a
        // handle.
        file = -1;
        return faults.create_replacement_error;
    }
    const ErrorCode failure = inner().create_replacement(directory, name, judged, file);
    return opened(failure, matching, true, file);
}

// A refused commit keeps the promise of every commit: the replacement is
// gone and the file at the name is as it was.
ErrorCode FaultyVolume::commit_replacement(VolumeFile file) {
    // Read before `forget`, which erases the answer.
    const bool matching = written(file);
    forget(file);
    if (matching && faults.commit_error != error::none) {
        (void)inner().discard_replacement(file);
        return faults.commit_error;
    }
    // Counted before the call, so a commit that the wrapped volume itself then refuses counts too.
    ++commits_made;
    return inner().commit_replacement(file);
}

ErrorCode FaultyVolume::discard_replacement(VolumeFile file) {
    forget(file);
    return inner().discard_replacement(file);
}

ErrorCode FaultyVolume::remove(const VolumeDirectory& directory, const VolumeEntry& entry) {
    if (matches(directory, entry.name) && faults.remove_error != error::none) return faults.remove_error;
    return inner().remove(directory, entry);
}

ErrorCode FaultyVolume::rename(const VolumeDirectory& from, const VolumeEntry& entry, const VolumeDirectory& to,
                               std::string_view name) {
    // Either side is enough: with the filter "OLD", renaming OLD.TXT to NEW.TXT is refused, and so
    // is the way back.
    if ((matches(from, entry.name) || matches(to, name)) && faults.rename_error != error::none) {
        return faults.rename_error;
    }
    return inner().rename(from, entry, to, name);
}

ErrorCode FaultyVolume::replace_file(const VolumeDirectory& copy_directory, const VolumeEntry& copy,
                                     const VolumeDirectory& original_directory, const VolumeEntry& original) {
    if ((matches(copy_directory, copy.name) || matches(original_directory, original.name)) &&
        faults.replace_file_error != error::none) {
        return faults.replace_file_error;
    }
    return inner().replace_file(copy_directory, copy, original_directory, original);
}

int FaultyVolume::read(VolumeFile file, void* buffer, std::size_t n, std::size_t& got) {
    // Set first so that a failing read reports no bytes rather than the caller's old value.
    got = 0;
    if (reads_fail(file)) return faults.read_errno;
    return inner().read(file, buffer, n, got);
}

int FaultyVolume::read_at(VolumeFile file, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) {
    got = 0;
    if (reads_fail(file)) return faults.read_errno;
    return inner().read_at(file, buffer, n, offset, got);
}

// With a budget of 10, a write of 16 may put 10; once `spent` has brought the budget to 0, the
// next gets 0 and `write_errno` in `refused`. Handles outside the written set are never limited.
std::size_t FaultyVolume::allowed(VolumeFile to, std::size_t n, int& refused) const {
    refused = 0;
    if (!written(to)) return n;
    // Without a budget, `write_errno` alone makes each write to a matching file fail from the
    // first byte.
    if (!faults.write_budget) {
        refused = faults.write_errno;
        return refused != 0 ? 0 : n;
    }
    if (*faults.write_budget == 0) {
        refused = faults.write_errno;
        return 0;
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(n, *faults.write_budget));
}

void FaultyVolume::spent(VolumeFile to, std::size_t put) {
    // Charges what was really put, not what was allowed. The budget is unsigned, so the inner
    // minimum keeps it from wrapping below 0.
    if (written(to) && faults.write_budget) *faults.write_budget -= std::min<std::uint64_t>(put, *faults.write_budget);
}

// Past the budget: a short write of nothing, as a full disk shows on DOS,
// unless the test chose an error.
int FaultyVolume::write(VolumeFile file, const void* buffer, std::size_t n, std::size_t& put) {
    put = 0;
    int refused = 0;
    const std::size_t allowed_now = allowed(file, n, refused);
    // A write of 0 bytes on a spent budget still reaches the wrapped volume, unless an error is
    // set.
    if (refused != 0 || (allowed_now == 0 && n != 0)) return refused;
    const int failure = inner().write(file, buffer, allowed_now, put);
    spent(file, put);
    return failure;
}

int FaultyVolume::sync(VolumeFile file) {
    // The fault returns before the wrapped volume is asked, so nothing is flushed.
    if ((written(file) || read_from(file)) && faults.sync_errno != 0) return faults.sync_errno;
    return inner().sync(file);
}

// The file is closed either way, as close(2) releases its descriptor on an
// error.
int FaultyVolume::close(VolumeFile file) {
    // Both answers are needed after `forget` has emptied the sets of this handle.
    const bool was_written = written(file);
    const bool was_read = read_from(file);
    forget(file);
    const int failure = inner().close(file);
    // A real failure of the wrapped volume wins over the chosen ones.
    if (failure == 0 && was_written && faults.close_errno != 0) return faults.close_errno;
    if (failure == 0 && was_read && faults.close_read_errno != 0) return faults.close_read_errno;
    return failure;
}

// The faults of a write and of a read hold for a copy as well; a full disk
// shows as a host shows it there: a short count, then ENOSPC.
int FaultyVolume::copy_range(VolumeFile from, VolumeFile to, std::size_t n, std::size_t& moved) {
    moved = 0;
    // Tested before the other faults, so a caller that falls back to read and write meets those
    // there, with the budget untouched.
    if (!faults.volume_copy) return ENOSYS;
    if (reads_fail(from)) return faults.read_errno;
    int refused = 0;
    const std::size_t allowed_now = allowed(to, n, refused);
    if (refused != 0) return refused;
    // Unlike `write`, this needs an error: a count of 0 with success would look like the end of
    // the source.
    if (allowed_now == 0 && n != 0) return ENOSPC;
    const int failure = inner().copy_range(from, to, allowed_now, moved);
    // `moved` is charged and counted even when the copy fails part of the way.
    spent(to, moved);
    bytes_moved_in_volume += moved;
    return failure;
}

// The source's faults are its own volume's: a FaultyVolume there shows no
// descriptor for a file whose reads fail (host_descriptor).
int FaultyVolume::copy_in(Volume& from, VolumeFile source, VolumeFile to, std::size_t n, std::size_t& moved) {
    moved = 0;
    if (!faults.volume_copy) return ENOSYS;
    int refused = 0;
    // Only `to` is a handle of this volume. `source` belongs to `from`, and looking its number up
    // in the sets here could hit an unrelated file.
    const std::size_t allowed_now = allowed(to, n, refused);
    if (refused != 0) return refused;
    if (allowed_now == 0 && n != 0) return ENOSPC;
    const int failure = inner().copy_in(from, source, to, allowed_now, moved);
    spent(to, moved);
    bytes_moved_in_volume += moved;
    return failure;
}

// A copy that read the kernel's descriptor would go around the faults of
// the file's reads.
int FaultyVolume::host_descriptor(VolumeFile file) {
    // Judged at each call: a descriptor handed out before `read_errno` was set stays usable by
    // whoever holds it.
    if (!faults.volume_copy || reads_fail(file)) return -1;
    return inner().host_descriptor(file);
}

}  // namespace dos
