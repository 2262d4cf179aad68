// The image as a whole: mounting it, making it durable, and the changes of
// names (removal, renames, a file taking another's place, the R bit).
#include "fat/image_core.h"

#include <cerrno>
#include <utility>

#include "dos/dos_types.h"
#include "fat/guarded_store.h"
#include "fat/store.h"

namespace dos::fat {

ImageCore::ImageCore(std::unique_ptr<Store> store, const Geometry& geometry, bool writable, int first_file)
    : store_(std::move(store)), g_(geometry), writable_(writable), next_fd_(first_file), fat_(*store_, g_, writable_) {
    root_key_ = fat32() ? g_.root_cluster : 0;
}

// Whatever is still held goes into the image. Making it durable is left to
// the host's page cache, as for files of a directory drive; a flush to the
// disk happens where the machine asks for one (verification, a working
// copy's swap).
ImageCore::~ImageCore() {
    for (auto& [fd, file] : files_) (void)release(file);
    (void)fat_.write();
    (void)fat_.write_free_count();
}

std::string ImageCore::load() {
    if (!fat_.load()) return "cannot be read (its FAT)";
    return {};
}

int ImageCore::flush() {
    if (int failure = fat_.write()) return failure;
    if (int failure = fat_.write_free_count()) return failure;
    return writable_ ? store_->flush() : 0;
}

int ImageCore::unlink(const Place& place) {
    if (!writable_) return EROFS;
    if (place.root || place.entry.is_directory()) return EISDIR;
    // The entry goes first: its clusters are lost, never claimed twice.
    if (int failure = remove_entry(place.directory, place.index)) return failure;
    // On the disk before the clusters are free for another file's bytes.
    if (int failure = durable_before_entry()) return failure;
    fat_.free_chain(cluster_of(place.entry));
    return fat_.write();
}

int ImageCore::rename(const Place& source, std::uint32_t target_dir, const ShortName& key) {
    if (!writable_) return EROFS;
    if (source.root) return EACCES;
    Directory* directory = nullptr;
    if (int failure = this->directory(target_dir, directory)) return failure;
    if (std::optional<std::size_t> existing = find(*directory, key)) {
        if (target_dir == source.directory && *existing == source.index) return 0;
        return replace(source, target_dir, *existing);
    }
    DirectoryEntry moved = source.entry;
    moved.name = key;
    moved.case_flags = 0;  // no lower-case flags: the new name is what it says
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
int ImageCore::replace(const Place& source, std::uint32_t target_dir, std::size_t target_index) {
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

int ImageCore::set_read_only(const Place& place, bool read_only) {
    if (!writable_) return EROFS;
    if (place.root) return EACCES;
    DirectoryEntry entry = place.entry;
    if (read_only) {
        entry.attributes |= attribute::read_only;
    } else {
        entry.attributes = static_cast<std::uint8_t>(entry.attributes & ~attribute::read_only);
    }
    if (entry.attributes == place.entry.attributes) return 0;
    return write_entry(place.directory, place.index, entry);
}

// ---------------------------------------------------------------- mounting

std::unique_ptr<ImageCore> mount_image(std::unique_ptr<Store> store, bool writable, int first_file,
                                       std::string& problem, unsigned partition) {
    Geometry geometry;
    problem = find_file_system(*store, geometry, partition);
    if (!problem.empty()) return nullptr;
    auto core = std::make_unique<ImageCore>(std::move(store), geometry, writable, first_file);
    problem = core->load();
    if (!problem.empty()) return nullptr;
    return core;
}

std::unique_ptr<ImageCore> mount_image_file(const std::string& path, int first_file, std::string& problem) {
    bool writable = false;
    unsigned partition = 0;
    std::unique_ptr<Store> store = open_disk(path, StoreUse::mount, writable, partition, problem);
    if (!store) return nullptr;
    if (!writable) return mount_image(std::move(store), writable, first_file, problem, partition);
    // Other programs may write it meanwhile: every group of writes first
    // checks that they have not, the FAT and the fixed root sector by sector.
    auto guarded = std::make_unique<GuardedStore>(std::move(store), path);
    Geometry geometry;
    problem = find_file_system(*guarded, geometry, partition);
    if (!problem.empty()) return nullptr;
    guarded->watch_below(geometry.data_offset);
    return mount_image(std::move(guarded), writable, first_file, problem, partition);
}

std::string check_image_file(const std::string& path) {
    bool writable = false;
    std::string problem;
    unsigned partition = 0;
    std::unique_ptr<Store> store = open_disk(path, StoreUse::look, writable, partition, problem);
    if (!store) return problem;
    Geometry geometry;
    return find_file_system(*store, geometry, partition);
}

}  // namespace dos::fat
