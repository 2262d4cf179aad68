// Where the real programs work: the current drive and directory that
// DOS_CURRENT names, or the drive that holds the working directory. A
// working directory on no mapped drive, or a DOS_CURRENT that names no
// directory, ends every program before it does anything (one line on
// standard error, exit code 2). Disk images as current drives are tested
// with the images (platform/fat/fat_image_*_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

// Drive C on c, drive D on d; B on b, empty.
class DrivesProgram : public ::testing::Test {
protected:
    DrivesProgram() {
        for (const char* directory : {"c", "c/Deep", "d", "d/Work", "d/Work/Sub", "d/Other", "b", "elsewhere"}) {
            scratch.make_directory(directory);
        }
        scratch.write_file("c/C.TXT", "c\r\n");
        scratch.write_file("d/Work/A.TXT", "a\r\n");
        scratch.write_file("d/Work/Sub/B.TXT", "b\r\n");
        scratch.write_file("d/Other/O.TXT", "o\r\n");
        scratch.write_file("elsewhere/X.TXT", "x\r\n");
        scratch.write_file("elsewhere/X.ASM", "\tmov ax,1\r\n");
    }

    // `current` empty: DOS_CURRENT unset.
    support::RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& working, const std::string& current, std::string_view keys = {}) const {
        support::RunOptions options;
        options.working_directory = scratch.path_of(working);
        options.environment = {
            {"DOS_DRIVES", "C=" + scratch.path_of("c") + ";D=" + scratch.path_of("d") + ";B=" + scratch.path_of("b")},
            {"DOS_PAUSE", "never"}};
        if (!current.empty()) options.environment.push_back({"DOS_CURRENT", current});
        return support::run_program(support::program_path(program), arguments, keys, options);
    }

    // The directory a listing of the current directory shows in its header.
    static std::string listed_directory(const std::string& out) {
        const std::string caption = "drive:\\directory ";
        const std::size_t at = out.find(caption);
        if (at == std::string::npos) return "(no header)";
        const std::size_t from = at + caption.size();
        return out.substr(from, out.find('\r', from) - from);
    }

    support::ScratchDir scratch;
};

// DOS_CURRENT wins over the working directory; its path is found without
// regard to case and shown in the host's case; "." and ".." work as in any
// path.
TEST_F(DrivesProgram, DosCurrentNamesTheCurrentDriveAndDirectory) {
    struct Case {
        const char* current;
        const char* shown;
        const char* listed;  // a file the listing holds
    };
    const Case cases[] = {
        {"D:\\WORK", "D:\\Work", "A.TXT"},
        {"d:\\work\\sub", "D:\\Work\\Sub", "B.TXT"},
        {"D:/Work/Sub/", "D:\\Work\\Sub", "B.TXT"},
        {"D:\\Work\\..\\Other", "D:\\Other", "O.TXT"},
        // A batch file's spellings: "%~dp0\SUB" after a %~dp0 that ends
        // with a separator, and "%~dp0..\OTHER".
        {"D:\\Work\\\\Sub", "D:\\Work\\Sub", "B.TXT"},
        {"D:\\\\Work//Sub\\/", "D:\\Work\\Sub", "B.TXT"},
        {"D:\\Work\\Sub\\..\\..\\Other\\.", "D:\\Other", "O.TXT"},
        {"D:", "D:", "Work"},
        // The working directory lies on C:, but C:'s current directory is
        // the root that DOS_CURRENT names.
        {"C:\\", "C:", "C.TXT"},
    };
    for (const Case& c : cases) {
        const support::RunResult listed = run("ordix-en", {}, "c/Deep", c.current);
        EXPECT_EQ(listed.exit_code, 0) << c.current << listed.err;
        EXPECT_EQ(listed.err, "") << c.current;
        EXPECT_EQ(listed_directory(listed.out), c.shown) << c.current;
        EXPECT_NE(listed.out.find("\r\n" + std::string(c.listed) + " "), std::string::npos) << c.current << listed.out;
    }
    // Without it the working directory decides, as before.
    EXPECT_EQ(listed_directory(run("ordix-en", {}, "c/Deep", "").out), "C:\\Deep");

    // The tools act there: a relative source pattern is taken from D:\Work\Sub.
    const support::RunResult moved = run("trafil-en", {"*.TXT", "C:\\", "/M"}, "c/Deep", "D:\\Work\\Sub");
    EXPECT_EQ(moved.exit_code, 0) << moved.out;
    EXPECT_NE(moved.out.find("D:\\Work\\Sub\\B.TXT"), std::string::npos) << moved.out;
    EXPECT_EQ(scratch.read_file("c/B.TXT"), "b\r\n");
    EXPECT_FALSE(scratch.exists("d/Work/Sub/B.TXT"));
    EXPECT_TRUE(scratch.exists("c/Deep"));
}

// A working directory that lies on no mapped drive: every tool ends before
// it reads or changes a file, instead of working in some drive's root.
TEST_F(DrivesProgram, WorkingDirectoryOnNoDriveEndsEveryProgram) {
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        const char* keys;
    };
    const Case cases[] = {
        {"ordix-en", {}, ""},
        {"ordix-en", {"*.*", "/D"}, "YYYY"},
        {"trafil-en", {"*.*", "B:", "/M"}, ""},
        {"seektext", {"X", "mov"}, ""},
        {"swaptext", {"X", "mov", "add", "/N"}, ""},
    };
    const std::string message = "DOS_DRIVES: no drive holds the working directory \"" + scratch.path_of("elsewhere") +
                                "\" (DOS_CURRENT=X:\\DIR says where to work)\n";
    for (const Case& c : cases) {
        const support::RunResult refused = run(c.program, c.arguments, "elsewhere", "", c.keys);
        EXPECT_EQ(refused.exit_code, 2) << c.program;
        EXPECT_EQ(refused.out, "") << c.program;
        EXPECT_EQ(refused.err, std::string(c.program) + ": " + message) << c.program;
    }
    EXPECT_EQ(scratch.list("elsewhere"), (std::vector<std::string>{"X.ASM", "X.TXT"}));
    EXPECT_EQ(scratch.read_file("elsewhere/X.ASM"), "\tmov ax,1\r\n");
    EXPECT_TRUE(scratch.list("b").empty());
    EXPECT_EQ(scratch.list("c"), (std::vector<std::string>{"C.TXT", "Deep"}));

    // DOS_CURRENT says where to work: the same place no longer stops a run.
    const support::RunResult told = run("seektext", {"C.TXT", "c"}, "elsewhere", "C:\\");
    EXPECT_EQ(told.exit_code, 0) << told.err;
    EXPECT_NE(told.out.find("Lines found:    1"), std::string::npos) << told.out;
}

// A DOS_CURRENT that names no directory is a malformed entry: one line
// naming it, exit code 2, nothing touched (here a move that would empty C:).
TEST_F(DrivesProgram, MalformedDosCurrentEndsTheProgramAtStart) {
    struct Case {
        const char* current;
        const char* why;
    };
    const Case cases[] = {
        {"C", "is not a drive and directory such as C:\\SRC"},
        {"1:\\", "is not a drive and directory such as C:\\SRC"},
        {"C:\\*.*", "is not a drive and directory such as C:\\SRC"},
        {"Q:\\", "names no mapped drive"},
        {"C:\\MISSING", "names no existing directory"},
        {"D:\\Work\\A.TXT", "names no existing directory"},
        {"D:\\Work\\Sub\\..\\..\\Nowhere", "names no existing directory"},
    };
    for (const Case& c : cases) {
        const support::RunResult refused = run("trafil-en", {"*.*", "B:", "/M"}, "c", c.current);
        EXPECT_EQ(refused.exit_code, 2) << c.current;
        EXPECT_EQ(refused.out, "") << c.current;
        EXPECT_EQ(refused.err, "trafil-en: DOS_CURRENT: \"" + std::string(c.current) + "\" " + c.why + "\n");
    }
    EXPECT_EQ(scratch.list("c"), (std::vector<std::string>{"C.TXT", "Deep"}));
    EXPECT_TRUE(scratch.list("b").empty());
}

}  // namespace
