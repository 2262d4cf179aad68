// The image's open files: creating and opening them, their data, and
// what their entries say when they are finished.
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "dos/dos_types.h"
#include "fat/image_core.h"
#include "dos/packed_time.h"

namespace dos::fat {

int ImageCore::open_read(const Place& place, int& fd) {
    if (place.root || place.entry.is_directory()) return EISDIR;
    OpenFile file = file_of(place);
    // A chain that breaks off leaves the rest of the file unreadable (EIO at
    // the read), not the file unopenable.
    (void)fat_.chain(file.first, g_.clusters_for(file.size), file.chain);
    fd = add(std::move(file));
    return 0;
}

int ImageCore::open_write(std::uint32_t dir_key, const ShortName& key, int& fd) {
    if (!writable_) return EROFS;
    Directory* directory = nullptr;
    if (int failure = this->directory(dir_key, directory)) return failure;
    std::optional<std::size_t> index = find(*directory, key);
    OpenFile file;
    if (index) {
        Place place{false, dir_key, *index, directory->decoded(*index)};
        if (place.entry.is_directory()) return EISDIR;
        if ((place.entry.attributes & attribute::read_only) != 0) return EACCES;
        file = file_of(place);
        if (file.first != 0 || file.size != 0) {
            // The entry lets go of its clusters before they are freed: a
            // crash between leaves lost clusters, never an entry on free ones.
            DirectoryEntry emptied = place.entry;
            emptied.set_first_cluster(0, fat32());
            emptied.size = 0;
            emptied.attributes |= attribute::archive;
            if (int failure = write_entry(dir_key, *index, emptied)) return failure;
            fat_.free_chain(file.first);
            if (int failure = fat_.write()) return failure;
            file.first = 0;
            file.size = 0;
            file.written = true;
        }
    } else {
        std::size_t slot = 0;
        if (int failure = free_slot(dir_key, slot)) return failure;
        std::uint8_t raw[entry_size];
        new_entry(key).encode(raw);
        // Held until the close writes it with the file's clusters: the
        // directory shows the name at once, the image only then.
        directory->set_entry(slot, raw);
        stamps_[dir_key] = ++stamp_;
        file.directory = dir_key;
        file.index = slot;
        file.entry_held = true;
    }
    file.writable = true;
    fd = add(std::move(file));
    return 0;
}

// A copy's file without a name: its clusters are taken as it is written, and
// no entry shows it until link_unnamed writes one. A held slot is taken as
// DOS's create takes it: a directory that grows for it takes its cluster
// before the file's data takes any.
int ImageCore::open_unnamed(std::uint32_t dir_key, int& fd, bool new_slot) {
    if (!writable_) return EROFS;
    Directory* directory = nullptr;
    if (int failure = this->directory(dir_key, directory)) return failure;
    OpenFile file;
    file.directory = dir_key;
    if (new_slot) {
        if (int failure = hold_slot(dir_key, file.index)) return failure;
        file.slot_held = true;
    }
    file.writable = true;
    file.unnamed = true;
    fd = add(std::move(file));
    return 0;
}

// The data and the FAT first, the new entry last: a crash before the entry
// leaves lost clusters, never an entry on clusters not yet taken.
int ImageCore::link_unnamed(int fd, std::uint32_t dir_key, const ShortName& key) {
    OpenFile* file = find_file(fd);
    if (file == nullptr || !file->unnamed) return EINVAL;
    Directory* directory = nullptr;
    if (int failure = this->directory(dir_key, directory)) return failure;
    if (find(*directory, key)) return EEXIST;
    // The slot held since the open, whatever name the file takes in its
    // directory; else one now, a directory that grows for it writing the FAT
    // with its new cluster, and the file's clusters going in the same writes.
    std::size_t slot = file->index;
    if (!file->slot_held || file->directory != dir_key) {
        if (int failure = free_slot(dir_key, slot)) return failure;
    }
    if (int failure = fat_.write()) return failure;
    // The data and the FAT on the disk before the entry that leads to them.
    if (int failure = durable_before_entry()) return failure;
    DirectoryEntry entry = new_entry(key);
    entry.set_first_cluster(file->first, fat32());
    entry.size = static_cast<std::uint32_t>(file->size);
    if (file->dated) {
        entry.time = file->time;
        entry.date = file->date;
    }
    if (int failure = write_entry(dir_key, slot, entry)) return failure;
    let_go_of_slot(*file);
    file->unnamed = false;
    file->directory = dir_key;
    file->index = slot;
    file->written = false;
    file->dated = false;
    return 0;
}

// Data, FAT, entry, then the old chain's release: a crash at any point
// leaves the old file or the new one whole, and at worst lost clusters. The
// new date is the one set on the file, else now (what a copy named at this
// moment would say).
int ImageCore::replace_with_unnamed(int fd, std::uint32_t target_dir, std::size_t target_index) {
    auto open = files_.find(fd);
    if (open == files_.end() || !open->second.unnamed) return EBADF;
    OpenFile& file = open->second;
    Directory* d = nullptr;
    int failure = directory(target_dir, d);
    if (failure == 0 && (target_index >= d->count() || d->decoded(target_index).is_directory())) failure = EACCES;
    if (failure == 0) failure = fat_.write();
    // The data and the FAT on the disk before the entry that leads to them.
    if (failure == 0) failure = durable_before_entry();
    if (failure == 0) {
        const DirectoryEntry target = d->decoded(target_index);
        DirectoryEntry updated = target;
        updated.set_first_cluster(file.first, fat32());
        updated.size = static_cast<std::uint32_t>(file.size);
        if (!file.dated) packed_now(file.date, file.time);
        updated.date = file.date;
        updated.time = file.time;
        updated.attributes |= attribute::archive;
        failure = write_entry(target_dir, target_index, updated);
        if (failure == 0) {
            // The entry holds the new chain now: the file is closed without
            // letting go of it, and only then the old chain goes.
            let_go_of_slot(file);
            files_.erase(open);
            // The entry on the disk before its old clusters are free for
            // another file's bytes; where the flush fails they stay taken
            // (lost clusters), and the replacement has happened all the same.
            if (durable_before_entry() == 0) fat_.free_chain(cluster_of(target));
            return fat_.write();
        }
    }
    (void)release(file);
    files_.erase(open);
    return failure;
}

int ImageCore::read(int fd, void* buffer, std::size_t n, std::size_t& got) {
    got = 0;
    OpenFile* file = find_file(fd);
    if (file == nullptr) return EBADF;
    int failure = read_at_position(*file, buffer, n, file->position, got);
    file->position += got;
    return failure;
}

int ImageCore::read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) {
    got = 0;
    OpenFile* file = find_file(fd);
    if (file == nullptr) return EBADF;
    return read_at_position(*file, buffer, n, offset, got);
}

int ImageCore::write(int fd, const void* buffer, std::size_t n, std::size_t& put) {
    put = 0;
    OpenFile* file = find_file(fd);
    if (file == nullptr || !file->writable) return EBADF;
    if (n == 0) return 0;
    std::uint64_t end = file->position + n;
    if (end < file->position || end > 0xFFFFFFFFull) return EFBIG;
    std::size_t needed = g_.clusters_for(end);
    int shortage = 0;
    while (file->chain.size() < needed) {
        std::uint32_t first = 0;
        std::size_t count = 0;
        if (!fat_.free_run(file->chain.empty() ? fat_.hint() : file->chain.back(), needed - file->chain.size(), first,
                           count)) {
            shortage = ENOSPC;
            break;
        }
        take_run(*file, first, count);
    }
    std::uint64_t room = std::uint64_t{file->chain.size()} * g_.cluster_bytes;
    std::size_t count =
        room > file->position ? static_cast<std::size_t>(std::min<std::uint64_t>(n, room - file->position)) : 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        std::uint64_t at = file->position + done;
        std::size_t run = 0;
        std::uint64_t offset = 0;
        contiguous(*file, at, count - done, offset, run);
        if (int failure = store_->write(offset, bytes + done, run)) {
            file->written = true;
            return failure;
        }
        done += run;
    }
    put = done;
    bytes_changed(*file);
    file->position += done;
    file->size = std::max(file->size, file->position);
    file->written = true;
    if (put < n) return shortage != 0 ? shortage : ENOSPC;
    return 0;
}

// The bytes go where write would put them, but the kernel moves them from
// the host file into the image. Clusters are taken only for what came: the
// copy is aimed at a run of free clusters, and those it filled join the
// chain afterwards (in memory; the FAT reaches the image when the file is
// named or closed, after its data, as for every write).
int ImageCore::copy_from_host_file(int source, int fd, std::size_t n, std::size_t& moved) {
    moved = 0;
    OpenFile* file = find_file(fd);
    if (file == nullptr || !file->writable) return EBADF;
    if (!kernel_copy_) return ENOSYS;
    if (n == 0) return 0;
    constexpr std::uint64_t largest = 0xFFFFFFFFull;
    if (file->position >= largest) return EFBIG;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, largest - file->position));
    const std::uint64_t room = std::uint64_t{file->chain.size()} * g_.cluster_bytes;
    std::uint64_t offset = 0;
    std::size_t run = 0;
    std::uint32_t first = 0;
    std::size_t count = 0;
    if (room > file->position) {
        // Clusters the file holds already, up to the next break.
        contiguous(*file, file->position, static_cast<std::size_t>(std::min<std::uint64_t>(n, room - file->position)),
                   offset, run);
    } else {
        // Free clusters after the file's last: a first step of a small file
        // looks at a few of them, a large file's steps grow with it.
        const std::uint64_t reach = std::max<std::uint64_t>(first_copy_reach, std::min(file->size, last_copy_reach));
        if (!fat_.free_run(file->chain.empty() ? fat_.hint() : file->chain.back(),
                           g_.clusters_for(std::min<std::uint64_t>(n, reach)), first, count)) {
            return ENOSPC;
        }
        offset = g_.cluster_offset(first);
        run = static_cast<std::size_t>(std::min<std::uint64_t>(n, std::uint64_t{count} * g_.cluster_bytes));
    }
    if (int failure = store_->copy_from(source, offset, run, moved)) {
        // The kernel cannot copy between these files: the caller moves the
        // bytes, and later copies do not ask again.
        if (failure == ENOSYS || failure == EXDEV || failure == EOPNOTSUPP) kernel_copy_ = false;
        moved = 0;
        return failure;
    }
    if (moved == 0) return 0;
    if (count != 0) take_run(*file, first, g_.clusters_for(moved));
    bytes_changed(*file);
    file->position += moved;
    file->size = std::max(file->size, file->position);
    file->written = true;
    return 0;
}

int ImageCore::seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) {
    OpenFile* file = find_file(fd);
    if (file == nullptr) return EBADF;
    std::int64_t from = whence == SEEK_SET   ? 0
                        : whence == SEEK_CUR ? static_cast<std::int64_t>(file->position)
                                             : static_cast<std::int64_t>(file->size);
    std::int64_t at = from + offset;
    if (at < 0 || static_cast<std::uint64_t>(at) > file->size) return EINVAL;
    file->position = static_cast<std::uint64_t>(at);
    position = file->position;
    return 0;
}

int ImageCore::sync(int fd) {
    OpenFile* file = find_file(fd);
    if (file == nullptr) return EBADF;
    if (int failure = finish(*file)) return failure;
    if (int failure = fat_.write_free_count()) return failure;
    return writable_ ? store_->flush() : 0;
}

int ImageCore::durable_before_entry() { return writable_ ? store_->flush() : 0; }

int ImageCore::close(int fd) {
    auto open = files_.find(fd);
    if (open == files_.end()) return EBADF;
    int failure = release(open->second);
    files_.erase(open);
    return failure;
}

int ImageCore::set_dos_time(int fd, std::uint16_t date, std::uint16_t time) {
    OpenFile* file = find_file(fd);
    if (file == nullptr) return EBADF;
    if (!writable_) return EROFS;
    file->dated = true;
    file->date = date;
    file->time = time;
    return 0;
}

// ---------------------------------------------------------------- helpers

OpenFile ImageCore::file_of(const Place& place) const {
    OpenFile file;
    file.directory = place.directory;
    file.index = place.index;
    file.first = cluster_of(place.entry);
    file.size = place.entry.size;
    return file;
}

// The first change of a named file's bytes since its entry was last
// written moves its stamp at once (the entry's write moves it again).
void ImageCore::bytes_changed(OpenFile& file) {
    if (file.written || file.unnamed || file.entry_held) return;
    Directory* d = nullptr;
    if (directory(file.directory, d) == 0) file_stamps_[file_number(d, file.index)] = ++stamp_;
}

int ImageCore::add(OpenFile file) {
    int fd = next_fd_++;
    files_.emplace(fd, std::move(file));
    return fd;
}

OpenFile* ImageCore::find_file(int fd) {
    auto open = files_.find(fd);
    return open == files_.end() ? nullptr : &open->second;
}

// Takes `count` free clusters from `first` on as the end of the file's chain.
void ImageCore::take_run(OpenFile& file, std::uint32_t first, std::size_t count) {
    if (file.chain.empty()) file.first = first;
    fat_.take_run(file.chain.empty() ? 0 : file.chain.back(), first, count);
    const std::uint32_t last = first + static_cast<std::uint32_t>(count) - 1;
    for (std::uint32_t c = first; c <= last; ++c) file.chain.push_back(c);
}

// The image offset of `at` in a file and how many of `wanted` bytes follow it
// on the disk without a break.
void ImageCore::contiguous(const OpenFile& file, std::uint64_t at, std::size_t wanted, std::uint64_t& offset,
                           std::size_t& run) const {
    std::size_t index = static_cast<std::size_t>(at / g_.cluster_bytes);
    std::size_t within = static_cast<std::size_t>(at % g_.cluster_bytes);
    std::size_t clusters = 1;
    while (index + clusters < file.chain.size() && file.chain[index + clusters] == file.chain[index] + clusters &&
           clusters * g_.cluster_bytes < wanted + within) {
        ++clusters;
    }
    offset = g_.cluster_offset(file.chain[index]) + within;
    run = std::min<std::size_t>(wanted, clusters * g_.cluster_bytes - within);
}

int ImageCore::read_at_position(const OpenFile& file, void* buffer, std::size_t n, std::uint64_t at, std::size_t& got) {
    got = 0;
    if (at >= file.size) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, file.size - at));
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (got < n) {
        // A size beyond the chain: the rest cannot be read.
        if ((at + got) / g_.cluster_bytes >= file.chain.size()) return EIO;
        std::uint64_t offset = 0;
        std::size_t run = 0;
        contiguous(file, at + got, n - got, offset, run);
        if (int failure = store_->read(offset, bytes + got, run)) return failure;
        got += run;
    }
    return 0;
}

// A new entry of that name, dated now (made, accessed and written), with the
// archive bit.
DirectoryEntry ImageCore::new_entry(const ShortName& key) {
    DirectoryEntry entry;
    entry.name = key;
    entry.attributes = attribute::archive;
    std::uint16_t date, time;
    packed_now(date, time);
    entry.created_time = time;
    entry.created_date = date;
    entry.accessed_date = date;
    entry.time = time;
    entry.date = date;
    return entry;
}

// The packed local time now. The packing of the last second asked about is
// kept: a copy of many small files asks for the same second again and again,
// and each packing looks up the local time.
void ImageCore::packed_now(std::uint16_t& date, std::uint16_t& time) {
    const std::time_t now = std::time(nullptr);
    if (now != packed_second_) {
        PackedDate d;
        PackedTime t;
        pack_host_time(static_cast<std::int64_t>(now), d, t);
        packed_second_ = now;
        packed_date_ = d;
        packed_time_ = t;
    }
    date = packed_date_;
    time = packed_time_;
}

// What a close does: a file without a name lets its clusters go (it was
// never whole under any name); any other is finished.
int ImageCore::release(OpenFile& file) {
    if (!file.unnamed) return finish(file);
    let_go_of_slot(file);
    fat_.free_chain(file.first);
    file.first = 0;
    file.chain.clear();
    return fat_.write();
}

// The FAT, then the entry: its clusters, size, date and the A bit.
int ImageCore::finish(OpenFile& file) {
    // A file without a name has only its clusters to write so far.
    if (file.unnamed) return fat_.write();
    if (!file.written && !file.dated && !file.entry_held) return 0;
    if (int failure = fat_.write()) return failure;
    Directory* d = nullptr;
    if (int failure = directory(file.directory, d)) return failure;
    if (file.index >= d->count()) return EIO;
    DirectoryEntry entry = d->decoded(file.index);
    // The entry was deleted while the file was open: its clusters stay lost.
    if (is_deleted(d->entry(file.index)) || is_end(d->entry(file.index))) return 0;
    if (file.written) {
        entry.set_first_cluster(file.first, fat32());
        entry.size = static_cast<std::uint32_t>(file.size);
        entry.attributes |= attribute::archive;
        if (!file.dated) packed_now(file.date, file.time);
    }
    if (file.written || file.dated) {
        entry.time = file.time;
        entry.date = file.date;
    }
    file.written = false;
    file.dated = false;
    // A held entry's name has been in the directory since the create.
    file.entry_held = false;
    return write_entry(file.directory, file.index, entry);
}

}  // namespace dos::fat
