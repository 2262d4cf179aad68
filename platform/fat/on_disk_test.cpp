// The room's decoded on-disk structures against what mkfs.fat and mtools
// write: a boot sector's parameter block, and a directory entry with its
// name, attributes, date, time, first cluster and size.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/dos_types.h"
#include "fat/boot_sector.h"
#include "fat/directory_entry.h"
#include "tests/support/scratch_dir.h"

namespace {

// A command of the Debian tools through sh (mkfs.fat lives in sbin); its exit
// status.
int sh(const std::string& command) {
    const int status = std::system(("PATH=\"$PATH:/usr/sbin:/sbin\"; { " + command + "; } >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct MadeImage {
    const char* options;  // for mkfs.fat -C -a (no alignment), before the path
    unsigned kilobytes;
    dos::fat::BiosParameterBlock expected;
};

TEST(OnDisk, ParameterBlockIsWhatMkfsWasAskedFor) {
    using dos::fat::BiosParameterBlock;
    const MadeImage images[] = {
        // bytes/sector, sectors/cluster, reserved, FATs, root entries, total16, FAT16 size, total32
        {"-F 12 -s 2 -R 3 -f 2 -r 112", 720, BiosParameterBlock{512, 2, 3, 2, 112, 1440, 0, 0, 0, 0, 0}},
        {"-F 16 -S 1024 -s 4 -R 2 -f 1 -r 512", 20000, BiosParameterBlock{1024, 4, 2, 1, 512, 20000, 0, 0, 0, 0, 0}},
        {"-F 32 -s 1 -R 32 -f 2 -b 6", 40000, BiosParameterBlock{512, 1, 32, 2, 0, 0, 0, 80000, 0, 2, 1}},
    };
    for (const MadeImage& made : images) {
        SCOPED_TRACE(made.options);
        support::ScratchDir scratch;
        const std::string image = scratch.path_of("made.img");
        ASSERT_EQ(
            sh(std::string("mkfs.fat -C -a ") + made.options + " " + image + " " + std::to_string(made.kilobytes)), 0);
        const std::vector<std::uint8_t> bytes = bytes_of(image);
        ASSERT_GE(bytes.size(), dos::fat::boot_record_bytes);
        const BiosParameterBlock got = BiosParameterBlock::decode(bytes.data());
        const BiosParameterBlock& want = made.expected;
        EXPECT_EQ(got.bytes_per_sector, want.bytes_per_sector);
        EXPECT_EQ(got.sectors_per_cluster, want.sectors_per_cluster);
        EXPECT_EQ(got.reserved_sectors, want.reserved_sectors);
        EXPECT_EQ(got.fat_count, want.fat_count);
        EXPECT_EQ(got.root_entries, want.root_entries);
        EXPECT_EQ(got.total_sectors_16, want.total_sectors_16);
        EXPECT_EQ(got.total_sectors_32, want.total_sectors_32);
        if (want.total_sectors_32 != 0) {
            // FAT32: no 16-bit FAT size, the root in a cluster, FSInfo in the
            // reserved sectors.
            EXPECT_EQ(got.fat_sectors_16, 0u);
            EXPECT_NE(got.fat_sectors_32, 0u);
            EXPECT_EQ(got.root_cluster, want.root_cluster);
            EXPECT_EQ(got.fsinfo_sector, want.fsinfo_sector);
        } else {
            EXPECT_NE(got.fat_sectors_16, 0u);
        }
    }
}

// mcopy writes an entry; its fields decode to the file's name, date, time
// and size, its first cluster holds the file's bytes, and encoding the entry
// gives its 32 bytes back.
TEST(OnDisk, EntryWrittenByMtoolsDecodesFieldByField) {
    using namespace dos::fat;
    support::ScratchDir scratch;
    const std::string image = scratch.path_of("made.img");
    const std::string file = scratch.path_of("hello.txt");
    const std::string text(1234, 'h');
    scratch.write_file("hello.txt", text);
    ASSERT_EQ(sh("touch -d '1999-09-09 09:09:08' " + file), 0);
    ASSERT_EQ(sh("mkfs.fat -C " + image + " 1440 && mcopy -m -i " + image + " " + file + " ::HELLO.TXT && mattrib -i " +
                 image + " +r +s ::HELLO.TXT"),
              0);
    const std::vector<std::uint8_t> bytes = bytes_of(image);
    const BiosParameterBlock bpb = BiosParameterBlock::decode(bytes.data());
    const std::size_t fat_start = std::size_t{bpb.reserved_sectors} * bpb.bytes_per_sector;
    const std::size_t root = fat_start + std::size_t{bpb.fat_count} * bpb.fat_sectors_16 * bpb.bytes_per_sector;
    const std::size_t data = root + std::size_t{bpb.root_entries} * entry_size;
    // The first entry that is no long-name part.
    std::size_t at = root;
    while (is_long_name_part(bytes.data() + at)) at += entry_size;
    const DirectoryEntry entry = DirectoryEntry::decode(bytes.data() + at);

    EXPECT_EQ(display_name(entry.name.data()), "HELLO.TXT");
    EXPECT_EQ(entry.attributes, dos::attribute::archive | dos::attribute::read_only | dos::attribute::system);
    EXPECT_EQ(entry.size, text.size());
    EXPECT_EQ(entry.date, dos::pack_date(1999, 9, 9));
    EXPECT_EQ(entry.time, dos::pack_time(9, 9, 8));
    const std::uint32_t cluster = entry.first_cluster(false);
    ASSERT_GE(cluster, 2u);
    const std::size_t cluster_bytes = std::size_t{bpb.sectors_per_cluster} * bpb.bytes_per_sector;
    const std::size_t first = data + (cluster - 2) * cluster_bytes;
    ASSERT_LE(first + cluster_bytes, bytes.size());
    EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                          bytes.begin() + static_cast<std::ptrdiff_t>(first + cluster_bytes)),
              text.substr(0, cluster_bytes));

    std::uint8_t again[entry_size];
    entry.encode(again);
    EXPECT_TRUE(std::equal(again, again + entry_size, bytes.begin() + static_cast<std::ptrdiff_t>(at)));
}

// Every byte of a slot has its field: a slot decoded and encoded again is
// the slot, whatever it holds (a long-name part, a deleted entry).
TEST(OnDisk, AnySlotSurvivesDecodingAndEncoding) {
    using namespace dos::fat;
    for (const std::uint8_t seed : {0x00, 0x41, 0xE5}) {
        std::uint8_t slot[entry_size];
        for (std::size_t i = 0; i < entry_size; ++i) slot[i] = static_cast<std::uint8_t>(seed + 37 * i);
        std::uint8_t again[entry_size] = {};
        DirectoryEntry::decode(slot).encode(again);
        EXPECT_TRUE(std::equal(slot, slot + entry_size, again)) << int{seed};
    }
}

}  // namespace
