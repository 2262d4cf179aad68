// The image volume's files: opening and creating them, replacements that
// take their names only when committed, removal and renames, and the one
// crossing of bytes into the image from a host file.
#include <cerrno>

#include "dos/dos_types.h"
#include "dos/refusal.h"
#include "fat/fat_volume.h"
#include "fat/fat_volume_errors.h"

namespace dos::fat {

namespace {

// The key of a name this directory is to hold, or false with the reason
// noted for the refusal (5) that follows.
bool key_for_new_name(std::string_view name, ShortName& key) {
    KeyFailure why = KeyFailure::none;
    if (!is_dot_name(name) && short_key(name, key, &why)) return true;
    note_refusal(why == KeyFailure::not_in_code_page ? Refusal::name_not_in_code_page : Refusal::name_not_short);
    return false;
}

// A fixed root without a free slot answers EACCES for a new entry.
ErrorCode slot_answer(int failure, const Directory* d) {
    if (failure == EACCES && d != nullptr && d->fixed_root) note_refusal(Refusal::directory_full);
    return dos_answer(failure, Direction::writing);
}

}  // namespace

ErrorCode FatVolume::open(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) {
    Place place;
    if (int failure = locate(directory, entry.name, place)) return dos_answer(failure, Direction::reading);
    return dos_answer(core_->open_read(place, file), Direction::reading);
}

ErrorCode FatVolume::open_found(const VolumeDirectory& directory, std::string_view name, const FileIdentity& identity,
                                VolumeFile& file, std::uint64_t& size) {
    VolumeEntry entry;
    if (ErrorCode failure = find_exact(directory, name, entry)) return failure;
    if (entry.identity != identity) return error::file_not_found;
    if (!entry.is_file()) return error::access_denied;
    if (ErrorCode failure = open(directory, entry, file)) return failure;
    size = entry.size;
    return error::none;
}

// A name the directory cannot hold (no 8.3 name, "." or ".."), a new name
// that a file has already, or a full fixed root, is refused: 5.
ErrorCode FatVolume::create(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* existing,
                            VolumeFile& file) {
    if (!core_->writable()) return error::write_protect;
    ShortName key;
    if (!key_for_new_name(existing != nullptr ? std::string_view(existing->name) : name, key)) {
        return error::access_denied;
    }
    std::uint32_t dir_key = 0;
    if (int failure = directory_key(directory, dir_key)) {
        return failure == ENOENT ? error::path_not_found : dos_answer(failure, Direction::writing);
    }
    Directory* d = nullptr;
    if (int failure = core_->directory(dir_key, d)) {
        if (existing == nullptr) return dos_answer(failure, Direction::writing);
        d = nullptr;
    }
    // A new name: a file that has it is never emptied unnamed.
    if (existing == nullptr && core_->find(*d, key)) return error::access_denied;
    return slot_answer(core_->open_write(dir_key, key, file), d);
}

// An image holds no links, and no file under two names: the entry of that
// name goes, then a new one is made.
ErrorCode FatVolume::create_working_copy(const VolumeDirectory& directory, std::string_view name, VolumeFile& file) {
    if (!core_->writable()) return error::write_protect;
    Place place;
    const int failure = locate(directory, name, place);
    if (failure == 0) {
        if (place.entry.is_directory() || (place.entry.attributes & attribute::read_only) != 0) {
            return error::access_denied;
        }
        if (int removed = core_->unlink(place)) return dos_answer(removed, Direction::writing);
    } else if (failure != ENOENT) {
        return dos_answer(failure, Direction::writing);
    }
    return create(directory, name, nullptr, file);
}

ErrorCode FatVolume::still_as_judged(const Replacement& replacement, std::size_t& index) {
    Directory* d = nullptr;
    if (int failure = core_->directory(replacement.directory, d)) return dos_answer(failure, Direction::writing);
    const std::optional<std::size_t> found = core_->find(*d, replacement.key);
    if (!replacement.judged) return found ? error::file_exists : error::none;
    if (!found) return error::file_exists;
    const Place place{false, replacement.directory, *found, d->decoded(*found)};
    const VolumeEntry now = entry_of(d, place);
    if (now.identity != replacement.identity || now.size != replacement.size ||
        now.change_stamp != replacement.change_stamp) {
        return error::file_exists;
    }
    if (!now.is_file() || now.read_only()) return error::access_denied;
    index = *found;
    return error::none;
}

// The slot is held now, as DOS's create takes it: a name the directory
// cannot hold, or a directory with no room for it, fails before a byte is
// written. The copy's data goes into clusters of its own.
ErrorCode FatVolume::create_replacement(const VolumeDirectory& directory, std::string_view name,
                                        const VolumeEntry* judged, VolumeFile& file) {
    if (!core_->writable()) return error::write_protect;
    Replacement replacement;
    if (!key_for_new_name(judged != nullptr ? std::string_view(judged->name) : name, replacement.key)) {
        return error::access_denied;
    }
    if (int failure = directory_key(directory, replacement.directory)) {
        return failure == ENOENT ? error::path_not_found : dos_answer(failure, Direction::writing);
    }
    if (judged != nullptr) {
        replacement.judged = true;
        replacement.identity = judged->identity;
        replacement.size = judged->size;
        replacement.change_stamp = judged->change_stamp;
        std::size_t index = 0;
        if (ErrorCode refused = still_as_judged(replacement, index)) return refused;
    }
    if (int failure = core_->open_unnamed(replacement.directory, file, !replacement.judged)) {
        Directory* d = nullptr;
        if (core_->directory(replacement.directory, d) != 0) d = nullptr;
        return slot_answer(failure, d);
    }
    replacements_[file] = replacement;
    return error::none;
}

// Named, or put in the judged file's place, only while the destination is
// as judged; else the copy's clusters and its slot are let go.
ErrorCode FatVolume::commit_replacement(VolumeFile file) {
    auto held = replacements_.find(file);
    if (held == replacements_.end()) return error::invalid_handle;
    const Replacement replacement = held->second;
    replacements_.erase(held);
    std::size_t index = 0;
    if (ErrorCode refused = still_as_judged(replacement, index)) {
        (void)core_->close(file);
        return refused;
    }
    if (replacement.judged) {
        return dos_answer(core_->replace_with_unnamed(file, replacement.directory, index), Direction::writing);
    }
    if (int failure = core_->link_unnamed(file, replacement.directory, replacement.key)) {
        (void)core_->close(file);
        return failure == EEXIST ? error::file_exists : dos_answer(failure, Direction::writing);
    }
    return dos_answer(core_->close(file), Direction::writing);
}

ErrorCode FatVolume::discard_replacement(VolumeFile file) {
    if (replacements_.erase(file) == 0) return error::invalid_handle;
    return dos_answer(core_->close(file), Direction::writing);
}

int FatVolume::close(VolumeFile file) {
    replacements_.erase(file);
    return core_->close(file);
}

ErrorCode FatVolume::remove(const VolumeDirectory& directory, const VolumeEntry& entry) {
    Place place;
    if (int failure = locate(directory, entry.name, place)) return dos_answer(failure, Direction::writing);
    return dos_answer(core_->unlink(place), Direction::writing);
}

// The long name goes with the short name it described (see ImageCore::rename).
ErrorCode FatVolume::rename(const VolumeDirectory& from, const VolumeEntry& entry, const VolumeDirectory& to,
                            std::string_view name) {
    if (!core_->writable()) return error::write_protect;
    Place source;
    if (int failure = locate(from, entry.name, source)) return dos_answer(failure, Direction::writing);
    ShortName key;
    if (!key_for_new_name(name, key)) return error::access_denied;
    std::uint32_t target = 0;
    if (int failure = directory_key(to, target)) {
        return failure == ENOENT ? error::path_not_found : dos_answer(failure, Direction::writing);
    }
    return dos_answer(core_->rename(source, target, key), Direction::writing);
}

// The copy's bytes reach the disk before the original's entry takes them;
// the original keeps its name, long name and attributes (A added) and takes
// the copy's clusters, size and date; the copy's entry goes.
ErrorCode FatVolume::replace_file(const VolumeDirectory& copy_directory, const VolumeEntry& copy,
                                  const VolumeDirectory& original_directory, const VolumeEntry& original) {
    if (!core_->writable()) return error::write_protect;
    Place source;
    if (int failure = locate(copy_directory, copy.name, source)) return dos_answer(failure, Direction::writing);
    Place target;
    if (int failure = locate(original_directory, original.name, target)) {
        return dos_answer(failure, Direction::writing);
    }
    if (source.directory == target.directory && source.index == target.index) return error::access_denied;
    if (core_->flush() != 0) return error::write_fault;
    if (int failure = core_->replace(source, target.directory, target.index)) {
        return dos_answer(failure, Direction::writing);
    }
    // The swap has happened whatever the flush says.
    (void)core_->flush();
    return error::none;
}

ErrorCode FatVolume::set_file_time(VolumeFile file, PackedDate date, PackedTime time) {
    return dos_answer(core_->set_dos_time(file, date, time), Direction::writing);
}

// A file without an entry yet has a number of its own until it is named.
ErrorCode FatVolume::file_identity(VolumeFile file, FileIdentity& identity) {
    const OpenFile* open = core_->find_file(file);
    if (open == nullptr) return error::invalid_handle;
    if (open->unnamed) {
        identity = {volume_, (std::uint64_t{2} << 48) + static_cast<std::uint32_t>(file)};
        return error::none;
    }
    Directory* d = nullptr;
    if (int failure = core_->directory(open->directory, d)) return dos_answer(failure, Direction::reading);
    identity = {volume_, core_->file_number(d, open->index)};
    return error::none;
}

// From a host file only: the kernel moves its bytes into free clusters of
// the image (see ImageCore::copy_from_host_file).
int FatVolume::copy_in(Volume& from, VolumeFile source, VolumeFile to, std::size_t n, std::size_t& moved) {
    moved = 0;
    const int descriptor = from.host_descriptor(source);
    if (descriptor < 0 || !kernel_copy_) return ENOSYS;
    return core_->copy_from_host_file(descriptor, to, n, moved);
}

}  // namespace dos::fat
