// The first sectors of an image: the boot sector with its BIOS parameter
// block, the master boot record's partition table of a partitioned disk, the
// FAT32 FSInfo sector, and the geometry of the file system they describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fat/fat_image.h"

namespace dos::fat {

// A boot sector or master boot record is its first 512 bytes, whatever the
// disk's sector size; both end with the same signature.
constexpr std::size_t boot_record_bytes = 512;
constexpr std::size_t boot_signature_at = 510;
constexpr std::uint8_t boot_signature[2] = {0x55, 0xAA};
// A boot sector begins with a jump over its parameter block.
constexpr std::size_t boot_jump_at = 0;
constexpr std::uint8_t short_jump = 0xEB;
constexpr std::uint8_t near_jump = 0xE9;

// Where the fields of the BIOS parameter block lie in the boot sector.
namespace bpb_field {
constexpr std::size_t bytes_per_sector = 11;
constexpr std::size_t sectors_per_cluster = 13;
constexpr std::size_t reserved_sectors = 14;
constexpr std::size_t fat_count = 16;
constexpr std::size_t root_entries = 17;
constexpr std::size_t total_sectors_16 = 19;
constexpr std::size_t fat_sectors_16 = 22;
constexpr std::size_t total_sectors_32 = 32;
// FAT32 only.
constexpr std::size_t fat_sectors_32 = 36;
constexpr std::size_t root_cluster = 44;
constexpr std::size_t fsinfo_sector = 48;
}  // namespace bpb_field

// The BIOS parameter block as it stands, nothing judged yet. The 16-bit
// counts are 0 where the 32-bit ones hold the value (FAT32 and large disks).
struct BiosParameterBlock {
    std::uint16_t bytes_per_sector = 0;
    std::uint8_t sectors_per_cluster = 0;
    std::uint16_t reserved_sectors = 0;
    std::uint8_t fat_count = 0;
    std::uint16_t root_entries = 0;
    std::uint16_t total_sectors_16 = 0;
    std::uint16_t fat_sectors_16 = 0;
    std::uint32_t total_sectors_32 = 0;
    std::uint32_t fat_sectors_32 = 0;
    std::uint32_t root_cluster = 0;
    std::uint16_t fsinfo_sector = 0;

    // From a boot sector of boot_record_bytes bytes.
    static BiosParameterBlock decode(const std::uint8_t* sector);
};

// The master boot record's partition table: four entries of 16 bytes.
namespace partition_field {
constexpr std::size_t table = 446;
constexpr std::size_t entry_bytes = 16;
constexpr int entries = 4;
// Within an entry.
constexpr std::size_t status = 0;
constexpr std::size_t type = 4;
constexpr std::size_t first_sector = 8;
constexpr std::size_t sector_count = 12;
}  // namespace partition_field

// The FAT32 FSInfo sector: two signatures and the free-cluster hint.
namespace fsinfo_field {
constexpr std::size_t lead_signature = 0;
constexpr std::size_t structure_signature = 484;
// The free-cluster count, followed at once by where the next search for a
// free cluster is to start.
constexpr std::size_t free_count = 488;
constexpr std::size_t next_free = 492;
}  // namespace fsinfo_field
constexpr std::uint32_t fsinfo_lead_signature = 0x41615252;
constexpr std::uint32_t fsinfo_structure_signature = 0x61417272;

// Where a sound file system's parts lie in the image, and its sizes.
struct Geometry {
    std::uint64_t base = 0;  // byte offset of the file system in the image
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t cluster_bytes = 0;
    std::uint32_t fats = 0;
    std::uint32_t fat_sectors = 0;
    std::uint32_t root_entries = 0;
    std::uint64_t total_sectors = 0;
    int bits = 0;
    std::uint32_t clusters = 0;  // data clusters, numbered 2 .. clusters + 1
    std::uint32_t root_cluster = 0;
    std::uint32_t fsinfo_sector = 0;
    std::uint64_t fat_offset = 0;
    std::uint64_t root_offset = 0;
    std::uint64_t data_offset = 0;

    std::uint64_t cluster_offset(std::uint32_t c) const { return data_offset + std::uint64_t{c - 2} * cluster_bytes; }
    std::size_t clusters_for(std::uint64_t bytes) const {
        return static_cast<std::size_t>((bytes + cluster_bytes - 1) / cluster_bytes);
    }
};

// Finds the file system in the store: at offset 0 (a floppy or
// superfloppy), or in the first FAT partition of a disk (MBR, extended or
// GPT), or in partition `partition` when it is not 0. Empty when it is
// sound, else why not, as a sentence's end after the image's name ("is not
// a FAT image (...)").
std::string find_file_system(Store& store, Geometry& g, unsigned partition = 0);

}  // namespace dos::fat
