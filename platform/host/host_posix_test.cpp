// The real host holding directories open: every primitive gives the answers
// it gives by whole paths, its own renames of directories are seen at once,
// and a directory replaced by someone else is seen once the hold has aged.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "host/host.h"
#include "program/drive_map.h"
#include "tests/support/scratch_dir.h"

namespace dos {
namespace {

class HoldingHost : public ::testing::Test {
protected:
    std::string path_of(const std::string& name) const { return scratch.path_of(name); }

    support::ScratchDir scratch;
    // The holds' clock, which only the test moves.
    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<Host> holding = make_posix_host({std::chrono::milliseconds(5), [this] { return now; }});
    std::unique_ptr<Host> plain = make_posix_host();
};

// Each look-up answered alike by both hosts, errors included.
TEST_F(HoldingHost, AnswersAsByWholePaths) {
    scratch.make_directory("D");
    scratch.write_file("D/F.TXT", "12345");
    scratch.write_file("FILE", "x");
    const char* names[] = {"D/F.TXT", "D/MISSING", "NO/F.TXT", "FILE/F.TXT", "D", "D/.", "D/..", "D/", ""};
    for (const char* name : names) {
        for (int round = 0; round < 2; ++round) {
            HostStat a;
            HostStat b;
            const int failure = holding->status(path_of(name), a);
            EXPECT_EQ(failure, plain->status(path_of(name), b)) << name;
            EXPECT_EQ(a.inode, b.inode) << name;
            EXPECT_EQ(a.size, b.size) << name;
            bool link_a = false;
            bool link_b = false;
            EXPECT_EQ(holding->is_symbolic_link(path_of(name), link_a), plain->is_symbolic_link(path_of(name), link_b))
                << name;
            int fd = -1;
            const int opened = holding->open_read(path_of(name), fd);
            int other = -1;
            EXPECT_EQ(opened, plain->open_read(path_of(name), other)) << name;
            if (fd >= 0) holding->close(fd);
            if (other >= 0) plain->close(other);
        }
    }
    int fd = -1;
    EXPECT_EQ(holding->open_new(path_of("NO/NEW"), fd), ENOENT);
}

TEST_F(HoldingHost, CreatesRenamesAndRemovesInTheRightDirectory) {
    scratch.make_directory("D");
    int fd = -1;
    ASSERT_EQ(holding->open_new(path_of("D/.T?0"), fd), 0);
    std::size_t put = 0;
    ASSERT_EQ(holding->write(fd, "abc", 3, put), 0);
    ASSERT_EQ(holding->close(fd), 0);
    EXPECT_EQ(holding->open_new(path_of("D/.T?0"), fd), EEXIST);
    EXPECT_EQ(holding->set_mode(path_of("D/.T?0"), 0640), 0);
    EXPECT_EQ(holding->rename(path_of("D/.T?0"), path_of("D/T.TXT")), 0);
    EXPECT_EQ(scratch.read_file("D/T.TXT"), "abc");
    EXPECT_EQ(std::filesystem::status(path_of("D/T.TXT")).permissions(), std::filesystem::perms::owner_read |
                                                                             std::filesystem::perms::owner_write |
                                                                             std::filesystem::perms::group_read);
    // Between directories, and a directory renamed by the host itself: its
    // old name is a new directory at once.
    scratch.make_directory("E");
    EXPECT_EQ(holding->rename(path_of("D/T.TXT"), path_of("E/T.TXT")), 0);
    EXPECT_EQ(holding->rename(path_of("D"), path_of("OLD")), 0);
    scratch.make_directory("D");
    HostStat status;
    EXPECT_EQ(holding->status(path_of("D/T.TXT"), status), ENOENT);
    ASSERT_EQ(holding->open_write(path_of("D/N.TXT"), true, fd), 0);
    ASSERT_EQ(holding->close(fd), 0);
    EXPECT_EQ(scratch.read_file("D/N.TXT"), "");
    EXPECT_EQ(holding->unlink(path_of("D/N.TXT")), 0);
    EXPECT_FALSE(std::filesystem::exists(path_of("D/N.TXT")));
    EXPECT_FALSE(std::filesystem::exists(path_of("OLD/N.TXT")));
    EXPECT_EQ(holding->status(path_of("E/T.TXT"), status), 0);
}

// A file made without a name shows in no directory until it is linked, and
// is named only where no entry stands; both hosts alike.
TEST_F(HoldingHost, AnUnnamedFileIsSeenOnlyOnceNamed) {
    scratch.make_directory("D");
    scratch.write_file("D/TAKEN", "theirs");
    for (Host* host : {holding.get(), plain.get()}) {
        int fd = -1;
        ASSERT_EQ(host->open_unnamed(path_of("D"), fd), 0);
        std::size_t put = 0;
        ASSERT_EQ(host->write(fd, "unnamed", 7, put), 0);
        EXPECT_EQ(scratch.list("D"), std::vector<std::string>{"TAKEN"});
        EXPECT_EQ(host->link_unnamed(fd, path_of("D/TAKEN")), EEXIST);
        EXPECT_EQ(scratch.read_file("D/TAKEN"), "theirs");
        ASSERT_EQ(host->link_unnamed(fd, path_of("D/NAMED")), 0);
        ASSERT_EQ(host->close(fd), 0);
        EXPECT_EQ(scratch.read_file("D/NAMED"), "unnamed");
        std::filesystem::remove(path_of("D/NAMED"));

        // Closed without a name: gone.
        ASSERT_EQ(host->open_unnamed(path_of("D"), fd), 0);
        ASSERT_EQ(host->close(fd), 0);
        EXPECT_EQ(scratch.list("D"), std::vector<std::string>{"TAKEN"});
        EXPECT_EQ(host->open_unnamed(path_of("NO"), fd), ENOENT);
    }
}

// DOS_COPY_FALLBACK names the calls the host is to do without: "1" the
// in-kernel copy, "named" the unnamed files.
TEST_F(HoldingHost, TheFallbackSwitchTurnsOffWhatItNames) {
    scratch.write_file("FROM", "bytes");
    struct Case {
        const char* value;
        bool kernel_copy;
        bool unnamed;
    };
    const Case cases[] = {{"1", false, true}, {"named", true, false}, {"1,named", false, false}, {"0", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The setting as the program reads it, given to the host as values.
        const VolumeSettings settings = volume_settings(c.value);
        std::unique_ptr<Host> host = make_posix_host({std::chrono::milliseconds(5), {}},
                                                     HostOptions{settings.kernel_copy, settings.unnamed_files});
        int to = -1;
        const int unnamed = host->open_unnamed(scratch.path(), to);
        EXPECT_EQ(unnamed == 0, c.unnamed);
        if (unnamed != 0) {
            EXPECT_EQ(unnamed, ENOSYS);
            ASSERT_EQ(host->open_new(path_of("TO"), to), 0);
        }
        int from = -1;
        ASSERT_EQ(host->open_read(path_of("FROM"), from), 0);
        std::size_t moved = 0;
        const int copied = host->copy_range(from, to, 5, moved);
        EXPECT_EQ(copied == 0 && moved == 5, c.kernel_copy);
        host->close(from);
        host->close(to);
        std::filesystem::remove(path_of("TO"));
    }
}

TEST_F(HoldingHost, ADirectoryReplacedBySomeoneElseIsSeenOnceTheHoldAged) {
    scratch.make_directory("D");
    scratch.write_file("D/A.TXT", "old");
    HostStat status;
    ASSERT_EQ(holding->status(path_of("D/A.TXT"), status), 0);
    std::filesystem::rename(path_of("D"), path_of("GONE"));
    scratch.make_directory("D");
    scratch.write_file("D/B.TXT", "new");
    now += std::chrono::milliseconds(20);
    EXPECT_EQ(holding->status(path_of("D/A.TXT"), status), ENOENT);
    EXPECT_EQ(holding->status(path_of("D/B.TXT"), status), 0);
}

// How long a directory is held is the memory's: with zero nothing is held,
// and a directory replaced is seen at once though the clock has not moved;
// held, it is seen only once the hold has aged.
TEST_F(HoldingHost, AMemoryOfZeroHoldsNothing) {
    struct Case {
        std::chrono::steady_clock::duration lifetime;
        int old_name_until_aged;  // the answer for the replaced directory's old file before the clock moves
    };
    const Case cases[] = {{std::chrono::steady_clock::duration{}, ENOENT}, {std::chrono::milliseconds(5), 0}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(run);
        // Appended, not added to a literal, which GCC 12 warns of wrongly.
        std::string d("D");
        d.append(std::to_string(run));
        std::string gone("GONE");
        gone.append(std::to_string(run++));
        scratch.make_directory(d);
        scratch.write_file(d + "/A.TXT", "old");
        std::unique_ptr<Host> host = make_posix_host({c.lifetime, [this] { return now; }});
        HostStat status;
        ASSERT_EQ(host->status(path_of(d + "/A.TXT"), status), 0);
        std::filesystem::rename(path_of(d), path_of(gone));
        scratch.make_directory(d);
        EXPECT_EQ(host->status(path_of(d + "/A.TXT"), status), c.old_name_until_aged);
        now += std::chrono::milliseconds(6);
        EXPECT_EQ(host->status(path_of(d + "/A.TXT"), status), ENOENT);
    }
}

// Directories whose paths have one length, used in turns: each name is
// looked up in its own directory.
TEST_F(HoldingHost, DirectoriesUsedInTurnsAnswerForThemselves) {
    const char* directories[] = {"D1", "D2", "E1", "D3", "D4", "D5"};  // more than are held at once
    std::size_t size = 1;
    for (const char* directory : directories) {
        scratch.make_directory(directory);
        scratch.write_file(std::string(directory) + "/F.TXT", std::string(size++, 'x'));
    }
    for (int round = 0; round < 3; ++round) {
        size = 1;
        for (const char* directory : directories) {
            HostStat status;
            ASSERT_EQ(holding->status(path_of(std::string(directory) + "/F.TXT"), status), 0) << directory;
            EXPECT_EQ(status.size, size++) << directory;
        }
    }
}

}  // namespace
}  // namespace dos
