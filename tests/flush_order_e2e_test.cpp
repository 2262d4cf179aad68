// The order of the flushes, namings and removals that the programs make, as
// the preloaded library tests/support/record_calls.cpp writes them down: a
// copy, a replacement and a working copy have their bytes and date flushed
// before they take their final name, and a move removes its source only
// once the copy's name is flushed as well (its directory's flush, or one of
// the whole file system). A power cut at any moment then leaves every file
// whole under its name, old or new, and a moved file in one place at least.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Event {
    std::string kind;  // sync, syncdir, syncfs, name, remove
    unsigned long long inode = 0;
    unsigned long long directory = 0;
    std::string name;
};

std::vector<Event> parse_events(const std::string& text) {
    std::vector<Event> events;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        Event event;
        words >> event.kind;
        if (event.kind != "syncfs") words >> event.inode;
        if (event.kind == "name" || event.kind == "remove") {
            words >> event.directory;
            words.get();
            std::getline(words, event.name);
        }
        events.push_back(event);
    }
    return events;
}

unsigned long long inode_of(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) ADD_FAILURE() << "no " << path;
    return static_cast<unsigned long long>(status.st_ino);
}

bool temporary(const std::string& name) { return name.find("~dos-") != std::string::npos; }

// The name a temporary stands for: a source that a move renames aside
// (".F07.DAT~dos-...") to check it there before it removes it.
std::string named_by(const std::string& name) {
    if (!temporary(name)) return name;
    return name.substr(name[0] == '.' ? 1 : 0, name.find("~dos-") - (name[0] == '.' ? 1 : 0));
}

// What is wrong with the order of `events` ("" when nothing): every file
// that takes a final name (not a temporary's) in the directory `destination`
// was flushed before; and each name removed from `source` (a move's source)
// was given in `destination` first, and that name was flushed after it was
// given and before the removal. A source renamed aside before its removal
// counts by its own name. The files of `kept` were on the disk before the
// run (an original that a swap gives the working copy's name until it is
// removed): their bytes need no flush of the run's.
std::string order_faults(const std::vector<Event>& events, unsigned long long destination, unsigned long long source,
                         const std::vector<unsigned long long>& kept = {}) {
    std::ostringstream faults;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& event = events[i];
        const bool old_file = std::find(kept.begin(), kept.end(), event.inode) != kept.end();
        if (event.kind == "name" && event.directory == destination && !temporary(event.name) && !old_file) {
            bool flushed = false;
            for (std::size_t j = 0; j < i; ++j) {
                flushed = flushed || (events[j].kind == "sync" && events[j].inode == event.inode);
            }
            if (!flushed) faults << event.name << " named before its bytes were flushed\n";
        }
        if (event.kind == "remove" && event.directory == source && source != 0) {
            std::size_t named = events.size();
            for (std::size_t j = 0; j < i; ++j) {
                if (events[j].kind == "name" && events[j].directory == destination &&
                    events[j].name == named_by(event.name)) {
                    named = j;
                }
            }
            if (named == events.size()) {
                faults << named_by(event.name) << " removed before its copy had a name\n";
                continue;
            }
            bool flushed = false;
            for (std::size_t j = named + 1; j < i; ++j) {
                flushed = flushed || events[j].kind == "syncfs" ||
                          (events[j].kind == "syncdir" && events[j].inode == destination);
            }
            if (!flushed) faults << named_by(event.name) << " removed before its copy's name was flushed\n";
        }
    }
    return faults.str();
}

// The checker itself: each flush left out of a right order is found.
TEST(FlushOrder, TheCheckFindsEveryFlushLeftOut) {
    const std::string right =
        "sync 11\nname 11 2 A.DAT\nsyncdir 2\nremove 21 3 A.DAT\n"
        "sync 12\nname 12 2 .B.DAT~dos-x-0\nname 12 2 B.DAT\nname 13 2 .B.DAT~dos-x-0\n"
        "remove 13 2 .B.DAT~dos-x-0\nsyncfs\nremove 22 3 B.DAT\n";
    EXPECT_EQ(order_faults(parse_events(right), 2, 3), "");
    // A source renamed aside, checked there and then removed.
    const std::string aside =
        "sync 11\nname 11 2 A.DAT\nsyncdir 2\nname 21 3 .A.DAT~dos-x-0\nremove 21 3 .A.DAT~dos-x-0\n";
    EXPECT_EQ(order_faults(parse_events(aside), 2, 3), "");
    EXPECT_NE(order_faults(parse_events("sync 11\nname 11 2 A.DAT\nremove 21 3 .A.DAT~dos-x-0\n"), 2, 3), "");
    // An old file named by a swap needs no flush; a new one does.
    EXPECT_EQ(order_faults(parse_events("sync 11\nname 11 2 P.ASM\nname 9 2 P.COP\n"), 2, 0, {9}), "");
    EXPECT_NE(order_faults(parse_events("sync 11\nname 11 2 P.ASM\nname 9 2 P.COP\n"), 2, 0), "");
    const std::vector<std::string> wrong = {
        "name 11 2 A.DAT\nsyncdir 2\nremove 21 3 A.DAT\n",
        "sync 11\nname 11 2 A.DAT\nremove 21 3 A.DAT\n",
        "sync 11\nsyncdir 2\nname 11 2 A.DAT\nremove 21 3 A.DAT\n",
        "remove 21 3 A.DAT\nsync 11\nname 11 2 A.DAT\nsyncdir 2\n",
        "sync 12\nname 11 2 A.DAT\n",
        "name 12 2 .B.DAT~dos-x-0\nsync 12\nname 11 2 B.DAT\n",
    };
    for (const std::string& log : wrong) EXPECT_NE(order_faults(parse_events(log), 2, 3), "") << log;
}

class FlushOrderRun : public ::testing::Test {
protected:
    support::ScratchDir scratch;
    std::string log_path() const { return scratch.path_of("calls.log"); }

    support::RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& keys, const std::string& fallback = {}) {
        std::remove(log_path().c_str());
        support::RunOptions options;
        options.working_directory = scratch.path_of("c");
        options.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";B=" + scratch.path_of("b")});
        options.environment.push_back({"RECORD_CALLS", log_path()});
        options.environment.push_back({"LD_PRELOAD", support::test_program_path("librecord_calls.so")});
        if (!fallback.empty()) options.environment.push_back({"DOS_COPY_FALLBACK", fallback});
        return support::run_program(support::program_path(program), arguments, keys, options);
    }
    std::vector<Event> events() const {
        std::ifstream in(log_path());
        std::stringstream text;
        text << in.rdbuf();
        return parse_events(text.str());
    }
};

std::string numbered(int i) {
    std::string name = "F00.DAT";
    name[1] = static_cast<char>('0' + i / 10);
    name[2] = static_cast<char>('0' + i % 10);
    return name;
}

TEST_F(FlushOrderRun, TrafilFlushesEachCopyBeforeItsNameAndEachMovedNameBeforeTheSource) {
    struct Case {
        std::vector<std::string> options;
        bool old_destinations;  // older files of the same names at B:
        std::string fallback;
    };
    const Case cases[] = {
        {{}, false, ""},          {{"/D"}, true, ""},       {{"/S"}, true, ""},
        {{"/M"}, false, ""},      {{"/M", "/D"}, true, ""}, {{"/M", "/D"}, true, "1,named"},
        {{"/M"}, false, "named"},
    };
    constexpr int small_files = 24;
    const std::string large(6 << 20, 'L');
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& option : c.options) words += option;
        SCOPED_TRACE(words + (c.old_destinations ? " over older files" : "") + " " + c.fallback);
        std::filesystem::remove_all(scratch.path_of("c"));
        std::filesystem::remove_all(scratch.path_of("b"));
        scratch.make_directory("c");
        scratch.make_directory("b");
        for (int i = 0; i < small_files; ++i) scratch.write_file("c/" + numbered(i), "small " + numbered(i));
        scratch.write_file("c/LARGE.DAT", large);
        if (c.old_destinations) {
            for (int i = 0; i < small_files; ++i) {
                scratch.write_file("b/" + numbered(i), "old");
                scratch.set_mtime("b/" + numbered(i), 1000000000);
            }
            scratch.write_file("b/LARGE.DAT", "old");
            scratch.set_mtime("b/LARGE.DAT", 1000000000);
        }
        std::vector<std::string> arguments = {"*.DAT", "B:"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const unsigned long long source = inode_of(scratch.path_of("c"));
        const unsigned long long destination = inode_of(scratch.path_of("b"));
        const auto result = run("trafil-en", arguments, std::string(small_files + 1, 'y'), c.fallback);
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        const bool move = !c.options.empty() && c.options[0] == "/M";
        for (int i = 0; i < small_files; ++i) {
            EXPECT_EQ(scratch.read_file("b/" + numbered(i)), "small " + numbered(i));
            EXPECT_EQ(scratch.exists("c/" + numbered(i)), !move);
        }
        EXPECT_TRUE(scratch.read_file("b/LARGE.DAT") == large);
        const std::vector<Event> recorded = events();
        int named = 0, removed = 0;
        for (const Event& event : recorded) {
            named += event.kind == "name" && event.directory == destination && !temporary(event.name);
            removed += event.kind == "remove" && event.directory == source;
        }
        EXPECT_EQ(named, small_files + 1);
        EXPECT_EQ(removed, move ? small_files + 1 : 0);
        EXPECT_EQ(order_faults(recorded, destination, move ? source : 0), "");
    }
}

TEST_F(FlushOrderRun, SwaptextFlushesItsWorkingCopyBeforeTheSwap) {
    scratch.make_directory("c");
    scratch.make_directory("b");
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "\tmov ax, OLD\r\n";
    scratch.write_file("c/PROG.ASM", text);
    const unsigned long long directory = inode_of(scratch.path_of("c"));
    const unsigned long long original = inode_of(scratch.path_of("c/PROG.ASM"));
    const auto result = run("swaptext", {"PROG", "OLD", "NEW", "/N"}, "");
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(scratch.read_file("c/PROG.ASM").find("OLD"), std::string::npos);
    const std::vector<Event> recorded = events();
    int swaps = 0;
    for (const Event& event : recorded) swaps += event.kind == "name" && event.name == "PROG.ASM";
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(order_faults(recorded, directory, 0, {original}), "");
}

}  // namespace
