// The image as a volume: directories named by their names below the root,
// entries and searches in DOS terms, the label and the space, and mounting.
#include "fat/fat_volume.h"

#include <cerrno>
#include <utility>

#include "dos/code_page.h"
#include "dos/dos_names.h"
#include "dos/dos_types.h"
#include "fat/fat_volume_errors.h"
#include "host/host.h"

namespace dos::fat {

int FatVolume::directory_key(const VolumeDirectory& directory, std::uint32_t& key) {
    Place place;
    place.root = true;
    for (const std::string& name : directory.names) {
        if (int failure = core_->step(place, name)) return failure;
    }
    return core_->directory_of(place, key);
}

// The entry `name` of the directory, found by its 8.3 key (a-z in either
// case, as the image's names are).
int FatVolume::locate(const VolumeDirectory& directory, std::string_view name, Place& place) {
    place = Place{};
    place.root = true;
    for (const std::string& part : directory.names) {
        if (int failure = core_->step(place, part)) return failure == ENOENT ? ENOTDIR : failure;
    }
    return core_->step(place, name);
}

// `d` holds the entry (null when it cannot be read: the place's index then
// stands for it).
VolumeEntry FatVolume::entry_of(const Directory* d, const Place& place) {
    VolumeEntry out;
    out.name = display_name(place.entry.name.data());
    fill_entry(d, place, out);
    return out;
}

void FatVolume::fill_entry(const Directory* d, const Place& place, VolumeEntry& out) {
    const DirectoryEntry& entry = place.entry;
    out.kind = entry.is_directory() ? EntryKind::directory : EntryKind::file;
    out.attributes = static_cast<std::uint8_t>(entry.attributes & 0x3F);
    out.date = entry.date;
    out.time = entry.time;
    if (entry.is_directory()) {
        const std::uint32_t key = core_->directory_key(entry);
        out.identity = {volume_, key};
        out.change_stamp = core_->directory_stamp(key);
    } else {
        out.size = entry.size;
        const std::uint64_t number = core_->file_number(d, place.index);
        out.identity = {volume_, number};
        out.change_stamp = core_->file_stamp(number);
    }
}

// The root has no entry: a directory dated as DOS dates it, 1980-01-01.
VolumeEntry FatVolume::root_entry() {
    VolumeEntry out;
    out.kind = EntryKind::directory;
    out.attributes = attribute::directory;
    out.date = pack_date(1980, 1, 1);
    out.identity = {volume_, core_->root_key()};
    out.change_stamp = core_->directory_stamp(core_->root_key());
    return out;
}

std::optional<VolumeEntry> FatVolume::find(const VolumeDirectory& directory, std::string_view name) {
    VolumeEntry entry;
    if (find_exact(directory, name, entry) != error::none) return std::nullopt;
    return entry;
}

// The image's look-up is the exact one too: its names are upper case, and
// found by their 8.3 key.
ErrorCode FatVolume::find_exact(const VolumeDirectory& directory, std::string_view name, VolumeEntry& out) {
    Place place;
    if (int failure = locate(directory, name, place)) return dos_answer(failure, Direction::reading);
    Directory* holder = nullptr;
    if (core_->directory(place.directory, holder) != 0) holder = nullptr;
    out = entry_of(holder, place);
    return error::none;
}

ErrorCode FatVolume::directory_entry(const VolumeDirectory& directory, VolumeEntry& out) {
    if (directory.at_root()) {
        out = root_entry();
        return error::none;
    }
    VolumeDirectory parent;
    parent.names.assign(directory.names.begin(), directory.names.end() - 1);
    Place place;
    const int failure = locate(parent, directory.names.back(), place);
    if (failure != 0 || !place.entry.is_directory()) {
        return failure == 0 || failure == ENOENT || failure == ENOTDIR ? error::path_not_found
                                                                       : dos_answer(failure, Direction::reading);
    }
    Directory* holder = nullptr;
    if (core_->directory(place.directory, holder) != 0) holder = nullptr;
    out = entry_of(holder, place);
    out.name = directory.names.back();
    return error::none;
}

// The entries in the directory's own order, "." and ".." among them as the
// disk holds them; the label and long-name parts never show. A search for
// "." or ".." alone finds that entry of the directory (not at the root), as
// a listing of all its names shows it: its own date, not that of the
// directory it stands for. Patterns match in code page 437, upper-cased by
// its table as the names are, so that "café.*" finds CAFÉ.TXT and "?" is one
// character there as on DOS.
ErrorCode FatVolume::search(const VolumeDirectory& directory, std::string_view pattern, std::uint8_t mask,
                            Listing& out) {
    out.entries.clear();
    out.order.clear();
    if (is_dot_name(pattern)) return search_dot_name(directory, pattern, mask, out);
    std::uint32_t key = 0;
    Directory* d = nullptr;
    int failure = directory_key(directory, key);
    if (failure == 0) failure = core_->directory(key, d);
    if (failure != 0) {
        return failure == ENOENT || failure == ENOTDIR ? error::path_not_found
                                                       : dos_answer(failure, Direction::reading);
    }
    // "*.*", a lone star for the base and for the extension, takes every
    // name: the usual listing matches nothing name by name.
    // Each entry is made in its place in the listing, which has room for
    // every slot of the directory.
    const bool every_name = pattern == "*.*";
    std::string wanted;
    // A pattern with a character that code page 437 lacks matches no name
    // an image can hold.
    if (!every_name && !utf8_to_cp437(pattern, wanted)) return error::none;
    for (char& c : wanted) c = static_cast<char>(upper_byte(static_cast<std::uint8_t>(c)));
    out.entries.reserve(d->count());
    out.order.reserve(d->count());
    core_->for_each_entry(*d, [&](std::size_t index, const std::uint8_t* raw) {
        const std::uint8_t attributes = static_cast<std::uint8_t>(attributes_of(raw) & 0x3F);
        if (!search_wants(attributes, mask)) return;
        std::string shown = display_bytes(raw + entry_field::name);
        if (!every_name && !wildcard_match(wanted, shown)) return;
        const Place place{false, key, index, DirectoryEntry::decode(raw)};
        out.order.push_back(static_cast<std::uint32_t>(out.entries.size()));
        VolumeEntry& entry = out.entries.emplace_back();
        cp437_to_utf8(shown, entry.name);
        fill_entry(d, place, entry);
    });
    return error::none;
}

// A directory whose "." or ".." entry is missing (a damaged one) still
// answers with the directory that the name stands for.
ErrorCode FatVolume::search_dot_name(const VolumeDirectory& directory, std::string_view pattern, std::uint8_t mask,
                                     Listing& out) {
    if (directory.at_root()) return error::none;
    VolumeEntry entry;
    Place place;
    if (locate(directory, pattern, place) == 0) {
        Directory* holder = nullptr;
        if (core_->directory(place.directory, holder) != 0) holder = nullptr;
        entry = entry_of(holder, place);
    } else {
        VolumeDirectory named = directory;
        if (pattern == "..") named.names.pop_back();
        if (directory_entry(named, entry) != error::none) return error::none;
    }
    if (!search_wants(entry.attributes, mask)) return error::none;
    entry.name = std::string(pattern);
    out.entries.push_back(std::move(entry));
    out.order.push_back(0);
    return error::none;
}

ErrorCode FatVolume::label(const std::string&, std::string& out, bool& kept) {
    kept = true;
    return dos_answer(core_->label(out), Direction::reading);
}

ErrorCode FatVolume::space(const std::string&, DiskSpace& out) {
    const Geometry& g = core_->geometry();
    out.bytes_per_sector = g.bytes_per_sector;
    out.sectors_per_cluster = g.cluster_bytes / g.bytes_per_sector;
    out.total_clusters = g.clusters;
    out.available_clusters = core_->free_clusters();
    return error::none;
}

// ---------------------------------------------------------------- mounting

std::unique_ptr<Volume> make_fat_volume(std::unique_ptr<Store> store, bool writable, std::uint64_t volume_number,
                                        std::string& problem, bool kernel_copy) {
    std::unique_ptr<ImageCore> core = mount_image(std::move(store), writable, 0, problem);
    if (!core) return nullptr;
    return std::make_unique<FatVolume>(std::move(core), volume_number, kernel_copy);
}

std::unique_ptr<Volume> open_fat_volume(const std::string& path, std::uint64_t volume_number, std::string& problem,
                                        bool kernel_copy) {
    std::unique_ptr<ImageCore> core = mount_image_file(path, 0, problem);
    if (!core) return nullptr;
    return std::make_unique<FatVolume>(std::move(core), volume_number, kernel_copy);
}

}  // namespace dos::fat
