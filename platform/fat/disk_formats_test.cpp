// (sgdisk is never given -q: with it, this version writes no protective MBR.)
// Drives on the disks users have: partition tables (GPT, EFI system
// partitions, logical partitions, "@N"), emulators' disk files (VHD, qcow2)
// and block devices (loop devices of 512- and 4096-byte sectors). Each
// drive gets the same round of the real programs, then is judged by the
// real tools: QEMU's qemu-img (check, and convert back to a raw disk),
// fsck.fat -n, and mtools at the partition's offset.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

using support::in_quotes;
using Shell = support::ShellResult;
Shell sh(const std::string& command) { return support::shell(command); }

struct Tool {
    const char* program;
    const char* package;
};
const Tool tools[] = {
    {"mkfs.fat", "dosfstools"}, {"fsck.fat", "dosfstools"}, {"sfdisk", "fdisk"}, {"sgdisk", "gdisk"},
    {"qemu-img", "qemu-utils"}, {"mcopy", "mtools"},        {"mdir", "mtools"},
};

// Where the judges look after a round: mtools' image (with "@@offset" for
// a partition) and a file holding the file system alone for fsck.fat.
struct Judged {
    std::string mtools;
    std::string fsck;
};

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const Tool& tool : tools) {
            ASSERT_EQ(sh(std::string("command -v ") + tool.program).status, 0)
                << tool.program << " is not installed (Debian package " << tool.package
                << "; scripts/install-packages.sh installs everything the tests need)";
        }
        scratch.make_directory("c");
        std::mt19937 random(28);
        big.resize(300000);
        for (char& b : big) b = static_cast<char>(random());
    }

    std::string path(const std::string& name) const { return scratch.path_of(name); }

    void must(const std::string& command) {
        const Shell done = sh(command);
        ASSERT_EQ(done.status, 0) << command << "\n" << done.out;
    }

    support::RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& drive, std::string_view keys = {}) {
        support::RunOptions options;
        options.working_directory = path("c");
        options.environment.push_back({"DOS_DRIVES", "C=" + path("c") + ";A=" + drive});
        if (!copy_fallback.empty()) options.environment.push_back({"DOS_COPY_FALLBACK", copy_fallback});
        return support::run_program(support::program_path(program), arguments, keys, options);
    }

    // A FAT16 file system of `kib` KiB in its own file, with PRE.TXT in it.
    void make_fat(const std::string& file, unsigned kib, const std::string& options = "-F 16") {
        must("rm -f " + in_quotes(file) + " && mkfs.fat -C " + options + " " + in_quotes(file) + " " +
             std::to_string(kib) + " >/dev/null");
        scratch.write_file("pre.txt", "made before\r\n");
        must("mcopy -i " + in_quotes(file) + " " + in_quotes(path("pre.txt")) + " ::/PRE.TXT");
    }

    // The round every kind of drive gets: copies in, out and a move, a
    // listing, a delete; the drive's free space as the listing shows it.
    void exercise(const std::string& drive) {
        must("rm -rf " + in_quotes(path("c")) + "/*");
        scratch.write_file("c/HELLO.TXT", "hello\r\n");
        scratch.write_file("c/BIG.BIN", big);
        scratch.write_file("c/KEEP.TXT", "to be deleted\r\n");
        const support::RunResult in = run("trafil-en", {"C:\\*.*", "A:\\"}, drive);
        ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
        EXPECT_NE(in.out.find("3 file(s) copied"), std::string::npos) << in.out;
        scratch.make_directories("c/out");
        const support::RunResult out = run("trafil-en", {"A:\\PRE.TXT", "C:\\OUT"}, drive);
        ASSERT_EQ(out.exit_code, 0) << out.out << out.err;
        EXPECT_EQ(scratch.read_file("c/out/PRE.TXT"), "made before\r\n");
        const support::RunResult back = run("trafil-en", {"A:\\BIG.BIN", "C:\\OUT"}, drive);
        ASSERT_EQ(back.exit_code, 0) << back.out << back.err;
        EXPECT_TRUE(scratch.read_file("c/out/BIG.BIN") == big);
        scratch.write_file("c/MOVE.TXT", "moved\r\n");
        const support::RunResult moved = run("trafil-en", {"C:\\MOVE.TXT", "A:\\", "/M"}, drive);
        ASSERT_EQ(moved.exit_code, 0) << moved.out << moved.err;
        EXPECT_FALSE(scratch.exists("c/MOVE.TXT"));
        const support::RunResult deleted = run("ordix-en", {"A:\\KEEP.TXT", "/D"}, drive, "y");
        ASSERT_EQ(deleted.exit_code, 0) << deleted.out << deleted.err;
        const support::RunResult listed = run("ordix-en", {"A:\\*.*"}, drive);
        ASSERT_EQ(listed.exit_code, 0) << listed.out << listed.err;
        for (const char* name : {"PRE.TXT", "HELLO.TXT", "BIG.BIN", "MOVE.TXT"}) {
            EXPECT_NE(listed.out.find(name), std::string::npos) << name << "\n" << listed.out;
        }
        EXPECT_EQ(listed.out.find("KEEP.TXT"), std::string::npos) << listed.out;
        std::smatch free;
        ASSERT_TRUE(std::regex_search(listed.out, free, std::regex("([0-9]+) \\[[^\\]]*\\] bytes free"))) << listed.out;
        free_bytes = free[1];
    }

    // What the judges say of the drive after the round.
    void judge(const Judged& where) {
        const Shell dir = sh("mdir -i " + in_quotes(where.mtools) + " ::/");
        ASSERT_EQ(dir.status, 0) << dir.out;
        for (const char* name : {"PRE ", "HELLO ", "BIG ", "MOVE "}) {
            EXPECT_NE(dir.out.find(name), std::string::npos) << name << "\n" << dir.out;
        }
        EXPECT_EQ(dir.out.find("KEEP"), std::string::npos) << dir.out;
        std::smatch free;
        ASSERT_TRUE(std::regex_search(dir.out, free, std::regex("([0-9 ]+) bytes free"))) << dir.out;
        std::string digits;
        for (char c : std::string(free[1])) {
            if (c != ' ') digits += c;
        }
        EXPECT_EQ(digits, free_bytes) << dir.out;
        must("rm -f " + in_quotes(path("got.bin")) + " && mcopy -i " + in_quotes(where.mtools) + " ::/BIG.BIN " +
             in_quotes(path("got.bin")));
        EXPECT_TRUE(scratch.read_file("got.bin") == big);
        const Shell checked = sh("fsck.fat -n " + in_quotes(where.fsck));
        EXPECT_EQ(checked.status, 0) << checked.out;
        // A clean check prints its banner and the summary line only.
        EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 2) << checked.out;
    }

    // The file system at byte `offset` of `disk` cut out for fsck.fat.
    Judged at_offset(const std::string& disk, std::uint64_t offset, std::uint64_t bytes) {
        const std::string part = path("part.img");
        must("dd if=" + in_quotes(disk) + " of=" + in_quotes(part) + " bs=512 skip=" + std::to_string(offset / 512) +
             " count=" + std::to_string(bytes / 512) + " status=none");
        return {disk + "@@" + std::to_string(offset), part};
    }

    support::ScratchDir scratch;
    std::string big;
    std::string free_bytes;
    std::string copy_fallback;  // DOS_COPY_FALLBACK for the programs, unless empty
};

// ---------------------------------------------------------------- partition tables

TEST_F(DiskTest, PartitionTablesAsDisksHaveThem) {
    struct Case {
        const char* name;
        // Makes DISK with its partitions (512-byte sectors).
        const char* table;
        const char* suffix;   // the entry's "@N"
        std::uint64_t start;  // the FAT partition's first sector
    };
    const Case cases[] = {
        // A Linux partition first, the FAT one (basic data) second.
        {"gpt", "sgdisk -o -n 1:2048:+4M -t 1:8300 -n 2:10240:+16M -t 2:0700 DISK >/dev/null", "", 10240},
        {"gpt_efi_system", "sgdisk -o -n 1:2048:+16M -t 1:ef00 DISK >/dev/null", "", 2048},
        {"gpt_second_named", "sgdisk -o -n 1:2048:+4M -t 1:0700 -n 2:10240:+16M -t 2:8300 DISK >/dev/null", "@2",
         10240},
        {"mbr_efi_system", "printf 'start=2048, size=32768, type=ef\\n' | sfdisk -q DISK", "", 2048},
        // Two primary partitions, an extended one with two logical ones:
        // the FAT file system is the second logical partition, number 6.
        {"logical",
         "printf 'start=2048, size=2048, type=83\\nstart=4096, size=40960, type=5\\n"
         "start=6144, size=2048, type=83\\nstart=10240, size=32768, type=6\\n' | sfdisk -q DISK",
         "", 10240},
        {"logical_named",
         "printf 'start=2048, size=2048, type=6\\nstart=4096, size=40960, type=5\\n"
         "start=6144, size=2048, type=83\\nstart=10240, size=32768, type=83\\n' | sfdisk -q DISK",
         "@6", 10240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string disk = path(std::string(c.name) + ".img");
        must("truncate -s 24M " + in_quotes(disk));
        std::string table = c.table;
        table.replace(table.find("DISK"), 4, in_quotes(disk));
        must(table);
        const std::string fat = path("fat.img");
        make_fat(fat, 16384);
        must("dd if=" + in_quotes(fat) + " of=" + in_quotes(disk) + " bs=512 seek=" + std::to_string(c.start) +
             " conv=notrunc status=none");
        exercise(disk + c.suffix);
        judge(at_offset(disk, c.start * 512, 16384 * 1024));
        if (std::string(c.name).rfind("gpt", 0) == 0) {
            const Shell verified = sh("sgdisk -v " + in_quotes(disk));
            EXPECT_NE(verified.out.find("No problems found"), std::string::npos) << verified.out;
        }
    }
}

// Partitions and boot sectors refused, each with its true reason; boot
// sectors the kernel's driver mounts are taken.
TEST_F(DiskTest, RefusalsGiveTheirReason) {
    struct Case {
        const char* make;  // makes DISK
        const char* entry_suffix;
        const char* why;  // empty: accepted
    };
    const std::string gpt = "truncate -s 24M DISK && sgdisk -o -n 1:2048:+16M -t 1:0700 DISK >/dev/null";
    const Case cases[] = {
        // The kernel mounts a superfloppy without a jump or a boot signature.
        {"mkfs.fat -C DISK 1440 >/dev/null && printf '\\000\\000\\000' | dd of=DISK conv=notrunc status=none", "", ""},
        {"mkfs.fat -C DISK 1440 >/dev/null && printf '\\000\\000' | dd of=DISK bs=1 seek=510 conv=notrunc status=none",
         "", ""},
        {"mkfs.fat -C DISK 1440 >/dev/null && printf '\\022' | dd of=DISK bs=1 seek=21 conv=notrunc status=none", "",
         "has a damaged boot sector (bad media byte 12h)"},
        // A GPT whose primary header is damaged is read from its backup.
        {"truncate -s 24M DISK && sgdisk -o -n 1:2048:+16M -t 1:0700 DISK >/dev/null && mkfs.fat -C DISK.fat 16384 "
         ">/dev/null "
         "&& dd if=DISK.fat of=DISK bs=512 seek=2048 conv=notrunc status=none && "
         "printf 'x' | dd of=DISK bs=1 seek=600 conv=notrunc status=none",
         "", ""},
        {"truncate -s 24M DISK && sgdisk -o -n 1:2048:+16M -t 1:0700 DISK >/dev/null && "
         "printf 'x' | dd of=DISK bs=1 seek=600 conv=notrunc status=none && "
         "printf 'x' | dd of=DISK bs=512 seek=49151 conv=notrunc status=none",
         "", "is not a FAT image (its GPT is damaged (primary: header checksum wrong; backup: no header signature))"},
        {"truncate -s 24M DISK && sgdisk -o -n 1:2048:+16M -t 1:0700 DISK >/dev/null", "",
         "is not a FAT image (its FAT partition 1 holds no FAT file system)"},
        {"truncate -s 24M DISK && sgdisk -o -n 1:2048:+16M -t 1:8300 DISK >/dev/null", "",
         "is not a FAT image (its partition table holds no FAT partition)"},
        {"truncate -s 24M DISK && sgdisk -o -n 1:2048:+16M -t 1:0700 DISK >/dev/null", "@3", "has no partition 3"},
        {"mkfs.fat -C DISK 1440 >/dev/null", "@1", "has no partition table"},
    };
    scratch.write_file("c/X.TXT", "x\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        const std::string disk = path("disk.img");
        std::string make = std::string("rm -f DISK DISK.fat && ") + c.make;
        for (std::size_t at; (at = make.find("DISK")) != std::string::npos;) make.replace(at, 4, in_quotes(disk));
        must(make);
        const support::RunResult listed = run("ordix-en", {"A:\\*.*"}, disk + c.entry_suffix);
        if (*c.why == 0) {
            EXPECT_EQ(listed.exit_code, 0) << listed.err;
            EXPECT_EQ(run("trafil-en", {"C:\\X.TXT", "A:\\"}, disk + c.entry_suffix).exit_code, 0);
            continue;
        }
        EXPECT_EQ(listed.exit_code, 2);
        EXPECT_EQ(listed.out, "");
        EXPECT_EQ(listed.err, "ordix-en: DOS_DRIVES: entry \"A=" + disk + c.entry_suffix + "\" " + c.why + "\n");
    }
    // Neither a directory nor a disk.
    const support::RunResult character = run("ordix-en", {"C:\\*.*"}, "/dev/null");
    EXPECT_EQ(character.exit_code, 2);
    EXPECT_EQ(character.err,
              "ordix-en: DOS_DRIVES: entry \"A=/dev/null\" names neither a directory nor a disk (a "
              "disk is a file or a block device)\n");
}

// ---------------------------------------------------------------- emulators' disk files

TEST_F(DiskTest, VhdAndQcow2KeptValidForQemu) {
    struct Case {
        const char* name;
        const char* convert;  // qemu-img convert's options from the raw disk
        bool check;           // qemu-img check can judge the format
        // The program moves the bytes itself (the store's writes), where the
        // kernel's copy would move them (the store's copy_from).
        bool fallback = false;
    };
    const Case cases[] = {
        {"qcow2", "-O qcow2", true},
        {"qcow2_v2", "-O qcow2 -o compat=0.10", true},
        {"qcow2_compressed", "-c -O qcow2", true},
        {"qcow2_small_clusters", "-O qcow2 -o cluster_size=4096", true},
        {"vhd_dynamic", "-O vpc -o subformat=dynamic", false},
        {"vhd_fixed", "-O vpc -o subformat=fixed", false},
        {"qcow2_written", "-O qcow2 -o cluster_size=4096", true, true},
        {"vhd_dynamic_written", "-O vpc -o subformat=dynamic", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy_fallback = c.fallback ? "1" : "";
        const std::string raw = path("raw.img");
        make_fat(raw, 20160);
        // Named as a raw image: the content says what it is.
        const std::string disk = path(std::string(c.name) + ".img");
        must("qemu-img convert -f raw " + std::string(c.convert) + " " + in_quotes(raw) + " " + in_quotes(disk));
        exercise(disk);
        if (c.check) {
            const Shell checked = sh("qemu-img check " + in_quotes(disk));
            EXPECT_EQ(checked.status, 0) << checked.out;
            EXPECT_NE(checked.out.find("No errors were found on the image."), std::string::npos) << checked.out;
        }
        const std::string back = path("back.img");
        must("qemu-img convert -O raw " + in_quotes(disk) + " " + in_quotes(back));
        judge({back, back});
    }
}

TEST_F(DiskTest, DiskFilesRefusedWithWhatIsNotSupported) {
    struct Case {
        const char* make;
        const char* why;
    };
    const Case cases[] = {
        {"qemu-img create -q -f qcow2 -b BASE -F raw DISK",
         "is a qcow2 file with a backing file, which is not supported"},
        {"qemu-img create -q -f qcow2 DISK 16M && qemu-img snapshot -c one DISK",
         "is a qcow2 file with snapshots, which is not supported"},
        {"qemu-img create -q -f qcow2 -o refcount_bits=8 DISK 16M",
         "is a qcow2 file with 8-bit refcounts (16-bit ones are), which is not supported"},
        {"qemu-img create -q -f qcow2 DISK 16M && printf '\\004' | dd of=DISK bs=1 seek=7 conv=notrunc status=none",
         "is a qcow2 file of version 4, which is not supported"},
        {"qemu-img create -q -f vpc DISK 16M && printf 'x' | dd of=DISK bs=1 seek=$(( $(stat -c %s DISK) - 400 )) "
         "conv=notrunc status=none",
         "is a damaged VHD (its footer's checksum is wrong)"},
        {"qemu-img create -q -f vpc DISK 16M && printf 'x' | dd of=DISK bs=1 seek=600 conv=notrunc status=none",
         "is a damaged VHD (its header's checksum is wrong)"},
        {"qemu-img create -q -f vpc DISK 16M && truncate -s -512 DISK", "is a damaged VHD (no footer at its end)"},
    };
    const std::string base = path("base.img");
    make_fat(base, 16384);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        const std::string disk = path("disk.qcow2");
        std::string make = std::string("rm -f DISK && ") + c.make;
        for (std::size_t at; (at = make.find("DISK")) != std::string::npos;) make.replace(at, 4, in_quotes(disk));
        for (std::size_t at; (at = make.find("BASE")) != std::string::npos;) make.replace(at, 4, in_quotes(base));
        must(make);
        const support::RunResult listed = run("ordix-en", {"A:\\*.*"}, disk);
        EXPECT_EQ(listed.exit_code, 2);
        EXPECT_EQ(listed.err, "ordix-en: DOS_DRIVES: entry \"A=" + disk + "\" " + c.why + "\n");
    }
}

// A differencing VHD over a dynamic parent: QEMU's tools make none, so the
// test writes the child's footer and header itself (with their checksums),
// a relative parent locator and an empty block table.
void put_be(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * (width - 1 - i)));
}
std::uint64_t get_be(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}
void put_checksum(std::string& bytes, std::size_t begin, std::size_t n, std::size_t at) {
    put_be(bytes, at, 0, 4);
    std::uint32_t sum = 0;
    for (std::size_t i = begin; i < begin + n; ++i) sum += static_cast<std::uint8_t>(bytes[i]);
    put_be(bytes, at, ~sum, 4);
}

std::string differencing_child(const std::string& parent_bytes, const std::string& parent_name) {
    const std::string parent_footer = parent_bytes.substr(parent_bytes.size() - 512);
    const std::uint64_t header_at = get_be(parent_footer, 16, 8);
    const std::string parent_header = parent_bytes.substr(header_at, 1024);
    const std::uint64_t entries = get_be(parent_header, 28, 4);
    const std::uint64_t table_bytes = (entries * 4 + 511) / 512 * 512;
    const std::size_t locator_at = 1536 + static_cast<std::size_t>(table_bytes);
    std::string child(locator_at + 512 + 512, '\0');
    std::string footer = parent_footer;
    put_be(footer, 16, 512, 8);
    put_be(footer, 60, 4, 4);
    footer[68] = static_cast<char>(footer[68] ^ 0x5A);  // an identity of its own
    put_checksum(footer, 0, 512, 64);
    std::string header = parent_header;
    put_be(header, 16, 1536, 8);
    header.replace(40, 16, parent_footer.substr(68, 16));
    std::string locator;
    for (char c : parent_name) locator += std::string{c, '\0'};
    header.replace(576, 24, std::string(24, '\0'));
    header.replace(576, 4, "W2ru");
    put_be(header, 576 + 4, 512, 4);
    put_be(header, 576 + 8, locator.size(), 4);
    put_be(header, 576 + 16, locator_at, 8);
    for (std::size_t i = 600; i < 768; ++i) header[i] = 0;
    put_checksum(header, 0, 1024, 36);
    child.replace(0, 512, footer);
    child.replace(512, 1024, header);
    child.replace(1536, static_cast<std::size_t>(entries * 4),
                  std::string(static_cast<std::size_t>(entries * 4), '\xFF'));
    child.replace(locator_at, locator.size(), locator);
    child.replace(child.size() - 512, 512, footer);
    return child;
}

TEST_F(DiskTest, DifferencingVhdReadsThroughItsParentAndWritesTheChild) {
    const std::string raw = path("raw.img");
    make_fat(raw, 20160);
    const std::string parent = path("parent.vhd");
    must("qemu-img convert -f raw -O vpc -o subformat=dynamic " + in_quotes(raw) + " " + in_quotes(parent));
    scratch.write_file("child.vhd", differencing_child(scratch.read_file("parent.vhd"), "parent.vhd"));
    const std::string parent_before = sh("md5sum < " + in_quotes(parent)).out;
    exercise(path("child.vhd"));
    EXPECT_EQ(sh("md5sum < " + in_quotes(parent)).out, parent_before);
    // The child's blocks over the parent's, as an emulator merges them,
    // make the disk the judges see: qemu-img commits nothing of a VHD
    // child, so the merge is done here from the child's own table.
    const std::string child = scratch.read_file("child.vhd");
    std::string disk = scratch.read_file("raw.img");
    const std::string header = child.substr(512, 1024);
    const std::uint64_t table = get_be(header, 16, 8), entries = get_be(header, 28, 4), block = get_be(header, 32, 4);
    ASSERT_EQ(child.size() % 512, 0u);
    int allocated = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t sector = get_be(child, static_cast<std::size_t>(table + i * 4), 4);
        if (sector == 0xFFFFFFFF) continue;
        ++allocated;
        const std::uint64_t at = sector * 512 + 512;  // after the block's bitmap
        ASSERT_EQ(child.substr(static_cast<std::size_t>(sector * 512), 512), std::string(512, '\xFF'));
        disk.replace(static_cast<std::size_t>(i * block), static_cast<std::size_t>(block),
                     child.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(block)));
    }
    EXPECT_GT(allocated, 0);
    // The footer is at the end still, and its copy at the start.
    EXPECT_EQ(child.substr(child.size() - 512), child.substr(0, 512));
    scratch.write_file("merged.img", disk.substr(0, 20160 * 1024));
    judge({path("merged.img"), path("merged.img")});
}

// ---------------------------------------------------------------- block devices

class LoopDeviceTest : public DiskTest {
protected:
    void SetUp() override {
        DiskTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
        if (sh("losetup -f").status != 0) GTEST_SKIP() << "no free loop device";
    }
    void TearDown() override {
        for (const std::string& device : devices) sh("losetup -d " + device);
    }
    // The disk file as a loop device of `sector`-byte sectors.
    std::string attach(const std::string& file, unsigned sector) {
        const Shell made = sh("losetup -f --show --sector-size " + std::to_string(sector) + " " + in_quotes(file));
        if (made.status != 0) throw std::runtime_error("losetup failed: " + made.out);
        std::string device = made.out.substr(0, made.out.find('\n'));
        devices.push_back(device);
        return device;
    }
    std::vector<std::string> devices;
};

TEST_F(LoopDeviceTest, DevicesOfBothSectorSizesPartitionedOrNot) {
    for (const unsigned sector : {512u, 4096u}) {
        for (const bool partitioned : {false, true}) {
            SCOPED_TRACE(std::to_string(sector) + (partitioned ? " partitioned" : " superfloppy"));
            const std::string file = path("disk" + std::to_string(sector) + (partitioned ? "p" : "") + ".img");
            const std::string fat = path("fat.img");
            // The file system's sectors are the device's, as mkfs.fat makes
            // them on such a device.
            make_fat(fat, 16384, (sector == 512 ? "-F 16 -S " : "-S ") + std::to_string(sector));
            const std::uint64_t start = partitioned ? 1048576 : 0;
            must("truncate -s 24M " + in_quotes(file));
            const std::string device = attach(file, sector);
            // The table is written on the device, in its own sectors.
            if (partitioned) {
                must("printf 'start=" + std::to_string(start / sector) + ", type=e\\n' | sfdisk -q --no-reread " +
                     device);
            }
            must("dd if=" + in_quotes(fat) + " of=" + device + " bs=512 seek=" + std::to_string(start / 512) +
                 " conv=notrunc status=none");
            exercise(device + (partitioned ? "@1" : ""));
            if (partitioned) {
                judge(at_offset(device, start, 16384 * 1024));
            } else {
                judge({device, device});
            }
        }
    }
}

// The kernel mounts no file system whose sectors are smaller than the
// device's; neither does a drive.
TEST_F(LoopDeviceTest, FileSystemSectorsSmallerThanTheDevicesAreRefused) {
    const std::string file = path("disk.img");
    make_fat(file, 16384);
    const std::string device = attach(file, 4096);
    const support::RunResult refused = run("ordix-en", {"A:\\*.*"}, device);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "ordix-en: DOS_DRIVES: entry \"A=" + device +
                               "\" has a damaged boot sector (sector size smaller than the disk's)\n");
}

TEST_F(LoopDeviceTest, DevicesInUseAreRefused) {
    const std::string file = path("disk.img");
    make_fat(file, 16384);
    const std::string device = attach(file, 512);
    {
        // Held exclusively by another program: refused at the drive's first use.
        const int held = ::open(device.c_str(), O_RDONLY | O_EXCL);
        ASSERT_GE(held, 0);
        const support::RunResult refused = run("ordix-en", {"A:\\*.*"}, device);
        ::close(held);
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_EQ(refused.err, "ordix-en: DOS_DRIVES: entry \"A=" + device + "\" is in use by another program\n");
    }
    // Read-only: a write-protected drive.
    sh("losetup -d " + device);
    devices.clear();
    const Shell made = sh("losetup -f --show -r " + in_quotes(file));
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string read_only = made.out.substr(0, made.out.find('\n'));
    devices.push_back(read_only);
    scratch.write_file("c/NEW.TXT", "new\r\n");
    const support::RunResult copied = run("trafil-en", {"C:\\NEW.TXT", "A:\\"}, read_only);
    EXPECT_NE(copied.out.find("0 file(s) copied"), std::string::npos) << copied.out << copied.err;
    EXPECT_EQ(run("ordix-en", {"A:\\*.*"}, read_only).exit_code, 0);
    // Mounted (as ext2: this kernel may have no FAT driver): refused at start.
    const std::string ext = path("ext.img");
    must("truncate -s 8M " + in_quotes(ext) + " && mkfs.ext2 -q " + in_quotes(ext));
    const std::string mounted = attach(ext, 512);
    scratch.make_directory("mnt");
    if (sh("mount " + mounted + " " + in_quotes(path("mnt"))).status != 0) GTEST_SKIP() << "cannot mount here";
    const support::RunResult refused = run("ordix-en", {"C:\\*.*"}, mounted);
    sh("umount " + in_quotes(path("mnt")));
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "ordix-en: DOS_DRIVES: entry \"A=" + mounted +
                               "\" is mounted (a mounted disk belongs to the kernel's file system driver)\n");
}

}  // namespace
