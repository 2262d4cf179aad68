// The image's directories: reading them, their entries and free slots, long
// names, walks of names and the label.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "dos/dos_types.h"
#include "fat/image_core.h"

namespace dos::fat {

// ---------------------------------------------------------------- directories

int ImageCore::directory(std::uint32_t key, Directory*& out) {
    auto known = directories_.find(key);
    if (known != directories_.end()) {
        out = &known->second;
        return 0;
    }
    Directory loaded;
    if (key == 0) {
        loaded.fixed_root = true;
        loaded.bytes.resize(std::size_t{g_.root_entries} * entry_size);
        if (int failure = store_->read(g_.root_offset, loaded.bytes.data(), loaded.bytes.size())) return failure;
    } else {
        // A directory whose chain loops or breaks off cannot be read.
        if (fat_.chain(key, std::numeric_limits<std::size_t>::max(), loaded.clusters) != 0) return EIO;
        loaded.bytes.resize(loaded.clusters.size() * std::size_t{g_.cluster_bytes});
        for (std::size_t i = 0; i < loaded.clusters.size();) {
            std::size_t run = 1;
            while (i + run < loaded.clusters.size() && loaded.clusters[i + run] == loaded.clusters[i] + run) ++run;
            if (int failure = store_->read(g_.cluster_offset(loaded.clusters[i]),
                                           loaded.bytes.data() + i * g_.cluster_bytes, run * g_.cluster_bytes)) {
                return failure;
            }
            i += run;
        }
    }
    out = &(directories_[key] = std::move(loaded));
    return 0;
}

std::uint64_t ImageCore::entry_offset(const Directory& d, std::size_t index) const {
    if (d.fixed_root) return g_.root_offset + index * entry_size;
    std::size_t at = index * entry_size;
    return g_.cluster_offset(d.clusters[at / g_.cluster_bytes]) + at % g_.cluster_bytes;
}

// The first entry DOS sees under that name, in directory order.
std::optional<std::size_t> ImageCore::find(const Directory& d, const ShortName& key) const {
    if (!d.names_made) d.make_names();
    if (!d.names_twice) {
        auto found = d.names.find(std::string(key.begin(), key.end()));
        if (found == d.names.end()) return std::nullopt;
        return found->second;
    }
    for (std::size_t i = 0; i < d.count(); ++i) {
        const std::uint8_t* raw = d.entry(i);
        if (is_end(raw)) break;
        // The first byte decides most entries at once.
        if (upper_byte(first_byte(raw)) != key[0] || is_long_name_part(raw) || is_label(raw)) continue;
        if (same_key(raw + entry_field::name, key)) return i;
    }
    return std::nullopt;
}

int ImageCore::write_entry(std::uint32_t key, std::size_t index, const DirectoryEntry& entry) {
    if (!writable_) return EROFS;
    Directory* d = nullptr;
    if (int failure = directory(key, d)) return failure;
    std::uint8_t raw[entry_size];
    entry.encode(raw);
    if (int failure = store_->write(entry_offset(*d, index), raw, entry_size)) return failure;
    // The stamp tells the machine's name index that names changed; a new
    // size or date of an entry leaves the names as they were.
    const DirectoryEntry before = d->decoded(index);
    const bool names_changed = before.name != entry.name || before.attributes != entry.attributes;
    // A file's own stamp moves with what it holds: its clusters, size or
    // date, or a slot that comes into use or goes out of it (another file
    // there). A new name or new attributes leave it.
    const bool was_used = has_dos_name(d->entry(index));
    const bool file_changed = was_used != has_dos_name(raw) || before.first_cluster_low != entry.first_cluster_low ||
                              before.first_cluster_high != entry.first_cluster_high || before.size != entry.size ||
                              before.date != entry.date || before.time != entry.time;
    d->set_entry(index, raw);
    if (is_deleted(raw) || is_end(raw)) d->in_use_below = std::min(d->in_use_below, index);
    if (names_changed) stamps_[key] = ++stamp_;
    if (file_changed) file_stamps_[file_number(d, index)] = ++stamp_;
    return 0;
}

// Marks a slot deleted, whatever it holds (a long-name part too).
int ImageCore::mark_deleted(std::uint32_t key, std::size_t index) {
    Directory* d = nullptr;
    if (int failure = directory(key, d)) return failure;
    DirectoryEntry entry = d->decoded(index);
    entry.name[0] = deleted_mark;
    return write_entry(key, index, entry);
}

// The long-name parts that stand right before an entry and belong to it.
std::size_t ImageCore::long_name_start(const Directory& d, std::size_t index) const {
    std::uint8_t sum = name_checksum(d.entry(index) + entry_field::name);
    std::size_t start = index;
    while (start > 0) {
        const std::uint8_t* raw = d.entry(start - 1);
        if (is_deleted(raw) || !is_long_name_part(raw) || raw[long_name_field::checksum] != sum) break;
        --start;
        // The first part written is the last of the name.
        if ((raw[long_name_field::order] & last_long_name_part) != 0) break;
    }
    return start;
}

int ImageCore::remove_long_name(std::uint32_t key, std::size_t index) {
    Directory* d = nullptr;
    if (int failure = directory(key, d)) return failure;
    for (std::size_t i = long_name_start(*d, index); i < index; ++i) {
        if (int failure = mark_deleted(key, i)) return failure;
    }
    return 0;
}

// The long name goes before the short entry, so that no long name is ever
// left without the entry it names.
int ImageCore::remove_entry(std::uint32_t key, std::size_t index) {
    if (int failure = remove_long_name(key, index)) return failure;
    return mark_deleted(key, index);
}

// A free entry for a new name, growing the directory by a cluster when it is
// full; a full fixed root refuses (EACCES, as DOS).
int ImageCore::free_slot(std::uint32_t key, std::size_t& slot) {
    Directory* d = nullptr;
    if (int failure = directory(key, d)) return failure;
    for (std::size_t i = d->in_use_below; i < d->count(); ++i) {
        const std::uint8_t* raw = d->entry(i);
        d->in_use_below = i;
        if (is_deleted(raw)) {
            if (d->holds(i)) continue;
            slot = i;
            return 0;
        }
        if (is_end(raw)) {
            // The end mark moves one on; what lay after it stays hidden.
            if (i + 1 < d->count() && !is_end(d->entry(i + 1))) {
                if (int failure = write_entry(key, i + 1, DirectoryEntry{})) return failure;
            }
            slot = i;
            return 0;
        }
    }
    if (d->fixed_root || d->count() >= 65536) return EACCES;
    // The search for a free cluster starts after the last one taken, as for
    // files: not from the directory's end, which would walk over every
    // cluster taken since by the files copied into it.
    std::uint32_t cluster = 0;
    if (fat_.allocate(fat_.in_range(fat_.hint()) ? fat_.hint() : d->clusters.back(), cluster) != 0) return EACCES;
    std::vector<std::uint8_t> zeros(g_.cluster_bytes, 0);
    if (int failure = store_->write(g_.cluster_offset(cluster), zeros.data(), zeros.size())) return failure;
    // The new cluster is marked as an end before the chain links to it; when
    // both entries lie in one sector, one write of it does both.
    if (!fat_.same_sector(d->clusters.back(), cluster)) {
        if (int failure = fat_.write()) return failure;
    }
    fat_.set(d->clusters.back(), cluster);
    if (int failure = fat_.write()) return failure;
    slot = d->count();
    d->clusters.push_back(cluster);
    d->bytes.resize(d->bytes.size() + g_.cluster_bytes, 0);
    return 0;
}

// A free slot held for a file without a name until it is named or let go. A
// slot at the directory's end is marked deleted at once, on the image too:
// the end mark then lies past it, so that a name that takes a later slot
// meanwhile is seen by searches, and by a check after a kill, which finds a
// deleted entry where the copy would have stood.
int ImageCore::hold_slot(std::uint32_t key, std::size_t& slot) {
    if (int failure = free_slot(key, slot)) return failure;
    Directory* d = nullptr;
    if (int failure = directory(key, d)) return failure;
    if (is_end(d->entry(slot))) {
        DirectoryEntry marker{};
        marker.name[0] = deleted_mark;
        if (int failure = write_entry(key, slot, marker)) return failure;
    }
    d->held.push_back(slot);
    return 0;
}

// The slot held for a file is free again, or holds its entry now.
void ImageCore::let_go_of_slot(OpenFile& file) {
    if (!file.slot_held) return;
    file.slot_held = false;
    Directory* d = nullptr;
    if (directory(file.directory, d) != 0) return;
    d->held.erase(std::remove(d->held.begin(), d->held.end(), file.index), d->held.end());
    d->in_use_below = std::min(d->in_use_below, file.index);
}

// ---------------------------------------------------------------- walks

int ImageCore::directory_of(const Place& place, std::uint32_t& key) const {
    if (place.root) {
        key = root_key_;
        return 0;
    }
    if (!place.entry.is_directory()) return ENOTDIR;
    key = directory_key(place.entry);
    return 0;
}

int ImageCore::step(Place& place, std::string_view name) {
    std::uint32_t current = 0;
    if (int failure = directory_of(place, current)) return failure;
    Directory* d = nullptr;
    if (int failure = directory(current, d)) return failure;
    ShortName key;
    if (!short_key(name, key)) return ENOENT;
    std::optional<std::size_t> index = find(*d, key);
    if (!index) return ENOENT;
    place.root = false;
    place.directory = current;
    place.index = *index;
    place.entry = d->decoded(*index);
    return 0;
}

// The names are taken from the text as they come, without a list of them
// made first: every look-up walks one.
int ImageCore::walk(std::string_view names, Place& place) {
    place = Place{};
    place.root = true;
    while (!names.empty()) {
        const std::size_t slash = names.find('/');
        const std::string_view part = names.substr(0, slash);
        names.remove_prefix(slash == std::string_view::npos ? names.size() : slash + 1);
        if (part.empty()) continue;
        if (int failure = step(place, part)) return failure;
    }
    return 0;
}

int ImageCore::label(std::string& out) {
    out.clear();
    Directory* root = nullptr;
    if (int failure = directory(root_key_, root)) return failure;
    for (std::size_t i = 0; i < root->count(); ++i) {
        const std::uint8_t* raw = root->entry(i);
        if (is_end(raw)) break;
        if (is_deleted(raw) || is_long_name_part(raw) || !is_label(raw)) continue;
        // The label is the eleven name bytes as one, without their padding.
        const DirectoryEntry entry = DirectoryEntry::decode(raw);
        std::size_t end = entry.name.size();
        while (end > 0 && entry.name[end - 1] == ' ') --end;
        out.assign(reinterpret_cast<const char*>(entry.name.data()), end);
        return 0;
    }
    return 0;
}

}  // namespace dos::fat
