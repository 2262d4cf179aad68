// The real programs never lose a byte: the bytes after a Ctrl-Z, links,
// copies killed half-way, files that vanish or change while a question
// waits, names that a DOS path cannot say, and a standard output that fails.
// Every test checks the files' bytes afterwards.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Drive C on c (the working directory), drive B on b.
class WholeFilesProgram : public ::testing::Test {
protected:
    WholeFilesProgram() {
        scratch.make_directory("c");
        scratch.make_directory("b");
    }

    support::RunOptions options(support::RunOptions more = {}) const {
        more.working_directory = scratch.path_of("c");
        more.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";B=" + scratch.path_of("b")});
        return more;
    }

    support::RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                           std::string_view keys = {}, support::RunOptions more = {}) const {
        return support::run_program(support::program_path(program), arguments, keys, options(std::move(more)));
    }

    bool is_link(const std::string& name) const { return fs::is_symlink(scratch.path_of(name)); }

    support::ScratchDir scratch;
};

// The start of trafil's line for a file copied from C:\ to B:\.
std::string file_line(const std::string& name) {
    const std::string gap(name.size() + 2 <= 14 ? 14 - name.size() : 2, ' ');
    return "C:\\" + name + gap + "-> B:\\" + name + gap;
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// ---------------------------------------------------------------- swaptext

TEST_F(WholeFilesProgram, SwaptextKeepsTheBytesAfterTheEndMark) {
    const std::string binary = random_bytes(1 << 20, 7);
    struct Case {
        const char* what;
        std::string main, insert;  // insert: LIB.ASM, when not empty
        std::string main_after, insert_after;
        const char* statistics;
    };
    const Case cases[] = {
        {"main file",
         "A OLD\r\nB\x1A"
         "AFTER OLD\r\n",
         "",
         "A NEW\r\nB\r\n\x1A"
         "AFTER OLD\r\n",
         "", "Lines read:     2\r\nItems found:    1\r\nReplacements:   1\r\nFiles inserted: 0\r\n"},
        {"a megabyte after one hit", "X OLD\r\n\x1A" + binary, "", "X NEW\r\n\x1A" + binary, "",
         "Lines read:     1\r\nItems found:    1\r\nReplacements:   1\r\nFiles inserted: 0\r\n"},
        {"insert file",
         ".INS LIB\r\nOLD\r\n\x1A"
         "main tail",
         "OLD\x1A\r\nOLD tail\x1A\x1A",
         ".INS LIB\r\nNEW\r\n\x1A"
         "main tail",
         "NEW\r\n\x1A\r\nOLD tail\x1A\x1A",
         "Lines read:     3\r\nItems found:    2\r\nReplacements:   2\r\nFiles inserted: 1\r\n"},
        // Nothing replaced: nothing is written at all.
        {"unchanged", "A B\x1AOLD", "", "A B\x1AOLD", "",
         "Lines read:     1\r\nItems found:    0\r\nReplacements:   0\r\nFiles inserted: 0\r\n"},
    };
    for (const Case& c : cases) {
        scratch.write_file("c/PROG.ASM", c.main);
        if (!c.insert.empty()) scratch.write_file("c/LIB.ASM", c.insert);
        const auto result = run("swaptext", {"PROG", "OLD", "NEW", "/N"});
        EXPECT_EQ(result.exit_code, 0) << c.what;
        EXPECT_TRUE(scratch.read_file("c/PROG.ASM") == c.main_after) << c.what;
        if (!c.insert.empty()) {
            EXPECT_EQ(scratch.read_file("c/LIB.ASM"), c.insert_after) << c.what;
        }
        ASSERT_GE(result.out.size(), std::string(c.statistics).size());
        EXPECT_EQ(result.out.substr(result.out.size() - std::string(c.statistics).size()), c.statistics) << c.what;
        fs::remove(scratch.path_of("c/LIB.ASM"));
        EXPECT_EQ(scratch.list("c"), std::vector<std::string>{"PROG.ASM"}) << c.what;
    }
}

TEST_F(WholeFilesProgram, SwaptextNeverWritesThroughAWorkingCopyThatIsALink) {
    scratch.make_directory("outside");
    scratch.write_file("outside/KEEP", "precious");
    scratch.write_file("c/PROG.ASM", ".INS LIB\r\nOLD\r\n");
    scratch.write_file("c/LIB.ASM", "OLD\r\n");
    fs::create_symlink(scratch.path_of("outside/KEEP"), scratch.path_of("c/PROG.COP"));
    fs::create_symlink(scratch.path_of("outside/MADE"), scratch.path_of("c/LIB.COP"));  // to nothing
    const auto result = run("swaptext", {"PROG", "OLD", "NEW", "/N"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(scratch.read_file("outside/KEEP"), "precious");
    EXPECT_EQ(scratch.list("outside"), std::vector<std::string>{"KEEP"});
    EXPECT_FALSE(is_link("c/PROG.ASM"));
    EXPECT_FALSE(is_link("c/LIB.ASM"));
    EXPECT_EQ(scratch.read_file("c/PROG.ASM"), ".INS LIB\r\nNEW\r\n");
    EXPECT_EQ(scratch.read_file("c/LIB.ASM"), "NEW\r\n");
    EXPECT_EQ(scratch.list("c"), (std::vector<std::string>{"LIB.ASM", "PROG.ASM"}));
}

TEST_F(WholeFilesProgram, SwaptextKeepsALinkedOriginalALinkAndUpdatesItsTarget) {
    scratch.make_directory("real");
    scratch.write_file("real/MAIN.ASM", "MOV OLD\r\n.INS LIB\r\n");
    scratch.write_file("real/LIB.ASM", "OLD LIB\r\n");
    scratch.set_mode("real/MAIN.ASM", 0640);
    scratch.set_mode("real/LIB.ASM", 0604);
    fs::create_symlink("../real/MAIN.ASM", scratch.path_of("c/PROG.ASM"));
    fs::create_symlink(scratch.path_of("real/LIB.ASM"), scratch.path_of("c/LIB.ASM"));
    auto result = run("swaptext", {"PROG", "OLD", "NEW", "/N"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(is_link("c/PROG.ASM"));
    EXPECT_TRUE(is_link("c/LIB.ASM"));
    EXPECT_EQ(fs::read_symlink(scratch.path_of("c/PROG.ASM")), "../real/MAIN.ASM");
    EXPECT_EQ(scratch.read_file("real/MAIN.ASM"), "MOV NEW\r\n.INS LIB\r\n");
    EXPECT_EQ(scratch.read_file("real/LIB.ASM"), "NEW LIB\r\n");
    EXPECT_EQ(scratch.mode("real/MAIN.ASM"), 0640u);
    EXPECT_EQ(scratch.mode("real/LIB.ASM"), 0604u);
    EXPECT_EQ(scratch.list("real"), (std::vector<std::string>{"LIB.ASM", "MAIN.ASM"}));
    EXPECT_EQ(scratch.list("c"), (std::vector<std::string>{"LIB.ASM", "PROG.ASM"}));

    // A read-only target stops the swap: the changed text stays in the copy.
    scratch.make_read_only("real/MAIN.ASM");
    result = run("swaptext", {"PROG", "NEW", "XOR", "/N"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(is_link("c/PROG.ASM"));
    EXPECT_EQ(scratch.read_file("real/MAIN.ASM"), "MOV NEW\r\n.INS LIB\r\n");
    EXPECT_EQ(scratch.read_file("c/PROG.COP"), "MOV XOR\r\n.INS LIB\r\n");
}

// ---------------------------------------------------------------- trafil

// Every file under its own name is old-whole or new-whole; a source is gone
// only when its copy is complete.
void expect_whole(const support::ScratchDir& scratch, const std::vector<std::string>& names,
                  const std::vector<std::string>& old_bytes, const std::vector<std::string>& new_bytes, bool move,
                  const std::string& trace) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string destination = "b/" + names[i];
        const bool copied = scratch.exists(destination) && scratch.read_file(destination) == new_bytes[i];
        if (!copied) {
            if (old_bytes[i].empty()) {
                EXPECT_FALSE(scratch.exists(destination)) << trace << " " << names[i];
            } else {
                EXPECT_TRUE(scratch.read_file(destination) == old_bytes[i]) << trace << " " << names[i];
            }
        }
        if (scratch.exists("c/" + names[i])) {
            EXPECT_TRUE(scratch.read_file("c/" + names[i]) == new_bytes[i]) << trace << " " << names[i];
        } else {
            EXPECT_TRUE(move && copied) << trace << " source of " << names[i] << " gone";
        }
    }
    // Anything else is a hidden temporary whose name no copied file can have.
    for (const std::string& name : scratch.list("b")) {
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        EXPECT_EQ(name.front(), '.') << trace;
        EXPECT_NE(name.find("~dos-"), std::string::npos) << trace;
    }
}

TEST_F(WholeFilesProgram, TrafilKilledHalfWayLeavesEveryFileWhole) {
    const std::vector<std::string> names = {"A.DAT", "B.DAT", "C.DAT"};
    const std::string bulk = random_bytes(3 << 20, 42);
    // In the order the calls come: A.DAT replaces an old file (a named
    // temporary, swapped in, the old one removed), B.DAT is new, C.DAT
    // replaces; under /M each source goes once its copy is in place.
    const char* const kill_points[] = {"copy_file_range:2", "renameat2:1", "linkat:2", "unlinkat:2"};
    for (int round = 0; round < 4; ++round) {
        const bool move = round % 2 == 1;
        std::vector<std::string> old_bytes, new_bytes;
        for (std::size_t i = 0; i < names.size(); ++i) {
            new_bytes.push_back(std::to_string(round * 10 + i) + bulk);
            old_bytes.push_back(i == 1 ? std::string() : std::string("old ") + names[i]);
            scratch.write_file("c/" + names[i], new_bytes[i]);
            if (!old_bytes[i].empty()) scratch.write_file("b/" + names[i], old_bytes[i]);
        }
        // Killed just before a chosen step of the copies: a copy's bytes, the
        // naming of a new copy, the swap of a copy with its old
        // destination, the deletion of a moved source.
        const char* point = kill_points[round];
        support::RunOptions stopped_at;
        support::stop_at(stopped_at, point);
        support::PipeSession session(support::program_path("trafil-en"), {"*.DAT", "B:", move ? "/M" : "/C", "/D"},
                                     options(stopped_at));
        if (!move) {
            // Under /C each file waits for its yes.
            session.send("yyy");
        }
        EXPECT_TRUE(session.wait_stopped()) << point;
        ::kill(session.pid(), SIGKILL);
        session.wait_exit();
        expect_whole(scratch, names, old_bytes, new_bytes, move, "round " + std::to_string(round));
        for (const auto& entry : fs::directory_iterator(scratch.path_of("b"))) fs::remove(entry.path());
        for (const auto& entry : fs::directory_iterator(scratch.path_of("c"))) fs::remove(entry.path());
    }
}

TEST_F(WholeFilesProgram, TrafilOnAFullDiskKeepsTheOldDestinationAlsoWithOptionD) {
    scratch.write_file("c/A.PAS", std::string(3000, 'a'));
    scratch.write_file("b/A.PAS", "old A");
    scratch.set_mode("b/A.PAS", 0640);
    support::RunOptions limited;
    limited.file_size_limit = 2048;
    const std::vector<std::vector<std::string>> command_lines = {{"*.PAS", "B:", "/D"}, {"*.PAS", "B:", "/M", "/D"}};
    for (const auto& arguments : command_lines) {
        const auto result = run("trafil-en", arguments, {}, limited);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, file_line("A.PAS") +
                                  "\a  error!\r\n"
                                  "0 file(s) copied (0 Kbytes and 0 bytes)   1 error(s)\r\n");
        EXPECT_EQ(scratch.list("b"), std::vector<std::string>{"A.PAS"});
        EXPECT_EQ(scratch.read_file("b/A.PAS"), "old A");
        EXPECT_EQ(scratch.mode("b/A.PAS"), 0640u);
        EXPECT_EQ(scratch.read_file("c/A.PAS"), std::string(3000, 'a'));
    }
    // Without the limit the copy takes the old one's place, name and bits kept.
    fs::rename(scratch.path_of("b/A.PAS"), scratch.path_of("b/a.pas"));
    const auto result = run("trafil-en", {"*.PAS", "B:", "/D"});
    EXPECT_EQ(result.out, file_line("A.PAS") +
                              "  copied\r\n"
                              "1 file(s) copied (2 Kbytes and 952 bytes)   \r\n");
    EXPECT_EQ(scratch.list("b"), std::vector<std::string>{"a.pas"});
    EXPECT_EQ(scratch.read_file("b/a.pas"), std::string(3000, 'a'));
    EXPECT_EQ(scratch.mode("b/a.pas"), 0640u);

    // A read-only destination still refuses the copy.
    scratch.write_file("c/A.PAS", "newer");
    scratch.make_read_only("b/a.pas");
    const auto refused = run("trafil-en", {"*.PAS", "B:", "/D", "/M"});
    EXPECT_EQ(refused.out, file_line("A.PAS") +
                               "\a  error!\r\n"
                               "0 file(s) copied (0 Kbytes and 0 bytes)   1 error(s)\r\n");
    EXPECT_EQ(scratch.list("b"), std::vector<std::string>{"a.pas"});
    EXPECT_EQ(scratch.read_file("b/a.pas"), std::string(3000, 'a'));
    EXPECT_EQ(scratch.read_file("c/A.PAS"), "newer");
}

// A file replaced by trafil /D or by swaptext's swap keeps its owner and
// group, and then its setgid bit, as the rename alone would not: run as root,
// it would otherwise become root's and its owner could no longer read it.
TEST_F(WholeFilesProgram, ReplacedFilesKeepTheirOwnerGroupAndSetgidBit) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another owner needs root";
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        const char* replaced;  // in b/ for trafil, c/ for swaptext
        unsigned mode;
        const char* after;
    };
    const Case cases[] = {
        {"trafil-en", {"FOO.DAT", "B:", "/D"}, "b/FOO.DAT", 0600, "new bytes"},
        {"trafil-en", {"FOO.DAT", "B:", "/D"}, "b/FOO.DAT", 02755, "new bytes"},
        {"swaptext", {"PROG", "OLD", "NEW", "/N"}, "c/PROG.ASM", 02750, "A NEW\r\n"},
        {"swaptext", {"PROG", "OLD", "NEW", "/N"}, "c/PROG.ASM", 0600, "A NEW\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + std::to_string(c.mode));
        scratch.write_file("c/FOO.DAT", "new bytes");
        scratch.write_file("b/FOO.DAT", "old");
        scratch.write_file("c/PROG.ASM", "A OLD\r\n");
        ASSERT_EQ(::chown(scratch.path_of(c.replaced).c_str(), 1000, 100), 0);
        scratch.set_mode(c.replaced, c.mode);
        EXPECT_EQ(run(c.program, c.arguments).exit_code, 0);
        struct stat info {};
        ASSERT_EQ(::stat(scratch.path_of(c.replaced).c_str(), &info), 0);
        EXPECT_EQ(scratch.read_file(c.replaced), c.after);
        EXPECT_EQ(info.st_uid, 1000u);
        EXPECT_EQ(info.st_gid, 100u);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        for (const char* name : {"c/FOO.DAT", "b/FOO.DAT", "c/PROG.ASM"}) fs::remove(scratch.path_of(name));
    }
}

// The question waits; meanwhile the found source goes (a twin that differs
// only in case stays) or is replaced: the copy fails as for a missing file
// and neither the twin nor the new file is copied or deleted.
TEST_F(WholeFilesProgram, TrafilCopiesAndMovesOnlyTheFileItFound) {
    struct Case {
        const char* what;
        bool replace;
    };
    for (const Case c : {Case{"gone", false}, Case{"replaced", true}}) {
        scratch.write_file("c/CASE.PAS", "found");
        scratch.write_file("c/case.pas", "twin");
        scratch.write_file("c/OTHER", "other");
        support::PipeSession session(support::program_path("trafil-en"), {"CASE.PAS", "B:", "/C", "/M"}, options());
        ASSERT_TRUE(session.wait_for("copy ? (Y) ")) << c.what;
        if (c.replace) {
            fs::rename(scratch.path_of("c/OTHER"), scratch.path_of("c/CASE.PAS"));
        } else {
            fs::remove(scratch.path_of("c/CASE.PAS"));
        }
        session.send("y");
        EXPECT_EQ(session.wait_exit(), 0) << c.what;
        const std::string line = file_line("CASE.PAS");
        EXPECT_EQ(session.output(), line + "\a  copy ? (Y) y\r\n" + std::string(line.size(), ' ') +
                                        "\a  error!\r\n"
                                        "0 file(s) copied (0 Kbytes and 0 bytes)   1 error(s)\r\n")
            << c.what;
        EXPECT_TRUE(scratch.list("b").empty()) << c.what;
        EXPECT_EQ(scratch.read_file("c/case.pas"), "twin") << c.what;
        if (c.replace) {
            EXPECT_EQ(scratch.read_file("c/CASE.PAS"), "other");
        }
        for (const auto& entry : fs::directory_iterator(scratch.path_of("c"))) fs::remove(entry.path());
    }
}

TEST_F(WholeFilesProgram, TrafilRefusesNamesThatADosPathCannotSay) {
    scratch.write_file("c/X\\Y.PAS", "backslash");
    scratch.write_file("c/X?.PAS", "question mark");
    scratch.write_file("c/Z*.PAS", "star");
    // What the paths would have named instead.
    scratch.make_directory("b/X");
    scratch.write_file("b/X/Y.PAS", "judged");
    scratch.write_file("b/XY.PAS", "judged");
    scratch.write_file("b/ZZ.PAS", "judged");
    for (const char* option : {"/M", "/D"}) {
        const auto result = run("trafil-en", {"*.PAS", "B:", option, "/D"});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, file_line("X?.PAS") + "\a  error!\r\n" + file_line("X\\Y.PAS") + "\a  error!\r\n" +
                                  file_line("Z*.PAS") +
                                  "\a  error!\r\n"
                                  "0 file(s) copied (0 Kbytes and 0 bytes)   3 error(s)\r\n")
            << option;
        EXPECT_EQ(scratch.list("c"), (std::vector<std::string>{"X?.PAS", "X\\Y.PAS", "Z*.PAS"}));
        EXPECT_EQ(scratch.list("b"), (std::vector<std::string>{"X", "XY.PAS", "ZZ.PAS"}));
        EXPECT_EQ(scratch.read_file("b/X/Y.PAS"), "judged");
        EXPECT_EQ(scratch.read_file("b/XY.PAS"), "judged");
    }
}

// ---------------------------------------------------------------- ordix

TEST_F(WholeFilesProgram, OrdixDeletesOnlyTheFileItListed) {
    struct Case {
        const char* what;
        bool replace;
    };
    for (const Case c : {Case{"gone", false}, Case{"replaced", true}}) {
        scratch.write_file("c/CASE.TXT", "listed");
        scratch.write_file("c/case.txt", "twin");
        scratch.write_file("c/OTHER", "other");
        support::PipeSession session(support::program_path("ordix-en"), {"*.TXT", "/D"}, options());
        ASSERT_TRUE(session.wait_for("C:\\CASE.TXT  delete (Y/N/Quit) ? ")) << c.what;
        if (c.replace) {
            fs::rename(scratch.path_of("c/OTHER"), scratch.path_of("c/CASE.TXT"));
        } else {
            fs::remove(scratch.path_of("c/CASE.TXT"));
        }
        session.send("y");
        ASSERT_TRUE(session.wait_for("C:\\case.txt  delete (Y/N/Quit) ? ")) << c.what;
        session.send("n");
        EXPECT_EQ(session.wait_exit(), 0) << c.what;
        // The error report for a missing file right behind the echoed key.
        EXPECT_NE(session.output().find("? \ay error(s)\r\n2\r\n"), std::string::npos) << session.output();
        EXPECT_EQ(scratch.read_file("c/case.txt"), "twin") << c.what;
        EXPECT_EQ(scratch.exists("c/CASE.TXT"), c.replace) << c.what;
        for (const auto& entry : fs::directory_iterator(scratch.path_of("c"))) fs::remove(entry.path());
    }
}

TEST_F(WholeFilesProgram, OrdixNeverOffersABackslashNameAndDeletesAWildcardNameExactly) {
    scratch.write_file("c/X\\Y.PAS", "backslash");
    scratch.write_file("c/X?.PAS", "question mark");
    scratch.write_file("c/XY.PAS", "plain");
    const auto result = run("ordix-en", {"*.PAS", "/D"}, "yn");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("C:\\X?.PAS  delete (Y/N/Quit) ? \ay\r\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("C:\\XY.PAS  delete (Y/N/Quit) ? \an\r\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("C:\\X\\Y.PAS  delete"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("X\\Y.PAS"), std::string::npos) << result.out;  // listed all the same
    EXPECT_EQ(scratch.list("c"), (std::vector<std::string>{"XY.PAS", "X\\Y.PAS"}));
}

TEST_F(WholeFilesProgram, CaseBlindLookUpsTakeTheFirstDirectoryInListingOrder) {
    for (const char* name : {"src", "srC", "sRc", "Src", "SRc"}) {
        scratch.make_directory(std::string("c/") + name);
        scratch.write_file(std::string("c/") + name + "/IN_" + name + ".ASM", "MOV OLD\r\n");
    }
    const auto listed = run("ordix-en", {"SRC\\*.*"});
    EXPECT_NE(listed.out.find("IN_SRc.ASM"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("IN_src.ASM"), std::string::npos) << listed.out;
    const auto swapped = run("swaptext", {"SRC\\IN_SRC", "OLD", "NEW", "/N"});
    EXPECT_EQ(scratch.read_file("c/SRc/IN_SRc.ASM"), "MOV NEW\r\n");
    scratch.write_file("b/NEW.PAS", "copied");
    const auto copied = run("trafil-en", {"B:\\NEW.PAS", "SRC"});
    EXPECT_EQ(scratch.read_file("c/SRc/NEW.PAS"), "copied");
    for (const char* name : {"src", "srC", "sRc", "Src"}) {
        EXPECT_EQ(scratch.list(std::string("c/") + name), std::vector<std::string>{std::string("IN_") + name + ".ASM"});
        EXPECT_EQ(scratch.read_file(std::string("c/") + name + "/IN_" + name + ".ASM"), "MOV OLD\r\n");
    }
}

// ---------------------------------------------------------------- failing standard output

TEST_F(WholeFilesProgram, AFailingStandardOutputEndsEachToolWithOneLineOnStandardError) {
    std::string source;
    for (int i = 0; i < 3000; ++i) source += "MOV AX,OLD\r\n";
    for (int i = 0; i < 300; ++i) scratch.write_file("c/F" + std::to_string(i) + ".TXT", "x");
    struct Output {
        support::StandardOutput kind;
        const char* cause;
        int text_tool_code;
    };
    const Output outputs[] = {
        {support::StandardOutput::broken_pipe, "Broken pipe", 29},
        {support::StandardOutput::full, "No space left on device", 29},
        {support::StandardOutput::closed, "Bad file descriptor", 6},
    };
    struct Tool {
        const char* program;
        std::vector<std::string> arguments;
        bool text_tool;
    };
    const Tool tools[] = {
        {"seektext", {"PROG", "OLD"}, true},
        {"swaptext", {"PROG", "OLD", "NEW", "/N"}, true},
        {"trafil-en", {"F1*.TXT", "B:"}, false},
        {"ordix-en", {"*.*"}, false},
    };
    for (const Output& output : outputs) {
        for (const Tool& tool : tools) {
            scratch.write_file("c/PROG.ASM", source);
            support::RunOptions failing;
            failing.standard_output = output.kind;
            const auto result = run(tool.program, tool.arguments, {}, failing);
            const std::string trace = std::string(tool.program) + ", " + output.cause;
            EXPECT_EQ(result.exit_code, tool.text_tool ? output.text_tool_code : 5) << trace;
            EXPECT_EQ(result.err, std::string(tool.program) + ": standard output: " + output.cause + "\n") << trace;
            // Nothing was changed behind the failed output, and what trafil
            // copied before its first line is whole.
            EXPECT_EQ(scratch.read_file("c/PROG.ASM"), source) << trace;
            for (const std::string& name : scratch.list("b")) {
                EXPECT_EQ(scratch.read_file("b/" + name), "x") << trace;
                EXPECT_TRUE(scratch.exists("c/" + name)) << trace;
            }
            fs::remove(scratch.path_of("c/PROG.COP"));
        }
    }
}

// The reader of the output goes away in the middle of a run: the tool ends
// as on any failed console write, with its one line on standard error, and
// every file is whole (a swaptext source old or new).
TEST_F(WholeFilesProgram, AReaderThatGoesAwayMidRunEndsTheToolCleanly) {
    std::string source;
    for (int i = 0; i < 60000; ++i) source += "MOV AX,OLD\r\n";
    scratch.write_file("c/PROG.ASM", source);
    for (int i = 0; i < 3000; ++i) scratch.write_file("c/F" + std::to_string(i) + ".TXT", "x");
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        const char* shown;  // seen once the run is under way
        int exit_code;
    };
    const Case cases[] = {
        {"seektext", {"PROG", "OLD"}, "MOV AX,OLD", 29},
        {"ordix-en", {"*.TXT"}, "F1.TXT", 5},
    };
    for (const Case& c : cases) {
        support::PipeSession session(support::program_path(c.program), c.arguments, options());
        session.send(std::string(1000, ' '));  // keys for any page pauses
        ASSERT_TRUE(session.wait_for(c.shown)) << c.program;
        session.close_output();
        EXPECT_EQ(session.wait_exit(), c.exit_code) << c.program;
    }
    EXPECT_EQ(scratch.read_file("c/PROG.ASM"), source);
}

// The keyboard is a terminal in key mode when the output's reader goes: the
// terminal comes back with its line editing and echo.
TEST_F(WholeFilesProgram, SeektextRestoresTheTerminalWhenItsOutputBreaks) {
    std::string source;
    for (int i = 0; i < 100000; ++i) source += "MOV AX,1\r\n";
    scratch.write_file("c/PROG.ASM", source);
    support::RunOptions separate = options();
    separate.standard_output = support::StandardOutput::separate_pipe;
    support::PtySession session(support::program_path("seektext"), {"PROG", "MOV"}, separate);
    // The pipe fills while the scan shows its lines, in key mode.
    ASSERT_FALSE(session.read_standard_output(1000).empty());
    ASSERT_TRUE(session.wait_for_key_mode());
    session.close_standard_output();
    ASSERT_TRUE(session.wait_for("seektext: standard output: Broken pipe\r\n"));
    EXPECT_EQ(session.wait_exit(), 29);
    EXPECT_TRUE(session.canonical_with_echo());
    EXPECT_EQ(session.output().find("standard output"), session.output().rfind("standard output"));
}

}  // namespace
