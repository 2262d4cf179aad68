// The host face of an image drive: host paths walked to the core's places,
// and what a status tells of an entry. Going, with the whole face, once the
// machine reaches image drives through FatVolume.
#include "fat/image_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "dos/dos_types.h"
#include "dos/packed_time.h"

namespace dos::fat {
namespace {

// Whether the last component of `path` has the form of the machine's
// temporary for a copy on this face: ~CPYnnnn.$$$ (temporary_name). Such a
// file is hidden while it is incomplete. Only this face sees temporaries:
// FatVolume replaces files natively, and this goes with the face.
bool is_temporary_name(std::string_view path) {
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.size() != 12 || name.substr(0, 4) != "~CPY" || name.substr(8) != ".$$$") return false;
    for (std::size_t i = 4; i < 8; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- directories

int ImageHost::list_directory(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    Directory* directory = nullptr;
    if (int failure = open_directory(dir, directory)) return failure;
    core_->for_each_entry(*directory, [&](std::size_t, const std::uint8_t* raw) {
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
    core_->for_each_entry(*directory, [&](std::size_t index, const std::uint8_t* raw) {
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
        if (core_->directory(place.directory, holder) != 0) holder = nullptr;
        fill_status(holder, place.index, place.entry, out);
    }
    return 0;
}

int ImageHost::volume_label(const std::string&, std::string& label) { return core_->label(label); }

// ---------------------------------------------------------------- files

int ImageHost::open_read(const std::string& path, int& fd) {
    Place place;
    if (int failure = locate(path, place)) return failure;
    return core_->open_read(place, fd);
}

int ImageHost::open_write(const std::string& path, bool truncate, int& fd) {
    if (!core_->writable()) return EROFS;
    std::uint32_t dir_key = 0;
    ShortName key;
    if (int failure = place_for_name(path, dir_key, key)) return failure;
    return core_->open_write(dir_key, key, truncate, fd);
}

int ImageHost::open_new(const std::string& path, int& fd) {
    if (!core_->writable()) return EROFS;
    Place place;
    const int failure = locate(path, place);
    if (failure == 0) return EEXIST;
    if (failure != ENOENT) return failure;
    if (int failure_write = open_write(path, true, fd)) return failure_write;
    const OpenFile* file = core_->find_file(fd);
    Directory* d = nullptr;
    // A copy's temporary is hidden while it is incomplete (its entry is still
    // held in memory: the close writes it so).
    if (is_temporary_name(path) && core_->directory(file->directory, d) == 0 && file->index < d->count()) {
        d->bytes[file->index * entry_size + entry_field::attributes] |= attribute::hidden;
    }
    return 0;
}

int ImageHost::open_unnamed(const std::string& dir, int& fd) {
    if (!core_->writable()) return EROFS;
    Directory* directory = nullptr;
    std::uint32_t key = 0;
    if (int failure = open_directory(dir, directory, &key)) return failure;
    return core_->open_unnamed(key, false, fd);
}

// The name is judged and its entry's slot taken now, as DOS's create takes
// them: a name that is no 8.3 name fails before a byte is written.
int ImageHost::open_unnamed_for(const std::string& dir, std::string_view name, int& fd) {
    if (!core_->writable()) return EROFS;
    ShortName key;
    if (!short_key(name, key) || name == "." || name == "..") return EACCES;
    Directory* directory = nullptr;
    std::uint32_t dir_key = 0;
    if (int failure = open_directory(dir, directory, &dir_key)) return failure;
    return core_->open_unnamed(dir_key, true, fd);
}

int ImageHost::link_unnamed(int fd, const std::string& path) {
    const OpenFile* file = core_->find_file(fd);
    if (file == nullptr || !file->unnamed) return EINVAL;
    std::uint32_t dir_key = 0;
    ShortName key;
    if (int failure = place_for_name(path, dir_key, key)) return failure;
    // A copy over an existing file is named a temporary first, hidden until
    // it takes the file's place.
    return core_->link_unnamed(fd, dir_key, key, is_temporary_name(path) ? attribute::hidden : 0);
}

int ImageHost::set_mtime(int fd, std::int64_t seconds) {
    PackedDate date;
    PackedTime time;
    pack_host_time(seconds, date, time);
    return set_dos_time(fd, date, time);
}

int ImageHost::file_status(int fd, HostStat& out) {
    const OpenFile* file = core_->find_file(fd);
    if (file == nullptr) return EBADF;
    if (file->unnamed) {
        // No entry yet: what the entry will say.
        out = HostStat{};
        out.kind = HostFileKind::regular;
        out.mode = 0666;
        out.size = file->size;
        out.device = device_;
        out.inode = (std::uint64_t{2} << 48) + static_cast<std::uint32_t>(fd);
        out.dos_entry = true;
        out.dos_attributes = attribute::archive;
        out.dos_date = file->date;
        out.dos_time = file->time;
        return 0;
    }
    Directory* directory = nullptr;
    if (int failure = core_->directory(file->directory, directory)) return failure;
    if (file->index >= directory->count()) return EBADF;
    fill_status(directory, file->index, directory->decoded(file->index), out);
    out.size = file->size;
    return 0;
}

// ---------------------------------------------------------------- names

int ImageHost::space(const std::string&, HostSpace& out) {
    const Geometry& g = core_->geometry();
    out.block_size = g.cluster_bytes;
    out.total_blocks = g.clusters;
    out.available_blocks = core_->free_clusters();
    out.sector_size = g.bytes_per_sector;
    return 0;
}

// An image holds no links: every entry is its own file.
int ImageHost::is_symbolic_link(const std::string& path, bool& link) {
    Place place;
    if (int failure = locate(path, place)) return failure;
    link = false;
    return 0;
}

int ImageHost::real_path(const std::string& path, std::string& out) {
    Place place;
    if (int failure = locate(path, place)) return failure;
    out = path;
    return 0;
}

// A temporary must be a valid 8.3 name here, so it cannot hold the marks of
// a directory drive's; it is a hidden entry of a form of its own.
std::string ImageHost::temporary_name(const std::string&, std::string_view, unsigned number) {
    char name[16];
    std::snprintf(name, sizeof name, "~CPY%04u.$$$", number % 10000);
    return name;
}

int ImageHost::unlink(const std::string& path) {
    if (!core_->writable()) return EROFS;
    Place place;
    if (int failure = locate(path, place)) return failure;
    return core_->unlink(place);
}

int ImageHost::rename(const std::string& from, const std::string& to) {
    if (!core_->writable()) return EROFS;
    Place source;
    if (int failure = locate(from, source)) return failure;
    if (source.root) return EACCES;
    std::uint32_t target_dir = 0;
    ShortName key;
    if (int failure = place_for_name(to, target_dir, key)) return failure;
    // A copy's temporary was hidden only while it was incomplete.
    return core_->rename(source, target_dir, key, is_temporary_name(from) ? attribute::hidden : 0);
}

int ImageHost::set_mode(const std::string& path, std::uint32_t mode) {
    if (!core_->writable()) return EROFS;
    Place place;
    if (int failure = locate(path, place)) return failure;
    return core_->set_read_only(place, (mode & 0200) == 0);
}

// ---------------------------------------------------------------- paths

// What follows the image's root in a host path: its 8.3 names, each after a
// '/'.
std::string_view ImageHost::below_root(const std::string& path) const {
    std::string_view rest(path);
    rest.remove_prefix(std::min(rest.size(), root_.size()));
    return rest;
}

// Where a path's last component is to stand: its directory and its 8.3 key.
// A name DOS cannot give is refused (EACCES).
int ImageHost::place_for_name(const std::string& path, std::uint32_t& dir_key, ShortName& key) {
    std::string name;
    if (int failure = locate_parent(path, dir_key, name)) return failure;
    if (!short_key(name, key) || name == "." || name == "..") return EACCES;
    Directory* directory = nullptr;
    return core_->directory(dir_key, directory);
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
    if (int failure = core_->walk(names, parent)) return failure;
    if (int failure = core_->directory_of(parent, key)) return failure;
    name = last;
    return 0;
}

int ImageHost::open_directory(const std::string& path, Directory*& d, std::uint32_t* key_out) {
    Place place;
    if (int failure = locate(path, place)) return failure;
    std::uint32_t key = 0;
    if (int failure = core_->directory_of(place, key)) return failure;
    if (key_out != nullptr) *key_out = key;
    return core_->directory(key, d);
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
        std::uint32_t key = core_->directory_key(entry);
        out.inode = key;
        out.change_stamp_ns = core_->directory_stamp(key);
    } else {
        out.inode = core_->file_number(d, index);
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
    out.mode = core_->writable() ? 0777 : 0555;
    out.device = device_;
    out.inode = core_->root_key();
    out.change_stamp_ns = core_->directory_stamp(core_->root_key());
    out.dos_entry = true;
    out.dos_attributes = attribute::directory;
    out.dos_date = pack_date(1980, 1, 1);
}

// ---------------------------------------------------------------- mounting

std::unique_ptr<ImageDrive> make_image_host(std::unique_ptr<Store> store, bool writable, const std::string& root,
                                            std::uint64_t device, int first_fd, std::string& problem) {
    std::unique_ptr<ImageCore> core = mount_image(std::move(store), writable, first_fd, problem);
    if (!core) return nullptr;
    return std::make_unique<ImageHost>(std::move(core), root, device);
}

std::unique_ptr<ImageDrive> open_image_file(const std::string& path, std::uint64_t device, int first_fd,
                                            std::string& problem) {
    std::unique_ptr<ImageCore> core = mount_image_file(path, first_fd, problem);
    if (!core) return nullptr;
    return std::make_unique<ImageHost>(std::move(core), path, device);
}

}  // namespace dos::fat
