// For the image tests: images made by mkfs.fat (and sfdisk), filled and
// read back by mtools with a configuration of their own, checked by
// fsck.fat -n, and the programs run on them end to end with LC_ALL=C
// (ImageTest); the tests of each level include it.
#pragma once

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

namespace image_testing {
// A text and a number: "F" + std::to_string(n) with a call between, which
// spares g++ 12 a false -Wrestrict warning on the inlined concatenation.
inline std::string numbered(std::string_view text, long long number) {
    std::string result(text);
    result += std::to_string(number);
    return result;
}

using Shell = support::ShellResult;
using support::in_quotes;
inline Shell sh(const std::string& command) { return support::shell(command); }

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

inline std::string digits_of(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

// mattrib's columns: A, S, H, R.
inline std::map<std::string, std::string> mattrib_letters(const std::string& out) {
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

// One entry as a listing shows it: short name, size (or DIR), date
// yyyy-mm-dd and time h:mm; attribute letters where the listing has them.
struct Listed {
    std::string name, size, date, time, attributes;
    bool operator==(const Listed& other) const {
        return name == other.name && size == other.size && date == other.date && time == other.time;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Listed& e) {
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
[[noreturn]] inline void stop_test(const std::string& why) { throw std::runtime_error(why); }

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

    void make_image(const std::string& mkfs_options) {
        make_image(Kind{"", ("mkfs.fat -C " + mkfs_options).c_str(), false, 0});
    }

    void write_mtools_config() {
        std::string config =
            "mtools_skip_check=1\ndrive x: file=\"" + image + "\"" + (partitioned ? " offset=1048576" : "") + "\n";
        scratch.write_file("mtoolsrc", config);
    }

    Shell mtools(const std::string& command) {
        return sh("MTOOLSRC=" + in_quotes(scratch.path_of("mtoolsrc")) + " " + command);
    }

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
    std::vector<Listed> ordix(const std::string& pattern, std::string* summary = nullptr,
                              std::string* header = nullptr) {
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

}  // namespace image_testing
