// The image host's directories: reading them, their entries and free slots,
// long names, paths, and what a listing or a status tells of an entry.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "dos/dos_types.h"
#include "fat/image_host.h"

namespace dos::fat {

// ---------------------------------------------------------------- Host answers

int ImageHost::list_directory(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    Directory* directory = nullptr;
    if (int failure = open_directory(dir, directory)) return failure;
    for_each_entry(*directory, [&](std::size_t, const std::uint8_t* raw) {
        std::string name = display_name(raw + entry_field::name);
        if (name != "." && name != "..") names.push_back(std::move(name));
    });
    return 0;
}

int ImageHost::scan_directory(const std::string& dir, const std::function<bool(std::string_view)>& wanted,
                              std::vector<HostEntry>& entries) {
    entries.clear();
    Directory* directory = nullptr;
    if (int failure = open_directory(dir, directory)) return failure;
    // Room for every slot at once: a large directory is not copied over as
    // the list grows (untouched room costs no memory).
    entries.reserve(directory->count());
    for_each_entry(*directory, [&](std::size_t index, const std::uint8_t* raw) {
        std::string name = display_name(raw + entry_field::name);
        if (!wanted(name)) return;
        HostEntry& entry = entries.emplace_back();
        fill_status(directory, index, DirectoryEntry::decode(raw), entry.status);
        entry.name = std::move(name);
    });
    return 0;
}

int ImageHost::status(const std::string& path, HostStat& out) {
    Place place;
    if (int failure = locate(path, place)) return failure;
    if (place.root) {
        root_status(out);
    } else {
        Directory* holder = nullptr;
        if (directory(place.directory, holder) != 0) holder = nullptr;
        fill_status(holder, place.index, place.entry, out);
    }
    return 0;
}

int ImageHost::volume_label(const std::string&, std::string& label) {
    label.clear();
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
        label.assign(reinterpret_cast<const char*>(entry.name.data()), end);
        return 0;
    }
    return 0;
}

// ---------------------------------------------------------------- directories

int ImageHost::directory(std::uint32_t key, Directory*& out) {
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

std::uint64_t ImageHost::entry_offset(const Directory& d, std::size_t index) const {
    if (d.fixed_root) return g_.root_offset + index * entry_size;
    std::size_t at = index * entry_size;
    return g_.cluster_offset(d.clusters[at / g_.cluster_bytes]) + at % g_.cluster_bytes;
}

// Every entry DOS sees: not deleted, not a long-name part, not the label; up
// to the end mark.
template <class Visit>
void ImageHost::for_each_entry(const Directory& d, Visit visit) const {
    for (std::size_t i = 0; i < d.count(); ++i) {
        const std::uint8_t* raw = d.entry(i);
        if (is_end(raw)) break;
        if (is_deleted(raw) || is_long_name_part(raw) || is_label(raw)) continue;
        visit(i, raw);
    }
}

// The first entry DOS sees under that name, in directory order.
std::optional<std::size_t> ImageHost::find(const Directory& d, const ShortName& key) const {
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

int ImageHost::write_entry(std::uint32_t key, std::size_t index, const DirectoryEntry& entry) {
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
    d->set_entry(index, raw);
    if (is_deleted(raw) || is_end(raw)) d->in_use_below = std::min(d->in_use_below, index);
    if (names_changed) stamps_[key] = ++stamp_;
    return 0;
}

// Marks a slot deleted, whatever it holds (a long-name part too).
int ImageHost::mark_deleted(std::uint32_t key, std::size_t index) {
    Directory* d = nullptr;
    if (int failure = directory(key, d)) return failure;
    DirectoryEntry entry = d->decoded(index);
    entry.name[0] = deleted_mark;
    return write_entry(key, index, entry);
}

// The long-name parts that stand right before an entry and belong to it.
std::size_t ImageHost::long_name_start(const Directory& d, std::size_t index) const {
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

int ImageHost::remove_long_name(std::uint32_t key, std::size_t index) {
    Directory* d = nullptr;
    if (int failure = directory(key, d)) return failure;
    for (std::size_t i = long_name_start(*d, index); i < index; ++i) {
        if (int failure = mark_deleted(key, i)) return failure;
    }
    return 0;
}

// The long name goes before the short entry, so that no long name is ever
// left without the entry it names.
int ImageHost::remove_entry(std::uint32_t key, std::size_t index) {
    if (int failure = remove_long_name(key, index)) return failure;
    return mark_deleted(key, index);
}

// A free entry for a new name, growing the directory by a cluster when it is
// full; a full fixed root refuses (EACCES, as DOS).
int ImageHost::free_slot(std::uint32_t key, std::size_t& slot) {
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
int ImageHost::hold_slot(std::uint32_t key, std::size_t& slot) {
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
void ImageHost::let_go_of_slot(OpenFile& file) {
    if (!file.slot_held) return;
    file.slot_held = false;
    Directory* d = nullptr;
    if (directory(file.directory, d) != 0) return;
    d->held.erase(std::remove(d->held.begin(), d->held.end(), file.index), d->held.end());
    d->in_use_below = std::min(d->in_use_below, file.index);
}

// ---------------------------------------------------------------- paths

// What follows the image's root in a host path: its 8.3 names, each after a
// '/'.
std::string_view ImageHost::below_root(const std::string& path) const {
    std::string_view rest(path);
    rest.remove_prefix(std::min(rest.size(), root_.size()));
    return rest;
}

// Walks the names of `names` (empty ones skipped) from the root; `place` is
// the last one's entry. The names are taken from the path as they come,
// without a list of them made first: every look-up walks one.
int ImageHost::walk(std::string_view names, Place& place) {
    place = Place{};
    place.root = true;
    std::uint32_t current = root_key_;
    while (!names.empty()) {
        const std::size_t slash = names.find('/');
        const std::string_view part = names.substr(0, slash);
        names.remove_prefix(slash == std::string_view::npos ? names.size() : slash + 1);
        if (part.empty()) continue;
        if (!place.root) {
            if (!place.entry.is_directory()) return ENOTDIR;
            current = directory_key(place.entry);
        }
        Directory* d = nullptr;
        if (int failure = directory(current, d)) return failure;
        ShortName key;
        if (!short_key(part, key)) return ENOENT;
        std::optional<std::size_t> index = find(*d, key);
        if (!index) return ENOENT;
        place.root = false;
        place.directory = current;
        place.index = *index;
        place.entry = d->decoded(*index);
    }
    return 0;
}

// Where a path's last component is to stand: its directory (key and
// entries) and its 8.3 key. A name DOS cannot give is refused (EACCES).
int ImageHost::place_for_name(const std::string& path, std::uint32_t& dir_key, ShortName& key,
                              Directory*& directory) {
    std::string name;
    if (int failure = locate_parent(path, dir_key, name)) return failure;
    if (!short_key(name, key) || name == "." || name == "..") return EACCES;
    return this->directory(dir_key, directory);
}

// The directory that holds the last component, and that component.
int ImageHost::locate_parent(const std::string& path, std::uint32_t& key, std::string& name) {
    std::string_view names = below_root(path);
    while (!names.empty() && names.back() == '/') names.remove_suffix(1);
    if (names.empty()) return EACCES;
    const std::size_t slash = names.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? names : names.substr(slash + 1);
    names.remove_suffix(last.size());
    Place parent;
    if (int failure = walk(names, parent)) return failure;
    if (!parent.root && !parent.entry.is_directory()) return ENOTDIR;
    key = parent.root ? root_key_ : directory_key(parent.entry);
    name = last;
    return 0;
}

int ImageHost::open_directory(const std::string& path, Directory*& d, std::uint32_t* key_out) {
    Place place;
    if (int failure = locate(path, place)) return failure;
    if (!place.root && !place.entry.is_directory()) return ENOTDIR;
    std::uint32_t key = place.root ? root_key_ : directory_key(place.entry);
    if (key_out != nullptr) *key_out = key;
    return directory(key, d);
}

// ---------------------------------------------------------------- status

// `d` is the directory that holds the entry (null when it cannot be read).
void ImageHost::fill_status(const Directory* d, std::size_t index, const DirectoryEntry& entry, HostStat& out) {
    bool is_directory = entry.is_directory();
    out.kind = is_directory ? HostFileKind::directory : HostFileKind::regular;
    out.mode = is_directory ? 0777 : 0666;
    if ((entry.attributes & attribute::read_only) != 0) out.mode &= ~0222u;
    out.size = is_directory ? 0 : entry.size;
    out.mtime = 0;  // the packed fields below are what counts here
    out.device = device_;
    if (is_directory) {
        std::uint32_t key = directory_key(entry);
        out.inode = key;
        out.change_stamp_ns = stamps_[key];
    } else {
        std::uint64_t offset = d != nullptr ? entry_offset(*d, index) : index;
        out.inode = (std::uint64_t{1} << 48) + offset;
        out.change_stamp_ns = 0;
    }
    out.dos_entry = true;
    out.dos_attributes = entry.attributes & 0x3F;
    out.dos_time = entry.time;
    out.dos_date = entry.date;
    out.dos_name = display_name(entry.name.data());
}

void ImageHost::root_status(HostStat& out) {
    out = HostStat{};
    out.kind = HostFileKind::directory;
    out.mode = writable_ ? 0777 : 0555;
    out.device = device_;
    out.inode = root_key_;
    out.change_stamp_ns = stamps_[root_key_];
    out.dos_entry = true;
    out.dos_attributes = attribute::directory;
    out.dos_date = pack_date(1980, 1, 1);
}

}  // namespace dos::fat
