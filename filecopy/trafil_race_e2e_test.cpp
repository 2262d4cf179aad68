// Another program acts while trafil stands still at a chosen call (the
// library tests/support/stop_at.cpp stops it there with SIGSTOP): it makes
// a file under the destination's name or under a twin of it in another
// case, or replaces or rewrites the destination that trafil judged. A copy
// takes its name only where its decision saw what is there now; otherwise
// it is discarded, its line ends with the error word, its bytes are not
// counted, a move keeps its source, and the other program's file keeps its
// name and bytes. A file made before trafil looks its name up is seen by
// that look-up. Each table runs on the scratch file system and again on a
// loop-mounted ext4 with one-second time stamps, where a stamp tells
// nothing. Last, a run removes the temporaries that dead runs left.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/process_ids.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Twenty sources, F080.DAT to F099.DAT, so that the destination's listing
// and the look-ups are well used by the time the target comes: F090.DAT.
constexpr int source_count = 20;
constexpr int target_index = 10;
const std::string target = "F090.DAT";
const std::string target_twin = "f090.dat";
// Where the file before the target gets its date, just before its copy
// takes its name: trafil has not yet looked the target up.
const std::string before_target_look_up = "openat:F089.DAT>futimens:1";

constexpr std::int64_t source_time = 700000000;
constexpr std::int64_t old_destination_time = 600000000;
const std::string old_destination_bytes = "old F090";
const std::string other_bytes = "written by another program\n";

std::string source_name(int index) { return "F0" + std::to_string(80 + index) + ".DAT"; }

// Each larger than the largest transfer buffer, so that its copy goes
// through the host's own copy (copy_file_range), a point the tests stop at.
std::string source_bytes(int index) { return std::string(70000 + 37 * index, static_cast<char>('a' + index)); }

// The start of trafil's line for a file copied from C:\ to B:\.
std::string file_line(const std::string& name) {
    const std::string gap(name.size() + 2 <= 14 ? 14 - name.size() : 2, ' ');
    return "C:\\" + name + gap + "-> B:\\" + name + gap;
}

// A yes to the question; the words after it start under the question.
const std::string asked_yes = "\a  copy ? (Y) y\r\n" + std::string(file_line(target).size(), ' ');
const std::string error_word = "\a  error!";

std::string summary(std::uint64_t files, std::uint64_t bytes, std::uint64_t errors) {
    return std::to_string(files) + " file(s) copied (" + std::to_string(bytes / 1024) + " Kbytes and " +
           std::to_string(bytes % 1024) + " bytes)   " +
           (errors != 0 ? std::to_string(errors) + " error(s)\r\n" : std::string("\r\n"));
}

void write_through(int fd, const std::string& path, std::string_view bytes) {
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << path;
    EXPECT_EQ(::close(fd), 0) << path;
}

// What the other program does: a file under a new name only...
void make_new_file(const std::string& path, std::string_view bytes) {
    write_through(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666), path, bytes);
}

// ...or an existing file rewritten in place (same inode, other bytes).
void rewrite_file(const std::string& path, std::string_view bytes) {
    write_through(::open(path.c_str(), O_WRONLY | O_TRUNC), path, bytes);
}

std::string find_tool(const std::string& name) {
    for (const char* directory : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const std::string path = std::string(directory) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// A small ext4 file system made with 128-byte inodes, which hold time
// stamps in whole seconds, mounted on a loop device for the test's life.
// Not ready (with the reason) where the test is not root or the host
// cannot mount.
class CoarseStampDisk {
public:
    CoarseStampDisk() {
        if (::geteuid() != 0) {
            reason_ = "not running as root";
            return;
        }
        const std::string make = find_tool("mkfs.ext4"), mount = find_tool("mount");
        if (make.empty() || mount.empty() || find_tool("umount").empty()) {
            reason_ = "mkfs.ext4, mount or umount missing";
            return;
        }
        const std::string image = holder_.path_of("disk.img");
        holder_.write_file("disk.img", "");
        fs::resize_file(image, 32 << 20);
        holder_.make_directory("mnt");
        const auto made = support::run_program(make, {"-q", "-F", "-I", "128", image});
        if (made.exit_code != 0) {
            reason_ = "mkfs.ext4 failed: " + made.err;
            return;
        }
        const auto mounted = support::run_program(mount, {"-t", "ext4", "-o", "loop", image, holder_.path_of("mnt")});
        if (mounted.exit_code != 0) {
            reason_ = "cannot mount a loop device here: " + mounted.err;
            return;
        }
        mounted_ = true;
    }
    ~CoarseStampDisk() {
        // Detached at least, should something still hold it.
        if (mounted_ && support::run_program(find_tool("umount"), {holder_.path_of("mnt")}).exit_code != 0) {
            support::run_program(find_tool("umount"), {"-l", holder_.path_of("mnt")});
        }
    }
    CoarseStampDisk(const CoarseStampDisk&) = delete;
    CoarseStampDisk& operator=(const CoarseStampDisk&) = delete;

    bool ready() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    std::string path() const { return holder_.path_of("mnt"); }

private:
    support::ScratchDir holder_;
    bool mounted_ = false;
    std::string reason_;
};

#define REQUIRE_COARSE_STAMP_DISK(disk) \
    if (!(disk).ready()) GTEST_SKIP() << "no ext4 with one-second stamps: " << (disk).reason()

// Drive C on c (the working directory, the sources), drive B on b, in a
// scratch directory inside `parent`.
class Bench {
public:
    explicit Bench(const std::string& parent) : scratch(parent) {}

    // Fresh sources; b empty, or holding an older F090.DAT for trafil to
    // judge.
    void reset(bool judged_destination) const {
        fs::remove_all(scratch.path_of("c"));
        fs::remove_all(scratch.path_of("b"));
        scratch.make_directory("c");
        scratch.make_directory("b");
        for (int i = 0; i < source_count; ++i) {
            scratch.write_file("c/" + source_name(i), source_bytes(i));
            scratch.set_mtime("c/" + source_name(i), source_time);
        }
        if (judged_destination) {
            scratch.write_file("b/" + target, old_destination_bytes);
            scratch.set_mtime("b/" + target, old_destination_time);
        }
    }

    // trafil-en on *.DAT into B: with `options`, stopping at `stop_at`
    // (none when empty), all the keys in its input from the start.
    std::unique_ptr<support::PipeSession> start(const std::vector<std::string>& options, const std::string& stop_at,
                                                const std::string& keys, const std::string& fallback = {}) const {
        support::RunOptions run;
        run.working_directory = scratch.path_of("c");
        run.capture_standard_error = true;
        run.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";B=" + scratch.path_of("b")});
        if (!fallback.empty()) run.environment.push_back({"DOS_COPY_FALLBACK", fallback});
        if (!stop_at.empty()) support::stop_at(run, stop_at);
        std::vector<std::string> arguments = {"*.DAT", "B:"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto session = std::make_unique<support::PipeSession>(support::program_path("trafil-en"), arguments, run);
        session->send(keys);
        session->close_input();
        return session;
    }

    // Every source's copy in b but the one of `left_out`, and besides them
    // exactly `others` (name, bytes); no temporary or anything else.
    void expect_destination(int left_out, const std::vector<std::pair<std::string, std::string>>& others) const {
        std::vector<std::string> names;
        for (int i = 0; i < source_count; ++i) {
            if (i == left_out) continue;
            names.push_back(source_name(i));
            EXPECT_TRUE(scratch.exists("b/" + source_name(i)) &&
                        scratch.read_file("b/" + source_name(i)) == source_bytes(i))
                << source_name(i) << " is not its source's copy";
        }
        for (const auto& [name, bytes] : others) {
            names.push_back(name);
            EXPECT_TRUE(scratch.exists("b/" + name) && scratch.read_file("b/" + name) == bytes)
                << name << " does not hold its bytes";
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(scratch.list("b"), names);
    }

    // Every source still there with its bytes, or after a move only `kept`.
    void expect_sources(bool moved, int kept) const {
        std::vector<std::string> names;
        for (int i = 0; i < source_count; ++i) {
            if (moved && i != kept) continue;
            names.push_back(source_name(i));
            EXPECT_TRUE(scratch.exists("c/" + source_name(i)) &&
                        scratch.read_file("c/" + source_name(i)) == source_bytes(i))
                << "source " << source_name(i) << " is gone or changed";
        }
        EXPECT_EQ(scratch.list("c"), names);
    }

    support::ScratchDir scratch;
};

std::uint64_t bytes_of_all_sources_but(int left_out) {
    std::uint64_t sum = 0;
    for (int i = 0; i < source_count; ++i) {
        if (i != left_out) sum += source_bytes(i).size();
    }
    return sum;
}

bool holds(const std::vector<std::string>& options, const char* option) {
    return std::find(options.begin(), options.end(), option) != options.end();
}

std::string joined(const std::vector<std::string>& options) {
    std::string text;
    for (const auto& option : options) text += option;
    return text.empty() ? "(no option)" : text;
}

// ---------------------------------------------------------------- the stops

// The names in b that a DOS path can say (no temporaries).
std::vector<std::string> visible_names(const support::ScratchDir& scratch) {
    std::vector<std::string> names = scratch.list("b");
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& name) { return name[0] == '.'; }),
                names.end());
    return names;
}

// The stops fall where the tables rely on them: stopped at the open of a
// source, at the Nth copy or at the date after that open, trafil has
// copied exactly the files before.
TEST(TrafilRace, TheProgramStopsWhereItIsTold) {
    struct Case {
        const char* stop_at;
        int copied_before;
    };
    const Case cases[] = {
        {"openat:F085.DAT", 5},
        {"copy_file_range:3", 2},
        {"openat:F085.DAT>futimens:1", 5},
        {"openat:F085.DAT>futimens:2", 6},
    };
    const support::ScratchDir place;
    const Bench bench(place.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop_at);
        bench.reset(false);
        auto session = bench.start({"/D"}, c.stop_at, {});
        ASSERT_TRUE(session->wait_stopped(20000)) << session->output() << session->errors();
        std::vector<std::string> names;
        for (int i = 0; i < c.copied_before; ++i) names.push_back(source_name(i));
        EXPECT_EQ(visible_names(bench.scratch), names);
        session->resume();
        EXPECT_EQ(session->wait_exit(20000), 0);
        EXPECT_EQ(visible_names(bench.scratch).size(), static_cast<std::size_t>(source_count));
    }
    // Without a stop, or with a stop that never comes, the run goes through.
    for (const char* stop_at : {"", "openat:NONE.DAT"}) {
        bench.reset(false);
        auto session = bench.start({"/D"}, stop_at, {});
        EXPECT_FALSE(session->wait_stopped(20000)) << stop_at;
        EXPECT_EQ(session->wait_exit(20000), 0) << stop_at;
        EXPECT_EQ(visible_names(bench.scratch).size(), static_cast<std::size_t>(source_count)) << stop_at;
    }
}

// ---------------------------------------------------------------- the commit

enum class Action { exact_name_made, case_twin_made, replaced, rewritten };

// The destination's state that trafil judged: missing for the first two
// actions, an older F090.DAT for the others.
bool judged_present(Action action) { return action == Action::replaced || action == Action::rewritten; }

void act(const Bench& bench, Action action) {
    const support::ScratchDir& scratch = bench.scratch;
    switch (action) {
        case Action::exact_name_made: make_new_file(scratch.path_of("b/" + target), other_bytes); break;
        case Action::case_twin_made: make_new_file(scratch.path_of("b/" + target_twin), other_bytes); break;
        case Action::replaced:
            make_new_file(scratch.path_of("other"), other_bytes);
            fs::rename(scratch.path_of("other"), scratch.path_of("b/" + target));
            break;
        case Action::rewritten: rewrite_file(scratch.path_of("b/" + target), other_bytes); break;
    }
}

struct StopPoint {
    const char* what;
    const char* stop_at;
};

// The points between the target's look-up and its commit. The source is
// opened after the decision and before anything is written; the date is
// set on the copy just before it takes its name; the naming itself is a
// link or a rename that gives the target's name, whichever comes first.
const StopPoint after_look_up{"after the look-up", "openat:F090.DAT"};
const StopPoint while_written{"while the copy is written", "openat:F090.DAT>copy_file_range:1"};
const StopPoint before_commit{"before the commit", "openat:F090.DAT>futimens:1"};
const StopPoint at_naming{"at the naming", "linkat,renameat,renameat2,rename:F090.DAT"};

const std::vector<std::vector<std::string>> option_sets = {{}, {"/N"}, {"/S"}, {"/C"}, {"/D"}, {"/M"}};

// One run: trafil stopped at the point, the other program's act, and the
// copy of the target refused while every other file is copied.
void expect_copy_refused(const Bench& bench, const StopPoint& point, Action action,
                         const std::vector<std::string>& options, const std::string& fallback = {}) {
    SCOPED_TRACE(std::string(point.what) + ", " + joined(options) + (fallback.empty() ? "" : ", fallback " + fallback));
    const bool present = judged_present(action);
    bench.reset(present);
    auto session = bench.start(options, point.stop_at, std::string(source_count, 'y'), fallback);
    ASSERT_TRUE(session->wait_stopped(20000)) << "never stopped; output:\n" << session->output() << session->errors();
    act(bench, action);
    session->resume();
    ASSERT_EQ(session->wait_exit(20000), 0) << session->output() << session->errors();

    const bool confirm = holds(options, "/C"), move = holds(options, "/M");
    const bool asks_when_present = !holds(options, "/D");
    std::string expected;
    for (int i = 0; i < source_count; ++i) {
        expected += file_line(source_name(i));
        if (i == target_index) {
            if (present && holds(options, "/S")) expected += "  older";
            if (confirm || (present && asks_when_present)) expected += asked_yes;
            expected += error_word;
        } else {
            if (confirm) expected += asked_yes;
            expected += "  copied";
            if (move) expected += "  source file deleted";
        }
        expected += "\r\n";
    }
    expected += summary(source_count - 1, bytes_of_all_sources_but(target_index), 1);
    EXPECT_EQ(session->output(), expected);
    // Standard error says why the target's copy was refused, and nothing else.
    EXPECT_EQ(session->errors(), "trafil-en: B:\\" + target + ": destination changed during the copy (error 80)\n");

    const std::string others_name = action == Action::case_twin_made ? target_twin : target;
    bench.expect_destination(target_index, {{others_name, other_bytes}});
    bench.expect_sources(move, target_index);
}

void expect_every_point_refuses(const std::string& parent, Action action) {
    const Bench bench(parent);
    for (const StopPoint* point : {&after_look_up, &while_written, &before_commit, &at_naming}) {
        // A twin made at the very link has no call of its own that could
        // refuse it; it is made before the date is set instead.
        if (point == &at_naming && action == Action::case_twin_made) continue;
        for (const auto& options : option_sets) {
            // /N never copies over a destination it found.
            if (judged_present(action) && holds(options, "/N")) continue;
            expect_copy_refused(bench, *point, action, options);
        }
    }
    // Named temporaries and copies through the buffer, as on a host without
    // unnamed files or in-kernel copies.
    for (const StopPoint* point : {&after_look_up, &before_commit, &at_naming}) {
        if (point == &at_naming && action == Action::case_twin_made) continue;
        expect_copy_refused(bench, *point, action, {"/D"}, "1,named");
    }
}

TEST(TrafilRace, AFileMadeUnderTheNameAfterTheLookUpIsNeverOverwritten) {
    const support::ScratchDir place;
    expect_every_point_refuses(place.path(), Action::exact_name_made);
}

TEST(TrafilRace, ACaseTwinMadeAfterTheLookUpGetsNoTwinBesideIt) {
    const support::ScratchDir place;
    expect_every_point_refuses(place.path(), Action::case_twin_made);
}

TEST(TrafilRace, AJudgedDestinationReplacedMeanwhileIsKept) {
    const support::ScratchDir place;
    expect_every_point_refuses(place.path(), Action::replaced);
}

TEST(TrafilRace, AJudgedDestinationRewrittenMeanwhileIsKept) {
    const support::ScratchDir place;
    expect_every_point_refuses(place.path(), Action::rewritten);
}

TEST(TrafilRaceCoarseStamps, AFileMadeUnderTheNameAfterTheLookUpIsNeverOverwritten) {
    const CoarseStampDisk disk;
    REQUIRE_COARSE_STAMP_DISK(disk);
    expect_every_point_refuses(disk.path(), Action::exact_name_made);
}

TEST(TrafilRaceCoarseStamps, ACaseTwinMadeAfterTheLookUpGetsNoTwinBesideIt) {
    const CoarseStampDisk disk;
    REQUIRE_COARSE_STAMP_DISK(disk);
    expect_every_point_refuses(disk.path(), Action::case_twin_made);
}

TEST(TrafilRaceCoarseStamps, AJudgedDestinationReplacedMeanwhileIsKept) {
    const CoarseStampDisk disk;
    REQUIRE_COARSE_STAMP_DISK(disk);
    expect_every_point_refuses(disk.path(), Action::replaced);
}

TEST(TrafilRaceCoarseStamps, AJudgedDestinationRewrittenMeanwhileIsKept) {
    const CoarseStampDisk disk;
    REQUIRE_COARSE_STAMP_DISK(disk);
    expect_every_point_refuses(disk.path(), Action::rewritten);
}

// ---------------------------------------------------------------- the look-up

// Made while the copy of the file before the target is dated, just before
// it takes its name, so that trafil's own change to the directory comes
// after the other program's: the target's look-up still finds the file,
// and the decision is made on it.
void expect_look_up_sees_the_host(const std::string& parent) {
    struct Case {
        bool twin;
        std::vector<std::string> options;
        std::string keys;
        std::string words;  // the target line's, after its start
        bool copied;        // over the other program's file, as decided
    };
    const Case cases[] = {
        {false, {}, "y", asked_yes + "  copied", true},
        {true, {}, "y", asked_yes + "  copied", true},
        {true, {}, "n", "\a  copy ? (Y) n ", false},
        {false, {"/N"}, "", "  destination file present", false},
        {true, {"/N"}, "", "  destination file present", false},
        // The other program's file is dated now, after the sources.
        {false, {"/S"}, "", "  younger", false},
        {true, {"/S"}, "", "  younger", false},
        {true, {"/D"}, "", "  copied", true},
    };
    const Bench bench(parent);
    for (const Case& c : cases) {
        const std::string others_name = c.twin ? target_twin : target;
        SCOPED_TRACE(others_name + " " + joined(c.options) + " keys " + c.keys);
        bench.reset(false);
        auto session = bench.start(c.options, before_target_look_up, c.keys);
        ASSERT_TRUE(session->wait_stopped(20000)) << "never stopped; output:\n"
                                                  << session->output() << session->errors();
        make_new_file(bench.scratch.path_of("b/" + others_name), other_bytes);
        session->resume();
        ASSERT_EQ(session->wait_exit(20000), 0) << session->output() << session->errors();

        std::string expected;
        for (int i = 0; i < source_count; ++i) {
            expected += file_line(source_name(i)) + (i == target_index ? c.words : "  copied") + "\r\n";
        }
        expected +=
            summary(source_count - (c.copied ? 0 : 1), bytes_of_all_sources_but(c.copied ? -1 : target_index), 0);
        EXPECT_EQ(session->output(), expected);
        EXPECT_EQ(session->errors(), "");
        // A replaced file keeps its host name: no F090.DAT beside a twin.
        bench.expect_destination(target_index, {{others_name, c.copied ? source_bytes(target_index) : other_bytes}});
        bench.expect_sources(false, target_index);
    }
}

TEST(TrafilRace, ALookUpFindsWhatAnotherProgramMadeBeforeIt) {
    const support::ScratchDir place;
    expect_look_up_sees_the_host(place.path());
}

TEST(TrafilRaceCoarseStamps, ALookUpFindsWhatAnotherProgramMadeBeforeIt) {
    const CoarseStampDisk disk;
    REQUIRE_COARSE_STAMP_DISK(disk);
    expect_look_up_sees_the_host(disk.path());
}

// No stop at all: while trafil /C/N waits for the answer about the first
// file, the second one's name is taken, within the same second as the
// listing trafil already read on a disk with coarse stamps.
void expect_name_taken_during_a_question_is_present(const std::string& parent) {
    const Bench bench(parent);
    const support::ScratchDir& scratch = bench.scratch;
    for (const std::string others_name : {"F2.DAT", "f2.dat"}) {
        SCOPED_TRACE(others_name);
        fs::remove_all(scratch.path_of("c"));
        fs::remove_all(scratch.path_of("b"));
        scratch.make_directory("c");
        scratch.make_directory("b");
        scratch.write_file("c/F1.DAT", "first");
        scratch.write_file("c/F2.DAT", "second");
        support::RunOptions run;
        run.working_directory = scratch.path_of("c");
        run.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";B=" + scratch.path_of("b")});
        support::PipeSession session(support::program_path("trafil-en"), {"*.DAT", "B:", "/C", "/N"}, run);
        ASSERT_TRUE(session.wait_for("copy ? (Y) ", 20000)) << session.output();
        make_new_file(scratch.path_of("b/" + others_name), other_bytes);
        // A second yes, should the second file be asked about wrongly.
        session.send("yy");
        session.close_input();
        ASSERT_EQ(session.wait_exit(20000), 0) << session.output();
        EXPECT_EQ(session.output(), file_line("F1.DAT") + asked_yes + "  copied\r\n" + file_line("F2.DAT") +
                                        "  destination file present\r\n" + summary(1, 5, 0));
        EXPECT_EQ(scratch.list("b"), (std::vector<std::string>{"F1.DAT", others_name}));
        EXPECT_EQ(scratch.read_file("b/" + others_name), other_bytes);
    }
}

TEST(TrafilRace, ANameTakenWhileAQuestionWaitsIsPresent) {
    const support::ScratchDir place;
    expect_name_taken_during_a_question_is_present(place.path());
}

TEST(TrafilRaceCoarseStamps, ANameTakenWhileAQuestionWaitsIsPresent) {
    const CoarseStampDisk disk;
    REQUIRE_COARSE_STAMP_DISK(disk);
    expect_name_taken_during_a_question_is_present(disk.path());
}

// ---------------------------------------------------------------- temporaries

// A temporary is named after its target, the process that made it and a
// number; a run that writes into a directory removes those of processes
// that no longer run, and leaves a running process's and anything else.
TEST(TrafilTemporaries, ARunRemovesTheTemporariesOfDeadProcessesOnly) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(dead, &status, 0), dead);
    // The names as Host::temporary_name makes them, with the proof of this
    // test (running) and of the child (gone).
    const dos::ProcessProof& own = dos::current_process_proof();
    if (own.boot.empty() || own.start == 0) GTEST_SKIP() << "no /proc: no temporary can be proved stale";
    auto temporary = [&own](const std::string& target, std::uint64_t id, std::uint64_t start) {
        return "." + target + "~dos-" + own.boot + "-" + std::to_string(own.id_space) + "-" + std::to_string(id) + "-" +
               std::to_string(start) + "-" + own.host + "-0";
    };
    const std::string dead_temporary = temporary("X.DAT", static_cast<std::uint64_t>(dead), own.start + 1);
    const std::string live_temporary = temporary("Y.DAT", own.id, own.start);

    const support::ScratchDir scratch;
    scratch.make_directory("c");
    scratch.make_directory("b");
    scratch.write_file("c/A.DAT", "copied");
    scratch.write_file("b/" + dead_temporary, "left by a killed run");
    scratch.write_file("b/" + live_temporary, "being written");
    scratch.write_file("b/.KEEP", "a user's hidden file");
    scratch.write_file("b/X.DAT", "old X");
    support::RunOptions run;
    run.working_directory = scratch.path_of("c");
    run.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";B=" + scratch.path_of("b")});
    const auto result = support::run_program(support::program_path("trafil-en"), {"A.DAT", "B:"}, {}, run);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, file_line("A.DAT") + "  copied\r\n" + summary(1, 6, 0));
    EXPECT_EQ(scratch.list("b"), (std::vector<std::string>{".KEEP", live_temporary, "A.DAT", "X.DAT"}));
    EXPECT_EQ(scratch.read_file("b/" + live_temporary), "being written");
    EXPECT_EQ(scratch.read_file("b/X.DAT"), "old X");
}

}  // namespace
