// The machine on real temporary directories: drives and paths, case-blind
// names, search, attributes, files, error numbers, memory. (DOS's own rules
// are tested in the dos room, the set-up from the environment in the
// program room.)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "testing/faulty_host.h"
#include "machine/machine.h"
#include "tests/support/scratch_dir.h"
#include "program/drive_map.h"

namespace dos {
namespace {

// Keeps what the machine writes; nothing here reads keys.
class RecordingConsole : public Console {
public:
    std::string output;
    // Counted rather than flagged, so that CommandTailAndExit can tell one flush at program end
    // from two. The console belongs to the fixture and not to the machine, so the count runs on
    // across every boot() within a test.
    int flushes = 0;
    ErrorCode write(std::string_view bytes) override {
        output.append(bytes);
        return error::none;
    }
    ErrorCode flush() override {
        ++flushes;
        return error::none;
    }
    // Asking for a key ends the run with exit code 255 by exception, so a test that strays into
    // keyboard input fails at once instead of hanging; read_line does the same.
    std::uint8_t read_key() override { throw ProgramExit{255}; }
    bool key_waiting() override { return false; }
    std::string read_line() override { throw ProgramExit{255}; }
    void begin_key_mode() override {}
    void end_key_mode() override {}
};

// A directory's names as one line, separated by blanks.
std::string joined(const std::vector<std::string>& names) {
    std::string line;
    // The blank goes before each name but the first, so {"New.Dat", "ReadMe.Txt"} gives "New.Dat
    // ReadMe.Txt" and an empty list gives "". The order is the vector's own: expected strings rest
    // on the order in which scratch.list returns its names.
    for (const auto& name : names) line += (line.empty() ? "" : " ") + name;
    return line;
}

// Fixture for the tests below: a test fills the scratch directory, sets the fields it cares about,
// then calls boot() to build a machine from them. GoogleTest makes a new fixture for each test, so
// nothing carries over from one to the next. The machine works through `host` and `console`, which
// therefore must outlive it.
class MachineTest : public ::testing::Test {
protected:
    // `drives` as "C=rel;D=rel" below the scratch root; the working
    // directory relative to it too.
    Machine& boot(const std::string& drives = "C=", const std::string& working = "") {
        // The fields are read here and only here, so a test that changes one after boot() must
        // boot again to see it take effect. Two things reach a running machine without that:
        // `now`, which the clocks read through `this`, and the faults set on `host`.
        MachineConfig config;
        config.drives.clear();
        // "C=c;D=c/deep" splits at the semicolons; in each part character 0 is the letter and the
        // text from index 2 is the path, giving C at c and D at c/deep. "C=" leaves an empty path,
        // which is the scratch root itself. A part shorter than two characters would make substr
        // throw.
        std::stringstream entries(drives);
        std::string entry;
        while (std::getline(entries, entry, ';')) config.drives[entry[0]] = scratch.path_of(entry.substr(2));
        config.host_working_directory = scratch.path_of(working);
        config.labels = labels;
        config.memory_paragraphs = memory_paragraphs;
        config.image_paragraphs = image_paragraphs;
        config.parameters = parameters;
        // The lambda captures the fixture, not the time, so that `now += ...` in a test ages the
        // memory of the machine already running. The duration is handed over as it stands at this
        // moment.
        config.short_memory = {walk_memory, [this] { return now; }};
        config.monotonic_clock = [this] { return now; };
        config.current = current;
        // The old machine goes before the new one is built; a plain assignment would construct the
        // new one while the old still held its open files. It also means that a constructor that
        // throws leaves `machine` null, as happens with a bad DOS_CURRENT.
        machine.reset();
        machine = std::make_unique<MachineOnHost>(std::move(config), host, console);
        return *machine;
    }

    // Every match of a search, "name" or "name:attr" with `attributes`; or
    // "error N" when find first fails.
    std::string search(const std::string& pattern, std::uint8_t mask, bool attributes = false) {
        // The record carries the place of the search from find_first to each find_next, so the
        // same object must be passed all the way. Only a failure of find_first shows in the
        // result; whatever error find_next gives simply ends the list.
        FindRecord record;
        if (ErrorCode failure = machine->find_first(pattern, mask, record)) return "error " + std::to_string(failure);
        std::string found;
        do {
            // Two hex digits after a colon, so attribute 0x20 reads ":20" and takes four bytes
            // with its terminator. The text is made for every match but joined on only when
            // `attributes` asks for it.
            char bits[8];
            std::snprintf(bits, sizeof bits, ":%02X", record.attribute);
            found += (found.empty() ? "" : " ") + record.name + (attributes ? bits : "");
        } while (machine->find_next(record) == error::none);
        return found;
    }

    support::ScratchDir scratch;
    std::unique_ptr<Host> posix = make_posix_host();
    // Passes calls on to `posix` and fails or counts them as `faults` says. It holds a reference,
    // so `posix` has to be declared before it and be destroyed after it.
    FaultyHost host{*posix};
    RecordingConsole console;
    std::map<char, std::string> labels;
    // Paragraphs are 16 bytes: 40960 of them make 640 KB, and the 2048 of the program image below
    // make 32 KB. Tests of allocation replace both before boot().
    std::uint32_t memory_paragraphs = 40960;
    std::uint32_t image_paragraphs = 2048;
    // Zero unless a test sets it, so by default a change made behind the layer's back is not
    // hidden by a remembered walk.
    std::chrono::steady_clock::duration walk_memory{};
    // The clock of the remembered walks, which only the test moves.
    std::chrono::steady_clock::time_point now{};
    std::vector<std::string> parameters;
    std::string current;  // DOS_CURRENT
    // Declared last and so destroyed first, while the host, the console and the scratch directory
    // that it uses still exist.
    std::unique_ptr<MachineOnHost> machine;
};

// ---------------------------------------------------------------- names and paths

TEST_F(MachineTest, FindsNamesCaseBlindAndReportsTheHostCase) {
    scratch.make_directories("Sub");
    scratch.write_file("Sub/ReadMe.Txt", "hello");
    boot();
    // The search answers with the name as the host spells it, not as the pattern does; the next
    // line shows that the drive letter's case and forward slashes make no difference either.
    EXPECT_EQ(search("C:\\SUB\\README.TXT", 0), "ReadMe.Txt");
    EXPECT_EQ(search("c:/sub/*.txt", 0), "ReadMe.Txt");
    auto handle = machine->open("\\sUb\\readme.txt");
    ASSERT_TRUE(handle.ok());
    char buffer[16];
    auto got = machine->read(handle.value, buffer, sizeof buffer);
    // The bytes read carry no terminator, so the string is built from the count that read
    // returned.
    EXPECT_EQ(std::string(buffer, got.value), "hello");
    EXPECT_EQ(machine->close(handle.value), error::none);
    EXPECT_EQ(machine->host_path("C:\\SUB\\README.TXT").value, scratch.path_of("Sub/ReadMe.Txt"));
}

// A path's directories, once walked, serve the next paths for a while; the
// layer's own renames are seen at once all the same, and a change behind its
// back once that while is over.
TEST_F(MachineTest, RememberedWalksFollowTheLayersOwnRenames) {
    // With no memory each path is walked afresh; with an hour's memory and a clock that never
    // moves, no walk grows old. In the second run a right answer after a rename can therefore come
    // only from the layer forgetting the walks that the rename touched.
    const std::chrono::steady_clock::duration memories[] = {std::chrono::steady_clock::duration{},
                                                            std::chrono::hours(1)};
    for (int run = 0; run < 2; ++run) {
        // Each run has a tree of its own, since the renames leave the first one changed.
        const std::string root = "r" + std::to_string(run) + "/";
        scratch.make_directories(root + "Sub/Deep");
        scratch.write_file(root + "Sub/Deep/x.txt", "x");
        walk_memory = memories[run];
        boot("C=" + root);
        EXPECT_EQ(machine->host_path("C:\\SUB\\DEEP\\X.TXT").value, scratch.path_of(root + "Sub/Deep/x.txt"));
        // Only the case changes, so C:\SUB goes on matching; the next check needs the new host
        // name "sub" in the path, which a walk remembered from before would still give as "Sub".
        EXPECT_EQ(machine->rename("C:\\SUB", "C:\\sub"), error::none);
        EXPECT_EQ(machine->host_path("C:\\SUB\\DEEP\\X.TXT").value, scratch.path_of(root + "sub/Deep/x.txt"));
        EXPECT_EQ(machine->rename("C:\\SUB\\DEEP", "C:\\SUB\\LOW"), error::none);
        // Error 3 and not 2: the missing part is DEEP, a directory on the way, and the last
        // component is never looked up.
        EXPECT_EQ(machine->identify("C:\\SUB\\DEEP\\X.TXT").error, error::path_not_found);
        EXPECT_EQ(machine->host_path("C:\\SUB\\LOW\\X.TXT").value, scratch.path_of(root + "sub/LOW/x.txt"));
        EXPECT_EQ(machine->rename("C:\\SUB", "C:\\OTHER"), error::none);
        EXPECT_EQ(machine->identify("C:\\SUB\\LOW\\X.TXT").error, error::path_not_found);
        EXPECT_TRUE(machine->identify("C:\\OTHER\\LOW\\X.TXT").ok()) << run;
    }
}

TEST_F(MachineTest, RememberedWalksSeeAChangeBehindTheLayerAfterTheirTime) {
    scratch.make_directories("Sub");
    scratch.write_file("Sub/x.txt", "x");
    // The clock is the fixture's, so these 20 ms pass only when `now` is moved; the step of 30 ms
    // below puts the walk beyond its time without any waiting.
    walk_memory = std::chrono::milliseconds(20);
    boot();
    EXPECT_TRUE(machine->identify("C:\\SUB\\X.TXT").ok());
    // The host's own rename, called directly, so the layer gets no chance to forget its walk.
    // Nothing is asserted between here and the move of the clock, when the remembered directory
    // may still answer.
    ASSERT_EQ(::rename(scratch.path_of("Sub").c_str(), scratch.path_of("Gone").c_str()), 0);
    now += std::chrono::milliseconds(30);
    EXPECT_EQ(machine->identify("C:\\SUB\\X.TXT").error, error::path_not_found);
    EXPECT_TRUE(machine->identify("C:\\GONE\\X.TXT").ok());
}

// Once a miss has listed a directory, a name that the listing lacks in
// every case costs the host one look-up of its exact name and no listing
// (the exact name is always asked: the index only narrows the case-blind
// search); a name made behind the layer's back changes the directory and is
// found all the same, in any case.
TEST_F(MachineTest, NamesMissingFromACurrentListingAskTheHostOnlyTheirExactName) {
    scratch.make_directories("Big");
    for (int i = 0; i < 50; ++i) scratch.write_file("Big/f" + std::to_string(i) + ".txt", "x");
    boot();
    // This first miss is what makes the layer take the listing; the counts that follow hold only
    // once it is there.
    EXPECT_EQ(machine->identify("C:\\BIG\\NEW1.TXT").error, error::file_not_found);
    // Limits the host's count to paths that contain "NEW2" in this spelling. The look-up of
    // NEW2.TXT counts one; that of new2.txt also asks the host its exact name but falls outside
    // the filter, so the sum stays at 1.
    host.faults.path_filter = "NEW2";
    host.statuses_asked = 0;
    EXPECT_EQ(machine->identify("C:\\BIG\\NEW2.TXT").error, error::file_not_found);
    EXPECT_EQ(machine->identify("C:\\BIG\\new2.txt").error, error::file_not_found);
    EXPECT_EQ(host.statuses_asked, 1u);  // the count takes the paths that hold "NEW2" as spelt
    EXPECT_TRUE(machine->identify("C:\\BIG\\F7.TXT").ok());
    scratch.write_file("Big/New2.txt", "made elsewhere");
    EXPECT_EQ(machine->host_path("C:\\BIG\\NEW2.TXT").value, scratch.path_of("Big/New2.txt"));
    EXPECT_GT(host.statuses_asked, 0u);
    // Dot names are never ruled out by a listing, which does not hold them.
    EXPECT_TRUE(machine->identify("C:\\BIG\\.").ok());
}

TEST_F(MachineTest, ExactNameWinsOverCaseBlindMatch) {
    // The pair differs only in case, so this test needs a scratch directory on a file system that
    // tells case apart.
    scratch.write_file("x.txt", "lower");
    scratch.write_file("X.TXT", "upper");
    boot();
    EXPECT_EQ(search("C:\\X.TXT", 0), "X.TXT");
    EXPECT_EQ(search("C:\\x.txt", 0), "x.txt");
}

TEST_F(MachineTest, CreateKeepsTheHostNameOfAnExistingFileAndGivesNewOnesTheirName) {
    scratch.make_directories("Sub");
    // Eight bytes of old text against three of new: had create not cut the file to nothing first,
    // "new text" would be left. The mode 0640 shows that the file was reused and not made again.
    scratch.write_file("Sub/ReadMe.Txt", "old text", 0640);
    boot();
    auto handle = machine->create("C:\\SUB\\README.TXT");
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(machine->write(handle.value, "new", 3).value, 3u);
    EXPECT_EQ(machine->close(handle.value), dos::error::none);
    handle = machine->create("C:\\SUB\\New.Dat");
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(machine->close(handle.value), dos::error::none);
    EXPECT_EQ(joined(scratch.list("Sub")), "New.Dat ReadMe.Txt");
    EXPECT_EQ(scratch.read_file("Sub/ReadMe.Txt"), "new");
    EXPECT_EQ(scratch.mode("Sub/ReadMe.Txt"), 0640u);
    // 0666 less the umask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // umask cannot be read without being set, hence the call with 0 and the one that puts the
    // value straight back. With a mask of 022 the expected mode is 0666 & ~022, that is 0644.
    EXPECT_EQ(scratch.mode("Sub/New.Dat"), 0666u & ~mask);
}

TEST_F(MachineTest, IndexFollowsChangesThroughTheLayerAndBehindIt) {
    scratch.make_directories("d");
    scratch.write_file("d/One.txt", "x");
    boot();
    // The search takes the listing that the rest of the test then tries to make stale: first by
    // create, rename and remove through the machine, then by changes made directly on the host.
    EXPECT_EQ(search("C:\\D\\ONE.TXT", 0), "One.txt");  // the listing is taken here
    auto handle = machine->create("C:\\D\\Two.txt");
    EXPECT_EQ(machine->close(handle.value), dos::error::none);
    EXPECT_EQ(search("C:\\D\\TWO.TXT", 0), "Two.txt");
    EXPECT_EQ(machine->rename("C:\\D\\two.TXT", "C:\\D\\Three.txt"), error::none);
    EXPECT_EQ(search("C:\\D\\TWO.TXT", 0), "error 2");
    EXPECT_EQ(search("C:\\D\\THREE.TXT", 0), "Three.txt");
    EXPECT_EQ(machine->remove("C:\\D\\three.txt"), error::none);
    EXPECT_EQ(search("C:\\D\\THREE.TXT", 0), "error 2");
    // Someone else adds a file: the directory's time stamp tells.
    scratch.write_file("d/Late.txt", "x");
    // The first entry, UTIME_OMIT, leaves the access time alone; the second sets the modification
    // time to a fixed moment far from the present. The directory's stamp then differs from the
    // listing's for certain, even where two changes fall within one tick of the file system's
    // clock.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, scratch.path_of("d").c_str(), times, 0);
    EXPECT_EQ(search("C:\\D\\LATE.TXT", 0), "Late.txt");
    // Someone else removes a file the listing holds.
    std::filesystem::remove(scratch.path_of("d/One.txt"));
    // Same name in another case: an answer taken from the old listing would be One.txt, which no
    // longer exists.
    scratch.write_file("d/oNE.txt", "x");
    EXPECT_EQ(search("C:\\D\\ONE.TXT", 0), "oNE.txt");
}

// A directory above a listed one replaced behind the layer's back, which the
// host's feed does not tell: the listing's path is checked again as soon as
// the run's short memory lets it, at once with none.
TEST_F(MachineTest, AListingsPathIsCheckedAgainOnceTheMemoryHasAged) {
    struct Case {
        std::chrono::steady_clock::duration memory;
        bool found_before_aged;
    };
    // With no memory the new file is found at once; with 20 ms it stays hidden until `now` has
    // moved on by 30 ms, after which both cases must find it.
    const Case cases[] = {{std::chrono::steady_clock::duration{}, true}, {std::chrono::milliseconds(20), false}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(run);
        const std::string root = "r" + std::to_string(run++) + "/";
        scratch.make_directories(root + "P/D");
        scratch.write_file(root + "P/D/OLD.TXT", "x");
        walk_memory = c.memory;
        boot("C=" + root);
        EXPECT_EQ(machine->identify("C:\\P\\D\\NEW.TXT").error, error::file_not_found);  // the listing is taken
        // Moving P takes D along without changing D's own entries, so D's time stamp still agrees
        // with the listing. Only asking for the path again shows that C:\P\D is now a different
        // directory.
        ASSERT_EQ(::rename(scratch.path_of(root + "P").c_str(), scratch.path_of(root + "GONE").c_str()), 0);
        scratch.make_directories(root + "P/D");
        scratch.write_file(root + "P/D/NEW.TXT", "x");
        EXPECT_EQ(machine->identify("C:\\P\\D\\NEW.TXT").ok(), c.found_before_aged);
        now += std::chrono::milliseconds(30);
        EXPECT_TRUE(machine->identify("C:\\P\\D\\NEW.TXT").ok());
    }
}

TEST_F(MachineTest, DotsWorkAsOnDosAndNeverLeaveTheDrive) {
    scratch.make_directories("c/sub/deeper");
    scratch.write_file("c/top.txt", "x");
    scratch.write_file("outside.txt", "x");
    // Drive C is the directory c, not the scratch root, so outside.txt lies one level above the
    // drive's root. The working directory makes sub\deeper the starting point of the relative
    // paths.
    boot("C=c", "c/sub/deeper");
    EXPECT_EQ(machine->current_directory(0).value, "sub\\deeper");
    // Four steps up from a depth of two: the first two reach the root and the other two stay
    // there, so top.txt is found in c itself.
    EXPECT_EQ(machine->host_path("..\\..\\..\\..\\top.txt").value, scratch.path_of("c/top.txt"));
    EXPECT_EQ(machine->host_path("\\..\\top.txt").value, scratch.path_of("c/top.txt"));
    // Mask 0x37 takes in read-only, hidden, system, directory and archive, so the file cannot be
    // missed because of its attributes; error 2 means that the climb stopped at the drive's root.
    EXPECT_EQ(search("..\\..\\..\\outside.txt", 0x37), "error 2");
    EXPECT_EQ(search("C:\\..\\*.*", 0x37), "sub top.txt");  // no dots at a root
    EXPECT_EQ(search("C:\\sub\\*.*", 0x37), ". .. deeper");
    EXPECT_EQ(search("C:\\sub\\.\\deeper\\..\\*", 0x10), ". .. deeper");
    EXPECT_EQ(search("C:\\sub\\*.*", 0), "error 2");  // dots only with D
    EXPECT_EQ(search("C:\\sub\\..", 0x10), "..");
    // A root has no dot entries, so \.. matches nothing there, although the same component in the
    // middle of a path is walked and stays at the root.
    EXPECT_EQ(search("C:\\..", 0x10), "error 2");
}

TEST_F(MachineTest, SearchIsSortedDotsFirstThenCaseBlindThenExactBytes) {
    scratch.make_directories("s");
    for (const char* name : {"b.txt", "a.txt", "A.TXT", "Zed", "_under", "aa", "a"})
        scratch.write_file(std::string("s/") + name, "x");
    boot();
    // Compared case-blind, A.TXT and a.txt are equal and their bytes decide: 'A' (0x41) comes
    // before 'a' (0x61). "_under" follows "Zed" because case is folded upwards: '_' is 0x5F, above
    // 'Z' (0x5A) but below 'z' (0x7A).
    EXPECT_EQ(search("C:\\S\\*.*", 0x37), ". .. a A.TXT a.txt aa b.txt Zed _under");
    // Unlike *.*, a lone * takes only names without an extension, so the three .txt files drop
    // out.
    EXPECT_EQ(search("C:\\S\\*", 0x37), ". .. a aa Zed _under");
}

TEST_F(MachineTest, SearchesRunSideBySideAndAreSnapshots) {
    scratch.make_directories("one");
    scratch.make_directories("two");
    for (const char* name : {"a1", "a2", "a3"}) scratch.write_file(std::string("one/") + name, "x");
    for (const char* name : {"b1", "b2"}) scratch.write_file(std::string("two/") + name, "x");
    boot();
    // Each record belongs to its own search, so stepping one does not move the other.
    FindRecord first, second;
    ASSERT_EQ(machine->find_first("C:\\ONE\\*", 0, first), error::none);
    ASSERT_EQ(machine->find_first("C:\\TWO\\*", 0, second), error::none);
    std::string trail = first.name + " " + second.name;
    // Entries deleted and added after find first do not disturb the search.
    EXPECT_EQ(machine->remove("C:\\ONE\\A2"), error::none);
    EXPECT_EQ(machine->remove("C:\\ONE\\A3"), error::none);
    scratch.write_file("one/a0", "x");
    while (machine->find_next(first) == error::none) {
        trail += " " + first.name;
        if (machine->find_next(second) == error::none) trail += " " + second.name;
    }
    // Both searches start in `trail` with a1 and b1. The loop adds a2 and b2, then a3 alone
    // because the second search has ended. The removed a2 and a3 are still reported and the later
    // a0 is not, so the matches were fixed at find_first.
    EXPECT_EQ(trail, "a1 b1 a2 b2 a3");
    EXPECT_EQ(machine->find_next(second), error::no_more_files);
    EXPECT_EQ(machine->find_next(first), error::no_more_files);
}

// ---------------------------------------------------------------- attributes

struct MaskCase {
    // The attributes a search is willing to return, as passed to find_first; `found` is the whole
    // expected line in the "name:attr" form of search().
    std::uint8_t mask;
    const char* found;
};

TEST_F(MachineTest, AttributesComeFromTheHostAndTheMaskChoosesAsOnDos) {
    scratch.make_directories("a/dir");
    scratch.write_file("a/plain.txt", "x");
    scratch.write_file("a/ro.txt", "x", 0444);
    scratch.write_file("a/.hidden", "x");
    ::mkfifo(scratch.path_of("a/fifo").c_str(), 0644);
    ::symlink("plain.txt", scratch.path_of("a/link").c_str());
    ::symlink("nowhere", scratch.path_of("a/broken").c_str());
    boot();
    // Hidden, system and directory entries appear only when their bit is in the mask, while
    // read-only does not hide a file: ro.txt is there with mask 0. Here .hidden has 0x22 (hidden
    // and archive), ro.txt 0x21 (read-only and archive), and the fifo 0x04 (system). The link
    // shows its target's 0x20; the broken one appears under no mask.
    const MaskCase cases[] = {
        {0x00, "link:20 plain.txt:20 ro.txt:21"},
        {0x01, "link:20 plain.txt:20 ro.txt:21"},
        {0x02, ".hidden:22 link:20 plain.txt:20 ro.txt:21"},
        {0x04, "fifo:04 link:20 plain.txt:20 ro.txt:21"},
        {0x10, ".:10 ..:10 dir:10 link:20 plain.txt:20 ro.txt:21"},
        {0x37, ".:10 ..:10 .hidden:22 dir:10 fifo:04 link:20 plain.txt:20 ro.txt:21"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(search("C:\\A\\*.*", row.mask, true), row.found) << "mask " << int(row.mask);
    }
}

TEST_F(MachineTest, SizesAndDatesOfEntries) {
    scratch.make_directories("d");
    scratch.write_file("d/five", "12345");
    scratch.write_file("d/old", "x");
    // A hundred seconds into 1970, earlier than a DOS date can say, since those begin with 1980.
    // The layer answers with the earliest one, 1 January 1980 at midnight.
    struct timespec old_times[2] = {{0, UTIME_OMIT}, {100, 0}};
    ::utimensat(AT_FDCWD, scratch.path_of("d/old").c_str(), old_times, 0);
    boot();
    FindRecord record;
    ASSERT_EQ(machine->find_first("C:\\D\\FIVE", 0, record), error::none);
    EXPECT_EQ(record.size, 5u);
    ASSERT_EQ(machine->find_first("C:\\D\\OLD", 0, record), error::none);
    EXPECT_EQ(record.date, pack_date(1980, 1, 1));
    EXPECT_EQ(record.time, 0);
    ASSERT_EQ(machine->find_first("C:\\D", 0x10, record), error::none);
    // A directory reports size 0, whatever size the host gives for it.
    EXPECT_EQ(record.size, 0u);
}

TEST_F(MachineTest, ReadOnlyIsEnforcedByTheLayerEvenForRoot) {
    scratch.write_file("ro.txt", "keep", 0444);
    scratch.write_file("copy.txt", "new");
    boot();
    // The host would let root remove or overwrite a file of mode 0444, so the refusals here have
    // to come from the layer's own look at the mode.
    EXPECT_EQ(machine->remove("C:\\RO.TXT"), error::access_denied);
    EXPECT_EQ(machine->create("C:\\RO.TXT").error, error::access_denied);
    EXPECT_EQ(machine->replace_file("C:\\COPY.TXT", "C:\\RO.TXT"), error::access_denied);
    EXPECT_EQ(scratch.read_file("ro.txt"), "keep");
    EXPECT_EQ(scratch.read_file("copy.txt"), "new");
    auto handle = machine->open("C:\\RO.TXT");
    ASSERT_TRUE(handle.ok());
    // Opening a read-only file works because open gives a handle for reading; a write to it is
    // refused.
    EXPECT_EQ(machine->write(handle.value, "x", 1).error, error::access_denied);  // opened for reading
}

// ---------------------------------------------------------------- error numbers

struct ErrorCase {
    const char* operation;
    const char* path;
    // Used by rename alone; the other operations leave it empty.
    const char* target;
    ErrorCode expected;
};

TEST_F(MachineTest, ErrorNumbers) {
    scratch.make_directories("c/sub");
    scratch.make_directories("d");
    scratch.write_file("c/file.txt", "data");
    scratch.write_file("c/ro.txt", "data", 0444);
    boot("C=c;D=d", "c");
    // A missing last component gives 2, a fault on the way there gives 3. An empty component
    // counts as the latter, both between two separators and after a final one in a search, and so
    // does a wildcard in a directory. An unmapped drive gives 15 before any directory is looked
    // at. Rename refuses an existing target with 5, even the file itself, and another drive with
    // 17.
    const ErrorCase cases[] = {
        {"open", "C:\\nofile.txt", "", 2},
        {"open", "C:\\nodir\\file.txt", "", 3},
        {"open", "C:\\file.txt\\x", "", 3},
        {"open", "C:\\sub", "", 5},
        {"open", "C:\\sub\\..", "", 5},
        {"open", "Q:\\file.txt", "", 15},
        {"open", "C:\\s*b\\file.txt", "", 3},
        {"open", "C:\\sub\\\\file.txt", "", 3},
        {"find", "C:\\s?b\\*.*", "", 3},
        {"find", "C:\\nothing*.*", "", 2},
        {"find", "C:\\nodir\\*.*", "", 3},
        {"find", "C:\\sub\\", "", 3},
        {"find", "Q:*.*", "", 15},
        {"remove", "C:\\ro.txt", "", 5},
        {"remove", "C:\\sub", "", 5},
        {"remove", "C:\\nofile", "", 2},
        {"remove", "C:\\nodir\\x", "", 3},
        {"create", "C:\\ro.txt", "", 5},
        {"create", "C:\\sub", "", 5},
        {"create", "C:\\nodir\\x", "", 3},
        {"create", "C:\\*.txt", "", 3},
        {"rename", "C:\\file.txt", "D:\\file.txt", 17},
        {"rename", "C:\\file.txt", "C:\\RO.TXT", 5},
        {"rename", "C:\\file.txt", "C:\\file.txt", 5},
        {"rename", "C:\\nofile", "C:\\x", 2},
        {"rename", "C:\\file.txt", "C:\\nodir\\x", 3},
        {"identify", "C:\\nofile", "", 2},
    };
    for (const auto& row : cases) {
        std::string op = row.operation;
        std::string path = row.path;
        // No row expects 99, so an operation misspelt in the table fails instead of passing
        // unnoticed.
        ErrorCode got = 99;
        if (op == "open") {
            auto handle = machine->open(path);
            got = handle.error;
            // Rows expect failure, but should an open succeed the handle is given back, so that
            // one wrong row does not leave a file open for the rest.
            if (handle.ok()) {
                EXPECT_EQ(machine->close(handle.value), dos::error::none);
            }
        } else if (op == "find") {
            FindRecord record;
            got = machine->find_first(path, 0x37, record);
        } else if (op == "remove") {
            got = machine->remove(path);
        } else if (op == "create") {
            auto handle = machine->create(path);
            got = handle.error;
            if (handle.ok()) {
                EXPECT_EQ(machine->close(handle.value), dos::error::none);
            }
        } else if (op == "rename") {
            got = machine->rename(path, row.target);
        } else if (op == "identify") {
            got = machine->identify(path).error;
        }
        EXPECT_EQ(got, row.expected) << op << " " << row.path << " " << row.target;
    }
    // Checked after all rows: a refused remove, create or rename must leave no trace, neither a
    // new name nor a truncated file.
    EXPECT_EQ(joined(scratch.list("c")), "file.txt ro.txt sub");
    EXPECT_EQ(scratch.read_file("c/file.txt"), "data");
    EXPECT_EQ(scratch.read_file("c/ro.txt"), "data");
    // The services take zero-terminated names: nothing after a zero byte counts.
    EXPECT_TRUE(machine->open(std::string("file.txt\0ignored", 16)).ok());
    EXPECT_EQ(machine->close(42), error::invalid_handle);
    // Handle 3 lies below 5, where the files' handles begin, so it is as invalid here as the 42
    // that was never given out.
    EXPECT_EQ(machine->read(3, nullptr, 0).error, error::invalid_handle);
}

struct HostErrorCase {
    const char* operation;
    // What the faulty host reports for the call; `expected` is the DOS number that the machine
    // must make of it.
    int host_errno;
    ErrorCode expected;
};

TEST_F(MachineTest, HostErrorsBecomeDosNumbers) {
    // The same errno can mean different things by operation. EDQUOT and EFBIG on a write stand for
    // a full disk, which DOS reports as a short count and no error, while EIO is a true write
    // fault.
    const HostErrorCase cases[] = {
        {"close", EIO, error::write_fault},
        {"close", ENOSPC, error::write_fault},
        {"close", EBADF, error::invalid_handle},
        {"remove", EACCES, error::access_denied},
        {"remove", EPERM, error::access_denied},
        {"remove", EROFS, error::write_protect},
        {"remove", EBUSY, error::general_failure},
        {"rename", EXDEV, error::not_same_device},
        {"rename", EROFS, error::write_protect},
        {"rename", ENAMETOOLONG, error::path_not_found},
        {"write", EIO, error::write_fault},
        {"write", EDQUOT, error::none},
        {"write", EFBIG, error::none},
    };
    for (const auto& row : cases) {
        scratch.write_file("victim", "data");
        // Cleared before boot(), which closes the file that a remove, rename or write row left
        // open, and before create, which has to succeed for the row to mean anything.
        host.faults = {};
        boot();
        auto handle = machine->create("SOMEFILE");
        // One errno arms all the calls at once; that is harmless since each row then performs a
        // single operation.
        host.faults.close_errno = host.faults.unlink_errno = host.faults.rename_errno = row.host_errno;
        host.faults.write_errno = row.host_errno;
        ErrorCode got = 99;
        std::string op = row.operation;
        if (op == "close") got = machine->close(handle.value);
        if (op == "remove") got = machine->remove("VICTIM");
        if (op == "rename") got = machine->rename("VICTIM", "OTHER");
        if (op == "write") got = machine->write(handle.value, "x", 1).error;
        EXPECT_EQ(got, row.expected) << op << " errno " << row.host_errno;
        // Whatever the number, a remove or rename that failed must have left the file and its
        // contents alone.
        EXPECT_EQ(scratch.read_file("victim"), "data");
    }
}

TEST_F(MachineTest, DirectoryScanExaminesOnlyWantedEntriesAlikeOnEveryHost) {
    scratch.make_directories("d/sub");
    scratch.write_file("d/a.txt", "123");
    scratch.write_file("d/b.dat", "x");
    ::symlink("nowhere", scratch.path_of("d/broken.txt").c_str());
    // Asks for more than four characters, so a file named just ".txt" does not match.
    auto txt = [](std::string_view name) { return name.size() > 4 && name.substr(name.size() - 4) == ".txt"; };
    // A host lists entries in no promised order, so they are sorted before comparison. Every entry
    // is followed by a blank, the last one too, hence "a.txt:3 " below.
    auto describe = [](std::vector<HostEntry> entries) {
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        std::string text;
        for (const auto& entry : entries) text += entry.name + ":" + std::to_string(entry.status.size) + " ";
        return text;
    };
    CollectingScan direct(txt), by_paths(txt);
    ASSERT_EQ(host.scan_directory(scratch.path_of("d"), direct), 0);
    // The qualified name calls the base class's own scan rather than the override, so both ways of
    // scanning are held to one answer: a.txt alone. broken.txt passes the filter but its target
    // does not exist, and sub and b.dat are not wanted.
    ASSERT_EQ(host.Host::scan_directory(scratch.path_of("d"), by_paths), 0);
    EXPECT_EQ(describe(direct.entries), "a.txt:3 ");
    EXPECT_EQ(describe(by_paths.entries), "a.txt:3 ");
    EXPECT_EQ(host.scan_directory(scratch.path_of("missing"), direct), ENOENT);
}

// ---------------------------------------------------------------- files

TEST_F(MachineTest, HandlesStartAtFiveAndTheLowestFreeIsReused) {
    scratch.write_file("a", "x");
    boot();
    auto first = machine->open("A");
    auto second = machine->open("A");
    auto third = machine->open("A");
    EXPECT_EQ(first.value, 5);
    EXPECT_EQ(second.value, 6);
    EXPECT_EQ(third.value, 7);
    EXPECT_EQ(machine->close(second.value), dos::error::none);
    // With 5 and 7 still open, the freed 6 is given out before 8. A number is therefore no lasting
    // name for a file: after a close it may soon mean another.
    EXPECT_EQ(machine->open("A").value, 6);
}

// A copy's loop reads once more after its last, short read: the end that
// the machine met within the short read answers it, not the host. A read
// that ended exactly at the end met nothing, and one at the end after the
// answer asks the host again.
TEST_F(MachineTest, TheEndMetWithinAReadAnswersTheNextRead) {
    scratch.write_file("a", "0123456789");
    boot();
    char buffer[100];
    auto file = machine->open("A");
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(machine->read(file.value, buffer, sizeof buffer).value, 10u);
    // From here on any read that reaches the host fails, which makes visible who answers. The next
    // read gives 0 bytes without error, so it came from the remembered end; the one after it
    // fails, so that end is used once.
    host.faults.read_errno = EIO;
    auto answered = machine->read(file.value, buffer, sizeof buffer);
    EXPECT_EQ(answered.error, error::none);
    EXPECT_EQ(answered.value, 0u);
    EXPECT_EQ(machine->read(file.value, buffer, sizeof buffer).error, error::read_fault);

    host.faults.read_errno = 0;
    auto exact = machine->open("A");
    ASSERT_TRUE(exact.ok());
    // Ten bytes asked and ten received: the buffer was filled and nothing was learnt of the end,
    // so the following read has to go to the host and meets the fault.
    EXPECT_EQ(machine->read(exact.value, buffer, 10).value, 10u);
    host.faults.read_errno = EIO;
    EXPECT_EQ(machine->read(exact.value, buffer, sizeof buffer).error, error::read_fault);
}

// A file opened as a search found it is taken to its end in one host read
// or copy when that comes short exactly at the size the file had when
// opened: the end is not asked for again.
TEST_F(MachineTest, AFoundFileIsTakenToItsEndInOneHostCall) {
    // Counts the reads and range copies that reach the host and passes them on unchanged. One
    // counter serves both, so a copy that fell back to reading would show as an extra call.
    struct CountingHost : FaultyHost {
        using FaultyHost::FaultyHost;
        int calls = 0;
        int read(int fd, void* buffer, std::size_t n, std::size_t& got) override {
            ++calls;
            return FaultyHost::read(fd, buffer, n, got);
        }
        int copy_range(int from, int to, std::size_t n, std::size_t& moved) override {
            ++calls;
            return FaultyHost::copy_range(from, to, n, moved);
        }
    };
    scratch.write_file("a", "0123456789");
    CountingHost counting{*posix};
    MachineConfig config;
    config.drives = {{'C', scratch.path_of("")}};
    config.host_working_directory = scratch.path_of("");
    // Built by hand, because boot() always uses the fixture's own host. The counting host is
    // declared earlier and so outlives this machine.
    MachineOnHost counted(config, counting, console);
    FindRecord record;
    ASSERT_EQ(counted.find_first("C:\\A", 0, record), error::none);
    char buffer[100];

    // The record supplies what the plain open lacks: which file was found, and with it a size to
    // measure the reads against.
    auto file = counted.open_found("C:\\" + record.name, record);
    ASSERT_TRUE(file.ok());
    // Ten bytes come back for a request of a hundred, and ten is the size at opening, so the end
    // is known after one call. Through a plain open the same read would need a second call that
    // returns nothing.
    auto first = counted.read(file.value, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, first.value), "0123456789");
    EXPECT_EQ(counting.calls, 1);
    EXPECT_EQ(counted.read(file.value, buffer, sizeof buffer).value, 0u);
    EXPECT_EQ(counting.calls, 1);
    EXPECT_EQ(counted.close(file.value), error::none);

    counting.calls = 0;
    auto source = counted.open_found("C:\\" + record.name, record);
    auto copy = counted.create("C:\\COPY");
    ASSERT_TRUE(source.ok() && copy.ok());
    auto moved = counted.transfer(source.value, copy.value, buffer, sizeof buffer, 16);
    EXPECT_EQ(moved.value.written, 10u);
    EXPECT_EQ(counting.calls, 1);
    // The end was settled by the transfer before, so this one reports nothing read and the count
    // stays at 1.
    EXPECT_EQ(counted.transfer(source.value, copy.value, buffer, sizeof buffer, 16).value.read, 0u);
    EXPECT_EQ(counting.calls, 1);
    EXPECT_EQ(counted.close(copy.value), error::none);
    EXPECT_EQ(counted.close(source.value), error::none);
    EXPECT_EQ(scratch.read_file("COPY"), "0123456789");
}

std::size_t open_descriptors() {
    std::size_t count = 0;
    // Walking /proc/self/fd opens a descriptor that is itself listed, so every count is one too
    // high. Only the difference between two counts means anything.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST_F(MachineTest, EndingTheMachineClosesFilesStillOpen) {
    scratch.write_file("a", "x");
    // The host's feed of name changes is opened at its first case-blind
    // look-up and lives as long as the host.
    boot();
    (void)machine->open("MISSING");
    machine.reset();
    // Taken with no machine alive but after a first one has made a case-blind look-up; the feed's
    // descriptor is then part of the baseline and does not appear as a leak later.
    std::size_t before = open_descriptors();
    boot();
    ASSERT_TRUE(machine->open("A").ok());
    ASSERT_TRUE(machine->create("B").ok());
    EXPECT_EQ(open_descriptors(), before + 2);
    machine.reset();
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(MachineTest, RenameKeepsTheEntryAndAllowsAChangeOfCase) {
    scratch.write_file("old.txt", "data", 0444);
    boot();
    EXPECT_EQ(machine->rename("OLD.TXT", "Mid.txt"), error::none);  // read-only files can be renamed
    // The target matches an existing file, but that file is the source itself under another
    // spelling, so the rename is allowed. Giving exactly the same name is refused with 5, as the
    // table in ErrorNumbers shows.
    EXPECT_EQ(machine->rename("mid.txt", "MID.TXT"), error::none);
    EXPECT_EQ(joined(scratch.list("")), "MID.TXT");
    EXPECT_EQ(scratch.read_file("MID.TXT"), "data");
}

TEST_F(MachineTest, ReplaceFilePutsTheCopyInPlaceWithTheOriginalsNameAndBits) {
    scratch.write_file("Prog.Asm", "old", 0640);
    scratch.write_file("PROG.COP", "new", 0600);
    boot();
    // Only the contents come from PROG.COP; the name's case and the mode 0640 are those of the
    // file replaced. The copy's own name is gone afterwards, which is why a second call finds no
    // source and gives error 2.
    EXPECT_EQ(machine->replace_file("PROG.COP", "PROG.ASM"), error::none);
    EXPECT_EQ(joined(scratch.list("")), "Prog.Asm");
    EXPECT_EQ(scratch.read_file("Prog.Asm"), "new");
    EXPECT_EQ(scratch.mode("Prog.Asm"), 0640u);
    EXPECT_EQ(search("PROG.COP", 0), "error 2");
    EXPECT_EQ(machine->replace_file("PROG.COP", "PROG.ASM"), error::file_not_found);
}

TEST_F(MachineTest, ReplaceFileThatCannotFlushTheCopyChangesNothing) {
    scratch.write_file("p.asm", "old");
    scratch.write_file("p.cop", "new");
    // The copy is flushed before it takes the original's place, so a failing flush stops the
    // replacement while both files are still whole.
    host.faults.sync_errno = EIO;
    boot();
    EXPECT_EQ(machine->replace_file("P.COP", "P.ASM"), error::write_fault);
    EXPECT_EQ(scratch.read_file("p.asm"), "old");
    EXPECT_EQ(scratch.read_file("p.cop"), "new");
}

TEST_F(MachineTest, SetFileTimeAndIdentity) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    scratch.make_directories("d");
    scratch.write_file("d/f", "x");
    ::link(scratch.path_of("d/f").c_str(), scratch.path_of("d/g").c_str());
    scratch.write_file("d/other", "x");
    // Drive D maps a directory that also lies below C, so one file can be reached as D:\F and
    // C:\D\F, and through its hard link as C:\D\G.
    boot("C=;D=d");
    auto handle = machine->open("D:\\F");
    ASSERT_TRUE(handle.ok());
    // 9 September 2001, 01:46:40 UTC is 1000000000 seconds after 1970. DOS times are local, hence
    // the zone fixed above, and count in steps of two seconds, so the even 40 survives packing.
    EXPECT_EQ(machine->set_file_time(handle.value, pack_date(2001, 9, 9), pack_time(1, 46, 40)), error::none);
    struct stat info;
    ::stat(scratch.path_of("d/f").c_str(), &info);
    EXPECT_EQ(info.st_mtime, 1000000000);
    auto by_handle = machine->identify(handle.value);
    // An identity belongs to the file and not to the path or drive used: the handle, the hard link
    // and the other drive's path all agree, while a different file with the same contents does
    // not.
    EXPECT_EQ(by_handle.value, machine->identify("C:\\D\\G").value);
    EXPECT_EQ(by_handle.value, machine->identify("D:\\f").value);
    EXPECT_FALSE(by_handle.value == machine->identify("D:\\OTHER").value);
}

// ---------------------------------------------------------------- full disk and verify

TEST_F(MachineTest, FullDiskThroughTheHostIsAShortCountWithoutError) {
    // The host takes ten bytes and then no more: the first write of 16 stores 10, the second
    // stores 0, and neither is an error. A caller must compare the count with what it asked for to
    // notice a full disk.
    host.faults.write_budget = 10;
    boot();
    auto handle = machine->create("OUT");
    auto first = machine->write(handle.value, "0123456789ABCDEF", 16);
    EXPECT_EQ(first.error, error::none);
    EXPECT_EQ(first.value, 10u);
    auto second = machine->write(handle.value, "more", 4);
    EXPECT_EQ(second.error, error::none);
    EXPECT_EQ(second.value, 0u);
    host.faults.write_errno = ENOSPC;
    EXPECT_EQ(machine->write(handle.value, "more", 4).value, 0u);
    // A device fault, unlike ENOSPC just before, is reported as an error.
    host.faults.write_errno = EIO;
    EXPECT_EQ(machine->write(handle.value, "more", 4).error, error::write_fault);
    EXPECT_EQ(machine->close(handle.value), error::none);
    EXPECT_EQ(scratch.read_file("OUT"), "0123456789");
}

TEST_F(MachineTest, FileSizeLimitIsAFullDisk) {
    boot();
    auto handle = machine->create("LIMITED");
    ASSERT_TRUE(handle.ok());
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with
    // EFBIG, which the layer then treats as a full disk.
    void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, as a process may raise that again without privilege. Limit
    // and signal are both put back before the expectations run, so that a failing one does not
    // write its output under a 1000-byte limit.
    limited.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    std::string block(4096, 'x');
    auto first = machine->write(handle.value, block.data(), block.size());
    auto second = machine->write(handle.value, block.data(), block.size());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(first.error, error::none);
    // Of the 4096 bytes the first 1000 fit; the second write starts at the limit and stores none.
    EXPECT_EQ(first.value, 1000u);
    EXPECT_EQ(second.error, error::none);
    EXPECT_EQ(second.value, 0u);
    EXPECT_EQ(machine->close(handle.value), dos::error::none);
}

struct VerifyCase {
    const char* what;
    // Makes the host return other bytes on reading back than were written; `sync_errno`, when not
    // 0, makes the flush fail instead.
    bool corrupt;
    int sync_errno;
    ErrorCode expected;
};

TEST_F(MachineTest, VerifyReadsEachWriteBack) {
    const VerifyCase cases[] = {
        {"sound disk", false, 0, error::none},
        {"disk that changes the bytes", true, 0, error::write_fault},
        {"flush that fails", false, EIO, error::write_fault},
    };
    for (const auto& row : cases) {
        host.faults.corrupt_read_back = row.corrupt;
        host.faults.sync_errno = row.sync_errno;
        boot();
        // Verification is off in a new machine, so each row has to turn it on after its boot().
        EXPECT_FALSE(machine->verify());
        machine->set_verify(true);
        auto handle = machine->create("VERIFIED");
        auto written = machine->write(handle.value, "checked", 7);
        // A difference on reading back and a flush that fails give the same answer, a write fault
        // from the write itself; the close afterwards still succeeds.
        EXPECT_EQ(written.error, row.expected) << row.what;
        EXPECT_EQ(machine->close(handle.value), dos::error::none);
        if (row.expected == error::none) {
            EXPECT_EQ(written.value, 7u);
            EXPECT_EQ(scratch.read_file("VERIFIED"), "checked");
        }
    }
}

TEST_F(MachineTest, ReadAndCloseFaultsHitOnlyMatchingFilesOpenedForReading) {
    scratch.write_file("bad.asm", "bytes");
    scratch.write_file("good.asm", "fine");
    host.faults.path_filter = "bad";
    host.faults.read_errno = EIO;
    host.faults.close_read_errno = EIO;
    boot();
    auto bad = machine->open("BAD.ASM");
    auto good = machine->open("GOOD.ASM");
    ASSERT_TRUE(bad.ok());
    ASSERT_TRUE(good.ok());
    char buffer[16];
    auto failed = machine->read(bad.value, buffer, sizeof buffer);
    EXPECT_EQ(failed.error, error::read_fault);
    EXPECT_EQ(failed.value, 0u);
    auto fine = machine->read(good.value, buffer, sizeof buffer);
    EXPECT_EQ(fine.error, error::none);
    EXPECT_EQ(std::string(buffer, fine.value), "fine");
    // A close that fails on a file opened for reading is a read fault; for one opened for writing
    // the same EIO gives a write fault, as in HostErrorsBecomeDosNumbers.
    EXPECT_EQ(machine->close(bad.value), error::read_fault);
    EXPECT_EQ(machine->close(good.value), error::none);
    // The failed close released the handle all the same.
    EXPECT_EQ(machine->close(bad.value), error::invalid_handle);

    // A file written under a matching name closes without the read fault.
    auto written = machine->create("BAD.COP");
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(machine->close(written.value), error::none);
}

// ---------------------------------------------------------------- drives

struct DriveCase {
    const char* drives;
    const char* working;
    char drive;
    const char* directory;
};

TEST_F(MachineTest, CurrentDriveHoldsTheWorkingDirectoryMostClosely) {
    scratch.make_directories("c/deep/x");
    scratch.make_directories("c/other");
    scratch.make_directories("elsewhere");
    // The deepest mapped root that holds the working directory wins, as E=c/other does over C= at
    // the scratch root. Two drives on one root go to the lower letter, whatever order they are
    // written in. Where no drive holds it, the lowest mapped letter is current, at its root.
    const DriveCase cases[] = {
        {"C=c;D=c/deep;E=c/deep", "c/deep/x", 'D', "x"}, {"C=c;E=c/deep;D=c/deep", "c/deep", 'D', ""},
        {"C=c;D=c/deep", "c/other", 'C', "other"},       {"C=c;D=c/deep", "elsewhere", 'C', ""},
        {"D=c/deep;E=c/other", "elsewhere", 'D', ""},    {"E=c/other;C=", "c/other", 'E', ""},
    };
    for (const auto& row : cases) {
        boot(row.drives, row.working);
        // Two numberings meet here: current_drive counts from 0 for A, while current_directory
        // takes 0 for the current drive and 1 for A, so that 3 is C and 5 is E.
        EXPECT_EQ(char('A' + machine->current_drive()), row.drive) << row.drives << " at " << row.working;
        EXPECT_EQ(machine->current_directory(0).value, row.directory) << row.drives << " at " << row.working;
    }
    boot("C=c;D=c/deep", "c/deep/x");
    EXPECT_EQ(machine->current_directory(3).value, "");  // other drives start at their roots
    EXPECT_EQ(machine->current_directory(5).error, error::invalid_drive);
    // A letter without a separator starts at that drive's current directory, which for C is its
    // root; a bare name starts at x, the current directory of D. Neither file exists: host_path
    // also names files yet to be made.
    EXPECT_EQ(machine->host_path("C:x").value, scratch.path_of("c/x"));
    EXPECT_EQ(machine->host_path("y").value, scratch.path_of("c/deep/x/y"));
}

// DOS_CURRENT wins over the working directory: its path is walked as any
// path (case-blind, "." and ".."), and the walk's host names are the
// current directory. One that names no directory stops the machine before
// any tool runs.
TEST_F(MachineTest, CurrentDriveAndDirectoryFromDosCurrent) {
    scratch.make_directories("c/Deep/x");
    scratch.make_directories("d/Src");
    scratch.write_file("d/Src/F.TXT", "x");
    struct Row {
        const char* current;
        char drive;
        const char* directory;
    };
    // The working directory c/Deep lies on C, yet D wins when named. Results are in the host's
    // case, a relative path starts at its drive's root, and a final separator is accepted.
    const Row rows[] = {
        {"D:\\SRC", 'D', "Src"},         {"d:src\\", 'D', "Src"}, {"D:\\Src\\..", 'D', ""},
        {"C:\\deep\\X", 'C', "Deep\\x"}, {"C:", 'C', ""},
    };
    for (const Row& row : rows) {
        current = row.current;
        boot("C=c;D=d", "c/Deep");
        EXPECT_EQ(char('A' + machine->current_drive()), row.drive) << row.current;
        EXPECT_EQ(machine->current_directory(0).value, row.directory) << row.current;
        // Every other drive starts at its root, the working directory's too.
        EXPECT_EQ(machine->current_directory(row.drive == 'C' ? 4 : 3).value, "") << row.current;
    }
    current = "D:\\Src";
    boot("C=c;D=d", "c/Deep");
    EXPECT_EQ(machine->host_path("F.TXT").value, scratch.path_of("d/Src/F.TXT"));
    // A directory that does not exist, a path that ends in a file, and a drive that is not mapped;
    // only the last has a message of its own.
    for (const char* wrong : {"D:\\NONE", "D:\\SRC\\F.TXT", "E:\\"}) {
        current = wrong;
        try {
            boot("C=c;D=d", "c/Deep");
            ADD_FAILURE() << wrong << " accepted";
        } catch (const SetupFailure& failure) {
            const std::string why = wrong[0] == 'E' ? "names no mapped drive" : "names no existing directory";
            EXPECT_EQ(std::string(failure.what()), "DOS_CURRENT: \"" + std::string(wrong) + "\" " + why);
        }
    }
}

TEST_F(MachineTest, LabelsDiskSpaceAndClock) {
    scratch.make_directories("d");
    labels = {{'C', "WORK"}};
    boot("C=;D=d");
    EXPECT_EQ(machine->volume_label(0).value, "WORK");
    // A mapped drive without a label answers like a search that finds nothing, whereas the
    // unmapped drive 7 (G) is an invalid drive.
    EXPECT_EQ(machine->volume_label(4).error, error::no_more_files);
    EXPECT_EQ(machine->volume_label(7).error, error::invalid_drive);
    auto space = machine->disk_free(4);
    ASSERT_TRUE(space.ok());
    // The figures depend on the disk under the scratch directory, so only what must hold for any
    // disk is checked: some clusters, no more free than there are, and a cluster size above zero.
    EXPECT_GT(space.value.total_clusters, 0u);
    EXPECT_GE(space.value.total_clusters, space.value.available_clusters);
    EXPECT_GT(space.value.sectors_per_cluster * space.value.bytes_per_sector, 0u);
    EXPECT_EQ(machine->disk_free(7).error, error::invalid_drive);
    DosDate today = machine->date();
    EXPECT_GE(today.year, 2020u);
    EXPECT_LE(machine->time().hour, 23u);
}

TEST_F(MachineTest, ClockFromTheConfiguration) {
    MachineConfig config;
    // Date and time come from one call as a pair. boot() sets no clock, so this machine is built
    // directly; the test above sees the real time instead.
    config.clock = [] { return std::pair{DosDate{1994, 3, 7, 1}, DosTime{13, 5, 9, 0}}; };
    MachineOnHost fixed(config, host, console);
    EXPECT_EQ(fixed.date().year, 1994u);
    EXPECT_EQ(fixed.date().day, 7u);
    EXPECT_EQ(fixed.time().minute, 5u);
}

// ---------------------------------------------------------------- program

TEST_F(MachineTest, CommandTailAndExit) {
    parameters = {"*.PAS", "B:\\MY DIR", "/S"};
    boot();
    // The tail starts with a blank and joins the parameters with single ones. The blank inside
    // "B:\MY DIR" is not quoted, so the tail no longer shows where one parameter ends.
    EXPECT_EQ(machine->command_tail(), " *.PAS B:\\MY DIR /S");
    try {
        // Leaves by throwing ProgramExit, so the code after it is reached only if it wrongly
        // returned.
        machine->exit_program(7);
        FAIL() << "exit_program returned";
    } catch (const ProgramExit& end) {
        EXPECT_EQ(end.code, 7);
    }
    EXPECT_EQ(console.flushes, 1);
}

TEST_F(MachineTest, MemoryIsHandedOutUntilTheLargestBlockRunsOut) {
    memory_paragraphs = 1000;
    image_paragraphs = 200;
    boot();
    std::uint32_t largest = 0;
    auto first = machine->allocate(300, largest);
    EXPECT_EQ(first.error, error::none);
    // The image fills paragraphs 0 to 199, so the first block starts at 200 and the next free one
    // is 500. The request for 600 fails, takes nothing and reports the 500 left in `largest`;
    // asking for exactly those succeeds at 500 and leaves 0.
    EXPECT_EQ(first.value, 200);
    auto too_big = machine->allocate(600, largest);
    EXPECT_EQ(too_big.error, error::insufficient_memory);
    EXPECT_EQ(largest, 500u);
    auto rest = machine->allocate(500, largest);
    EXPECT_EQ(rest.error, error::none);
    EXPECT_EQ(rest.value, 500);
    EXPECT_EQ(machine->allocate(1, largest).error, error::insufficient_memory);
    EXPECT_EQ(largest, 0u);
}

TEST_F(MachineTest, DefaultMemoryFitsTheFrameRequests) {
    boot();
    std::uint32_t largest = 0;
    EXPECT_TRUE(machine->allocate(101, largest).ok());
    EXPECT_TRUE(machine->allocate(4095, largest).ok());
    EXPECT_EQ(machine->allocate(40000, largest).error, error::insufficient_memory);
    // 40960 less the image and the two blocks granted is 34716; the refused request for 40000
    // takes nothing from it.
    EXPECT_EQ(largest, 40960u - 2048 - 101 - 4095);
}

}  // namespace
}  // namespace dos
