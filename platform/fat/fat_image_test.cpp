// Drives on FAT disk images, judged by the real tools: images are made by
// mkfs.fat (and sfdisk), filled and read back by mtools with a configuration
// of their own, and checked by fsck.fat -n after every run that writes. The
// programs run end to end with LC_ALL=C; the machine runs in-process where
// a service is tested on its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "fat/fat_image.h"
#include "machine/drive_volumes.h"
#include "program/drive_map.h"
#include "volume/host_directory_volume.h"
#include "machine/machine.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

// A text and a number: "F" + std::to_string(n) with a call between, which
// spares g++ 12 a false -Wrestrict warning on the inlined concatenation.
std::string numbered(std::string_view text, long long number) {
    std::string result(text);
    result += std::to_string(number);
    return result;
}

using Shell = support::ShellResult;
using support::in_quotes;
Shell sh(const std::string& command) { return support::shell(command); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

std::string digits_of(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

// One entry as a listing shows it: short name, size (or DIR), date
// yyyy-mm-dd and time h:mm; attribute letters where the listing has them.
struct Listed {
    std::string name, size, date, time, attributes;
    bool operator==(const Listed& other) const {
        return name == other.name && size == other.size && date == other.date && time == other.time;
    }
};

std::ostream& operator<<(std::ostream& out, const Listed& e) {
    return out << e.name << " " << e.size << " " << e.date << " " << e.time << " " << e.attributes;
}

struct Kind {
    const char* name;
    // Makes IMG; the file system lies at offset 0 unless partitioned.
    const char* make;
    bool partitioned;
    int fat_bits;
};

const Kind kinds[] = {
    {"Fat12Floppy", "mkfs.fat -C IMG 1440", false, 12},
    {"Fat16", "mkfs.fat -C -F 16 IMG 20000", false, 16},
    {"Fat32", "mkfs.fat -C -F 32 -s 1 IMG 40000", false, 32},
    {"Fat16InMbrPartition",
     "truncate -s 24M IMG && printf 'start=2048, type=6\\n' | sfdisk -q IMG && mkfs.fat -F 16 --offset 2048 IMG 23552",
     true, 16},
    // A disk whose master boot record begins with a boot loader's jump
    // (EB 63 90), as a superfloppy's boot sector does: its partition table
    // is what counts.
    {"Fat16InMbrAfterBootLoaderJump",
     "truncate -s 24M IMG && printf 'start=2048, type=6\\n' | sfdisk -q IMG && "
     "printf '\\353\\143\\220' | dd of=IMG conv=notrunc status=none && mkfs.fat -F 16 --offset 2048 IMG 23552",
     true, 16},
};

// The Debian tools these tests run, with their packages.
struct Tool {
    const char* program;
    const char* package;
};
const Tool tools[] = {
    {"mkfs.fat", "dosfstools"}, {"fsck.fat", "dosfstools"}, {"sfdisk", "fdisk"},   {"mcopy", "mtools"},
    {"mdir", "mtools"},         {"mtype", "mtools"},        {"mattrib", "mtools"}, {"mmd", "mtools"},
    {"mdel", "mtools"},         {"mlabel", "mtools"},
};

// What follows a failed step needs its result (an image, a drive, a file
// in it), and an ASSERT in a helper only leaves the helper: the step throws
// instead, which ends the test, and GoogleTest reports the text as its failure.
[[noreturn]] void stop_test(const std::string& why) { throw std::runtime_error(why); }

class ImageTest : public ::testing::Test {
protected:
    ImageTest() {
        scratch.make_directory("c");
        image = scratch.path_of("disk.img");
    }

    // A tool that is not installed fails each test here, before its body runs.
    void SetUp() override {
        for (const Tool& tool : tools) {
            ASSERT_EQ(sh(std::string("command -v ") + tool.program).status, 0)
                << tool.program << " is not installed (Debian package " << tool.package
                << "; scripts/install-packages.sh installs everything the tests need)";
        }
    }

    void make_image(const Kind& kind) {
        partitioned = kind.partitioned;
        std::string command = kind.make;
        for (std::size_t at; (at = command.find("IMG")) != std::string::npos;) command.replace(at, 3, in_quotes(image));
        Shell made = sh(command);
        if (made.status != 0) stop_test("the image was not made: " + command + "\n" + made.out);
        write_mtools_config();
    }

    void make_image(const std::string& mkfs_options) { make_image(Kind{"", ("mkfs.fat -C " + mkfs_options).c_str(), false, 0}); }

    void write_mtools_config() {
        std::string config = "mtools_skip_check=1\ndrive x: file=\"" + image + "\"" +
                             (partitioned ? " offset=1048576" : "") + "\n";
        scratch.write_file("mtoolsrc", config);
    }

    Shell mtools(const std::string& command) { return sh("MTOOLSRC=" + in_quotes(scratch.path_of("mtoolsrc")) + " " + command); }

    void must(const std::string& command) {
        Shell done = mtools(command);
        if (done.status != 0) stop_test("failed: " + command + "\n" + done.out);
    }

    // A file of drive C with a modification time (local time, as mcopy -m keeps it).
    void source_file(const std::string& name, const std::string& bytes, const std::string& when) {
        scratch.write_file("c/" + name, bytes);
        ASSERT_EQ(sh("touch -d " + in_quotes(when) + " " + in_quotes(scratch.path_of("c/" + name))).status, 0);
    }

    // fsck.fat -n on the file system (cut out of a partitioned image first).
    Shell fsck() {
        std::string target = image;
        if (partitioned) {
            target = scratch.path_of("partition.img");
            sh("dd if=" + in_quotes(image) + " of=" + in_quotes(target) + " bs=512 skip=2048 status=none");
        }
        return sh("fsck.fat -n " + in_quotes(target));
    }

    void expect_sound() {
        Shell checked = fsck();
        EXPECT_EQ(checked.status, 0) << checked.out;
        // A clean check prints its banner and the summary line only.
        EXPECT_EQ(lines_of(checked.out).size(), 2u) << checked.out;
    }

    support::RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                           std::string_view keys = {}, const std::string& image_letter = "A") {
        support::RunOptions options;
        options.working_directory = scratch.path_of("c");
        options.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";" + image_letter + "=" + image});
        if (!copy_fallback.empty()) options.environment.push_back({"DOS_COPY_FALLBACK", copy_fallback});
        return support::run_program(support::program_path(program), arguments, keys, options);
    }

    // What mdir shows of a directory, in its order.
    std::vector<Listed> mdir(const std::string& dir) {
        Shell listed = mtools("mdir -a " + in_quotes("x:" + dir));
        std::vector<Listed> entries;
        for (const std::string& line : lines_of(listed.out)) {
            if (line.size() < 13 || line[0] == ' ' || line.rfind("Directory for", 0) == 0) continue;
            std::vector<std::string> rest = words_of(line.substr(12));
            if (rest.size() < 3) continue;
            Listed entry;
            std::string base = words_of(line.substr(0, 8)).empty() ? "" : words_of(line.substr(0, 8))[0];
            std::vector<std::string> extension = words_of(line.substr(9, 3));
            entry.name = base + (extension.empty() ? "" : "." + extension[0]);
            for (char& c : entry.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            entry.size = rest[0] == "<DIR>" ? "DIR" : rest[0];
            entry.date = rest[1];
            entry.time = rest[2];
            entries.push_back(entry);
        }
        return entries;
    }

    // What ordix-en shows of a directory, in the same form.
    std::vector<Listed> ordix(const std::string& pattern, std::string* summary = nullptr, std::string* header = nullptr) {
        // A key for every page pause.
        support::RunResult listed = run("ordix-en", {pattern}, std::string(20, ' '));
        EXPECT_EQ(listed.exit_code, 0) << listed.out << listed.err;
        std::vector<Listed> entries;
        std::vector<std::string> lines = lines_of(listed.out);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.find("bytes free") != std::string::npos && summary != nullptr) *summary = line;
            if (line.rfind("MS-DOS", 0) == 0 && header != nullptr) *header = line;
            std::vector<std::string> words = words_of(line);
            if (words.size() < 5 || i < 3 || line.find("file(s)") != std::string::npos ||
                line.find("press a key") != std::string::npos) {
                continue;
            }
            Listed entry;
            entry.name = words[0];
            entry.size = words[1] == "<directory>" ? "DIR" : words[1];
            std::string date = words[words.size() - 3];  // d.mm.yyyy, the day padded with a blank
            if (date.size() == 9) date = "0" + date;
            entry.date = date.substr(6, 4) + "-" + date.substr(3, 2) + "-" + date.substr(0, 2);
            std::string time = words[words.size() - 2];  // h:mm:ss
            entry.time = time.substr(0, time.size() - 3);
            entry.attributes = words.back();
            entries.push_back(entry);
        }
        return entries;
    }

    std::string mtype(const std::string& path) { return mtools("mtype " + in_quotes("x:" + path)).out; }

    // The free bytes mdir shows for the image, digits only.
    std::string mdir_free() {
        std::string free_bytes;
        for (const std::string& line : lines_of(mtools("mdir x:/").out)) {
            if (line.find("bytes free") != std::string::npos) free_bytes = digits_of(line);
        }
        return free_bytes;
    }
    // The free bytes of ordix's summary line, digits only.
    static std::string ordix_free(const std::string& summary) {
        std::vector<std::string> words = words_of(summary);
        return words.size() > 4 ? words[words.size() - 4] : "";
    }

    // Fills the disk with one file in the root but for `keep_bytes` of free
    // clusters.
    void fill_disk_but(long keep_bytes) {
        const long free_bytes = std::stol(mdir_free());
        scratch.write_file("FILL.DAT", std::string(static_cast<std::size_t>(free_bytes - keep_bytes), 'f'));
        must("mcopy " + in_quotes(scratch.path_of("FILL.DAT")) + " x:/");
    }

    // A new directory whose entries fill its one cluster of 512 bytes:
    // ".", ".." and 14 empty files E1.DAT to E14.DAT.
    void full_directory(const std::string& dir) {
        std::string on_image = "x:";
        on_image += dir;
        must("mmd " + in_quotes(on_image));
        std::string names;
        for (int i = 1; i <= 14; ++i) {
            const std::string name = numbered("E", i) + ".DAT";
            scratch.write_file(name, "");
            names += ' ';
            names += in_quotes(scratch.path_of(name));
        }
        must("mcopy" + names + " " + in_quotes(on_image + "/"));
    }

    std::string image_digest() { return sh("md5sum < " + in_quotes(image)).out; }

    support::ScratchDir scratch;
    std::string image;
    bool partitioned = false;
    // DOS_COPY_FALLBACK for the programs run, when not empty.
    std::string copy_fallback;
};

// ---------------------------------------------------------------- listings

class ImageKinds : public ImageTest, public ::testing::WithParamInterface<Kind> {
protected:
    // Files, a subdirectory holding a long name and enough entries to take
    // several clusters, hidden, system and read-only files and a label.
    void fill() {
        make_image(GetParam());
        source_file("README.TXT", "read me\r\n", "1995-06-07 13:45:20");
        source_file("PROG.ASM", std::string(2000, 'p'), "2001-02-03 04:05:06");
        source_file("HID.DAT", "h", "1990-01-01 00:00:00");
        source_file("SYS.DAT", "s", "1991-02-02 02:02:02");
        source_file("RO.TXT", "r", "2010-12-31 23:59:58");
        source_file("long file name.text", std::string(700, 'L'), "2020-02-29 12:00:00");
        for (const char* name : {"README.TXT", "PROG.ASM", "HID.DAT", "SYS.DAT", "RO.TXT"}) {
            must("mcopy -m " + in_quotes(scratch.path_of(std::string("c/") + name)) + " x:/");
        }
        must("mmd x:/SUB");
        must("mcopy -m " + in_quotes(scratch.path_of("c/long file name.text")) + " x:/SUB/");
        for (int i = 0; i < 40; ++i) {
            std::string name = numbered("F", 100 + i) + ".TXT";
            source_file(name, std::string(static_cast<std::size_t>(i * 37), 'a' + static_cast<char>(i % 26)),
                        numbered("2005-05-05 05:05:0", i % 10));
            must("mcopy -m " + in_quotes(scratch.path_of("c/" + name)) + " x:/SUB/");
        }
        must("mattrib +h x:/HID.DAT");
        must("mattrib +s x:/SYS.DAT");
        must("mattrib +r x:/RO.TXT");
        must("mlabel x:WORKDISK");
    }
};

// mattrib's columns: A, S, H, R.
std::map<std::string, std::string> mattrib_letters(const std::string& out) {
    std::map<std::string, std::string> letters;
    for (const std::string& line : lines_of(out)) {
        std::size_t slash = line.rfind('/');
        if (slash == std::string::npos || line.size() < 9) continue;
        std::string expected = std::string(line[2] == 'A' ? "A" : ".") + ".." + (line[5] == 'S' ? "S" : ".") +
                               (line[6] == 'H' ? "H" : ".") + (line[7] == 'R' ? "R" : ".");
        std::string name = line.substr(slash + 1);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        letters[name] = expected;
    }
    return letters;
}

TEST_P(ImageKinds, ListingShowsWhatMtoolsShows) {
    fill();
    std::string summary, header;
    std::vector<Listed> root = ordix("A:\\*.*", &summary, &header);
    EXPECT_EQ(root, mdir("/"));
    ASSERT_EQ(root.size(), 6u);
    std::map<std::string, std::string> letters = mattrib_letters(mtools("mattrib x:/*").out);
    for (const Listed& entry : root) {
        if (entry.size == "DIR") {
            EXPECT_EQ(entry.attributes, ".D....") << entry;
        } else {
            EXPECT_EQ(entry.attributes, letters[entry.name]) << entry;
        }
    }
    EXPECT_EQ(letters["HID.DAT"], "A...H.");
    EXPECT_EQ(letters["RO.TXT"], "A....R");
    // Seconds are the entry's own, with no time zone between.
    support::RunResult seconds = run("ordix-en", {"A:\\README.TXT"});
    EXPECT_NE(seconds.out.find(" 7.06.1995   13:45:20"), std::string::npos) << seconds.out;

    // The label from the root directory and the free space from the FAT.
    EXPECT_EQ(header, "MS-DOS 5.0   WORKDISK   drive:\\directory A:");
    EXPECT_EQ(ordix_free(summary), mdir_free()) << summary;

    // A subdirectory: "." and ".." from the directory, then its entries in
    // its own order; the long name is seen by its short name.
    std::vector<Listed> sub = ordix("A:\\SUB\\*.*");
    EXPECT_EQ(sub, mdir("/SUB"));
    ASSERT_EQ(sub.size(), 43u);
    EXPECT_EQ(sub[0].name, ".");
    EXPECT_EQ(sub[1].name, "..");
    EXPECT_EQ(sub[2].name, "LONGFI~1.TEX");
    // Names are found without regard to case, and the search finds the short name.
    std::vector<Listed> one = ordix("a:\\sub\\longfi~1.tex");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "LONGFI~1.TEX");
    EXPECT_EQ(one[0].size, "700");

    // seektext reads inside the image.
    support::RunResult scan = run("seektext", {"A:\\SUB\\F101.TXT", "bbb"});
    EXPECT_EQ(scan.exit_code, 0) << scan.out;
    EXPECT_NE(scan.out.find(std::string(37, 'b')), std::string::npos) << scan.out;
    // Reading changed nothing.
    expect_sound();
}

TEST_P(ImageKinds, CopyMoveSwapAndDeleteKeepTheImageSound) {
    fill();
    must("mmd x:/DEST");
    // trafil copies from the directory drive into the image.
    support::RunResult copied = run("trafil-en", {"C:\\F1*.TXT", "A:\\DEST"});
    EXPECT_EQ(copied.exit_code, 0) << copied.out;
    expect_sound();
    for (int i = 0; i < 40; ++i) {
        std::string name = numbered("F", 100 + i) + ".TXT";
        EXPECT_EQ(mtype("/DEST/" + name), scratch.read_file("c/" + name)) << name;
    }
    EXPECT_EQ(mdir("/DEST").size(), 42u);
    std::vector<Listed> source = mdir("/SUB");
    std::vector<Listed> copy = mdir("/DEST");
    for (std::size_t i = 3; i < source.size(); ++i) EXPECT_EQ(copy[i - 1], source[i]);
    EXPECT_EQ(mattrib_letters(mtools("mattrib x:/DEST/F100.TXT").out)["F100.TXT"], "A.....");

    // A copy over a file with a long name keeps the long name and takes the date.
    source_file("LONGFI~1.TEX", "short now", "1999-09-09 09:09:08");
    ASSERT_EQ(run("trafil-en", {"C:\\LONGFI~1.TEX", "A:\\SUB", "/D"}).exit_code, 0);
    expect_sound();
    EXPECT_EQ(mtype("/SUB/long file name.text"), "short now");
    EXPECT_NE(mtools("mdir x:/SUB").out.find("LONGFI~1 TEX         9 1999-09-09   9:09  long file name.text"),
              std::string::npos);

    // A move inside the image: copied, then the source deleted.
    support::RunResult moved = run("trafil-en", {"A:\\SUB\\F10?.TXT", "A:\\", "/M"});
    EXPECT_EQ(moved.exit_code, 0) << moved.out;
    expect_sound();
    EXPECT_EQ(mdir("/SUB").size(), 33u);
    EXPECT_EQ(mtype("/F105.TXT"), scratch.read_file("c/F105.TXT"));

    // swaptext puts its working copy in the original's place.
    scratch.write_file("c/MAIN.ASM", "; main\r\n\tcall ConOut\r\n\tret\r\n");
    must("mcopy " + in_quotes(scratch.path_of("c/MAIN.ASM")) + " x:/SUB/MAIN.ASM");
    support::RunResult swapped = run("swaptext", {"A:\\SUB\\MAIN", "ConOut", "PutChar", "/N"});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.out;
    expect_sound();
    EXPECT_EQ(mtype("/SUB/MAIN.ASM"), "; main\r\n\tcall PutChar\r\n\tret\r\n");
    EXPECT_EQ(mtools("mdir x:/SUB/MAIN.COP").status, 1);
    EXPECT_EQ(mattrib_letters(mtools("mattrib x:/SUB/MAIN.ASM").out)["MAIN.ASM"], "A.....");

    // ordix deletes a file with a long name: its long-name entries go too
    // (fsck.fat reports any left behind).
    support::RunResult deleted = run("ordix-en", {"A:\\SUB\\LONG*.*", "/D"}, "Y");
    EXPECT_EQ(deleted.exit_code, 0) << deleted.out;
    expect_sound();
    EXPECT_EQ(mtools("mdir x:/SUB").out.find("long file name"), std::string::npos);
    EXPECT_EQ(mdir("/SUB").size(), 33u);
}

INSTANTIATE_TEST_SUITE_P(FatTypes, ImageKinds, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

TEST_F(ImageTest, ReadingNeverChangesTheImage) {
    make_image("-F 32 -s 1 IMG 40000");
    scratch.write_file("c/x", "some text\r\n");
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/TEXT.ASM");
    // A free-count hint that says "unknown": only a run that writes mends it.
    ASSERT_EQ(sh("printf '\\377\\377\\377\\377' | dd of=" + in_quotes(image) +
                 " bs=1 seek=1000 conv=notrunc status=none").status, 0);
    std::string before = sh("md5sum < " + in_quotes(image)).out;
    EXPECT_EQ(run("ordix-en", {"A:\\*.*"}).exit_code, 0);
    EXPECT_EQ(run("seektext", {"A:\\TEXT", "text"}).exit_code, 0);
    EXPECT_EQ(run("trafil-en", {"A:\\TEXT.ASM", "C:\\"}).exit_code, 0);
    EXPECT_EQ(sh("md5sum < " + in_quotes(image)).out, before);
    EXPECT_EQ(scratch.read_file("c/TEXT.ASM"), "some text\r\n");
}

// ---------------------------------------------------------------- limits

TEST_F(ImageTest, FullDiskLeavesNoPartialCopy) {
    make_image("IMG 360");
    // mkfs.fat -C with its path comes from make_image; only the free space matters here.
    source_file("BIG.DAT", std::string(400 * 1024, 'b'), "2000-01-01 00:00:00");
    source_file("SMALL.DAT", "small", "2000-01-01 00:00:00");
    auto free_bytes = [&] { return std::stol(mdir_free()); };
    long before = free_bytes();
    support::RunResult copied = run("trafil-en", {"C:\\*.DAT", "A:\\"});
    expect_sound();
    EXPECT_EQ(mtools("mdir x:/BIG.DAT").status, 1) << copied.out;
    EXPECT_EQ(mtype("/SMALL.DAT"), "small");
    // Every cluster is free again but the small file's one (of 1024 bytes).
    EXPECT_EQ(before - free_bytes(), 1024);
}

TEST_F(ImageTest, FullFixedRootRefusesNewFiles) {
    // A root of 16 entries; the label takes one.
    make_image("-r 16 IMG 1440");
    must("mlabel x:SMALLROOT");
    for (int i = 0; i < 20; ++i) source_file(numbered("R", i) + ".TXT", "x", "2000-01-01 00:00:00");
    support::RunResult copied = run("trafil-en", {"C:\\R*.TXT", "A:\\"});
    expect_sound();
    EXPECT_EQ(mdir("/").size(), 15u) << copied.out;
    // The refused ones say so on their lines, and their creates failed
    // before a byte of theirs was written or counted.
    EXPECT_EQ(std::count(copied.out.begin(), copied.out.end(), '\a'), 5) << copied.out;
    const std::string summary = "15 file(s) copied (0 Kbytes and 15 bytes)   5 error(s)\r\n";
    ASSERT_GE(copied.out.size(), summary.size());
    EXPECT_EQ(copied.out.substr(copied.out.size() - summary.size()), summary) << copied.out;
}

// What trafil counts is what DOS's create-then-write would have written: a
// name the image cannot hold fails at the create, and a directory entry is
// had (the directory grown) before the data takes a cluster. On a full disk
// a copy over an existing file, written under a temporary, counts nothing
// either. The exact bytes of every line.
TEST_F(ImageTest, TrafilCountsOnlyWhatTheImageTook) {
    make_image("IMG 1440");
    const long free_before = std::stol(mdir_free());
    source_file("A.TXT", std::string(20, 'a'), "2000-01-01 00:00:00");
    source_file("longname.text", std::string(100, 'l'), "2000-01-01 00:00:00");
    support::RunResult named = run("trafil-en", {"C:\\*.*", "A:\\"});
    EXPECT_EQ(named.exit_code, 0);
    EXPECT_EQ(named.out,
              "C:\\A.TXT         -> A:\\A.TXT           copied\r\n"
              "C:\\longname.text  -> A:\\longname.text  \a  error!\r\n"
              "1 file(s) copied (0 Kbytes and 20 bytes)   1 error(s)\r\n");
    expect_sound();
    ASSERT_EQ(mdir("/").size(), 1u);
    EXPECT_EQ(mdir("/")[0].name, "A.TXT");
    EXPECT_EQ(mtype("/A.TXT"), std::string(20, 'a'));
    EXPECT_EQ(std::stol(mdir_free()), free_before - 512);

    // D's one cluster is full and one cluster is left on the disk: the
    // create takes it for D, and the write finds the disk full.
    full_directory("/D");
    fill_disk_but(512);
    std::filesystem::remove(scratch.path_of("c/longname.text"));
    source_file("NEW.DAT", std::string(100, 'n'), "2000-01-01 00:00:00");
    support::RunResult grown = run("trafil-en", {"C:\\NEW.DAT", "A:\\D"});
    EXPECT_EQ(grown.exit_code, 0);
    EXPECT_EQ(grown.out,
              "C:\\NEW.DAT       -> A:\\D\\NEW.DAT       \a  error!\r\n"
              "0 file(s) copied (0 Kbytes and 0 bytes)   1 error(s)\r\n");
    expect_sound();
    EXPECT_EQ(mdir_free(), "0");
    std::vector<Listed> listed = mdir("/D");
    EXPECT_EQ(listed.size(), 16u);
    EXPECT_EQ(ordix("A:\\D\\*.*"), listed);

    // Over an existing file: the temporary's entry is had in D's new
    // cluster, and its data finds the disk full.
    source_file("E1.DAT", std::string(100, 'e'), "2000-01-01 00:00:00");
    support::RunResult replaced = run("trafil-en", {"C:\\E1.DAT", "A:\\D", "/D"});
    EXPECT_EQ(replaced.exit_code, 0);
    EXPECT_EQ(replaced.out,
              "C:\\E1.DAT        -> A:\\D\\E1.DAT        \a  error!\r\n"
              "0 file(s) copied (0 Kbytes and 0 bytes)   1 error(s)\r\n");
    expect_sound();
    EXPECT_EQ(mdir("/D"), listed);
    EXPECT_EQ(mtype("/D/E1.DAT"), "");
    EXPECT_EQ(mdir_free(), "0");
}

TEST_F(ImageTest, DirectoryGrowsPastItsCluster) {
    make_image("IMG 1440");
    must("mmd x:/D");
    for (int i = 0; i < 100; ++i) source_file(numbered("G", i) + ".TXT", std::to_string(i), "2003-03-03 03:03:04");
    ASSERT_EQ(run("trafil-en", {"C:\\G*.TXT", "A:\\D"}).exit_code, 0);
    expect_sound();
    std::vector<Listed> listed = mdir("/D");
    EXPECT_EQ(listed.size(), 102u);
    EXPECT_EQ(ordix("A:\\D\\*.*"), listed);
    EXPECT_EQ(mtype("/D/G99.TXT"), "99");
}

TEST_F(ImageTest, Fat12ChainsAcrossTheFatsPagesStaySound) {
    // 512-byte clusters and a FAT of 6 KB: a file of 3,200 clusters runs over
    // the entry of cluster 2730, whose byte and a half straddle the FAT's
    // first 4 KB and the next, and a second file takes clusters after it.
    make_image("-F 12 -s 1 IMG 2000");
    std::string big;
    for (int i = 0; big.size() < 3200u * 512; ++i) big += numbered("line ", i) + "\r\n";
    big.resize(3200u * 512);
    source_file("BIG.DAT", big, "2004-04-04 04:04:04");
    source_file("NEXT.DAT", std::string(5000, 'n'), "2004-04-04 04:04:06");
    ASSERT_EQ(run("trafil-en", {"C:\\*.DAT", "A:\\"}).exit_code, 0);
    expect_sound();
    EXPECT_EQ(mtype("/BIG.DAT"), big);
    EXPECT_EQ(mtype("/NEXT.DAT"), std::string(5000, 'n'));
    std::string summary;
    ordix("A:\\*.*", &summary);
    EXPECT_EQ(ordix_free(summary), mdir_free()) << summary;
    // Deleting the big file frees its clusters in both FAT copies.
    ASSERT_EQ(run("ordix-en", {"A:\\BIG.DAT", "/D"}, "Y").exit_code, 0);
    expect_sound();
    EXPECT_EQ(mtype("/NEXT.DAT"), std::string(5000, 'n'));
}

TEST_F(ImageTest, CopiesFillScatteredFreeClustersAcrossTheFatsPages) {
    // 512-byte clusters; files of one to three clusters with every other one
    // deleted leave holes of free clusters between taken ones. The copy of a
    // big file from drive C fills the holes, then a run that crosses pages of
    // the FAT (1,024 entries of FAT32, 2,048 of FAT16); small files follow.
    // The kernel's copy and the program's own buffer give the same image.
    for (const char* options : {"-F 16 -s 1 IMG 20000", "-F 32 -s 1 IMG 40000"}) {
        for (const char* fallback : {"", "1"}) {
            SCOPED_TRACE(std::string(options) + " DOS_COPY_FALLBACK=" + fallback);
            copy_fallback = fallback;
            std::remove(image.c_str());
            make_image(options);
            std::string holes;
            for (int i = 0; i < 40; ++i) {
                std::string name = numbered("H", i) + ".DAT";
                scratch.write_file(name, std::string(static_cast<std::size_t>(100 + (i % 3) * 512), 'h'));
                holes += ' ';
                holes += in_quotes(scratch.path_of(name));
            }
            must("mcopy" + holes + " x:/");
            std::string deleted;
            for (int i = 0; i < 40; i += 2) deleted += numbered(" x:/H", i) + ".DAT";
            must("mdel" + deleted);
            std::string big;
            for (int i = 0; big.size() < 4500u * 512 + 77; ++i) big += numbered("line ", i) + "\r\n";
            big.resize(4500u * 512 + 77);
            source_file("BIG.DAT", big, "2006-06-06 06:06:06");
            source_file("ONE.DAT", std::string(512, '1'), "2006-06-06 06:06:08");
            source_file("TWO.DAT", std::string(1000, '2'), "2006-06-06 06:06:10");
            const long before = std::stol(mdir_free());
            support::RunResult copied = run("trafil-en", {"C:\\*.DAT", "A:\\"});
            ASSERT_EQ(copied.exit_code, 0) << copied.out;
            expect_sound();
            EXPECT_EQ(mtype("/BIG.DAT"), big);
            EXPECT_EQ(mtype("/ONE.DAT"), std::string(512, '1'));
            EXPECT_EQ(mtype("/TWO.DAT"), std::string(1000, '2'));
            // Exactly the clusters the copies need are taken.
            EXPECT_EQ(before - std::stol(mdir_free()), (4501 + 1 + 2) * 512L);
            std::string summary;
            ordix("A:\\*.*", &summary);
            EXPECT_EQ(ordix_free(summary), mdir_free()) << summary;
            for (int i = 1; i < 40; i += 2) {
                EXPECT_EQ(mtype(numbered("/H", i) + ".DAT"), std::string(static_cast<std::size_t>(100 + (i % 3) * 512), 'h'));
            }
        }
    }
}

TEST_F(ImageTest, KernelCopiesIntoAFileMixWithWritesAndTakeNothingWhenRefused) {
    make_image("-F 32 -s 1 IMG 40000");
    std::string text;
    for (int i = 0; text.size() < 9000; ++i) text += numbered("text line ", i) + "\r\n";
    scratch.write_file("c/SRC.TXT", text);
    std::string problem;
    std::unique_ptr<dos::Host> directories = dos::make_posix_host();
    dos::HostDirectoryVolume directory_volume{*directories};
    std::unique_ptr<dos::DriveVolumes> drives =
        dos::make_drive_volumes({{'A', image}, {'C', scratch.path_of("c")}}, directory_volume, problem);
    ASSERT_TRUE(drives) << problem;
    dos::Volume& a = drives->volume('A');
    dos::Volume& c = drives->volume('C');
    const dos::VolumeDirectory a_root{{}, image};
    const dos::VolumeDirectory c_root{{}, scratch.path_of("c")};
    dos::DiskSpace before;
    ASSERT_EQ(a.space(image, before), dos::error::none);
    dos::VolumeFile out = -1;
    ASSERT_EQ(a.create(a_root, "DEST.TXT", nullptr, out), dos::error::none);
    // A pipe is no file the kernel copies from: nothing moves, no cluster is
    // taken. (A host directory's open files are the host's descriptors.)
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_EQ(::write(pipe_ends[1], "abc", 3), 3);
    std::size_t moved = 99;
    const int refused = a.copy_in(c, pipe_ends[0], out, 4096, moved);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    EXPECT_TRUE(refused == EINVAL || refused == EXDEV || refused == ENOSYS || refused == EOPNOTSUPP) << refused;
    EXPECT_EQ(moved, 0u);
    dos::DiskSpace space;
    ASSERT_EQ(a.space(image, space), dos::error::none);
    EXPECT_EQ(space.available_clusters, before.available_clusters);
    // 700 bytes written end in the middle of a cluster; the kernel's copy
    // goes on from there, and a write ends the file.
    std::size_t put = 0;
    ASSERT_EQ(a.write(out, text.data(), 700, put), 0);
    ASSERT_EQ(put, 700u);
    const std::optional<dos::VolumeEntry> source = c.find(c_root, "SRC.TXT");
    ASSERT_TRUE(source);
    dos::VolumeFile in = -1;
    ASSERT_EQ(c.open(c_root, *source, in), dos::error::none);
    std::uint64_t position = 0;
    ASSERT_EQ(c.seek(in, 700, SEEK_SET, position), 0);
    std::size_t copied = 0;
    const std::size_t to_copy = text.size() - 700 - 300;
    while (copied < to_copy) {
        ASSERT_EQ(a.copy_in(c, in, out, to_copy - copied, moved), 0);
        ASSERT_NE(moved, 0u);
        copied += moved;
    }
    EXPECT_EQ(copied, to_copy);
    EXPECT_EQ(c.close(in), 0);
    ASSERT_EQ(a.write(out, text.data() + 700 + to_copy, 300, put), 0);
    ASSERT_EQ(a.close(out), 0);
    ASSERT_EQ(a.space(image, space), dos::error::none);
    EXPECT_EQ(before.available_clusters - space.available_clusters, (text.size() + 511) / 512);
    drives.reset();
    expect_sound();
    EXPECT_EQ(mtype("/DEST.TXT"), text);
}

// ---------------------------------------------------------------- refusals

TEST_F(ImageTest, ReadOnlyImageIsAWriteProtectedDrive) {
    make_image("IMG 1440");
    source_file("A.TXT", "a", "2000-01-01 00:00:00");
    must("mcopy " + in_quotes(scratch.path_of("c/A.TXT")) + " x:/OLD.TXT");
    ASSERT_EQ(sh("chmod 0444 " + in_quotes(image)).status, 0);
    std::string before = sh("md5sum < " + in_quotes(image)).out;
    support::RunResult copied = run("trafil-en", {"C:\\A.TXT", "A:\\"});
    EXPECT_NE(copied.out.find("1 error(s)"), std::string::npos) << copied.out;
    support::RunResult deleted = run("ordix-en", {"A:\\OLD.TXT", "/D"}, "Y");
    EXPECT_EQ(ordix("A:\\*.*").size(), 1u) << deleted.out;
    EXPECT_EQ(sh("md5sum < " + in_quotes(image)).out, before);
}

// A program opens and locks an image when it first uses the drive. While
// ordix waits at a page pause on A:, runs that never touch A: go as if A:
// were not mapped at all; a run that touches A: ends there, with what it
// wrote so far written, one line on standard error, exit code 2 and its
// terminal restored.
TEST_F(ImageTest, ALockedImageStopsOnlyTheProgramsThatUseIt) {
    make_image("IMG 1440");
    std::string names;
    for (int i = 0; i < 25; ++i) {
        const std::string name = numbered("F", 10 + i) + ".TXT";
        scratch.write_file(name, "x");
        names += " " + in_quotes(scratch.path_of(name));
    }
    must("mcopy" + names + " x:/");
    scratch.write_file("c/MAIN.ASM", "\tcall Read\r\n\tret\r\n");
    scratch.write_file("c/USES.ASM", "\tcall Read\r\n\t.INS A:\\F10.TXT\r\n\tret\r\n");
    scratch.make_directory("c/SAVE");
    const std::string with_image = "C=" + scratch.path_of("c") + ";A=" + image;
    auto options_for = [&](const std::string& drives) {
        support::RunOptions options;
        options.working_directory = scratch.path_of("c");
        options.environment = {{"DOS_DRIVES", drives}, {"DOS_PAUSE", "always"}};
        return options;
    };
    support::PtySession holder(support::program_path("ordix-en"), {"A:\\*.*"}, options_for(with_image));
    ASSERT_TRUE(holder.wait_for("press a key..."));

    // The header's clock and the host's free space may move between two
    // runs; every other line must be the same.
    auto steady_lines = [](const std::string& out) {
        std::string kept;
        for (const std::string& line : lines_of(out)) {
            if (line.find("] bytes, without") == std::string::npos && line.find("bytes free") == std::string::npos) {
                kept += line + "\n";
            }
        }
        return kept;
    };
    struct Untouched {
        const char* program;
        std::vector<std::string> arguments;
    };
    const Untouched runs[] = {
        {"ordix-en", {}},
        {"ordix-en", {"C:\\*.ASM"}},
        {"seektext", {"MAIN", "Read"}},
        {"swaptext", {"MAIN", "Read", "Read", "/N"}},
        {"trafil-en", {"*.ASM", "SAVE"}},
    };
    for (const Untouched& untouched : runs) {
        std::remove(scratch.path_of("c/SAVE/MAIN.ASM").c_str());
        std::remove(scratch.path_of("c/SAVE/USES.ASM").c_str());
        const std::string program = support::program_path(untouched.program);
        const support::RunResult alone =
            support::run_program(program, untouched.arguments, {}, options_for("C=" + scratch.path_of("c")));
        std::remove(scratch.path_of("c/SAVE/MAIN.ASM").c_str());
        std::remove(scratch.path_of("c/SAVE/USES.ASM").c_str());
        const support::RunResult beside = support::run_program(program, untouched.arguments, {}, options_for(with_image));
        EXPECT_EQ(beside.exit_code, 0) << untouched.program << beside.err;
        EXPECT_EQ(beside.err, "") << untouched.program;
        EXPECT_EQ(alone.exit_code, 0) << untouched.program << alone.err;
        EXPECT_EQ(steady_lines(beside.out), steady_lines(alone.out)) << untouched.program;
    }
    EXPECT_EQ(scratch.read_file("c/SAVE/MAIN.ASM"), "\tcall Read\r\n\tret\r\n");

    const std::string in_use = "DOS_DRIVES: entry \"A=" + image + "\" is in use by another program";
    // The listing's empty first line goes out before A: is first used.
    const support::RunResult listing = support::run_program(support::program_path("ordix-en"), {"A:\\*.*"}, {},
                                                             options_for(with_image));
    EXPECT_EQ(listing.exit_code, 2);
    EXPECT_EQ(listing.out, "\r\n");
    EXPECT_EQ(listing.err, "ordix-en: " + in_use + "\n");
    // seektext meets A: at an insert line, halfway through its scan with the
    // terminal in key mode: the hit before it is shown, the terminal given
    // back as it was.
    support::PtySession scan(support::program_path("seektext"), {"USES", "Read"}, options_for(with_image));
    EXPECT_EQ(scan.wait_exit(), 2);
    EXPECT_NE(scan.output().find("     1: \tcall Read"), std::string::npos) << scan.output();
    EXPECT_NE(scan.output().find("seektext: " + in_use), std::string::npos) << scan.output();
    EXPECT_EQ(scan.output().find("Lines read"), std::string::npos) << scan.output();
    EXPECT_TRUE(scan.canonical_with_echo());

    // The holder goes on and ends; then A: is free for the next program.
    holder.send(" ");
    EXPECT_EQ(holder.wait_exit(), 0) << holder.output();
    EXPECT_NE(holder.output().find("F34.TXT"), std::string::npos) << holder.output();
    EXPECT_EQ(run("ordix-en", {"A:\\*.*"}).exit_code, 0);
}

// One image file under two letters (by the same path, or by another name of
// the same file) is a slip in the drive map, told as such at start.
TEST_F(ImageTest, OneImageUnderTwoLettersIsRefusedAtStart) {
    make_image("IMG 1440");
    const std::string other_name = scratch.path_of("same.img");
    ASSERT_EQ(::link(image.c_str(), other_name.c_str()), 0);
    for (const std::string& second : {image, other_name}) {
        support::RunOptions options;
        options.working_directory = scratch.path_of("c");
        options.environment = {{"DOS_DRIVES", "C=" + scratch.path_of("c") + ";A=" + image + ";B=" + second}};
        const support::RunResult refused =
            support::run_program(support::program_path("ordix-en"), {"C:\\*.*"}, {}, options);
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "ordix-en: DOS_DRIVES: entries \"A=" + image + "\" and \"B=" + second +
                                   "\" map one disk image to two drives\n");
    }
}

// DOS_CURRENT makes an image drive the current drive: a source's insert
// files are found beside it in the image, not in the directory the program
// was started from, and the tools show the image's directory as current.
TEST_F(ImageTest, CurrentDirectoryInsideAnImage) {
    make_image("IMG 1440");
    scratch.write_file("MAIN.ASM", "\t.INS io.inc\r\n\tcall GetKey\r\n");
    scratch.write_file("IO.INC", "GetKey:\tin al,60h\r\n\tret\r\n");
    must("mmd x:/SRC");
    must("mcopy " + in_quotes(scratch.path_of("MAIN.ASM")) + " " + in_quotes(scratch.path_of("IO.INC")) + " x:/SRC/");
    // The directory the program starts in has an IO.INC of its own.
    const std::string host_insert = "GetKey:\t; the host's own\r\n";
    scratch.write_file("c/IO.INC", host_insert);
    support::RunOptions options;
    options.working_directory = scratch.path_of("c");
    options.environment = {{"DOS_DRIVES", "C=" + scratch.path_of("c") + ";A=" + image}, {"DOS_CURRENT", "a:\\src"}};
    auto in_image = [&](const char* program, const std::vector<std::string>& arguments) {
        return support::run_program(support::program_path(program), arguments, {}, options);
    };

    const support::RunResult swapped = in_image("swaptext", {"MAIN", "GetKey", "ReadKey", "/N"});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.out << swapped.err;
    EXPECT_EQ(mtype("/SRC/MAIN.ASM"), "\t.INS io.inc\r\n\tcall ReadKey\r\n");
    EXPECT_EQ(mtype("/SRC/IO.INC"), "ReadKey:\tin al,60h\r\n\tret\r\n");
    EXPECT_EQ(scratch.read_file("c/IO.INC"), host_insert);
    expect_sound();

    const support::RunResult scanned = in_image("seektext", {"MAIN", "ReadKey"});
    EXPECT_EQ(scanned.exit_code, 0);
    EXPECT_NE(scanned.out.find("i    1: ReadKey:\tin al,60h"), std::string::npos) << scanned.out;
    EXPECT_NE(scanned.out.find("Lines found:    2"), std::string::npos) << scanned.out;

    const support::RunResult listed = in_image("ordix-en", {});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(lines_of(listed.out).at(1), "MS-DOS 5.0   no name   drive:\\directory A:\\SRC") << listed.out;
    // A single word copies into the current directory: here, into the image.
    scratch.write_file("c/NEW.ASM", "new\r\n");
    const support::RunResult copied = in_image("trafil-en", {"C:\\NEW.ASM"});
    EXPECT_NE(copied.out.find("C:\\NEW.ASM       -> A:\\SRC\\NEW.ASM         copied"), std::string::npos) << copied.out;
    EXPECT_EQ(mtype("/SRC/NEW.ASM"), "new\r\n");
    expect_sound();
}

TEST_F(ImageTest, MalformedImagesEndTheProgramAtStart) {
    struct Case {
        const char* damage;
        const char* why;
        const char* partition = "";
    };
    const Case cases[] = {
        {"head -c 100000 /dev/urandom | tr '\\353\\351' xx > IMG", "is not a FAT image"},
        {"truncate -s 700000 IMG", "is truncated"},
        {"printf '\\000\\000' | dd of=IMG bs=1 seek=11 conv=notrunc status=none", "has a damaged boot sector (bad sector size)"},
        {"printf '\\000' | dd of=IMG bs=1 seek=13 conv=notrunc status=none", "has a damaged boot sector (bad cluster size)"},
        // The kernel's driver and mtools refuse a media byte it does not know.
        {"printf '\\022' | dd of=IMG bs=1 seek=21 conv=notrunc status=none", "has a damaged boot sector (bad media byte 12h)"},
        {"printf '\\000' | dd of=IMG bs=1 seek=16 conv=notrunc status=none", "has a damaged boot sector (no FAT)"},
        {"printf '\\001\\000' | dd of=IMG bs=1 seek=17 conv=notrunc status=none",
         "has a damaged boot sector (bad number of root directory entries)"},
        {"head -c 200 /dev/zero > IMG", "is too short to be a FAT image"},
        // A boot loader's jump before a partition table whose FAT partition
        // holds no file system.
        {"rm IMG && truncate -s 2M IMG && printf 'start=2048, type=6\\n' | sfdisk -q IMG && "
         "printf '\\353\\143\\220' | dd of=IMG conv=notrunc status=none",
         "is not a FAT image (its FAT partition 1 holds no FAT file system)"},
        // The same with a boot sector there whose media byte is wrong.
        {"rm IMG && truncate -s 2M IMG && printf 'start=2048, type=6\\n' | sfdisk -q IMG && "
         "mkfs.fat --offset 2048 IMG 1024 >/dev/null && printf '\\022' | dd of=IMG bs=1 seek=1048597 conv=notrunc status=none",
         "is not a FAT image (its FAT partition 1 has a damaged boot sector: bad media byte 12h)"},
        {"rm IMG && truncate -s 2M IMG && printf 'start=2048, type=6\\n' | sfdisk -q IMG", "has no partition 2",
         "@2"},
        {"rm IMG && truncate -s 2M IMG && printf 'start=2048, type=7\\n' | sfdisk -q IMG",
         "is not a FAT image (its partition table holds no FAT partition)"},
    };
    for (const Case& c : cases) {
        make_image("IMG 1440");
        std::string command = c.damage;
        for (std::size_t at; (at = command.find("IMG")) != std::string::npos;) command.replace(at, 3, in_quotes(image));
        ASSERT_EQ(sh(command).status, 0) << command;
        std::string before = sh("md5sum < " + in_quotes(image)).out;
        const std::string whole = image;
        image += c.partition;
        support::RunResult refused = run("ordix-en", {"C:\\*.*"});
        image = whole;
        EXPECT_EQ(refused.exit_code, 2) << c.damage;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.rfind("ordix-en: DOS_DRIVES: entry \"A=" + image + c.partition + "\" " + c.why, 0), 0u)
            << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(sh("md5sum < " + in_quotes(image)).out, before);
        std::remove(image.c_str());
    }
}

// ---------------------------------------------------------------- the machine on an image

class ImageMachine : public ImageTest {
protected:
    void start() {
        std::string problem;
        drives = dos::make_drive_volumes({{'A', image}}, directory_volume, problem);
        if (!drives) stop_test("the image is no drive: " + problem);
        dos::MachineConfig config;
        config.drives = {{'A', image}};
        config.host_working_directory = scratch.path();
        machine = std::make_unique<dos::Machine>(config, *drives, console);
    }
    void stop() {
        machine.reset();
        drives.reset();
    }

    dos::ScriptedConsole console;
    std::unique_ptr<dos::Host> directories = dos::make_posix_host();
    dos::HostDirectoryVolume directory_volume{*directories};
    std::unique_ptr<dos::DriveVolumes> drives;
    std::unique_ptr<dos::Machine> machine;
};

TEST_F(ImageMachine, RenameKeepsLongNamesConsistent) {
    make_image("IMG 1440");
    scratch.write_file("c/x", "long one");
    must("mmd x:/OTHER");
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " " + in_quotes("x:/A long name.txt"));
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/PLAIN.TXT");
    start();
    // After a miss has listed the directory, a name that the image finds by
    // its 8.3 form ("OTHER." is OTHER) is not ruled out by the listing.
    EXPECT_EQ(machine->identify("A:\\MISSING.TXT").error, dos::error::file_not_found);
    EXPECT_EQ(machine->identify("A:\\OTHER.").error, dos::error::none);
    // A new name that is no 8.3 name is refused, not cut.
    EXPECT_EQ(machine->rename("A:\\PLAIN.TXT", "A:\\TOOLONGNAME.TXT"), dos::error::access_denied);
    EXPECT_EQ(machine->create("A:\\with blank.txt").error, dos::error::access_denied);
    EXPECT_EQ(machine->create("A:\\A.B.C").error, dos::error::access_denied);
    // Within a directory: the long name no longer fits the new short name, so it goes.
    EXPECT_EQ(machine->rename("A:\\ALONGN~1.TXT", "A:\\renamed.txt"), dos::error::none);
    // Between directories of the image.
    EXPECT_EQ(machine->rename("A:\\PLAIN.TXT", "A:\\OTHER\\MOVED.TXT"), dos::error::none);
    EXPECT_EQ(machine->rename("A:\\OTHER\\MOVED.TXT", "A:\\RENAMED.TXT"), dos::error::access_denied);
    stop();
    expect_sound();
    Shell root = mtools("mdir x:/");
    EXPECT_NE(root.out.find("RENAMED  TXT         8"), std::string::npos) << root.out;
    EXPECT_EQ(root.out.find("long name"), std::string::npos) << root.out;
    EXPECT_EQ(root.out.find("PLAIN"), std::string::npos) << root.out;
    EXPECT_EQ(mtype("/OTHER/MOVED.TXT"), "long one");
}

TEST_F(ImageMachine, ReadOnlyImageRefusesWritesWithError19) {
    make_image("IMG 1440");
    scratch.write_file("c/x", "x");
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/OLD.TXT");
    ASSERT_EQ(sh("chmod 0444 " + in_quotes(image)).status, 0);
    start();
    EXPECT_EQ(machine->create("A:\\NEW.TXT").error, dos::error::write_protect);
    EXPECT_EQ(machine->create("A:\\OLD.TXT").error, dos::error::write_protect);
    EXPECT_EQ(machine->remove("A:\\OLD.TXT"), dos::error::write_protect);
    EXPECT_EQ(machine->rename("A:\\OLD.TXT", "A:\\NEW.TXT"), dos::error::write_protect);
    auto file = machine->open("A:\\OLD.TXT");
    ASSERT_TRUE(file.ok());
    char byte = 0;
    EXPECT_EQ(machine->read(file.value, &byte, 1).value, 1u);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(machine->set_file_time(file.value, dos::pack_date(2000, 1, 1), 0), dos::error::write_protect);
}

TEST_F(ImageMachine, WritesVerifyDateAndSetTheArchiveBit) {
    make_image("-F 32 -s 1 IMG 40000");
    scratch.write_file("c/x", "x");
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/OLD.TXT");
    must("mattrib -a +h x:/OLD.TXT");
    start();
    machine->set_verify(true);
    auto file = machine->create("A:\\old.txt");
    ASSERT_TRUE(file.ok());
    std::string bytes(100000, 'q');
    auto written = machine->write(file.value, bytes.data(), bytes.size());
    EXPECT_EQ(written.error, dos::error::none);
    EXPECT_EQ(written.value, bytes.size());
    EXPECT_EQ(machine->set_file_time(file.value, dos::pack_date(2107, 12, 31), dos::pack_time(23, 59, 58)),
              dos::error::none);
    EXPECT_EQ(machine->close(file.value), dos::error::none);
    auto space = machine->disk_free(1);
    ASSERT_TRUE(space.ok());
    EXPECT_EQ(space.value.bytes_per_sector * space.value.sectors_per_cluster, 512u);
    stop();
    expect_sound();
    EXPECT_EQ(mtype("/OLD.TXT"), bytes);
    Shell listed = mtools("mdir -a x:/");
    EXPECT_NE(listed.out.find("OLD      TXT    100000 2107-12-31  23:59"), std::string::npos) << listed.out;
    EXPECT_EQ(mattrib_letters(mtools("mattrib x:/OLD.TXT").out)["OLD.TXT"], "A...H.");
    // The FAT32 free-count hint agrees with the FAT: fsck.fat says nothing.
    Shell checked = sh("fsck.fat -n -v " + in_quotes(image));
    EXPECT_EQ(checked.out.find("Free cluster summary"), std::string::npos) << checked.out;
}

// A new name takes the first free entry in directory order: one freed
// before the others, one freed after more names came, the end last.
TEST_F(ImageMachine, NewNamesTakeTheFirstFreeEntry) {
    make_image("-F 32 -s 1 IMG 40000");
    start();
    auto make = [&](const char* path) {
        auto file = machine->create(path);
        ASSERT_TRUE(file.ok()) << path;
        EXPECT_EQ(machine->write(file.value, path, 6).value, 6u);
        EXPECT_EQ(machine->close(file.value), dos::error::none);
    };
    for (const char* name : {"A:\\A.TXT", "A:\\B.TXT", "A:\\C.TXT"}) make(name);
    EXPECT_EQ(machine->remove("A:\\B.TXT"), dos::error::none);
    make("A:\\D.TXT");
    make("A:\\E.TXT");
    EXPECT_EQ(machine->remove("A:\\A.TXT"), dos::error::none);
    make("A:\\F.TXT");
    make("A:\\G.TXT");
    stop();
    expect_sound();
    Shell listed = mtools("mdir -b x:/");
    EXPECT_EQ(listed.out, "X:/F.TXT\nX:/D.TXT\nX:/C.TXT\nX:/E.TXT\nX:/G.TXT\n");
}

// Look-ups follow every change of a directory within one run: new names past
// a cluster, renames, deletes and a name made again; and in a damaged
// directory that holds one name twice, the first entry is the one found.
TEST_F(ImageMachine, LookUpsFollowTheDirectoryAsItChanges) {
    make_image("IMG 1440");
    scratch.write_file("c/first", "first");
    scratch.write_file("c/second", "second");
    must("mcopy " + in_quotes(scratch.path_of("c/first")) + " x:/DUP1.TXT");
    must("mcopy " + in_quotes(scratch.path_of("c/second")) + " x:/DUP2.TXT");
    // The root directory starts at sector 19; the second entry's name becomes DUP1.
    ASSERT_EQ(sh("printf 1 | dd of=" + in_quotes(image) + " bs=1 seek=" + std::to_string(19 * 512 + 32 + 3) +
                 " conv=notrunc status=none").status, 0);
    must("mmd x:/D");
    start();
    auto text_of = [&](const std::string& path) {
        auto file = machine->open(path);
        if (!file.ok()) return std::string("error ") + std::to_string(static_cast<int>(file.error));
        char bytes[16] = {};
        std::size_t got = machine->read(file.value, bytes, sizeof bytes).value;
        EXPECT_EQ(machine->close(file.value), dos::error::none);
        return std::string(bytes, got);
    };
    EXPECT_EQ(text_of("A:\\DUP1.TXT"), "first");
    EXPECT_EQ(machine->rename("A:\\DUP1.TXT", "A:\\ONE.TXT"), dos::error::none);
    EXPECT_EQ(text_of("A:\\DUP1.TXT"), "second");
    EXPECT_EQ(text_of("A:\\ONE.TXT"), "first");

    // 40 names in a directory of 16 entries a cluster.
    for (int i = 0; i < 40; ++i) {
        std::string path = numbered("A:\\D\\N", i) + ".TXT";
        auto file = machine->create(path);
        ASSERT_TRUE(file.ok()) << path;
        std::string text = std::to_string(i);
        EXPECT_EQ(machine->write(file.value, text.data(), text.size()).value, text.size());
        EXPECT_EQ(machine->close(file.value), dos::error::none);
    }
    for (int i = 0; i < 40; i += 7) EXPECT_EQ(text_of(numbered("A:\\D\\n", i) + ".txt"), std::to_string(i));
    EXPECT_EQ(machine->rename("A:\\D\\N5.TXT", "A:\\D\\FIVE.TXT"), dos::error::none);
    EXPECT_EQ(machine->remove("A:\\D\\N6.TXT"), dos::error::none);
    EXPECT_EQ(text_of("A:\\D\\N5.TXT"), "error 2");
    EXPECT_EQ(text_of("A:\\D\\N6.TXT"), "error 2");
    EXPECT_EQ(text_of("A:\\D\\FIVE.TXT"), "5");
    auto again = machine->create("A:\\D\\N6.TXT");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(machine->write(again.value, "six", 3).value, 3u);
    EXPECT_EQ(machine->close(again.value), dos::error::none);
    EXPECT_EQ(text_of("A:\\D\\N6.TXT"), "six");
    EXPECT_EQ(text_of("A:\\D\\N39.TXT"), "39");
    stop();
    Shell listed = mtools("mdir -b x:/D");
    EXPECT_NE(listed.out.find("X:/D/N6.TXT\nX:/D/N7.TXT\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("X:/D/FIVE.TXT\n"), std::string::npos) << listed.out;
    EXPECT_EQ(mtype("/D/N6.TXT"), "six");
}

// A copy to a new name has no entry until it is whole: committed, it gets
// its entry with its date; discarded, its clusters are free again; when the
// name was taken meanwhile, it takes the old file's place instead.
TEST_F(ImageMachine, CopiesWithoutANameAreNamedWholeOrLeaveNothing) {
    make_image("IMG 1440");
    must("mmd x:/D");
    const long free_before = std::stol(mdir_free());
    start();
    auto write_all = [&](dos::FileHandle handle, const std::string& bytes) {
        EXPECT_EQ(machine->write(handle, bytes.data(), bytes.size()).value, bytes.size());
    };
    const std::string kept(3000, 'k');
    auto copy = machine->create_replacement("A:\\D\\NEW.TXT");
    ASSERT_TRUE(copy.ok());
    write_all(copy.value, kept);
    // Nothing shows the copy before its commit.
    dos::FindRecord record;
    EXPECT_EQ(machine->find_first("A:\\D\\*.*", 0x37, record), dos::error::none);
    EXPECT_EQ(record.name, ".");
    EXPECT_EQ(machine->find_next(record), dos::error::none);
    EXPECT_EQ(machine->find_next(record), dos::error::no_more_files);
    EXPECT_EQ(machine->set_file_time(copy.value, dos::pack_date(1999, 9, 9), dos::pack_time(9, 9, 8)), dos::error::none);
    EXPECT_EQ(machine->commit_replacement(copy.value), dos::error::none);

    auto dropped = machine->create_replacement("A:\\D\\GONE.TXT");
    ASSERT_TRUE(dropped.ok());
    write_all(dropped.value, std::string(5000, 'g'));
    EXPECT_EQ(machine->discard_replacement(dropped.value), dos::error::none);

    auto late = machine->create_replacement("A:\\D\\RACE.TXT");
    ASSERT_TRUE(late.ok());
    write_all(late.value, "late");
    auto first = machine->create("A:\\D\\RACE.TXT");
    ASSERT_TRUE(first.ok());
    write_all(first.value, "first, and longer");
    EXPECT_EQ(machine->close(first.value), dos::error::none);
    // The name was taken after the copy was judged to go to a new one.
    EXPECT_EQ(machine->commit_replacement(late.value), dos::error::file_exists);
    stop();

    expect_sound();
    EXPECT_EQ(mtype("/D/NEW.TXT"), kept);
    EXPECT_EQ(mtype("/D/RACE.TXT"), "first, and longer");
    Shell listed = mtools("mdir -a x:/D");
    EXPECT_NE(listed.out.find("NEW      TXT      3000 1999-09-09   9:09"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("GONE"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("CPY"), std::string::npos) << listed.out;
    // 512-byte clusters: six for NEW.TXT, one for RACE.TXT.
    EXPECT_EQ(free_before - std::stol(mdir_free()), 7 * 512);
}

// A name that is no 8.3 name fails at the create, as DOS's create fails,
// before anything of the copy is written: no slot, no cluster, no byte of
// the image changes.
TEST_F(ImageMachine, ANameThatIsNo83NameFailsAtTheCreate) {
    make_image("IMG 1440");
    must("mmd x:/D");
    const std::string before = image_digest();
    start();
    for (const char* path : {"A:\\longname.text", "A:\\with blank.txt", "A:\\A.B.C", "A:\\D\\TOOLONGNAME.TXT",
                             "A:\\D\\NAME.TEXT", "A:\\D\\X+Y.TXT"}) {
        EXPECT_EQ(machine->create_replacement(path).error, dos::error::access_denied) << path;
    }
    stop();
    EXPECT_EQ(image_digest(), before);
}

// A directory that has no room for one more entry fails the create: a full
// fixed root, and a full subdirectory on a disk with no cluster to grow it.
TEST_F(ImageMachine, AFullDirectoryFailsAtTheCreate) {
    // A root of 16 entries: the label, D, FILL.DAT and 13 empty files.
    make_image("-r 16 IMG 1440");
    must("mlabel x:SMALLROOT");
    full_directory("/D");
    fill_disk_but(0);
    std::string names;
    for (int i = 1; i <= 13; ++i) {
        names += ' ';
        names += in_quotes(scratch.path_of(numbered("E", i) + ".DAT"));
    }
    must("mcopy" + names + " x:/");
    ASSERT_EQ(mdir("/").size(), 15u);
    const std::string before = image_digest();
    start();
    for (const char* path : {"A:\\NEW.TXT", "A:\\D\\NEW.TXT"}) {
        EXPECT_EQ(machine->create_replacement(path).error, dos::error::access_denied) << path;
    }
    stop();
    EXPECT_EQ(image_digest(), before);
}

// On a disk with one free cluster, a copy into a full directory takes that
// cluster for the directory at the create; its write then finds the disk
// full as DOS's would: a short count and no error.
TEST_F(ImageMachine, ADirectoryGrownAtTheCreateLeavesTheWriteShort) {
    make_image("IMG 1440");
    full_directory("/D");
    fill_disk_but(512);
    start();
    auto copy = machine->create_replacement("A:\\D\\NEW.TXT");
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(machine->disk_free(1).value.available_clusters, 0u);
    auto written = machine->write(copy.value, std::string(100, 'n').data(), 100);
    EXPECT_EQ(written.error, dos::error::none);
    EXPECT_EQ(written.value, 0u);
    EXPECT_EQ(machine->discard_replacement(copy.value), dos::error::none);
    stop();
    expect_sound();
    EXPECT_EQ(mdir("/D").size(), 16u);
    EXPECT_EQ(mdir_free(), "0");
}

// A copy to a new name takes its entry's slot at the create: a full
// directory grows then, before the copy's data takes a cluster. Until the
// commit no search sees the slot; a copy is named in the slot it took, and
// one discarded lets its slot go. What a kill would leave at each step (the
// image's bytes as they stand) passes fsck.fat.
TEST_F(ImageMachine, CopiesTakeTheirEntrysSlotAtTheCreate) {
    make_image("IMG 1440");
    full_directory("/D");
    start();
    auto free_clusters = [&] { return machine->disk_free(1).value.available_clusters; };
    auto names_in_d = [&] {
        std::vector<std::string> names;
        dos::FindRecord record;
        for (auto found = machine->find_first("A:\\D\\*.*", 0x37, record); found == dos::error::none;
             found = machine->find_next(record)) {
            names.push_back(record.name);
        }
        return names;
    };
    auto sound_if_killed_now = [&](const char* when) {
        const std::string left = scratch.path_of("left.img");
        ASSERT_EQ(sh("cp " + in_quotes(image) + " " + in_quotes(left)).status, 0);
        Shell checked = sh("fsck.fat -n " + in_quotes(left));
        EXPECT_EQ(checked.status, 0) << when << "\n" << checked.out;
        EXPECT_EQ(lines_of(checked.out).size(), 2u) << when << "\n" << checked.out;
    };
    const std::vector<std::string> listed = names_in_d();
    ASSERT_EQ(listed.size(), 16u);
    const auto before = free_clusters();

    auto grows = machine->create_replacement("A:\\D\\NEW.TXT");
    ASSERT_TRUE(grows.ok());
    EXPECT_EQ(free_clusters(), before - 1);
    auto second = machine->create_replacement("A:\\D\\TWO.TXT");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(free_clusters(), before - 1);
    sound_if_killed_now("after the creates");
    EXPECT_EQ(machine->write(grows.value, std::string(3000, 'n').data(), 3000).value, 3000u);
    EXPECT_EQ(machine->write(second.value, "two", 3).value, 3u);
    EXPECT_EQ(free_clusters(), before - 1 - 6 - 1);
    EXPECT_EQ(names_in_d(), listed);
    sound_if_killed_now("with the data written");

    EXPECT_EQ(machine->commit_replacement(second.value), dos::error::none);
    EXPECT_EQ(machine->discard_replacement(grows.value), dos::error::none);
    sound_if_killed_now("after a commit and a discard");
    auto third = machine->create_replacement("A:\\D\\THREE.TXT");
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(machine->write(third.value, "three", 5).value, 5u);
    EXPECT_EQ(machine->commit_replacement(third.value), dos::error::none);
    EXPECT_EQ(free_clusters(), before - 3);
    stop();

    expect_sound();
    // THREE.TXT stands in the slot that NEW.TXT held, before TWO.TXT's.
    Shell in_order = mtools("mdir -b x:/D");
    EXPECT_NE(in_order.out.find("X:/D/E14.DAT\nX:/D/THREE.TXT\nX:/D/TWO.TXT\n"), std::string::npos) << in_order.out;
    EXPECT_EQ(mtype("/D/TWO.TXT"), "two");
    EXPECT_EQ(mtype("/D/THREE.TXT"), "three");
    EXPECT_EQ(mdir("/D").size(), 18u);
}

// Cluster c of a FAT12 FAT (both copies) set to v.
void set_fat12(const std::string& image, unsigned c, unsigned v) {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    for (unsigned copy = 0; copy < 2; ++copy) {
        std::streamoff at = 512 + copy * 9 * 512 + c + c / 2;
        unsigned char two[2];
        file.seekg(at);
        file.read(reinterpret_cast<char*>(two), 2);
        unsigned old = two[0] | two[1] << 8;
        unsigned next = (c & 1) != 0 ? (old & 0x000F) | (v << 4) : (old & 0xF000) | (v & 0xFFF);
        two[0] = static_cast<unsigned char>(next);
        two[1] = static_cast<unsigned char>(next >> 8);
        file.seekp(at);
        file.write(reinterpret_cast<char*>(two), 2);
    }
}

TEST_F(ImageMachine, DamagedChainsGiveReadErrorsOrNotFound) {
    make_image("IMG 1440");
    scratch.write_file("c/x", std::string(2000, 'x'));
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/LOOP.DAT");  // clusters 2..5
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/OUT.DAT");   // clusters 6..9
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/SHORT.DAT"); // clusters 10..13
    must("mmd x:/DIR");                                                 // cluster 14
    set_fat12(image, 3, 2);      // LOOP.DAT loops back
    set_fat12(image, 7, 4000);   // OUT.DAT leaves the disk
    set_fat12(image, 11, 0xFFF); // SHORT.DAT ends before its size
    set_fat12(image, 14, 14);    // DIR never ends
    start();
    std::vector<char> buffer(4096);
    for (const char* name : {"A:\\LOOP.DAT", "A:\\OUT.DAT", "A:\\SHORT.DAT"}) {
        auto file = machine->open(name);
        ASSERT_TRUE(file.ok()) << name;
        auto read = machine->read(file.value, buffer.data(), buffer.size());
        EXPECT_EQ(read.error, dos::error::read_fault) << name;
        EXPECT_LE(read.value, 1024u) << name;
        EXPECT_EQ(machine->close(file.value), dos::error::none) << name;
    }
    dos::FindRecord record;
    EXPECT_EQ(machine->find_first("A:\\DIR\\*.*", 0x37, record), dos::error::read_fault);
    EXPECT_EQ(machine->open("A:\\DIR\\X").error, dos::error::file_not_found);
}

// ---------------------------------------------------------------- damaged images at random

std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ImageTest, RandomDamageNeverCrashesOrHangs) {
    std::vector<std::vector<std::uint8_t>> samples;
    for (const char* mkfs : {"IMG 360", "-F 16 IMG 20000", "-F 32 -s 1 IMG 34000"}) {
        std::remove(image.c_str());
        make_image(mkfs);
        scratch.write_file("c/x", std::string(3000, 'x'));
        must("mmd x:/SUB");
        must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/SUB/ONE.DAT");
        must("mcopy " + in_quotes(scratch.path_of("c/x")) + " " + in_quotes("x:/A long name.txt"));
        std::vector<std::uint8_t> whole = bytes_of(image);
        EXPECT_EQ(dos::fat::probe_image_bytes(whole.data(), whole.size()), 0);
        // The metadata lies in the first part; damage is aimed there.
        whole.resize(std::min<std::size_t>(whole.size(), 2 << 20));
        samples.push_back(std::move(whole));
    }
    std::mt19937 random(20261216);
    int mounted = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> bytes = samples[static_cast<std::size_t>(round) % samples.size()];
        std::size_t area = std::min<std::size_t>(bytes.size(), round % 2 == 0 ? 4096 : 400 * 1024);
        int changes = 1 + static_cast<int>(random() % 16);
        for (int i = 0; i < changes; ++i) bytes[random() % area] = static_cast<std::uint8_t>(random());
        if (round % 7 == 0) bytes.resize(random() % bytes.size());
        if (dos::fat::probe_image_bytes(bytes.data(), bytes.size()) == 0) ++mounted;
    }
    // Most damage misses the boot sector: the reader got past it and read on.
    EXPECT_GT(mounted, 50);
}

// ---------------------------------------------------------------- killed writers

// fsck.fat -n may find lost clusters (and a free count that counted them),
// nothing else.
// What a check may find after a kill: clusters taken and not yet in any
// entry, and, when the kill came between the writes of the FAT's copies, a
// second copy behind the first, which the check takes from the first.
void expect_at_most_lost_clusters(const Shell& checked, const std::string& when) {
    for (const std::string& line : lines_of(checked.out)) {
        if (line.rfind("fsck.fat", 0) == 0 || line.find(" files, ") != std::string::npos) continue;
        bool lost = line.find("unused clusters") != std::string::npos || line.find("lost cluster") != std::string::npos ||
                    line.find("Free cluster summary") != std::string::npos || line.find("Reclaimed") != std::string::npos ||
                    line.find("Leaving filesystem unchanged") != std::string::npos ||
                    line.find("Perform changes") != std::string::npos || line.rfind("  ", 0) == 0 ||
                    line.find("Auto-correcting") != std::string::npos ||
                    line.empty() || line == "FATs differ but appear to be intact.";
        EXPECT_TRUE(lost) << when << ": " << line << "\n" << checked.out;
    }
}

// Each writer is stopped just before one of its writes to the image (a
// copy's bytes by the kernel, a write of data, a FAT sector or a directory
// entry, a flush), every one in turn, and killed there: the image keeps
// every file whole, old or new, and at worst loses clusters.
TEST_F(ImageTest, KilledWritersLeaveAtMostLostClusters) {
    std::string old_text, new_text;
    for (int i = 0; i < 3000; ++i) old_text += numbered("\tmov ax, OldName  ; line ", i) + "\r\n";
    new_text = old_text;
    for (std::size_t at; (at = new_text.find("OldName")) != std::string::npos;) new_text.replace(at, 7, "NewName");
    std::string old_data(300 * 1024, 'o'), new_data(300 * 1024, 'n');
    for (int i = 0; i < 4; ++i) scratch.write_file(numbered("c/D", i) + ".DAT", new_data);
    scratch.write_file("c/SRC.ASM", old_text);
    make_image("-F 16 IMG 20000");
    for (int i = 0; i < 4; ++i) {
        scratch.write_file("old", old_data);
        must("mcopy " + in_quotes(scratch.path_of("old")) + numbered(" x:/D", i) + ".DAT");
    }
    must("mcopy " + in_quotes(scratch.path_of("c/SRC.ASM")) + " x:/SRC.ASM");
    const std::vector<std::uint8_t> fresh = bytes_of(image);
    // The copy of four files over old ones makes fewer than 40 such calls,
    // the swap of a working copy fewer than 12; a point past the last lets
    // the program end.
    struct Writer {
        bool swap;
        int calls;
    };
    for (const Writer writer : {Writer{false, 40}, Writer{true, 12}}) {
        int stops = 0;
        for (int call = 1; call <= writer.calls; ++call) {
            const std::string when = (writer.swap ? "swaptext, write " : "trafil, write ") + std::to_string(call);
            {
                std::ofstream out(image, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(fresh.data()), static_cast<std::streamsize>(fresh.size()));
            }
            support::RunOptions options;
            options.working_directory = scratch.path_of("c");
            options.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";A=" + image});
            support::stop_at(options, "pwrite,copy_file_range,fsync,fdatasync:" + std::to_string(call));
            const std::vector<std::string> arguments =
                writer.swap ? std::vector<std::string>{"A:\\SRC", "OldName", "NewName", "/N"}
                            : std::vector<std::string>{"C:\\D*.DAT", "A:\\"};
            support::PipeSession session(support::program_path(writer.swap ? "swaptext" : "trafil-en"), arguments,
                                         options);
            // Each file over an old one waits for its yes.
            if (!writer.swap) session.send("yyyy");
            const bool stopped = session.wait_stopped();
            if (stopped) ::kill(session.pid(), SIGKILL);
            session.wait_exit();
            stops += stopped ? 1 : 0;
            // Past its last write, the program has done all its work.
            const bool done = call == writer.calls;
            EXPECT_FALSE(done && stopped) << when;
            expect_at_most_lost_clusters(fsck(), when);
            if (writer.swap) {
                const std::string now = mtype("/SRC.ASM");
                EXPECT_TRUE(now == old_text || now == new_text) << when << ": size " << now.size();
                if (done) {
                    EXPECT_EQ(now, new_text);
                }
            } else {
                for (int i = 0; i < 4; ++i) {
                    const std::string now = mtype(numbered("/D", i) + ".DAT");
                    EXPECT_TRUE(now == old_data || now == new_data) << when << ": file " << i;
                    if (done) {
                        EXPECT_EQ(now, new_data) << when << ": file " << i;
                    }
                }
            }
        }
        // Every write of the run was a point of a kill.
        EXPECT_GE(stops, writer.swap ? 8 : 30);
    }
}

}  // namespace
