// Judging the first sectors of an image, and where they put the file system.
#include "fat/boot_sector.h"

#include <array>

#include "fat/directory_entry.h"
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

bool has_boot_signature(const std::uint8_t* sector) {
    return sector[boot_signature_at] == boot_signature[0] && sector[boot_signature_at + 1] == boot_signature[1];
}

bool begins_with_jump(const std::uint8_t* sector) { return sector[boot_jump_at] == short_jump || sector[boot_jump_at] == near_jump; }

// Subtracting 1 flips the lowest set bit and those below it, so the AND is 0 only when a single
// bit was set: 8 & 7 is 0, 12 & 11 is 8. Zero would pass that test too and is refused first.
bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The geometry a boot sector's parameter block gives; empty when sound, else
// what is wrong.
std::string read_parameters(const std::uint8_t* sector, std::uint64_t base, Geometry& g) {
    if (!has_boot_signature(sector)) return "no boot signature";
    const BiosParameterBlock bpb = BiosParameterBlock::decode(sector);
    g.base = base;
    g.bytes_per_sector = bpb.bytes_per_sector;
    if (g.bytes_per_sector < 512 || g.bytes_per_sector > 4096 || !power_of_two(g.bytes_per_sector)) {
        return "bad sector size";
    }
    std::uint32_t sectors_per_cluster = bpb.sectors_per_cluster;
    if (!power_of_two(sectors_per_cluster)) return "bad cluster size";
    g.cluster_bytes = sectors_per_cluster * g.bytes_per_sector;
    std::uint32_t reserved = bpb.reserved_sectors;
    if (reserved == 0) return "no reserved sectors";
    g.fats = bpb.fat_count;
    if (g.fats == 0) return "no FAT";
    g.root_entries = bpb.root_entries;
    // The 16-bit count wins when it is nonzero; the 32-bit one is consulted only when it is 0.
    g.total_sectors = bpb.total_sectors_16 != 0 ? bpb.total_sectors_16 : bpb.total_sectors_32;
    if (g.total_sectors == 0) return "no size";
    g.fat_sectors = bpb.fat_sectors_16 != 0 ? bpb.fat_sectors_16 : bpb.fat_sectors_32;
    if (g.fat_sectors == 0) return "no FAT size";
    // Rounded up to whole sectors: 224 entries of 32 bytes are 7168 bytes, 14 sectors of 512. With
    // no fixed root this gives 0.
    std::uint64_t root_sectors = (std::uint64_t{g.root_entries} * entry_size + g.bytes_per_sector - 1) / g.bytes_per_sector;
    std::uint64_t first_data = reserved + std::uint64_t{g.fats} * g.fat_sectors + root_sectors;
    // Must come before the subtraction below, which is unsigned and would wrap to a huge cluster
    // count.
    if (first_data >= g.total_sectors) return "no room for data";
    // Sectors at the end that do not fill a cluster are dropped. A floppy of 2880 sectors with 33
    // before its data and one sector per cluster has 2847 clusters.
    std::uint64_t clusters = (g.total_sectors - first_data) / sectors_per_cluster;
    if (clusters == 0) return "no data clusters";
    // As the usual readers do: FAT32 has no 16-bit FAT size and no fixed
    // root; otherwise the count of clusters tells FAT12 from FAT16.
    if (bpb.fat_sectors_16 == 0 && g.root_entries == 0) {
        g.bits = 32;
        if (clusters > 0x0FFFFFF5) return "too many clusters";
        g.root_cluster = bpb.root_cluster;
        // Clusters are numbered from 2, so the last one is clusters + 1.
        if (g.root_cluster < 2 || g.root_cluster > clusters + 1) return "root directory outside the disk";
        g.fsinfo_sector = bpb.fsinfo_sector;
        // An FSInfo sector outside the reserved area does not condemn the disk; the field falls
        // back to 0, its value on FAT12 and FAT16.
        if (g.fsinfo_sector >= reserved) g.fsinfo_sector = 0;
    } else {
        if (g.root_entries == 0) return "no root directory";
        g.bits = clusters < 4085 ? 12 : 16;
        if (clusters >= 65525) return "too many clusters for FAT16";
    }
    // How many entries one FAT can hold: 9 sectors of 512 bytes at 12 bits give 3072. Entries 0
    // and 1 belong to no cluster, hence the 2 added below.
    std::uint64_t capacity = std::uint64_t{g.fat_sectors} * g.bytes_per_sector * 8 / static_cast<unsigned>(g.bits);
    if (capacity < clusters + 2) return "FAT too small for its clusters";
    g.clusters = static_cast<std::uint32_t>(clusters);
    g.fat_offset = base + std::uint64_t{reserved} * g.bytes_per_sector;
    // On FAT32 the fixed root takes no sectors, so this equals data_offset.
    g.root_offset = g.fat_offset + std::uint64_t{g.fats} * g.fat_sectors * g.bytes_per_sector;
    g.data_offset = base + first_data * g.bytes_per_sector;
    return {};
}

bool is_fat_partition(std::uint8_t type) {
    switch (type) {
        case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
        case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E: return true;
        default: return false;
    }
}

// What a master boot record's partition table says: whether the sector has
// one at all (the boot signature, every entry marked bootable or not, every
// used entry starting past the record and holding sectors), and where its
// first FAT partition begins.
struct PartitionTable {
    bool sound = false;
    bool has_fat = false;
    std::uint64_t base = 0;
};

// Returns at the first bad entry with sound still false, though has_fat and base may already be
// set from an earlier one; sound has to be checked first.
PartitionTable read_partition_table(const std::uint8_t* sector) {
    PartitionTable table;
    if (!has_boot_signature(sector)) return table;
    for (int i = 0; i < partition_field::entries; ++i) {
        const std::uint8_t* entry = sector + partition_field::table + partition_field::entry_bytes * i;
        const std::uint8_t status = entry[partition_field::status];
        const std::uint8_t type = entry[partition_field::type];
        if (status != 0x00 && status != 0x80) return table;
        if (type == 0) continue;
        const std::uint32_t first_sector = get32(entry + partition_field::first_sector);
        if (first_sector == 0 || get32(entry + partition_field::sector_count) == 0) return table;
        // The first FAT partition is kept, but the loop goes on because a later bad entry still
        // makes the table unsound.
        if (!table.has_fat && is_fat_partition(type)) {
            table.has_fat = true;
            // Counted in 512-byte units whatever the file system's sector size: first sector 63
            // gives byte 32256.
            table.base = std::uint64_t{first_sector} * boot_record_bytes;
        }
    }
    table.sound = true;
    return table;
}

}  // namespace

// A boot sector at offset 0 begins with a jump, but so does the boot code of
// many a disk's master boot record: a sound partition table wins wherever
// the sector is no sound FAT boot sector.
std::string find_file_system(Store& store, Geometry& g) {
    std::array<std::uint8_t, boot_record_bytes> sector{};
    if (store.size() < sector.size()) return "is too short to be a FAT image";
    if (store.read(0, sector.data(), sector.size()) != 0) return "cannot be read";
    const bool boot_jump = begins_with_jump(sector.data());
    std::string wrong = boot_jump ? read_parameters(sector.data(), 0, g) : std::string("no boot sector");
    std::uint64_t base = 0;
    if (!wrong.empty()) {
        const PartitionTable table = read_partition_table(sector.data());
        if (!table.sound || !table.has_fat) {
            // Only a sector with a jump went through read_parameters, so only here does the text
            // name a particular fault.
            if (boot_jump) return "has a damaged boot sector (" + wrong + ")";
            if (!table.sound) return "is not a FAT image (no boot sector, no partition table)";
            return "is not a FAT image (its partition table holds no FAT partition)";
        }
        base = table.base;
        if (base + sector.size() > store.size()) return "is truncated (its FAT partition starts beyond its end)";
        if (store.read(base, sector.data(), sector.size()) != 0) return "cannot be read";
        if (!begins_with_jump(sector.data())) return "has a damaged boot sector in its FAT partition";
        // The failed attempt at offset 0 may have left fields behind, and read_parameters does not
        // set root_cluster and fsinfo_sector on FAT12 or FAT16.
        g = Geometry{};
        wrong = read_parameters(sector.data(), base, g);
        if (!wrong.empty()) return "has a damaged boot sector in its FAT partition (" + wrong + ")";
    }
    // Measured from the image's start, so the partition's offset counts too. An image longer than
    // this is accepted.
    std::uint64_t needed = base + g.total_sectors * g.bytes_per_sector;
    if (store.size() < needed) {
        return "is truncated (" + std::to_string(store.size()) + " bytes, its file system needs " +
               std::to_string(needed) + ")";
    }
    return {};
}

}  // namespace dos::fat
