// The image host as a whole: mounting an image, its space, names that move
// or go, and the drive's own ways (no links, 8.3 temporaries).
#include "fat/image_host.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "dos/dos_types.h"
#include "fat/store.h"

namespace dos::fat {

ImageHost::ImageHost(std::unique_ptr<Store> store, const Geometry& geometry, bool writable, std::string root,
                     std::uint64_t device, int first_fd)
    : store_(std::move(store)), g_(geometry), writable_(writable), root_(std::move(root)), device_(device),
      next_fd_(first_fd), fat_(*store_, g_, writable_) {
    root_key_ = fat32() ? g_.root_cluster : 0;
}

// Whatever is still held goes into the image. Making it durable is left to
// the host's page cache, as for files of a directory drive; a flush to the
// disk happens where the machine asks for one (verification, a working
// copy's swap).
ImageHost::~ImageHost() {
    for (auto& [fd, file] : files_) (void)release(file);
    (void)fat_.write();
    (void)fat_.write_free_count();
}

std::string ImageHost::load() {
    if (!fat_.load()) return "cannot be read (its FAT)";
    return {};
}

int ImageHost::space(const std::string&, HostSpace& out) {
    out.block_size = g_.cluster_bytes;
    out.total_blocks = g_.clusters;
    out.available_blocks = fat_.free_count();
    out.sector_size = g_.bytes_per_sector;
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
    if (!writable_) return EROFS;
    Place place;
    if (int failure = locate(path, place)) return failure;
    if (place.root || place.entry.is_directory()) return EISDIR;
    // The entry goes first: its clusters are lost, never claimed twice.
    if (int failure = remove_entry(place.directory, place.index)) return failure;
    fat_.free_chain(cluster_of(place.entry));
    return fat_.write();
}

int ImageHost::rename(const std::string& from, const std::string& to) {
    if (!writable_) return EROFS;
    Place source;
    if (int failure = locate(from, source)) return failure;
    if (source.root) return EACCES;
    std::uint32_t target_dir = 0;
    ShortName key;
    Directory* directory = nullptr;
    if (int failure = place_for_name(to, target_dir, key, directory)) return failure;
    if (std::optional<std::size_t> existing = find(*directory, key)) {
        if (target_dir == source.directory && *existing == source.index) return 0;
        return replace(source, target_dir, *existing);
    }
    DirectoryEntry moved = source.entry;
    moved.name = key;
    moved.case_flags = 0;  // no lower-case flags: the new name is what it says
    // A copy's temporary was hidden only while it was incomplete.
    if (is_temporary_name(from)) moved.attributes = static_cast<std::uint8_t>(moved.attributes & ~attribute::hidden);
    if (target_dir == source.directory) {
        // The long name described the old short name: it goes first, so that
        // no long name ever stands over a short name it does not match.
        if (int failure = remove_long_name(source.directory, source.index)) return failure;
        return write_entry(source.directory, source.index, moved);
    }
    // A directory keeps its place; DOS moves files only.
    if (source.entry.is_directory()) return EACCES;
    std::size_t slot = 0;
    if (int failure = free_slot(target_dir, slot)) return failure;
    // Gone from the old directory before it appears in the new one: a crash
    // between loses the clusters, never links them twice.
    if (int failure = remove_entry(source.directory, source.index)) return failure;
    return write_entry(target_dir, slot, moved);
}

// Puts the source's clusters under the target's entry (which keeps its name,
// long name and R, H, S bits). The source entry goes first, then the target
// takes the new clusters in one entry write, then its old clusters are
// freed: a crash at any point leaves the old or the new file whole and at
// worst lost clusters.
int ImageHost::replace(const Place& source, std::uint32_t target_dir, std::size_t target_index) {
    Directory* d = nullptr;
    if (int failure = directory(target_dir, d)) return failure;
    const DirectoryEntry target = d->decoded(target_index);
    if (source.entry.is_directory() || target.is_directory()) return EACCES;
    std::uint32_t old_clusters = cluster_of(target);
    DirectoryEntry updated = target;
    updated.set_first_cluster(cluster_of(source.entry), fat32());
    updated.time = source.entry.time;
    updated.date = source.entry.date;
    updated.size = source.entry.size;
    updated.attributes |= attribute::archive;
    if (int failure = remove_entry(source.directory, source.index)) return failure;
    if (int failure = write_entry(target_dir, target_index, updated)) return failure;
    fat_.free_chain(old_clusters);
    return fat_.write();
}

int ImageHost::set_mode(const std::string& path, std::uint32_t mode) {
    if (!writable_) return EROFS;
    Place place;
    if (int failure = locate(path, place)) return failure;
    if (place.root) return EACCES;
    DirectoryEntry entry = place.entry;
    if ((mode & 0200) != 0) {
        entry.attributes = static_cast<std::uint8_t>(entry.attributes & ~attribute::read_only);
    } else {
        entry.attributes |= attribute::read_only;
    }
    if (entry.attributes == place.entry.attributes) return 0;
    return write_entry(place.directory, place.index, entry);
}

int ImageHost::sync_directory(const std::string&) {
    if (int failure = fat_.write()) return failure;
    if (int failure = fat_.write_free_count()) return failure;
    return writable_ ? store_->flush() : 0;
}

// ---------------------------------------------------------------- mounting

std::unique_ptr<ImageDrive> make_image_host(std::unique_ptr<Store> store, bool writable, const std::string& root,
                                            std::uint64_t device, int first_fd, std::string& problem) {
    Geometry geometry;
    problem = find_file_system(*store, geometry);
    if (!problem.empty()) return nullptr;
    auto host = std::make_unique<ImageHost>(std::move(store), geometry, writable, root, device, first_fd);
    problem = host->load();
    if (!problem.empty()) return nullptr;
    return host;
}

std::unique_ptr<ImageDrive> open_image_file(const std::string& path, std::uint64_t device, int first_fd,
                                            std::string& problem) {
    bool writable = false;
    std::unique_ptr<FileStore> store = open_file_store(path, StoreUse::mount, writable, problem);
    if (!store) return nullptr;
    return make_image_host(std::move(store), writable, path, device, first_fd, problem);
}

std::string check_image_file(const std::string& path) {
    bool writable = false;
    std::string problem;
    std::unique_ptr<FileStore> store = open_file_store(path, StoreUse::look, writable, problem);
    if (!store) return problem;
    Geometry geometry;
    return find_file_system(*store, geometry);
}

}  // namespace dos::fat
