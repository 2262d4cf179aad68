// A power cut while trafil /D writes into a disk image, at every moment:
// the image's writes and flushes are written down as the program makes them
// (tests/support/record_image_writes.cpp), and the image is rebuilt as a cut
// could have left it: every group of writes before a flush whole, and of the
// group under way any subset (the disk may have taken any of the writes it
// was not yet told to keep, in any order). Each such image must leave
// fsck.fat -n nothing to find but lost clusters, and every file old or new.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using support::in_quotes;

struct Write {
    std::uint64_t offset = 0;
    std::string bytes;
};

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The writes between flushes, in order: every group but the last ended
// with a flush.
std::vector<std::vector<Write>> groups_of(const std::string& log) {
    std::vector<std::vector<Write>> groups(1);
    std::size_t at = 0;
    while (at + 24 <= log.size()) {
        std::uint64_t header[3];
        std::memcpy(header, log.data() + at, sizeof header);
        at += sizeof header;
        if (header[0] == 2) {
            if (!groups.back().empty()) groups.emplace_back();
            continue;
        }
        groups.back().push_back({header[1], log.substr(at, header[2])});
        at += header[2];
    }
    return groups;
}

// What fsck.fat -n may find after a cut: clusters taken and in no entry
// (and a free count that counted them), nothing else.
std::string beyond_lost_clusters(const std::string& out) {
    std::istringstream lines(out);
    std::string line, other;
    while (std::getline(lines, line)) {
        if (line.rfind("fsck.fat", 0) == 0 || line.find(" files, ") != std::string::npos) continue;
        const bool lost =
            line.find("unused clusters") != std::string::npos || line.find("lost cluster") != std::string::npos ||
            line.find("Free cluster summary") != std::string::npos || line.find("Reclaimed") != std::string::npos ||
            line.find("Leaving filesystem unchanged") != std::string::npos ||
            line.find("Perform changes") != std::string::npos || line.rfind("  ", 0) == 0 ||
            line.find("Auto-correcting") != std::string::npos || line.empty() ||
            line == "FATs differ but appear to be intact.";
        if (!lost) other += line + "\n";
    }
    return other;
}

class ImagePowerCut : public ::testing::Test {
protected:
    support::ScratchDir scratch;
    std::string image() const { return scratch.path_of("disk.img"); }
    bool must(const std::string& command) {
        const auto result = support::shell("MTOOLS_SKIP_CHECK=1 " + command);
        EXPECT_EQ(result.status, 0) << command << "\n" << result.out;
        return result.status == 0;
    }
};

TEST_F(ImagePowerCut, EveryCutLeavesEveryFileOldOrNew) {
    if (support::shell("command -v mkfs.fat && command -v fsck.fat && command -v mcopy").status != 0) {
        GTEST_SKIP() << "dosfstools or mtools missing";
    }
    // Four files over old ones (of one sector to many clusters), two new.
    const std::vector<std::string> replaced = {"D0.DAT", "D1.DAT", "D2.DAT", "D3.DAT"};
    const std::vector<std::string> added = {"N0.DAT", "N1.DAT"};
    const std::size_t sizes[] = {100, 5000, 40000, 150000, 700, 9000};
    scratch.make_directory("c");
    scratch.make_directory("old");
    std::mt19937 random(5);
    auto bytes = [&random](std::size_t size, char base) {
        std::string text(size, base);
        for (char& c : text) c = static_cast<char>(base + random() % 16);
        return text;
    };
    std::vector<std::string> names = replaced;
    names.insert(names.end(), added.begin(), added.end());
    std::vector<std::string> new_bytes, old_bytes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        new_bytes.push_back(bytes(sizes[i], 'a'));
        scratch.write_file("c/" + names[i], new_bytes.back());
        old_bytes.push_back(i < replaced.size() ? bytes(sizes[(i + 2) % names.size()], 'A') : std::string());
        if (i < replaced.size()) scratch.write_file("old/" + names[i], old_bytes.back());
    }
    // FAT16 with one sector a cluster: the fewest clusters FAT16 takes fit in
    // 4 MB, which each cut state writes anew.
    ASSERT_TRUE(must("mkfs.fat -C -F 16 -s 1 " + in_quotes(image()) + " 4096 >/dev/null"));
    for (const std::string& name : replaced) {
        ASSERT_TRUE(
            must("mcopy -i " + in_quotes(image()) + " " + in_quotes(scratch.path_of("old/" + name)) + " ::/" + name));
    }
    const std::string base = read_whole(image());

    support::RunOptions options;
    options.working_directory = scratch.path_of("c");
    options.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";A=" + image()});
    options.environment.push_back({"RECORD_IMAGE", image()});
    options.environment.push_back({"RECORD_LOG", scratch.path_of("writes.log")});
    options.environment.push_back({"LD_PRELOAD", support::test_program_path("librecord_image_writes.so")});
    const auto run = support::run_program(support::program_path("trafil-en"), {"C:\\*.DAT", "A:\\", "/D"}, {}, options);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::vector<std::vector<Write>> groups = groups_of(read_whole(scratch.path_of("writes.log")));
    ASSERT_FALSE(groups.front().empty());

    // Each state: the groups before `cut` whole, and `chosen` of the group
    // `cut` (by bits), then judged.
    int states = 0;
    auto judge = [&](std::size_t cut, const std::vector<bool>& chosen) {
        std::string state = base;
        for (std::size_t g = 0; g <= cut && g < groups.size(); ++g) {
            for (std::size_t w = 0; w < groups[g].size(); ++w) {
                if (g == cut && !chosen[w]) continue;
                const Write& write = groups[g][w];
                if (state.size() < write.offset + write.bytes.size()) state.resize(write.offset + write.bytes.size());
                state.replace(write.offset, write.bytes.size(), write.bytes);
            }
        }
        {
            std::ofstream out(scratch.path_of("cut.img"), std::ios::binary | std::ios::trunc);
            out.write(state.data(), static_cast<std::streamsize>(state.size()));
        }
        ++states;
        std::ostringstream where;
        where << "cut in group " << cut << " of " << groups.size() << ", writes";
        for (std::size_t w = 0; w < chosen.size(); ++w)
            if (chosen[w]) where << ' ' << w;
        const auto checked = support::shell("fsck.fat -n " + in_quotes(scratch.path_of("cut.img")) + " 2>&1");
        const std::string other = beyond_lost_clusters(checked.out);
        if (!other.empty()) {
            ADD_FAILURE() << where.str() << ": fsck.fat -n found\n" << other;
            return false;
        }
        fs::remove_all(scratch.path_of("got"));
        scratch.make_directory("got");
        (void)support::shell("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + in_quotes(scratch.path_of("cut.img")) +
                             " '::/*.DAT' " + in_quotes(scratch.path_of("got")) + " >/dev/null 2>&1");
        bool fine = true;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool present = scratch.exists("got/" + names[i]);
            const std::string now = present ? scratch.read_file("got/" + names[i]) : std::string();
            const bool is_new = i >= replaced.size();
            const bool whole = present ? (now == new_bytes[i] || (!is_new && now == old_bytes[i])) : is_new;
            if (!whole) {
                ADD_FAILURE() << where.str() << ": " << names[i] << " is neither old nor new (" << now.size()
                              << " bytes)";
                fine = false;
            }
        }
        return fine;
    };
    std::mt19937 choose(17);
    for (std::size_t cut = 0; cut < groups.size(); ++cut) {
        const std::size_t n = groups[cut].size();
        std::vector<std::vector<bool>> subsets;
        if (n <= 6) {
            for (std::uint32_t bits = 0; bits < (1u << n); ++bits) {
                std::vector<bool> chosen(n);
                for (std::size_t w = 0; w < n; ++w) chosen[w] = ((bits >> w) & 1) != 0;
                subsets.push_back(chosen);
            }
        } else {
            subsets.push_back(std::vector<bool>(n, false));
            subsets.push_back(std::vector<bool>(n, true));
            for (std::size_t w = 0; w < n; ++w) {  // each write alone, and all but each
                std::vector<bool> one(n, false), all_but(n, true);
                one[w] = true;
                all_but[w] = false;
                subsets.push_back(one);
                subsets.push_back(all_but);
            }
            for (int k = 0; k < 16; ++k) {
                std::vector<bool> chosen(n);
                for (std::size_t w = 0; w < n; ++w) chosen[w] = (choose() & 1) != 0;
                subsets.push_back(chosen);
            }
        }
        for (const auto& chosen : subsets) {
            if (!judge(cut, chosen)) return;
        }
    }
    std::cout << "[ STATES   ] " << states << " cut states of " << groups.size() << " groups of writes judged\n";
    EXPECT_GT(states, 100);
}

}  // namespace
