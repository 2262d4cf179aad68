// Drives on FAT disk images: the FAT12, FAT16 or FAT32 file system inside an
// image file (a superfloppy, or the first FAT partition of an MBR-partitioned
// disk), served as a volume without mounting it (make_fat_volume,
// open_fat_volume).
//
// Names are found case-blind for a-z by their 8.3 key. Writes keep both FATs
// equal and go in the order data, FAT, directory entry, so that a crash
// leaves at worst lost clusters (and, between the writes of the FAT's
// copies, the second copy behind the first, which a check takes from the
// first).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "volume/volume.h"

namespace dos::fat {

// Where an image's bytes live: a file, or memory for tests and fuzzing.
// Every call is whole or fails (EIO for a read beyond the end).
class Store {
public:
    virtual ~Store() = default;
    virtual std::uint64_t size() const = 0;
    // The disk's logical sector, in which its partition tables count: a
    // device's own, 512 for files (a GPT found at 4096 says otherwise).
    virtual std::uint32_t sector_size() const { return 512; }
    virtual int read(std::uint64_t offset, void* buffer, std::size_t n) = 0;
    virtual int write(std::uint64_t offset, const void* buffer, std::size_t n) = 0;
    // Makes everything written so far durable.
    virtual int flush() = 0;
    // Moves up to n bytes from the host file open as the kernel descriptor
    // `source`, from its position on (which moves on), to `offset`, inside
    // the kernel; `moved` may be short and is 0 at the source's end. ENOSYS
    // (this default), EXDEV, EINVAL or EOPNOTSUPP when it cannot be done.
    virtual int copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) {
        (void)source;
        (void)offset;
        (void)n;
        moved = 0;
        return ENOSYS;
    }
    // What tells a change of the file by anyone: its size and its
    // modification and change times as the host has them now. ENOSYS (this
    // default) where the store cannot tell.
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t modified_ns = 0;
        std::int64_t changed_ns = 0;
        bool operator==(const Stamp&) const = default;
    };
    virtual int stamp(Stamp& out) {
        out = Stamp{};
        return ENOSYS;
    }
};

std::unique_ptr<Store> memory_store(std::vector<std::uint8_t> bytes);
// The same growing with writes past its end, as a file does, up to `limit`
// bytes (a disk format's file, whose blocks are added at its end).
std::unique_ptr<Store> growing_memory_store(std::vector<std::uint8_t> bytes, std::size_t limit);

// The volume of one image drive. `volume_number` is the device half of the
// identities of its files, one that no host file system gives. Null when
// the image is no usable FAT file system, with `problem` saying why ("is
// not a FAT image"). Its copy_in takes a host file's bytes by the kernel's
// copy unless `kernel_copy` is false (the run's settings ask the program to
// move them itself).
std::unique_ptr<Volume> make_fat_volume(std::unique_ptr<Store> store, bool writable, std::uint64_t volume_number,
                                        std::string& problem, bool kernel_copy = true);
// The same for an image file, opened for the rest of the run: locked
// exclusively (a second program is refused), written only where it may be
// (owner-write bit set and the open for writing allowed).
std::unique_ptr<Volume> open_fat_volume(const std::string& path, std::uint64_t volume_number, std::string& problem,
                                        bool kernel_copy = true);

// Whether an image file looks usable, as far as its first sectors tell: the
// checks open_fat_volume makes of the boot sector, the partition table and
// the size, without locking the file or keeping it open (a program that
// holds the image meanwhile is not disturbed). Empty when it does, else why
// not, in open_fat_volume's words.
std::string check_image_file(const std::string& path);

// Whether a drive map entry names a disk (links followed): a regular file
// (an image, a VHD or qcow2 file) or a block device, perhaps with a
// partition ("@N"); if so its identity on the host (device or volume, and
// file number; a device's numbers), by which two paths to one disk are told.
bool disk_identity(const std::string& entry, FileIdentity& identity);

// Mounts `size` bytes as an image in memory and reads everything in it: every
// directory, every file's bytes, the label and the free space, then creates,
// writes, renames and deletes a file when it could be mounted. For fuzzing
// and random-image tests: whatever the bytes, it must neither crash nor hang.
// Returns 0 when the bytes were mounted, 1 when they were refused.
int probe_image_bytes(const std::uint8_t* data, std::size_t size);

// Opens `size` bytes as a disk file in memory (a VHD or qcow2 file, or a
// raw disk), reads sectors all over its disk, writes some and reads them
// back, and looks for its file system. For fuzzing: it must neither crash
// nor hang, and a sector written must read back as written (it aborts
// otherwise). Returns 0 when the format was taken, 1 when refused.
int probe_disk_bytes(const std::uint8_t* data, std::size_t size);

}  // namespace dos::fat
