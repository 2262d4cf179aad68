// The listing in-process (English catalogue): sizes, the entry line's
// columns, the filters and the summary as tables on a record of the tool;
// then whole runs on temporary drives with a fixed clock, label and disk
// space, with keys for the page pause and the delete question.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "dirlist/ordix.h"
#include "testing/faulty_host.h"
#include "program/program.h"
#include "tests/support/scratch_dir.h"
#include "program/drive_map.h"

namespace dirlist {
namespace {

// Kept in 64 bits so that the products below stay whole: 5000 * mib is 5242880000, which no longer
// fits in 32 bits.
constexpr std::uint64_t mib = 1024 * 1024;

// ---- sizes ----

std::string size_text_of(std::uint64_t bytes) {
    // start_of gives the place to write at, size_text returns the place after its last character
    // and end_text closes the text there. The bracket stays open in the result because the
    // catalogue piece that follows a size begins with "]".
    toolframe::MessageText text;
    toolframe::end_text(size_text(split_size(bytes), toolframe::start_of(text)));
    return std::string(text.view());
}

TEST(Sizes, KilobytesAndRestBytes) {
    struct Case {
        std::uint64_t bytes;
        std::string text;
    };
    // The first number is the full byte count, the bracket holds whole kilobytes and the rest.
    // 9876543 is 9645 * 1024 + 63, hence 9645k63. Below 1024 bytes the "k" is left out altogether,
    // so 1023 shows as 1023 and 1024 as 1k0.
    const Case cases[] = {
        {21309440, "21309440 [20810k0"},
        {500, "500 [500"},
        {0, "0 [0"},
        {1023, "1023 [1023"},
        {1024, "1024 [1k0"},
        {9876543, "9876543 [9645k63"},
        {40960 * 1024, "41943040 [40960k0"},  // no minus sign at 32768k and above
        {64 * mib, "67108864 [65536k0"},      // beyond 16 bits: shown whole
        {5000 * mib + 7, "5242880007 [5120000k7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(size_text_of(c.bytes), c.text) << c.bytes;
        // The split must lose nothing: putting kilobytes and rest together again gives the byte
        // count that went in.
        EXPECT_EQ(byte_count(split_size(c.bytes)), c.bytes);
    }
}

TEST(Sizes, TotalsCarryWholeKilobytes) {
    SplitSize total;
    // 1000 bytes stay below one kilobyte, so they sit wholly in rest_bytes and the next addition
    // has something to carry from.
    add_size(total, split_size(1000));
    EXPECT_EQ(total.kbytes, 0u);
    EXPECT_EQ(total.rest_bytes, 1000);
    add_size(total, split_size(1500));  // 1000 + 476 rest bytes: one kilobyte carried
    EXPECT_EQ(total.kbytes, 2u);
    EXPECT_EQ(total.rest_bytes, 452);
    // 452 + 48 is 500, still under 1024, so this addition must leave the kilobytes alone.
    add_size(total, split_size(48));
    EXPECT_EQ(total.kbytes, 2u);
    EXPECT_EQ(total.rest_bytes, 500);
    add_size(total, split_size(70000 * mib));  // no wrap at 65536 kilobytes
    EXPECT_EQ(byte_count(total), 2548 + 70000 * mib);
}

TEST(Sizes, PercentOfCapacityFromWholeKilobytes) {
    struct Case {
        std::uint64_t listed_bytes, disk_bytes, percent;
    };
    // Both sizes are reduced to whole kilobytes and the quotient is cut, not rounded: 16000 * 100
    // / 20810 is 76.88 and gives 76. In the last row 500 GiB are 524288000 kilobytes, and a
    // hundred times that needs more than 32 bits.
    const Case cases[] = {
        {16000 * 1024, 20810 * 1024, 76},
        {123456, 21309440, 0},
        {20810 * 1024, 20810 * 1024, 100},
        {1023, 2048, 0},                            // rest bytes do not count
        {3 * 1024, 0, 300},                         // no capacity: divided by 1
        {3 * 1024 + 1023, 1023, 300},               // a capacity below 1k counts as 0, so as 1
        {500 * 1024 * mib, 1000 * 1024 * mib, 50},  // huge drives do not overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capacity_percent(split_size(c.listed_bytes), split_size(c.disk_bytes)), c.percent)
            << c.listed_bytes << " of " << c.disk_bytes;
    }
}

// ---- a tool record on a machine, for the line tables ----

struct Bench {
    Bench() : host(dos::make_posix_host()), machine(dos::MachineConfig{}, *host, console) {}
    // The order of these members matters, since C++ constructs them as declared and destroys them
    // in reverse. The machine is given the host and the console, the frame the machine, and the
    // tool the frame, so each must stand below what it is built on.
    std::unique_ptr<dos::Host> host;
    dos::ScriptedConsole console;
    dos::MachineOnHost machine;
    toolframe::Frame frame{machine, list_tool()};
    ListTool tool{frame};
};

// Builds by hand the record that a directory search would deliver, so that the line and filter
// tables need no files on a disk.
dos::FindRecord entry(std::string name, std::uint8_t attribute, std::uint64_t size, dos::PackedDate date,
                      dos::PackedTime time) {
    dos::FindRecord record;
    record.name = std::move(name);
    record.attribute = attribute;
    record.size = size;
    record.date = date;
    record.time = time;
    return record;
}

TEST(EntryLine, FixedColumns) {
    using namespace dos::attribute;
    struct Case {
        dos::FindRecord found;
        std::string line;
    };
    // A DOS time counts seconds in steps of two, so 23:59:59 comes out as 23:59:58. The years 1980
    // and 2107 are the ends of the packed date's range. 22357 bytes are 21 * 1024 + 853, shown as
    // 21k 853 with each part set right in its own field.
    const Case cases[] = {
        {entry("README.TXT", archive, 1500, dos::pack_date(1989, 12, 14), dos::pack_time(10, 5, 30)),
         "README.TXT           1500 [    1k 476] bytes   14.12.1989   10:05:30   A.....\r\n"},
        {entry("DOS", directory, 0, dos::pack_date(1990, 3, 1), dos::pack_time(9, 0, 0)),
         "DOS                        <directory>          1.03.1990    9:00:00   .D....\r\n"},
        {entry("IO.SYS", archive | dos::attribute::system | hidden | read_only, 22357, dos::pack_date(1989, 4, 7), 0),
         "IO.SYS              22357 [   21k 853] bytes    7.04.1989    0:00:00   A..SHR\r\n"},
        {entry("EMPTY.DAT", 0, 0, dos::pack_date(1989, 4, 7), dos::pack_time(23, 59, 58)),
         "EMPTY.DAT               0 [         0] bytes    7.04.1989   23:59:58   ......\r\n"},
        {entry("BIG.ZIP", archive | read_only, 1048576, dos::pack_date(1989, 4, 7), dos::pack_time(23, 59, 59)),
         "BIG.ZIP           1048576 [ 1024k   0] bytes    7.04.1989   23:59:58   A....R\r\n"},
        {entry("WORKDISK", volume_label, 0, dos::pack_date(2107, 12, 31), dos::pack_time(1, 2, 4)),
         "WORKDISK                   drive name          31.12.2107    1:02:04   ..V...\r\n"},
        {entry("ABCDEFGH.TXT", archive, 1023, dos::pack_date(1980, 1, 1), 0),
         "ABCDEFGH.TXT         1023 [      1023] bytes    1.01.1980    0:00:00   A.....\r\n"},
        // Host names and sizes beyond DOS: the fields grow, nothing is cut.
        {entry("a long host name.text", archive, 5000 * mib, dos::pack_date(2024, 2, 29), dos::pack_time(13, 7, 0)),
         "a long host name.text  5242880000 [5120000k   0] bytes   29.02.2024   13:07:00   A.....\r\n"},
        {entry("x", archive, 99999999999, dos::pack_date(2024, 2, 29), 0),
         "x             99999999999 [97656249k1023] bytes   29.02.2024    0:00:00   A.....\r\n"},
    };
    for (const Case& c : cases) {
        // A fresh bench for each row, because both the console output and the listed total would
        // otherwise carry over from the row before.
        Bench bench;
        bench.tool.found = c.found;
        write_entry_line(bench.tool);
        EXPECT_EQ(bench.console.output, c.line) << c.found.name;
        // Holds for the directory and the label row as well, because their size is 0. The line
        // writer adds the size as a side effect, so calling it twice for one entry would count the
        // bytes twice.
        EXPECT_EQ(byte_count(bench.tool.run.listed_size), c.found.size) << "the size goes into the total";
        EXPECT_EQ(bench.tool.run.listed_count, 0u) << "list_entries counts, not the line";
    }
}

// Both date limits and both size limits are strict: an entry dated on the day given, or with
// exactly the kilobytes given, is left out. An option takes part only when its use_ flag is set.
TEST(EntryFilter, EveryGivenOptionMustHold) {
    const dos::PackedDate day = dos::pack_date(1990, 3, 1);
    const dos::PackedDate before = dos::pack_date(1990, 2, 28);
    const dos::PackedDate after = dos::pack_date(1990, 3, 2);
    struct Case {
        const char* name;
        std::function<void(ListOptions&)> options;
        dos::PackedDate date;
        std::uint64_t size;
        bool passes;
    };
    // Each of these helpers returns a function that sets one option in a row's record. The value
    // is captured by copy, since the helper's parameter is gone by the time the row is run.
    const auto after_date = [](dos::PackedDate d) {
        return [d](ListOptions& o) {
            o.use_after_date = true;
            o.after_date = d;
        };
    };
    const auto before_date = [](dos::PackedDate d) {
        return [d](ListOptions& o) {
            o.use_before_date = true;
            o.before_date = d;
        };
    };
    const auto greater = [](std::uint16_t k) {
        return [k](ListOptions& o) {
            o.use_greater_kbytes = true;
            o.greater_kbytes = k;
        };
    };
    const auto lower = [](std::uint16_t k) {
        return [k](ListOptions& o) {
            o.use_lower_kbytes = true;
            o.lower_kbytes = k;
        };
    };
    const auto today = [](ListOptions& o) { o.today_only = true; };
    const auto none = [](ListOptions&) {};
    // Sizes are compared in whole kilobytes. 1500 bytes count as 1k, so 1/G refuses them and 2/L
    // takes them, while 2048 bytes are 2k and turn both answers round. 0/L can never pass, as no
    // size is below 0k. 64 MiB are 65536k, which would wrap to 0 in 16 bits and fail 65535/G.
    const Case cases[] = {
        {"no options", none, day, 0, true},
        {"/A same day", after_date(day), day, 0, false},
        {"/A day before", after_date(before), day, 0, true},
        {"/A day after", after_date(after), day, 0, false},
        {"/B same day", before_date(day), day, 0, false},
        {"/B day after", before_date(after), day, 0, true},
        {"/B day before", before_date(before), day, 0, false},
        {"/A and /B around",
         [&](ListOptions& o) {
             // Two setters are made and applied at once to the same options, so both limits are in
             // force: 28 February < 1 March < 2 March passes.
             after_date(before)(o);
             before_date(after)(o);
         },
         day, 0, true},
        {"/A not before /B",
         [&](ListOptions& o) {
             // With the limits exchanged, a date would have to be after 2 March and before 28
             // February, which none can be.
             after_date(after)(o);
             before_date(before)(o);
         },
         day, 0, false},
        {"/T today", today, dos::pack_date(1989, 12, 14), 0, true},
        {"/T other day", today, day, 0, false},
        {"1/G 1500 bytes", greater(1), day, 1500, false},
        {"1/G 2048 bytes", greater(1), day, 2048, true},
        {"2/L 1500 bytes", lower(2), day, 1500, true},
        {"2/L 2048 bytes", lower(2), day, 2048, false},
        {"0/L empty", lower(0), day, 0, false},
        {"0/G 1023 bytes", greater(0), day, 1023, false},
        {"0/G 1024 bytes", greater(0), day, 1024, true},
        {"65535/G 64 MiB", greater(65535), day, 64 * mib, true},  // host sizes are not cut to 16 bits
        {"65535/L 64 MiB", lower(65535), day, 64 * mib, false},
        {"/T and 1/G",
         [&](ListOptions& o) {
             today(o);
             greater(1)(o);
         },
         dos::pack_date(1989, 12, 14), 1500, false},
    };
    for (const Case& c : cases) {
        Bench bench;
        // The filter takes the current day from the run's record. No run has filled it here, so
        // the day that /T compares with is set by hand.
        bench.tool.run.today = dos::pack_date(1989, 12, 14);
        c.options(bench.tool.options);
        bench.tool.found = entry("X", 0, c.size, c.date, 0);
        EXPECT_EQ(entry_passes_filters(bench.tool), c.passes) << c.name;
    }
}

TEST(Summary, CountTotalPercentAndFreeSpace) {
    struct Case {
        std::uint64_t count, listed_bytes;
        std::string line;
    };
    // The count is set right in four columns and grows beyond them, as 70000 shows. With nothing
    // listed the line stops after the count, without size, percentage or free space. 123456 bytes
    // are 120k, and 120 * 100 / 20810 is cut to 0.
    const Case cases[] = {
        {12, 123456, "  12 file(s)  123456 [120k576] bytes  (0%)  9876543 [9645k63] bytes free\r\n"},
        {0, 0, "   0 file(s)  \r\n"},
        {3, 16000 * 1024, "   3 file(s)  16384000 [16000k0] bytes  (76%)  9876543 [9645k63] bytes free\r\n"},
        {70000, 500, "70000 file(s)  500 [500] bytes  (0%)  9876543 [9645k63] bytes free\r\n"},
    };
    for (const Case& c : cases) {
        Bench bench;
        // The summary is made from these four values alone, so they stand in for a whole run:
        // count and total from the listing, capacity and free space from the header.
        bench.tool.run.listed_count = c.count;
        bench.tool.run.listed_size = split_size(c.listed_bytes);
        bench.tool.run.disk_size = split_size(21309440);
        bench.tool.run.disk_free = split_size(9876543);
        write_list_summary(bench.tool);
        EXPECT_EQ(bench.console.output, c.line);
    }
}

// ---- whole runs ----

// A host whose disk has a chosen size: blocks of one byte, so that any byte
// count can be the capacity or the free space.
class FixedSpaceHost : public dos::FaultyHost {
public:
    // The inner host is passed on to the base class, which gets the other calls; only the disk
    // space is answered here.
    FixedSpaceHost(dos::Host& inner, std::uint64_t capacity, std::uint64_t free)
        : dos::FaultyHost(inner), capacity_(capacity), free_(free) {}
    // The path is ignored, so every drive reports the same two numbers. With a block size of 1 the
    // block counts are the byte counts, and no rounding to blocks can disturb the expected texts.
    // The result 0 means success.
    int space(const std::string&, dos::HostSpace& out) override {
        out.block_size = 1;
        out.total_blocks = capacity_;
        out.available_blocks = free_;
        return 0;
    }

private:
    std::uint64_t capacity_, free_;
};

// The header of a run in C:\WORK under the fixture's own settings. It begins with an empty line.
// The capacity is the one given to FixedSpaceHost, and the clock's 10:05:59 appears as 10:05, with
// the seconds dropped and not rounded up.
const std::string header_work =
    "\r\n"
    "MS-DOS 3.30   WORKDISK   drive:\\directory C:\\WORK\r\n"
    "21309440 [20810k0] bytes, without write verification, the 14.12.1989 at 10:05\r\n";

// Takes the way through the packed DOS date and time, so the file gets a time that DOS can
// express. An odd second would lose one: use even seconds where the listing has to show the same
// value.
std::int64_t dos_time(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    return dos::unpack_host_time(dos::pack_date(year, month, day), dos::pack_time(hour, minute, second));
}

class ListRunTest : public ::testing::Test {
protected:
    ListRunTest() {
        // The directory c becomes the root of drive C: and c/WORK its current directory, so a
        // test's files normally go into c/WORK and show up as C:\WORK.
        scratch.make_directory("c");
        scratch.make_directory("c/WORK");
    }

    struct Run {
        // Begins at -1, so a result that was never filled in cannot pass for a successful exit.
        int exit_code = -1;
        std::string output;
    };

    // Does one complete run on a new machine and hands back exit code and screen text. The labels,
    // version and page pause are read from the fixture on each call, so a test may change them
    // between runs. The scratch drive is kept, so files deleted in one run are missing in the
    // next.
    Run run(const std::vector<std::string>& parameters, std::string keys = {}, bool verify = false) {
        dos::MachineConfig config;
        config.page_pause = page_pause;
        config.drives = {{'C', scratch.path_of("c")}};
        config.labels = labels;
        config.version_major = version_major;
        config.version_minor = version_minor;
        config.host_working_directory = scratch.path_of("c/WORK");
        config.parameters = parameters;
        // The clock stands still just before the full minute. A header that rounded would show
        // 10:06, so the fixed text also checks that the minute is cut.
        config.clock = [] { return std::pair{dos::DosDate{1989, 12, 14, 4}, dos::DosTime{10, 5, 59, 99}}; };
        auto posix = dos::make_posix_host();
        // The host, the console and the machine live only for this call. The host wraps *posix,
        // and the machine uses host and console, so they are declared in that order and go away in
        // reverse.
        FixedSpaceHost host(*posix, 21309440, 9876543);
        dos::ScriptedConsole console(std::move(keys));
        dos::MachineOnHost machine(config, host, console);
        // Verify is a state of the machine and not of its configuration, so it has to be set after
        // the machine exists and before the tool writes its header.
        machine.set_verify(verify);
        Run result;
        result.exit_code = dos::run_tool(machine, [](dos::Machine& m) { toolframe::frame_start(m, list_tool()); });
        result.output = console.output;
        return result;
    }

    // A file of `size` bytes in c/WORK dated 7.04.1989 23:59:58.
    void file(const std::string& name, std::size_t size = 10) {
        // The time is set after the contents, because writing the file would replace it with the
        // present time.
        scratch.write_file("c/WORK/" + name, std::string(size, 'x'));
        scratch.set_mtime("c/WORK/" + name, dos_time(1989, 4, 7, 23, 59, 58));
    }
    // The work directory's own date, for its "." entry; set once its files exist.
    void date_work_directory() {
        // Creating or removing a file changes the time of the directory that holds it. This must
        // therefore come after the last file is made, or the "." line would show the real clock.
        // The parent's time appears in the "..\" line.
        scratch.set_mtime("c/WORK", dos_time(1990, 3, 1, 9, 0, 0));
        scratch.set_mtime("c", dos_time(1989, 1, 2, 3, 4, 6));
    }

    support::ScratchDir scratch;
    // The fixture's defaults, from which header_work is composed. A test that changes the label or
    // the version needs a header of its own.
    std::map<char, std::string> labels{{'C', "WORKDISK"}};
    std::uint8_t version_major = 3;
    bool page_pause = true;
    std::uint8_t version_minor = 30;
};

TEST_F(ListRunTest, HeaderEntriesAndSummary) {
    scratch.write_file("c/WORK/README.TXT", std::string(1500, 'r'));
    scratch.set_mtime("c/WORK/README.TXT", dos_time(1989, 12, 14, 10, 5, 30));
    file("BIG.ZIP", 1048576);
    scratch.make_read_only("c/WORK/BIG.ZIP");
    file("EMPTY.DAT", 0);
    scratch.make_directory("c/WORK/DOS");
    // Dated after it is made and before date_work_directory. Nothing is put into it later, so the
    // time stays.
    scratch.set_mtime("c/WORK/DOS", dos_time(1990, 3, 1, 9, 0, 0));
    date_work_directory();

    const Run result = run({});
    EXPECT_EQ(result.exit_code, 0);
    // The entries come sorted by name, not in the order they were made. All six are counted,
    // directories and the two dot entries too, but only files add bytes: 1048576 + 1500 + 0 is
    // 1050076, or 1025k476. 1025 * 100 / 20810 is 4.9, cut to 4.
    EXPECT_EQ(result.output, header_work +
                                 ".                          <directory>          1.03.1990    9:00:00   .D....\r\n"
                                 "..                         <directory>          2.01.1989    3:04:06   .D....\r\n"
                                 "BIG.ZIP           1048576 [ 1024k   0] bytes    7.04.1989   23:59:58   A....R\r\n"
                                 "DOS                        <directory>          1.03.1990    9:00:00   .D....\r\n"
                                 "EMPTY.DAT               0 [         0] bytes    7.04.1989   23:59:58   A.....\r\n"
                                 "README.TXT           1500 [    1k 476] bytes   14.12.1989   10:05:30   A.....\r\n"
                                 "   6 file(s)  1050076 [1025k476] bytes  (4%)  9876543 [9645k63] bytes free\r\n");
}

TEST_F(ListRunTest, HeaderVariants) {
    file("A.TXT", 1);
    date_work_directory();
    struct Case {
        const char* name;
        std::map<char, std::string> labels;
        std::vector<std::string> parameters;
        bool verify;
        std::string header;
    };
    const std::string line2_off = "21309440 [20810k0] bytes, without write verification, the 14.12.1989 at 10:05\r\n";
    // The label is written up to its first blank, so "MY DISK" gives MY. A label that begins with
    // a blank gives an empty text, which leaves the two groups of three blanks next to each other.
    const Case cases[] = {
        {"no label", {}, {"a.txt"}, false, "MS-DOS 3.30   no name   drive:\\directory C:\\WORK\r\n" + line2_off},
        {"label up to its blank",
         {{'C', "MY DISK"}},
         {"a.txt"},
         false,
         "MS-DOS 3.30   MY   drive:\\directory C:\\WORK\r\n" + line2_off},
        {"label beginning with a blank",
         {{'C', " X"}},
         {"a.txt"},
         false,
         "MS-DOS 3.30      drive:\\directory C:\\WORK\r\n" + line2_off},
        {"root shows the drive alone",
         {{'C', "WORKDISK"}},
         {"\\"},
         false,
         "MS-DOS 3.30   WORKDISK   drive:\\directory C:\r\n" + line2_off},
        {"verify on",
         {{'C', "WORKDISK"}},
         {"a.txt"},
         true,
         "MS-DOS 3.30   WORKDISK   drive:\\directory C:\\WORK\r\n"
         "21309440 [20810k0] bytes, with write verification, the 14.12.1989 at 10:05\r\n"},
    };
    for (const Case& c : cases) {
        labels = c.labels;
        const Run result = run(c.parameters, {}, c.verify);
        // Only the start of the output is compared, since the entries below it differ between the
        // rows. The 2 stands for the CR and LF ahead of the header.
        EXPECT_EQ(result.output.substr(0, 2 + c.header.size()), "\r\n" + c.header) << c.name;
    }

    // The minor version has no leading zero: 5.0, 10.5; 3.30 stays 3.30.
    for (const auto& [major, minor, text] : {std::tuple{5, 0, "MS-DOS 5.0   "}, std::tuple{10, 5, "MS-DOS 10.5   "}}) {
        version_major = static_cast<std::uint8_t>(major);
        version_minor = static_cast<std::uint8_t>(minor);
        const Run result = run({"a.txt"});
        // The blanks at the end of the expected text matter: without them "5.0" would also accept
        // "5.00".
        EXPECT_EQ(result.output.substr(2, std::string(text).size()), text);
    }
}

TEST_F(ListRunTest, NothingFoundWritesTheNotFoundLineAndAnEmptySummary) {
    // Each pattern is paired by index with the full path it is turned into. Names are put in upper
    // case, a missing drive or directory is filled in from the current one, and "1:\x" is taken as
    // a directory, so *.* is added to it.
    const char* patterns[] = {"*.xyz", "q:\\*.*", "nodir\\*.*", "1:\\x", "*:\\"};
    const std::string expected[] = {"C:\\WORK\\*.XYZ", "Q:\\*.*", "C:\\WORK\\NODIR\\*.*", "1:\\X\\*.*", "*:\\*.*"};
    for (std::size_t i = 0; i < std::size(patterns); ++i) {
        const Run result = run({patterns[i]});
        EXPECT_EQ(result.exit_code, 0);
        // No header comes before the message, and the exit code is still 0: finding nothing is not
        // an error of the run.
        EXPECT_EQ(result.output, "\r\n" + expected[i] + " not found\r\n   0 file(s)  \r\n") << patterns[i];
    }
}

TEST_F(ListRunTest, FiltersInARun) {
    file("OLD.TXT", 3000);
    scratch.write_file("c/WORK/TODAY.TXT", "t");
    scratch.set_mtime("c/WORK/TODAY.TXT", dos_time(1989, 12, 14, 8, 0, 0));
    date_work_directory();
    // Without a pattern the dot entries are searched too, but their dates are not today's, so the
    // date filter drops them like OLD.TXT.
    const Run today = run({"/t"});
    EXPECT_EQ(today.output, header_work +
                                "TODAY.TXT               1 [         1] bytes   14.12.1989    8:00:00   A.....\r\n"
                                "   1 file(s)  1 [1] bytes  (0%)  9876543 [9645k63] bytes free\r\n");
    // 3000 bytes are 2k952 and 2 is greater than 1. TODAY.TXT has one byte, thus 0k, and falls
    // out.
    const Run big = run({"*.txt", "1/g"});
    EXPECT_EQ(big.output, header_work +
                              "OLD.TXT              3000 [    2k 952] bytes    7.04.1989   23:59:58   A.....\r\n"
                              "   1 file(s)  3000 [2k952] bytes  (0%)  9876543 [9645k63] bytes free\r\n");
    // Nothing passes: the header stands, the count is 0.
    const Run none = run({"*.txt", "1.1.1990/a", "1.1.1989/b"});
    // Unlike a pattern that matches nothing, this run did find files, so it writes the header and
    // no "not found" line.
    EXPECT_EQ(none.output, header_work + "   0 file(s)  \r\n");
}

// Gives F00.DAT, F01.DAT and so on, in the order in which the listing sorts them. The two digits
// allow for at most 100 names; at 100 the first one would no longer be a digit.
std::vector<std::string> numbered_files(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string name = "F00.DAT";
        name[1] = static_cast<char>('0' + i / 10);
        name[2] = static_cast<char>('0' + i % 10);
        names.push_back(name);
    }
    return names;
}

// The blanks are counted for names of seven characters and the size for files of ten bytes, which
// is what numbered_files and file() produce.
std::string numbered_line(const std::string& name) {
    return name + "                10 [        10] bytes    7.04.1989   23:59:58   A.....\r\n";
}

TEST_F(ListRunTest, PausesAfterEvery22ListedEntries) {
    const std::vector<std::string> names = numbered_files(45);
    for (const std::string& name : names) file(name);
    // It comes between F10.DAT and F11.DAT, ahead of the first pause. If it were counted, that
    // pause would follow F20.DAT instead of F21.DAT.
    file("F10X.BIG", 5000);  // sorts among them; filtered out, so not counted
    date_work_directory();

    std::string expected = header_work;
    for (int i = 0; i < 45; ++i) {
        expected += numbered_line(names[i]);
        // The indexes start at 0, so 21 and 43 are the 22nd and the 44th entry. The key pressed is
        // echoed after the prompt, the second one being a blank.
        if (i == 21) expected += "press a key...x\r\n";
        if (i == 43) expected += "press a key... \r\n";
    }
    expected += "  45 file(s)  450 [450] bytes  (0%)  9876543 [9645k63] bytes free\r\n";
    // The ten-byte files are 0k and pass 1/L, while 5000 bytes are 4k and do not. Two keys are
    // supplied, one for each pause that 45 entries bring.
    const Run result = run({"f*.*", "1/L"}, "x ");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, expected);
}

TEST_F(ListRunTest, QuitAtThePauseEndsTheListingWithTheSummary) {
    const std::vector<std::string> names = numbered_files(30);
    for (const std::string& name : names) file(name);
    // The key is taken in either case and echoed as typed. Eight of the 30 files are never
    // reached, and the summary counts just the 22 that were written.
    for (const char* key : {"q", "Q", "e", "E"}) {
        std::string expected = header_work;
        for (int i = 0; i < 22; ++i) expected += numbered_line(names[i]);
        expected += "press a key..." + std::string(key) + "\r\n";
        expected += "  22 file(s)  220 [220] bytes  (0%)  9876543 [9645k63] bytes free\r\n";
        const Run result = run({"f*.dat"}, key);
        EXPECT_EQ(result.exit_code, 0) << key;
        EXPECT_EQ(result.output, expected) << key;
    }
    // F is a plain key in the English build.
    const Run result = run({"f*.dat"}, "f");
    // The listing goes on with the 23rd entry, F22.DAT, right after the echo. Only one key is
    // needed, as 30 entries do not reach a second pause.
    EXPECT_NE(result.output.find("press a key...f\r\nF22.DAT"), std::string::npos);
}

// Without the page pause (output to a pipe or a file) nothing is written
// between the entries and no key is read: the end of input does no harm.
TEST_F(ListRunTest, NoPausesWhenThePagePauseIsOff) {
    const std::vector<std::string> names = numbered_files(45);
    for (const std::string& name : names) file(name);
    date_work_directory();
    page_pause = false;
    std::string expected = header_work;
    for (const std::string& name : names) expected += numbered_line(name);
    expected += "  45 file(s)  450 [450] bytes  (0%)  9876543 [9645k63] bytes free\r\n";
    // No keys are supplied. If one of the two possible pauses took place, the run would meet the
    // end of input and leave with 255 instead of 0.
    const Run result = run({"f*.*"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, expected);
}

TEST_F(ListRunTest, EndOfInputAtThePauseEndsLikeABreak) {
    // Exactly 22 files, so the prompt comes after the last entry: the pause does not look whether
    // another one follows.
    for (const std::string& name : numbered_files(22)) file(name);
    const Run result = run({"f*.dat"});
    EXPECT_EQ(result.exit_code, 255);
    // The prompt is 14 characters long and is the last thing written, so the break leaves out the
    // summary.
    EXPECT_EQ(result.output.substr(result.output.size() - 14), "press a key...");
}

// The text up to the point where the key is awaited. It ends with the bell and has no line end;
// the tests add the echoed key and CR LF themselves.
std::string question(const std::string& path) { return "  " + path + "  delete (Y/N/Quit) ? \a"; }

// The name in its 13 columns and the blank of column 14.
std::string name_columns(const std::string& name) { return name + std::string(13 - name.size(), ' ') + " "; }

// The caller passes date and time as they stand in their columns, so a day of one digit needs its
// leading blank, as in " 1.03.1990".
std::string directory_line(const std::string& name, const std::string& when) {
    return name_columns(name) + "             <directory>      " + "   " + when + "   .D....\r\n";
}

// The name may have at most 13 characters here, because name_columns computes its padding as an
// unsigned difference.
std::string ten_byte_line(const std::string& name, const std::string& attributes) {
    return name_columns(name) + "         10 [        10] bytes" + "    7.04.1989   23:59:58   " + attributes + "\r\n";
}

TEST_F(ListRunTest, DeleteAsksForEachPlainFile) {
    file("A.BAK");
    file("B.TXT");
    file("C.RO");
    scratch.make_read_only("c/WORK/C.RO");
    file(".HIDDEN");
    file("D.BAK");
    scratch.make_directory("c/WORK/SUB");
    scratch.set_mtime("c/WORK/SUB", dos_time(1990, 3, 1, 9, 0, 0));
    // A FIFO is an entry that is neither a plain file nor a directory. It is listed with the S
    // attribute and size 0, but must not be offered for deletion.
    ASSERT_EQ(::mkfifo(scratch.path_of("c/WORK/FIFO").c_str(), 0600), 0);
    scratch.set_mtime("c/WORK/FIFO", dos_time(1990, 3, 1, 9, 0, 0));
    date_work_directory();

    // The five keys go to the five plain files in listing order: .HIDDEN y, A.BAK J, B.TXT y, C.RO
    // y, D.BAK n. J is no yes in the English build, so A.BAK stays. The read-only C.RO is asked
    // for as well, but its deletion fails with error 5 and the listing goes on.
    const Run result = run({"/d"}, "yJyyn");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, header_work + directory_line(".", " 1.03.1990    9:00:00") +
                                 directory_line("..", " 2.01.1989    3:04:06") + ten_byte_line(".HIDDEN", "A...H.") +
                                 question("C:\\WORK\\.HIDDEN") + "y\r\n" + ten_byte_line("A.BAK", "A.....") +
                                 question("C:\\WORK\\A.BAK") + "J\r\n" + ten_byte_line("B.TXT", "A.....") +
                                 question("C:\\WORK\\B.TXT") + "y\r\n" + ten_byte_line("C.RO", "A....R") +
                                 question("C:\\WORK\\C.RO") + "y error(s)\r\n5\r\n" + ten_byte_line("D.BAK", "A.....") +
                                 question("C:\\WORK\\D.BAK") + "n\r\n" +
                                 "FIFO                    0 [         0] bytes    1.03.1990    9:00:00   ...S..\r\n" +
                                 directory_line("SUB", " 1.03.1990    9:00:00") +
                                 "   9 file(s)  50 [50] bytes  (0%)  9876543 [9645k63] bytes free\r\n");
    // Deleted files stay counted; the free space is the one of the header.
    EXPECT_EQ(scratch.list("c/WORK"), (std::vector<std::string>{"A.BAK", "C.RO", "D.BAK", "FIFO", "SUB"}));
}

TEST_F(ListRunTest, QuitAtTheDeleteQuestionKeepsTheFileAndEndsTheListing) {
    file("A.BAK");
    file("B.BAK");
    file("C.BAK");
    // The first key deletes A.BAK and the second ends the run at B.BAK. C.BAK is neither listed
    // nor asked for, so the summary counts two files, the deleted one included.
    for (const char* key : {"q", "E"}) {
        const Run result = run({"*.bak", "/d"}, std::string("y") + key);
        EXPECT_EQ(result.output,
                  header_work + "A.BAK                  10 [        10] bytes    7.04.1989   23:59:58   A.....\r\n" +
                      question("C:\\WORK\\A.BAK") +
                      "y\r\n"
                      "B.BAK                  10 [        10] bytes    7.04.1989   23:59:58   A.....\r\n" +
                      question("C:\\WORK\\B.BAK") + key +
                      "\r\n"
                      "   2 file(s)  20 [20] bytes  (0%)  9876543 [9645k63] bytes free\r\n")
            << key;
        EXPECT_EQ(scratch.list("c/WORK"), (std::vector<std::string>{"B.BAK", "C.BAK"})) << key;
        // The first round has deleted this file, and the second needs it again to have the same
        // starting point.
        file("A.BAK");
    }
}

TEST_F(ListRunTest, DeleteMakesNoPagePauses) {
    const std::vector<std::string> names = numbered_files(23);
    for (const std::string& name : names) file(name);
    // 23 files are one more than a page, and there is exactly one key for each question. A pause
    // would use up a key and leave the last question without an answer.
    const Run result = run({"f*.dat", "/D"}, std::string(23, 'n'));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output.find("press a key"), std::string::npos);
    EXPECT_NE(result.output.find("  23 file(s)"), std::string::npos);
    EXPECT_EQ(scratch.list("c/WORK").size(), 23u);
}

TEST_F(ListRunTest, DeletePathInTheRootAndInADirectoryNamedByPattern) {
    scratch.write_file("c/ROOT.TXT", "r");
    scratch.set_mtime("c/ROOT.TXT", dos_time(1989, 4, 7, 23, 59, 58));
    const Run root = run({"\\root.txt", "/d"}, "y");
    // In the root the path gets a single backslash after the drive, not a second one between
    // directory and name.
    EXPECT_NE(root.output.find(question("C:\\ROOT.TXT") + "y\r\n"), std::string::npos);
    EXPECT_FALSE(scratch.exists("c/ROOT.TXT"));

    scratch.make_directory("c/WORK/Sub Dir");
    scratch.write_file("c/WORK/Sub Dir/x.txt", "x");
    // The directory is shown as the pattern gave it, in upper case, the file name as the host
    // spells it. The deletion must still find "Sub Dir" through the path SUB DIR.
    const Run sub = run({"sub dir\\*.TXT", "/d"}, "y");
    EXPECT_NE(sub.output.find(question("C:\\WORK\\SUB DIR\\x.txt") + "y\r\n"), std::string::npos) << sub.output;
    EXPECT_FALSE(scratch.exists("c/WORK/Sub Dir/x.txt"));
}

TEST_F(ListRunTest, DeleteTakesTheWholeNameWithItsBlanks) {
    // Cut at its first blank, "MY NOTES.TXT" would name the file "MY".
    file("MY NOTES.TXT");
    file("MY");
    // MY does not match my*.txt, so only one question comes and one key is enough. MY is there to
    // be missed if the name were cut short.
    const Run result = run({"my*.txt", "/d"}, "y");
    EXPECT_NE(result.output.find(question("C:\\WORK\\MY NOTES.TXT") + "y\r\n"), std::string::npos) << result.output;
    EXPECT_EQ(scratch.list("c/WORK"), (std::vector<std::string>{"MY"}));
}

TEST_F(ListRunTest, NameThatAPathCannotExpressIsNotOffered) {
    // A backslash in a host name would make the delete path name another file.
    scratch.make_directory("c/WORK/A");
    file("A\\B");
    // This is the file B in directory A, while the one above is a single name that contains a
    // backslash. As DOS paths both would read C:\WORK\A\B.
    file("A/B");
    // The keys would say yes to a question, so a wrong offer would also show in the files checked
    // below.
    const Run result = run({"a*.*", "/d"}, "yy");
    EXPECT_EQ(result.output.find("delete"), std::string::npos) << result.output;
    EXPECT_TRUE(scratch.exists("c/WORK/A\\B"));
    EXPECT_TRUE(scratch.exists("c/WORK/A/B"));
}

TEST_F(ListRunTest, FailedDeleteIsReportedAndTheListingGoesOn) {
    file("A.BAK");
    file("B.BAK");
    // Built by hand because run() makes its own host, which gives no access to the faults. Clock,
    // label and disk space are not fixed here, so only parts of the output are compared.
    auto posix = dos::make_posix_host();
    dos::FaultyHost host(*posix);
    // The fault is limited to paths with this name, so that B.BAK can still be deleted and shows
    // that the run recovered.
    host.faults.path_filter = "A.BAK";
    host.faults.unlink_errno = EROFS;
    dos::MachineConfig config;
    config.drives = {{'C', scratch.path_of("c")}};
    config.host_working_directory = scratch.path_of("c/WORK");
    config.parameters = {"*.bak", "/d"};
    dos::ScriptedConsole console("yy");
    dos::MachineOnHost machine(config, host, console);
    const int code = dos::run_tool(machine, [](dos::Machine& m) { toolframe::frame_start(m, list_tool()); });
    EXPECT_EQ(code, 0);
    // The B.BAK line has to follow directly after the error number, with no break or summary
    // between them.
    EXPECT_NE(console.output.find(question("C:\\WORK\\A.BAK") + "y error(s)\r\n19\r\nB.BAK"), std::string::npos)
        << console.output;
    EXPECT_TRUE(scratch.exists("c/WORK/A.BAK"));
    EXPECT_FALSE(scratch.exists("c/WORK/B.BAK"));
}

}  // namespace
}  // namespace dirlist
