// Judging the first sectors of an image, and where they put the file system.
#include "fat/boot_sector.h"

#include <algorithm>
#include <array>

#include "fat/directory_entry.h"
#include "fat/partition_table.h"
#include "fat/little_endian.h"

namespace dos::fat {

// Decides whether an image holds a sound FAT file system and works out the byte offsets of its
// parts. find_file_system reads the first 512 bytes and, when they begin with a jump, has
// read_parameters decode and check them; if that fails, read_partition_table supplies the start of
// a FAT partition, whose own first sector goes through the same checks. Failures travel as text,
// and an empty string means sound. The Geometry is filled while the checks run, so its contents
// count only when the returned text is empty.
BiosParameterBlock BiosParameterBlock::decode(const std::uint8_t* s) {
    BiosParameterBlock b;
    b.bytes_per_sector = get16(s + bpb_field::bytes_per_sector);
    b.sectors_per_cluster = s[bpb_field::sectors_per_cluster];
    b.reserved_sectors = get16(s + bpb_field::reserved_sectors);
    b.fat_count = s[bpb_field::fat_count];
    b.root_entries = get16(s + bpb_field::root_entries);
    b.total_sectors_16 = get16(s + bpb_field::total_sectors_16);
    b.fat_sectors_16 = get16(s + bpb_field::fat_sectors_16);
    b.total_sectors_32 = get32(s + bpb_field::total_sectors_32);
    b.fat_sectors_32 = get32(s + bpb_field::fat_sectors_32);
    b.root_cluster = get32(s + bpb_field::root_cluster);
    b.fsinfo_sector = get16(s + bpb_field::fsinfo_sector);
    return b;
}

namespace {

bool begins_with_jump(const std::uint8_t* sector) {
    return sector[boot_jump_at] == short_jump || sector[boot_jump_at] == near_jump;
}

// Subtracting 1 flips the lowest set bit and those below it, so the AND is 0 only when a single
// bit was set: 8 & 7 is 0, 12 & 11 is 8. Zero would pass that test too and is refused first.
bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The media byte, as the kernel's driver takes it: F0h or F8h-FFh.
constexpr std::size_t media_at = 21;
bool valid_media(std::uint8_t media) { return media == 0xF0 || media >= 0xF8; }

std::string hex_byte(std::uint8_t v) {
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[v >> 4], digits[v & 15]} + "h";
}

// The geometry a boot sector's parameter block gives; empty when sound, else
// what is wrong. The checks are the Linux kernel's (a jump and the boot
// signature are not among them: a superfloppy without them mounts), then
// those the layout itself needs. `device_sector` is the disk's own sector,
// which the file system's may not be smaller than.
std::string read_parameters(const std::uint8_t* sector, std::uint64_t base, std::uint32_t device_sector, Geometry& g) {
    const BiosParameterBlock bpb = BiosParameterBlock::decode(sector);
    g.base = base;
    g.bytes_per_sector = bpb.bytes_per_sector;
    if (bpb.reserved_sectors == 0) return "no reserved sectors";
    if (bpb.fat_count == 0) return "no FAT";
    if (!valid_media(sector[media_at])) return "bad media byte " + hex_byte(sector[media_at]);
    if (g.bytes_per_sector < 512 || g.bytes_per_sector > 4096 || !power_of_two(g.bytes_per_sector)) {
        return "bad sector size";
    }
    std::uint32_t sectors_per_cluster = bpb.sectors_per_cluster;
    if (!power_of_two(sectors_per_cluster)) return "bad cluster size";
    if (bpb.fat_sectors_16 == 0 && bpb.fat_sectors_32 == 0) return "no FAT size";
    if (g.bytes_per_sector < device_sector) return "sector size smaller than the disk's";
    g.cluster_bytes = sectors_per_cluster * g.bytes_per_sector;
    std::uint32_t reserved = bpb.reserved_sectors;
    g.fats = bpb.fat_count;
    g.root_entries = bpb.root_entries;
    if (g.root_entries % (g.bytes_per_sector / entry_size) != 0) return "bad number of root directory entries";
    g.total_sectors = bpb.total_sectors_16 != 0 ? bpb.total_sectors_16 : bpb.total_sectors_32;
    if (g.total_sectors == 0) return "no size";
    g.fat_sectors = bpb.fat_sectors_16 != 0 ? bpb.fat_sectors_16 : bpb.fat_sectors_32;
    std::uint64_t root_sectors =
        (std::uint64_t{g.root_entries} * entry_size + g.bytes_per_sector - 1) / g.bytes_per_sector;
    std::uint64_t first_data = reserved + std::uint64_t{g.fats} * g.fat_sectors + root_sectors;
    if (first_data >= g.total_sectors) return "no room for data";
    std::uint64_t clusters = (g.total_sectors - first_data) / sectors_per_cluster;
    if (clusters == 0) return "no data clusters";
    // As the kernel does: FAT32 has no 16-bit FAT size; otherwise the count
    // of clusters tells FAT12 from FAT16.
    if (bpb.fat_sectors_16 == 0) {
        g.bits = 32;
        g.root_entries = 0;
        g.root_cluster = bpb.root_cluster;
        g.fsinfo_sector = bpb.fsinfo_sector;
        if (g.fsinfo_sector >= reserved) g.fsinfo_sector = 0;
    } else {
        if (g.root_entries == 0) return "no root directory";
        g.bits = clusters < 4085 ? 12 : 16;
    }
    // Clusters the FAT has no entries for are not used, as the kernel
    // leaves them.
    const std::uint64_t capacity =
        std::uint64_t{g.fat_sectors} * g.bytes_per_sector * 8 / static_cast<unsigned>(g.bits);
    if (capacity < 3) return "FAT too small";
    clusters = std::min<std::uint64_t>(clusters, capacity - 2);
    if (g.bits == 16 && clusters >= 65525) return "too many clusters for FAT16";
    if (g.bits == 32) {
        if (clusters > 0x0FFFFFF5) return "too many clusters";
        if (g.root_cluster < 2 || g.root_cluster > clusters + 1) return "root directory outside the disk";
    }
    g.clusters = static_cast<std::uint32_t>(clusters);
    g.fat_offset = base + std::uint64_t{reserved} * g.bytes_per_sector;
    g.root_offset = g.fat_offset + std::uint64_t{g.fats} * g.fat_sectors * g.bytes_per_sector;
    g.data_offset = base + first_data * g.bytes_per_sector;
    return {};
}

// Whether a sector that is no sound file system was meant as a boot sector:
// it begins with a jump, or holds a parameter block's sector size.
bool meant_as_boot_sector(const std::uint8_t* sector) {
    if (begins_with_jump(sector)) return true;
    const std::uint16_t bytes = get16(sector + bpb_field::bytes_per_sector);
    return bytes >= 512 && bytes <= 4096 && power_of_two(bytes);
}

std::string fits(Store& store, const Geometry& g) {
    const std::uint64_t needed = g.base + g.total_sectors * g.bytes_per_sector;
    if (store.size() < needed) {
        return "is truncated (" + std::to_string(store.size()) + " bytes, its file system needs " +
               std::to_string(needed) + ")";
    }
    return {};
}

// The file system in partition `p`; empty when sound, else what is wrong.
std::string read_partition(Store& store, const Partition& p, Geometry& g) {
    std::array<std::uint8_t, boot_record_bytes> sector{};
    if (p.first_byte + sector.size() > store.size()) return "starts beyond the disk's end";
    if (store.read(p.first_byte, sector.data(), sector.size()) != 0) return "cannot be read";
    g = Geometry{};
    std::string wrong = read_parameters(sector.data(), p.first_byte, store.sector_size(), g);
    if (!wrong.empty() && !meant_as_boot_sector(sector.data())) return "holds no FAT file system";
    return wrong.empty() ? wrong : "has a damaged boot sector: " + wrong;
}

}  // namespace

// A boot sector at offset 0 is taken first, as the kernel takes a whole
// disk's; a sector that is no sound boot sector is read as a partition
// table. Partition 0 means the first FAT partition in number order (of a
// FAT type, or EFI system); any other number is that partition, whatever
// its type.
std::string find_file_system(Store& store, Geometry& g, unsigned partition) {
    std::array<std::uint8_t, boot_record_bytes> sector{};
    if (store.size() < sector.size()) return "is too short to be a FAT image";
    if (store.read(0, sector.data(), sector.size()) != 0) return "cannot be read";
    if (partition == 0) {
        const std::string wrong = read_parameters(sector.data(), 0, store.sector_size(), g);
        if (wrong.empty()) return fits(store, g);
        const PartitionTable table = read_partition_table(store, sector.data());
        const bool boot = meant_as_boot_sector(sector.data());
        if (table.kind == PartitionTable::Kind::none || (boot && table.partitions.empty() && table.damage.empty())) {
            if (boot) return "has a damaged boot sector (" + wrong + ")";
            return "is not a FAT image (no boot sector, no partition table)";
        }
        if (!table.damage.empty()) return "is not a FAT image (" + table.damage + ")";
        std::string first_wrong;
        for (const Partition& p : table.partitions) {
            if (!p.fat_type) continue;
            const std::string why = read_partition(store, p, g);
            if (why.empty()) return fits(store, g);
            if (first_wrong.empty()) first_wrong = "its FAT partition " + std::to_string(p.number) + " " + why;
        }
        if (first_wrong.empty()) return "is not a FAT image (its partition table holds no FAT partition)";
        return "is not a FAT image (" + first_wrong + ")";
    }
    // A superfloppy's boot sector may look like a table without entries.
    if (read_parameters(sector.data(), 0, store.sector_size(), g).empty()) return "has no partition table";
    const PartitionTable table = read_partition_table(store, sector.data());
    if (table.kind == PartitionTable::Kind::none) return "has no partition table";
    if (!table.damage.empty()) return "is not a FAT image (" + table.damage + ")";
    for (const Partition& p : table.partitions) {
        if (p.number != partition) continue;
        const std::string why = read_partition(store, p, g);
        if (why.empty()) return fits(store, g);
        return "is not a FAT image (its partition " + std::to_string(p.number) + " " + why + ")";
    }
    return "has no partition " + std::to_string(partition);
}

}  // namespace dos::fat
