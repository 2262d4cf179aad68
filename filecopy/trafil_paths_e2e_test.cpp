// The real program copying inside the host or made to copy through its
// buffer (DOS_COPY_FALLBACK=1), each with a new copy written without a name
// or made to write it under a named temporary (DOS_COPY_FALLBACK=named): the
// same copies, dates, lines, totals and failures on a full disk (a
// file-size limit), and nothing left of a failed copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr std::int64_t source_time = 700000000;

std::string bytes_of(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 997) % 256);
    return bytes;
}

struct Way {
    const char* name;
    const char* fallback;  // DOS_COPY_FALLBACK, or none
};
const Way both_ways[] = {{"in the host", nullptr},
                         {"through the buffer", "1"},
                         {"in the host, named temporaries", "named"},
                         {"through the buffer, named temporaries", "1,named"}};

class TrafilPaths : public ::testing::Test {
protected:
    support::RunResult trafil(const Way& way, const std::vector<std::string>& arguments,
                              std::optional<std::uint64_t> file_size_limit = {}) {
        support::RunOptions options;
        options.working_directory = scratch.path_of("c");
        options.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";B=" + scratch.path_of("b")});
        if (way.fallback != nullptr) options.environment.push_back({"DOS_COPY_FALLBACK", way.fallback});
        options.file_size_limit = file_size_limit;
        return support::run_program(support::program_path("trafil-en"), arguments, {}, options);
    }

    // Fresh sources in c and an empty b.
    void sources(const std::vector<std::pair<std::string, std::size_t>>& files) {
        std::filesystem::remove_all(scratch.path_of("c"));
        std::filesystem::remove_all(scratch.path_of("b"));
        scratch.make_directory("c");
        scratch.make_directory("b");
        for (const auto& [name, size] : files) {
            scratch.write_file("c/" + name, bytes_of(size));
            scratch.set_mtime("c/" + name, source_time);
        }
    }

    support::ScratchDir scratch;
};

TEST_F(TrafilPaths, BothWaysCopyTheSameBytesWithTheSourcesDates) {
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"EMPTY.DAT", 0}, {"ONE.DAT", 1}, {"CHUNK.DAT", 65520}, {"LARGE.DAT", 300001}};
    for (const Way& way : both_ways) {
        sources(files);
        const auto run = trafil(way, {"*.DAT", "B:"});
        EXPECT_EQ(run.exit_code, 0) << way.name;
        EXPECT_EQ(run.out,
                  "C:\\CHUNK.DAT     -> B:\\CHUNK.DAT       copied\r\n"
                  "C:\\EMPTY.DAT     -> B:\\EMPTY.DAT       copied\r\n"
                  "C:\\LARGE.DAT     -> B:\\LARGE.DAT       copied\r\n"
                  "C:\\ONE.DAT       -> B:\\ONE.DAT         copied\r\n"
                  "4 file(s) copied (356 Kbytes and 978 bytes)   \r\n")
            << way.name;
        for (const auto& [name, size] : files) {
            EXPECT_EQ(scratch.read_file("b/" + name), bytes_of(size)) << way.name << " " << name;
            EXPECT_EQ(scratch.mtime("b/" + name), source_time) << way.name << " " << name;
        }
    }
}

// A limit of 1000 bytes per file: a smaller file is copied, a larger one
// fails and leaves nothing, one of exactly the limit is whole. Of a file
// that fails after whole chunks, those chunks are in the totals.
TEST_F(TrafilPaths, BothWaysMeetAFullDiskAlike) {
    struct Case {
        std::vector<std::pair<std::string, std::size_t>> files;
        std::uint64_t limit;
        std::string out;
        std::vector<std::string> copies;
    };
    const Case cases[] = {
        {{{"A.PAS", 500}, {"B.PAS", 3000}, {"C.PAS", 1000}},
         1000,
         "C:\\A.PAS         -> B:\\A.PAS           copied\r\n"
         "C:\\B.PAS         -> B:\\B.PAS         \a  error!\r\n"
         "C:\\C.PAS         -> B:\\C.PAS           copied\r\n"
         "2 file(s) copied (1 Kbytes and 476 bytes)   1 error(s)\r\n",
         {"A.PAS", "C.PAS"}},
        {{{"BIG.DAT", 200000}},
         100000,
         "C:\\BIG.DAT       -> B:\\BIG.DAT       \a  error!\r\n"
         "0 file(s) copied (63 Kbytes and 1008 bytes)   1 error(s)\r\n",
         {}},
    };
    for (const Case& c : cases) {
        for (const Way& way : both_ways) {
            sources(c.files);
            const auto run = trafil(way, {"*.*", "B:"}, c.limit);
            EXPECT_EQ(run.exit_code, 0) << way.name;
            EXPECT_EQ(run.out, c.out) << way.name;
            EXPECT_EQ(scratch.list("b"), c.copies) << way.name;
            for (const std::string& name : c.copies) {
                EXPECT_EQ(scratch.read_file("b/" + name), scratch.read_file("c/" + name)) << way.name << " " << name;
                EXPECT_EQ(scratch.mtime("b/" + name), source_time) << way.name << " " << name;
            }
        }
    }
}

}  // namespace
