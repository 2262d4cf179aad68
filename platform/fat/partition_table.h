// The partition tables of a whole disk: an MBR with its extended and logical
// partitions, or a GPT behind its protective MBR. Partitions are numbered as
// the Linux kernel numbers them (sdb1, sdb5), which is also how a drive map
// entry names one: `DOS_DRIVES='A=/dev/sdb@5'`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fat/fat_image.h"

namespace dos::fat {

struct Partition {
    unsigned number = 0;
    std::uint64_t first_byte = 0;
    std::uint64_t bytes = 0;
    // A type that says FAT (MBR 01h, 04h, 06h, 0Bh, 0Ch, 0Eh and their
    // hidden twins, EFh; GPT basic data or EFI system).
    bool fat_type = false;
};

struct PartitionTable {
    enum class Kind { none, mbr, gpt } kind = Kind::none;
    std::vector<Partition> partitions;  // in number order
    // Why a table that is there cannot be used (a GPT with both headers
    // damaged, a chain of logical partitions that loops); empty when sound.
    std::string damage;
};

// The table of the disk whose first 512 bytes are `first`: none when the
// sector holds no sound MBR (boot signature, every status byte 00h or 80h,
// every used entry starting past the record).
PartitionTable read_partition_table(Store& store, const std::uint8_t* first);

// The CRC-32 of GPT's headers and entries (and of zlib's streams).
std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0);

}  // namespace dos::fat
