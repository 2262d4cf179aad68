// The progress line of a long copy, in-process: its text, and when it is
// shown, renewed and erased, on a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "filecopy/copy_test_engine.h"
#include "filecopy/trafil.h"
#include "testing/faulty_host.h"
#include "tests/support/scratch_dir.h"

namespace filecopy {
namespace {

using std::chrono::milliseconds;

constexpr std::uint64_t kilo = 1024, mega = kilo * kilo, giga = mega * kilo;

std::string line_of(std::string_view name, std::uint64_t done, std::uint64_t size, milliseconds elapsed) {
    MessageText line;
    build_progress_line(name, done, size, elapsed, line);
    return std::string(line.view());
}

TEST(ProgressLine, PercentBytesRateTimeLeftAndName) {
    struct Row {
        std::uint64_t done, size;
        milliseconds elapsed;
        std::string line;
    };
    const Row rows[] = {
        {350 * mega, 800 * mega, milliseconds(14000), " 43%  350/800 MB  25 MB/s  0:18 left  BIG.DAT"},
        // Each figure in the unit that keeps it below 10240; done as wide as the size.
        {5 * giga, 20 * giga, milliseconds(100000), " 25%   5/20 GB  51 MB/s  5:00 left  BIG.DAT"},
        {1 * mega, 10 * giga, milliseconds(10000), "  0%   0/10 GB  102 KB/s  28:26:30 left  BIG.DAT"},
        {9 * mega, 10239 * kilo, milliseconds(1500), " 90%   9216/10239 KB  6144 KB/s  0:01 left  BIG.DAT"},
        // Nothing written yet: no rate to tell the time left by.
        {0, 100 * kilo, milliseconds(1200), "  0%    0/100 KB  0 KB/s  --:-- left  BIG.DAT"},
        // Beyond 99 hours is no estimate.
        {1, 10 * giga, milliseconds(1000), "  0%   0/10 GB  0 KB/s  --:-- left  BIG.DAT"},
        // 100 only once everything is there; a source that grew stays at 100.
        {giga - 1, giga, milliseconds(2000), " 99%  1023/1024 MB  511 MB/s  0:01 left  BIG.DAT"},
        {2 * giga, giga, milliseconds(2000), "100%  2048/1024 MB  1024 MB/s  0:00 left  BIG.DAT"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(line_of("BIG.DAT", row.done, row.size, row.elapsed), row.line) << row.done << " of " << row.size;
}

// Drive C holds the source, drive B the destination; the steady clock gives
// the test's readings one after the other (the last one again when they
// run out).
class CopyProgressTest : public ::testing::Test {
protected:
    CopyProgressTest() {
        scratch.make_directory("c");
        scratch.make_directory("b");
        scratch.write_file("c/BIG.DAT", std::string(size, 'x'));
    }

    CopyOutcome copy(bool terminal, std::vector<milliseconds> readings) {
        std::filesystem::remove_all(scratch.path_of("b"));
        scratch.make_directory("b");
        clock_reads = 0;
        dos::MachineConfig config;
        config.drives = {{'C', scratch.path_of("c")}, {'B', scratch.path_of("b")}};
        config.host_working_directory = scratch.path_of("c");
        config.monotonic_clock = [this, readings] {
            const std::size_t at = std::min(clock_reads++, readings.size() - 1);
            return std::chrono::steady_clock::time_point{} + readings[at];
        };
        // 1 KB chunks: with a progress line, 64 of them a step.
        engine.emplace(config, host, 1024);
        engine->console.status_terminal = terminal;
        CopyRun& run = engine->run;
        run.file_name = MessageText{"BIG.DAT"};
        run.source_path = MessageText{"C:\\BIG.DAT"};
        run.destination_path = MessageText{"B:\\BIG.DAT"};
        EXPECT_EQ(engine->machine.find_first("C:\\BIG.DAT", 0, run.source_record), dos::error::none);
        return copy_one_file(run);
    }

    static constexpr std::size_t size = 200 * 1024;
    support::ScratchDir scratch;
    std::unique_ptr<dos::Host> posix = dos::make_posix_host();
    dos::FaultyHost host{*posix};
    std::optional<CopyTestEngine> engine;
    std::size_t clock_reads = 0;
};

// The clock is read at the start and after each step of 64 KB (of 64, 128,
// 192 and 200 KB): the line is shown once the copy has run a second,
// renewed no sooner than a quarter second later, and erased at the end.
TEST_F(CopyProgressTest, ShownAfterASecondRenewedAtMostFourTimesASecondErasedAtTheEnd) {
    struct Row {
        std::vector<milliseconds> readings;
        std::string status;
    };
    const auto ms = [](std::initializer_list<int> values) {
        std::vector<milliseconds> readings;
        for (int value : values) readings.emplace_back(value);
        return readings;
    };
    const Row rows[] = {
        {ms({0, 400, 800, 1200, 1600}),
         "\r 96%  192/200 KB  160 KB/s  0:01 left  BIG.DAT\x1b[K"
         "\r100%  200/200 KB  125 KB/s  0:00 left  BIG.DAT\x1b[K"
         "\r\x1b[K"},
        {ms({0, 1000, 1100, 1200, 1300}),
         "\r 32%   64/200 KB  64 KB/s  0:03 left  BIG.DAT\x1b[K"
         "\r100%  200/200 KB  153 KB/s  0:00 left  BIG.DAT\x1b[K"
         "\r\x1b[K"},
        // A quick copy shows nothing.
        {ms({0, 100, 200, 300, 999}), ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(copy(true, row.readings), CopyOutcome::copied);
        EXPECT_EQ(engine->console.status_output, row.status) << row.readings.back().count();
        EXPECT_EQ(clock_reads, 5u);
        EXPECT_EQ(engine->console.output, "");
        EXPECT_EQ(scratch.read_file("b/BIG.DAT"), std::string(size, 'x'));
    }
}

// Without a terminal on standard error, nothing: not even the clock is read.
TEST_F(CopyProgressTest, NoTerminalNoLine) {
    EXPECT_EQ(copy(false, {milliseconds(0), milliseconds(5000)}), CopyOutcome::copied);
    EXPECT_EQ(engine->console.status_output, "");
    EXPECT_EQ(clock_reads, 0u);
    EXPECT_EQ(scratch.read_file("b/BIG.DAT"), std::string(size, 'x'));
}

// The shorter steps of a copy with a progress line count the same totals:
// whole chunks, the part of one that a full disk cut short not.
TEST_F(CopyProgressTest, ShorterStepsCountTheSameTotals) {
    for (const std::optional<std::uint64_t> budget :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{150000}}) {
        std::vector<std::uint64_t> counted;
        for (const bool terminal : {false, true}) {
            host.faults = dos::HostFaults{};
            host.faults.path_filter = "/b/";
            host.faults.write_budget = budget;
            copy(terminal, {milliseconds(0), milliseconds(2000)});
            counted.push_back(engine->run.totals.kbytes_copied * 1024 + engine->run.totals.byte_remainder);
        }
        const std::uint64_t expected = budget ? 150000 / 1024 * 1024 : size;
        EXPECT_EQ(counted, (std::vector<std::uint64_t>{expected, expected}));
    }
}

}  // namespace
}  // namespace filecopy
