// Reading a disk's partition tables: the MBR's four entries, the chain of
// extended boot records, and GPT's headers with their checksums.
#include "fat/partition_table.h"

#include <array>
#include <set>

#include "fat/boot_sector.h"
#include "fat/little_endian.h"

namespace dos::fat {

// The table is built once, on the first call. The inversion on entry undoes the one on exit, so
// the result of one call can be passed as `crc` to the next to carry on over data that comes in
// pieces. With n = 0 the value passed in comes back unchanged.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // One step for each bit of the index, lowest first: a 1 shifted out folds in the
            // reflected polynomial. For i = 0x80 the first seven steps only shift it down to 1,
            // and the eighth gives t[0x80] = 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace {

constexpr std::uint8_t gpt_protective = 0xEE;
constexpr std::uint8_t efi_system_mbr = 0xEF;
// How many logical partitions a chain may hold before it is taken to loop.
constexpr unsigned most_logical = 256;

// Judges by the type byte alone, without a look at the contents. A hidden twin is the plain type
// plus 0x10, such as 0x16 for 0x06.
bool is_fat_type(std::uint8_t type) {
    switch (type) {
        case 0x01:
        case 0x04:
        case 0x06:
        case 0x0B:
        case 0x0C:
        case 0x0E:
        case 0x11:
        case 0x14:
        case 0x16:
        case 0x1B:
        case 0x1C:
        case 0x1E:
        case efi_system_mbr: return true;
        default: return false;
    }
}

bool is_extended(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// `i` must be 0 to 3. The result points into `sector`, so it lasts no longer than that buffer.
const std::uint8_t* entry_of(const std::uint8_t* sector, int i) {
    return sector + partition_field::table + partition_field::entry_bytes * static_cast<std::size_t>(i);
}

bool has_signature(const std::uint8_t* sector) {
    return sector[boot_signature_at] == boot_signature[0] && sector[boot_signature_at + 1] == boot_signature[1];
}

// GPT's partition types as they lie on the disk (mixed-endian GUIDs).
constexpr std::array<std::uint8_t, 16> basic_data = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                     0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr std::array<std::uint8_t, 16> efi_system = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                                     0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

// The bytes are compared as they lie, without swapping, because the constants are in disk order
// too.
bool same_guid(const std::uint8_t* p, const std::array<std::uint8_t, 16>& guid) {
    for (std::size_t i = 0; i < guid.size(); ++i) {
        if (p[i] != guid[i]) return false;
    }
    return true;
}

// GPT header fields.
namespace gpt {
constexpr std::size_t header_size = 12;
constexpr std::size_t header_crc = 16;
constexpr std::size_t my_lba = 24;
constexpr std::size_t first_usable = 40;
constexpr std::size_t last_usable = 48;
constexpr std::size_t entries_lba = 72;
constexpr std::size_t entry_count = 80;
constexpr std::size_t entry_size = 84;
constexpr std::size_t entries_crc = 88;
// The least size that still holds the last field used here, the four bytes of the entries'
// checksum at 88.
constexpr std::size_t least_header = 92;
}  // namespace gpt

// The header at `lba` with its entries, checked as the kernel checks them;
// empty when sound, else what is wrong.
std::string read_gpt_at(Store& store, std::uint32_t sector, std::uint64_t lba, PartitionTable& table) {
    // Nothing in `table` changes until both checksums have passed, so a failed try leaves the way
    // open for another header or sector size.
    std::vector<std::uint8_t> header(sector);
    // LBA 0 is the MBR's own place. It is also what the backup's position comes to on a disk of a
    // single sector.
    if (lba == 0 || (lba + 1) * sector > store.size()) return "header outside the disk";
    if (store.read(lba * sector, header.data(), header.size()) != 0) return "header unreadable";
    if (std::string(reinterpret_cast<const char*>(header.data()), 8) != "EFI PART") return "no header signature";
    const std::uint32_t size = get32(header.data() + gpt::header_size);
    // The size is the length of the checksummed bytes, so it has to be bounded by the buffer
    // before crc32 runs over it.
    if (size < gpt::least_header || size > sector) return "bad header size";
    const std::uint32_t stored = get32(header.data() + gpt::header_crc);
    // The header's checksum is taken with its own field as zeros, which is why the stored value is
    // saved before it is wiped.
    put32(header.data() + gpt::header_crc, 0);
    if (crc32(header.data(), size) != stored) return "header checksum wrong";
    // A header names the LBA it was written for, so a backup copied to LBA 1 fails here even with
    // a good checksum.
    if (get64(header.data() + gpt::my_lba) != lba) return "header in the wrong place";
    const std::uint64_t first_usable = get64(header.data() + gpt::first_usable);
    const std::uint64_t last_usable = get64(header.data() + gpt::last_usable);
    const std::uint64_t entries_at = get64(header.data() + gpt::entries_lba);
    const std::uint32_t count = get32(header.data() + gpt::entry_count);
    const std::uint32_t entry_size = get32(header.data() + gpt::entry_size);
    // An entry of at least 128 bytes keeps the reads up to byte 47 inside it. The upper limits
    // hold the buffer below to 65536 * 4096 bytes, or 256 MiB; the usual 128 entries of 128 bytes
    // take 16384.
    if (entry_size < 128 || entry_size % 8 != 0 || entry_size > 4096 || count > 65536) return "bad entry size";
    const std::uint64_t bytes = std::uint64_t{count} * entry_size;
    if (entries_at == 0 || entries_at * sector + bytes > store.size()) return "entries outside the disk";
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(bytes));
    if (store.read(entries_at * sector, entries.data(), entries.size()) != 0) return "entries unreadable";
    if (crc32(entries.data(), entries.size()) != get32(header.data() + gpt::entries_crc)) {
        return "entries checksum wrong";
    }
    table.partitions.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = entries.data() + std::size_t{i} * entry_size;
        bool used = false;
        // A type GUID of all zeros marks an unused slot.
        for (int k = 0; k < 16; ++k) used = used || e[k] != 0;
        if (!used) continue;
        const std::uint64_t first = get64(e + 32), last = get64(e + 40);
        // An entry that is reversed or leaves the usable area is passed over by itself; the others
        // still count.
        if (first < first_usable || last > last_usable || last < first) continue;
        Partition p;
        // The number comes from the slot, not from how many were found: with slots 0 and 2 in use
        // the partitions are 1 and 3.
        p.number = i + 1;
        p.first_byte = first * sector;
        // Both LBAs are inclusive. First 2048 and last 4095 make 2048 sectors, which is 1048576
        // bytes at 512 each.
        p.bytes = (last - first + 1) * sector;
        p.fat_type = same_guid(e, basic_data) || same_guid(e, efi_system);
        table.partitions.push_back(p);
    }
    return {};
}

// GPT: the primary header at LBA 1, else the backup at the disk's last
// sector (where the primary says it is, or at the end). A file has no
// sector size of its own: its GPT is looked for at 512 and then 4096.
void read_gpt(Store& store, PartitionTable& table) {
    // Set before a header is read, so a disk with two bad headers still counts as GPT, with
    // `damage` saying why it has no partitions.
    table.kind = PartitionTable::Kind::gpt;
    std::vector<std::uint32_t> sizes{store.sector_size()};
    if (store.sector_size() == 512) sizes.push_back(4096);
    std::string why;
    for (const std::uint32_t sector : sizes) {
        const std::string primary = read_gpt_at(store, sector, 1, table);
        if (primary.empty()) return;
        // The last whole sector at this sector size: 1 MiB at 512 bytes has 2048 sectors, so LBA
        // 2047.
        const std::string backup = read_gpt_at(store, sector, store.size() / sector - 1, table);
        if (backup.empty()) return;
        // The reasons kept are those for the store's own sector size, which is tried first.
        if (why.empty()) why = "its GPT is damaged (primary: " + primary + "; backup: " + backup + ")";
    }
    table.partitions.clear();
    table.damage = why;
}

// The logical partitions of the extended partition at `start` (in sectors),
// numbered from 5 on.
void read_logical(Store& store, std::uint64_t start, PartitionTable& table) {
    const std::uint32_t sector = store.sector_size();
    std::array<std::uint8_t, boot_record_bytes> ebr{};
    std::uint64_t at = start;
    std::set<std::uint64_t> seen;
    unsigned number = 5;
    while (true) {
        // A record met twice ends the walk, and so does the 257th different one. Partitions
        // gathered before that stay in the table beside the damage text.
        if (!seen.insert(at).second || seen.size() > most_logical) {
            table.damage = "its chain of logical partitions loops";
            return;
        }
        if ((at + 1) * sector > store.size() || store.read(at * sector, ebr.data(), ebr.size()) != 0 ||
            !has_signature(ebr.data())) {
            return;  // the chain ends where no record is, as the kernel's does
        }
        std::uint64_t next = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t* e = entry_of(ebr.data(), i);
            const std::uint8_t type = e[partition_field::type];
            const std::uint32_t first = get32(e + partition_field::first_sector);
            const std::uint32_t count = get32(e + partition_field::sector_count);
            if (type == 0 || count == 0) continue;
            if (is_extended(type)) {
                // A link counts from the start of the whole extended partition, while a
                // partition's start counts from its own record. With start = 2048 and at = 10240,
                // a link of 16384 leads to sector 18432, but a partition at 2048 begins at sector
                // 12288. The first link in a record wins.
                if (next == 0) next = start + first;
                continue;
            }
            Partition p;
            p.number = number++;
            p.first_byte = (at + first) * sector;
            p.bytes = std::uint64_t{count} * sector;
            p.fat_type = is_fat_type(type);
            table.partitions.push_back(p);
        }
        // Zero stands for no link found, which is the ordinary end of a chain.
        if (next == 0) return;
        at = next;
    }
}

}  // namespace

PartitionTable read_partition_table(Store& store, const std::uint8_t* first) {
    // All four entries are checked before one is used, so a bad last entry leaves an empty table
    // of kind none and not half a list.
    PartitionTable table;
    if (!has_signature(first)) return table;
    for (int i = 0; i < partition_field::entries; ++i) {
        const std::uint8_t* e = entry_of(first, i);
        const std::uint8_t status = e[partition_field::status];
        // A FAT boot sector ends in the same signature, but its boot code lies where the entries
        // would be. The status bytes are what tell the two apart, so empty entries are checked as
        // well.
        if (status != 0x00 && status != 0x80) return table;
        if (e[partition_field::type] == 0) continue;
        if (get32(e + partition_field::first_sector) == 0 || get32(e + partition_field::sector_count) == 0) {
            // GPT's protective entry starts at 1; a sector 0 start is no table.
            return table;
        }
    }
    // The protective type counts in whichever slot it stands, and the other MBR entries are then
    // ignored.
    for (int i = 0; i < partition_field::entries; ++i) {
        if (entry_of(first, i)[partition_field::type] == gpt_protective) {
            read_gpt(store, table);
            return table;
        }
    }
    table.kind = PartitionTable::Kind::mbr;
    const std::uint32_t sector = store.sector_size();
    std::vector<std::uint64_t> extended;
    for (int i = 0; i < partition_field::entries; ++i) {
        const std::uint8_t* e = entry_of(first, i);
        const std::uint8_t type = e[partition_field::type];
        if (type == 0) continue;
        const std::uint32_t start = get32(e + partition_field::first_sector);
        if (is_extended(type)) {
            // The extended partition is a container and is not listed itself. Reading it after
            // this loop puts the logical partitions, from 5 on, behind the primaries in number
            // order.
            extended.push_back(start);
            continue;
        }
        Partition p;
        p.number = static_cast<unsigned>(i + 1);
        // Widened before the multiplication: in 32 bits, 512-byte sectors would wrap from sector
        // 8388608 on, at 4 GiB.
        p.first_byte = std::uint64_t{start} * sector;
        p.bytes = std::uint64_t{get32(e + partition_field::sector_count)} * sector;
        p.fat_type = is_fat_type(type);
        table.partitions.push_back(p);
    }
    // One extended partition is read, as the kernel reads one.
    if (!extended.empty()) read_logical(store, extended.front(), table);
    return table;
}

}  // namespace dos::fat
