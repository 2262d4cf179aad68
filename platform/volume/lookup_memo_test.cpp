// The look-up memory of the real programs: repeated look-ups of a name cost
// one examination, any change made through the host is seen at once, and a
// change made by someone else is seen once the answer has aged.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "testing/faulty_host.h"
#include "volume/lookup_memo.h"
#include "tests/support/scratch_dir.h"

namespace dos {
namespace {

class LookupMemo : public ::testing::Test {
protected:
    std::string path_of(const std::string& name) const { return scratch.path_of(name); }

    support::ScratchDir scratch;
    std::unique_ptr<Host> posix = make_posix_host();
    // Counts the examinations that reach the real host (statuses_asked).
    FaultyHost counting{*posix};
    // The memo's clock, which only the test moves.
    std::chrono::steady_clock::time_point now{};
    const std::chrono::steady_clock::duration lifetime = std::chrono::milliseconds(5);
    LookupMemoHost memo{counting, {lifetime, [this] { return now; }}};
};

TEST_F(LookupMemo, RepeatedLookUpsReachTheHostOnce) {
    scratch.write_file("A.DAT", "12345");
    HostStat status;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(memo.status(path_of("A.DAT"), status), 0);
        EXPECT_EQ(status.size, 5u);
        EXPECT_EQ(memo.status(path_of("MISSING"), status), ENOENT);
    }
    EXPECT_EQ(counting.statuses_asked, 2);
}

// Each change through the host makes the next look-up ask the host again,
// and that look-up sees the change.
TEST_F(LookupMemo, EveryChangeThroughTheHostIsSeenAtOnce) {
    struct Case {
        const char* name;
        std::function<void(Host&)> change;
        std::function<void(int failure, const HostStat&)> check;
    };
    const std::string a = path_of("A.DAT");
    const std::string b = path_of("B.DAT");
    const Case cases[] = {
        {"create",
         [&](Host& h) {
             int fd = -1;
             ASSERT_EQ(h.open_write(b, true, fd), 0);
             h.close(fd);
         },
         [](int failure, const HostStat&) { EXPECT_EQ(failure, 0); }},
        {"write",
         [&](Host& h) {
             int fd = -1;
             ASSERT_EQ(posix->open_write(b, false, fd), 0);  // behind the memo
             HostStat remembered;
             (void)h.status(b, remembered);
             std::size_t put = 0;
             ASSERT_EQ(h.write(fd, "xyz", 3, put), 0);
             posix->close(fd);
         },
         [](int failure, const HostStat& s) {
             EXPECT_EQ(failure, 0);
             EXPECT_EQ(s.size, 3u);
         }},
        {"delete", [&](Host& h) { ASSERT_EQ(h.unlink(b), 0); },
         [](int failure, const HostStat&) { EXPECT_EQ(failure, ENOENT); }},
        {"rename", [&](Host& h) { ASSERT_EQ(h.rename(a, b), 0); },
         [](int failure, const HostStat&) { EXPECT_EQ(failure, 0); }},
        {"mode", [&](Host& h) { ASSERT_EQ(h.set_mode(b, 0444), 0); },
         [](int failure, const HostStat& s) {
             EXPECT_EQ(failure, 0);
             EXPECT_EQ(s.mode & 0777, 0444u);
         }},
        {"date",
         [&](Host& h) {
             int fd = -1;
             ASSERT_EQ(posix->open_read(b, fd), 0);
             ASSERT_EQ(h.set_mtime(fd, 700000000), 0);
             posix->close(fd);
         },
         [](int failure, const HostStat& s) {
             EXPECT_EQ(failure, 0);
             EXPECT_EQ(s.mtime, 700000000);
         }},
    };
    scratch.write_file("A.DAT", "12345");
    for (const Case& c : cases) {
        HostStat before;
        (void)memo.status(b, before);
        c.change(memo);
        HostStat after;
        const int failure = memo.status(b, after);
        SCOPED_TRACE(c.name);
        c.check(failure, after);
    }
}

// A change to an open file's bytes or date leaves a directory's answer as it
// was (no entry changed) but not a file's; a change of names forgets both.
TEST_F(LookupMemo, AFileChangeKeepsTheAnswersOfDirectories) {
    scratch.make_directory("D");
    scratch.write_file("D/F.DAT", "");
    const std::string directory = path_of("D");
    const std::string file = path_of("D/F.DAT");
    struct Case {
        const char* name;
        std::function<void(Host&, int fd)> change;
        std::uint64_t examinations;  // of the directory and the file, asked again after the change
    };
    const Case cases[] = {
        {"write",
         [](Host& h, int fd) {
             std::size_t put = 0;
             ASSERT_EQ(h.write(fd, "abc", 3, put), 0);
         },
         1},
        {"date", [](Host& h, int fd) { ASSERT_EQ(h.set_mtime(fd, 700000000), 0); }, 1},
        {"close", [](Host& h, int fd) { ASSERT_EQ(h.close(fd), 0); }, 1},
        {"rename", [&](Host& h, int) { ASSERT_EQ(h.rename(file, path_of("D/G.DAT")), 0); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = -1;
        ASSERT_EQ(posix->open_write(file, false, fd), 0);
        HostStat status;
        ASSERT_EQ(memo.status(directory, status), 0);
        (void)memo.status(file, status);
        counting.statuses_asked = 0;
        c.change(memo, fd);
        ASSERT_EQ(memo.status(directory, status), 0);
        EXPECT_EQ(status.kind, HostFileKind::directory);
        (void)memo.status(file, status);
        EXPECT_EQ(counting.statuses_asked, c.examinations);
        if (std::string(c.name) != "close") posix->close(fd);
        if (std::string(c.name) == "rename") std::filesystem::rename(path_of("D/G.DAT"), file);
    }
}

// A name given to a file without one is seen at once, and so is the change
// of the directory that holds it; another directory keeps its answer.
TEST_F(LookupMemo, ANewNameForgetsOnlyItsOwnDirectory) {
    scratch.make_directory("S");
    scratch.make_directory("D");
    HostStat status;
    ASSERT_EQ(memo.status(path_of("D"), status), 0);
    EXPECT_EQ(memo.status(path_of("D/NEW"), status), ENOENT);
    int fd = -1;
    counting.faults.unnamed_files = true;
    ASSERT_EQ(memo.open_unnamed(path_of("D"), fd), 0);
    ASSERT_EQ(memo.status(path_of("S"), status), 0);
    ASSERT_EQ(memo.link_unnamed(fd, path_of("D/NEW")), 0);
    ASSERT_EQ(posix->close(fd), 0);
    counting.statuses_asked = 0;
    EXPECT_EQ(memo.status(path_of("D/NEW"), status), 0);
    ASSERT_EQ(memo.status(path_of("D"), status), 0);
    ASSERT_EQ(memo.status(path_of("S"), status), 0);
    // D/NEW and D asked again, S still remembered.
    EXPECT_EQ(counting.statuses_asked, 2);
}

// More files looked up than the memo keeps answers of files: the directory
// that holds them keeps its answer all the same.
TEST_F(LookupMemo, LookUpsOfManyFilesKeepTheirDirectorysAnswer) {
    scratch.make_directory("D");
    HostStat status;
    ASSERT_EQ(memo.status(path_of("D"), status), 0);
    for (int i = 0; i < 12; ++i) {
        (void)memo.status(path_of("D/" + std::to_string(i)), status);
        ASSERT_EQ(memo.status(path_of("D"), status), 0);
    }
    EXPECT_EQ(counting.statuses_asked, 13);
}

// A memory of zero remembers nothing, even on a clock that never moves: every
// look-up is the host's.
TEST_F(LookupMemo, AMemoryOfZeroAsksTheHostEveryTime) {
    scratch.write_file("A.DAT", "12345");
    const ShortMemory memories[] = {{}, {std::chrono::steady_clock::duration{}, [this] { return now; }}};
    for (const ShortMemory& memory : memories) {
        LookupMemoHost off{counting, memory};
        counting.statuses_asked = 0;
        HostStat status;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(off.status(path_of("A.DAT"), status), 0);
            EXPECT_EQ(status.size, 5u);
            EXPECT_EQ(off.status(path_of("MISSING"), status), ENOENT);
        }
        EXPECT_EQ(counting.statuses_asked, 6);
    }
}

TEST_F(LookupMemo, AChangeBySomeoneElseIsSeenOnceTheAnswerHasAged) {
    HostStat status;
    EXPECT_EQ(memo.status(path_of("LATE.DAT"), status), ENOENT);
    scratch.write_file("LATE.DAT", "x");
    now += lifetime;
    EXPECT_EQ(memo.status(path_of("LATE.DAT"), status), ENOENT);  // not older than its time yet
    now += std::chrono::nanoseconds(1);
    EXPECT_EQ(memo.status(path_of("LATE.DAT"), status), 0);
    EXPECT_EQ(counting.statuses_asked, 2);
}

std::string numbered(int i) {
    std::string name("F");
    name += std::to_string(i);
    return name;
}

// More names than the memo holds: each still gets its own answer.
TEST_F(LookupMemo, ManyNamesKeepTheirOwnAnswers) {
    for (int i = 0; i < 20; ++i) scratch.write_file(numbered(i), std::string(static_cast<std::size_t>(i), 'x'));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20; ++i) {
            HostStat status;
            ASSERT_EQ(memo.status(path_of(numbered(i)), status), 0);
            EXPECT_EQ(status.size, static_cast<std::uint64_t>(i));
        }
    }
}

// Paths of one length that differ in a single byte, first, in the middle or
// last: each is remembered apart and answers for itself.
TEST_F(LookupMemo, PathsOfOneLengthKeepTheirOwnAnswers) {
    const char* names[] = {"A0000000.DAT", "B0000000.DAT", "A0001000.DAT", "A0000000.DAU", "A0000001.DAT"};
    const std::size_t count = sizeof names / sizeof names[0];
    for (std::size_t i = 0; i < count; ++i) scratch.write_file(names[i], std::string(i + 1, 'x'));
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < count; ++i) {
            HostStat status;
            ASSERT_EQ(memo.status(path_of(names[i]), status), 0) << names[i];
            EXPECT_EQ(status.size, i + 1) << names[i];
        }
    }
    EXPECT_EQ(counting.statuses_asked, static_cast<int>(count));
}

}  // namespace
}  // namespace dos
