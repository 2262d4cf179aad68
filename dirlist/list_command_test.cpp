// The list tool's command line in-process: options, the help text on a bad
// entry, and the absolute pattern with its drive and directory. The machine
// has drive C with current directory \WORK and drive A at its root.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dirlist/ordix.h"
#include "program/program.h"
#include "tests/support/scratch_dir.h"
#include "program/drive_map.h"

namespace dirlist {
namespace {

// The English help text, written out here independently of the catalogue.
const std::string help_text =
    "\aBad entry! Explications:\r\n"
    "\r\n"
    "Ordix search [options]\r\n"
    "\r\n"
    "options:  dd.mm.yyyy/A  list, if date of file is after this date\r\n"
    "          dd.mm.yyyy/B  list, if date of file is before this date\r\n"
    "          /D            delete listed files (with further inquiry)\r\n"
    "          x/G           list, if size of file is greater than x [Kbytes]\r\n"
    "          x/L           list, if size of file is lower than x [Kbytes]\r\n"
    "          /T            list, if date of file is equal to system date\r\n"
    "i.e.: Ordix *.PAS\r\n";

// Words of a typed command line; each becomes one parameter.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> parameters;
    // Splitting at white space drops leading and repeated blanks, and an empty line gives no
    // parameters. A name with a blank in it can therefore not be passed as one parameter this way.
    for (std::string word; in >> word;) parameters.push_back(word);
    return parameters;
}

// What is left of a run after the tool is gone. Fields are filled in step by step, so a run that
// ends early keeps the defaults of the steps it did not reach: a help text leaves options unset,
// while a fatal drive error leaves options set and the pattern empty.
struct CommandResult {
    int exit_code = -1;
    std::string output;
    std::optional<ListOptions> options;  // set when the command line was read
    std::string pattern;
    std::string directory;
    int drive = 0;
};

class ListCommand : public ::testing::Test {
protected:
    ListCommand() {
        scratch.make_directory("c");
        scratch.make_directory("c/WORK");
        scratch.make_directory("c/MY.DIR");
        scratch.make_directory("a");
    }

    CommandResult run(const std::vector<std::string>& parameters, const char* working_directory = "c/WORK") {
        dos::MachineConfig config;
        config.drives = {{'C', scratch.path_of("c")}, {'A', scratch.path_of("a")}};
        config.host_working_directory = scratch.path_of(working_directory);
        config.parameters = parameters;
        auto host = dos::make_posix_host();
        dos::ScriptedConsole console;
        dos::MachineOnHost machine(config, *host, console);
        CommandResult result;
        const toolframe::ToolDescription probe{toolframe::list_tool_work_paragraphs, toolframe::TransferBuffer::none,
                                               list_tool().help_text, [&](toolframe::Frame& frame) {
                                                   ListTool tool{frame};
                                                   read_list_command(tool);
                                                   result.options = tool.options;
                                                   normalise_pattern(tool);
                                                   result.pattern = search_pattern(tool).view();
                                                   result.directory = tool.search.search_directory.view();
                                                   result.drive = tool.search.search_drive;
                                               }};
        result.exit_code = dos::run_tool(machine, [&](dos::Machine& m) { toolframe::frame_start(m, probe); });
        result.output = console.output;
        return result;
    }

    support::ScratchDir scratch;
};

TEST_F(ListCommand, SearchTextBecomesAnAbsolutePatternAndDirectory) {
    struct Case {
        std::string line;
        std::string pattern;
        std::string directory;
        int drive;
    };
    const Case cases[] = {
        {"", "C:\\WORK\\*.*", "C:\\WORK", 3},
        {"*.pas", "C:\\WORK\\*.PAS", "C:\\WORK", 3},
        {"a:", "A:\\*.*", "A:", 1},
        {"\\", "C:\\*.*", "C:", 3},
        {"\\dos", "C:\\DOS\\*.*", "C:\\DOS", 3},
        {"c:\\dos\\", "C:\\DOS\\*.*", "C:\\DOS", 3},
        {"abc*", "C:\\WORK\\ABC*.*", "C:\\WORK", 3},
        {"a*b", "C:\\WORK\\A*.*", "C:\\WORK", 3},
        {"*ab.txt", "C:\\WORK\\*.*", "C:\\WORK", 3},
        {"ab.*", "C:\\WORK\\AB.*", "C:\\WORK", 3},  // a point before the asterisk
        {"report", "C:\\WORK\\REPORT\\*.*", "C:\\WORK\\REPORT", 3},
        {"a.b", "C:\\WORK\\A.B", "C:\\WORK", 3},
        {"a?c", "C:\\WORK\\A?C\\*.*", "C:\\WORK\\A?C", 3},  // no asterisk, no point: a directory
        {"*.pas 1.3.1990/a /d", "C:\\WORK\\*.PAS", "C:\\WORK", 3},
        {"c:x.pas", "C:\\WORK\\X.PAS", "C:\\WORK", 3},
        {"a:sub", "A:\\SUB\\*.*", "A:\\SUB", 1},
        {"q:\\*.*", "Q:\\*.*", "Q:", 17},  // absolute: the drive is not asked for
        {"1:*.*", "A:\\*.*", "A:", 1},     // not a letter: drive A, its letter written
        {"1:\\*.*", "1:\\*.*", "1:", 1},   // absolute: the character stays
        {"*:\\*.*", "*:\\*.*", "*:", 1},   // an asterisk as the drive is no wildcard
        {"  *.pas   ", "C:\\WORK\\*.PAS", "C:\\WORK", 3},
        {"a b", "C:\\WORK\\A B\\*.*", "C:\\WORK\\A B", 3},  // blanks inside stay
        {"\\dos\\*.", "C:\\DOS\\*.", "C:\\DOS", 3},
    };
    for (const Case& c : cases) {
        const CommandResult result = run(words(c.line));
        EXPECT_EQ(result.exit_code, 0) << c.line;
        EXPECT_EQ(result.output, "") << c.line;
        EXPECT_EQ(result.pattern, c.pattern) << c.line;
        EXPECT_EQ(result.directory, c.directory) << c.line;
        EXPECT_EQ(result.drive, c.drive) << c.line;
    }
}

// The parameters are passed directly, because words() would split the name at its blank.
TEST_F(ListCommand, QuotedParameterWithBlanksStaysOneName) {
    const CommandResult result = run({"my dir\\*.txt", "/d"});
    EXPECT_EQ(result.pattern, "C:\\WORK\\MY DIR\\*.TXT");
    EXPECT_EQ(result.directory, "C:\\WORK\\MY DIR");
}

// The empty command becomes C:\MY.DIR, and complete_pattern takes its point for that of a file
// name and adds no "*.*". The last backslash is then the one behind the drive, which leaves "C:"
// as the directory. C:\WORK, without a point, gets "*.*" instead.
TEST_F(ListCommand, CurrentDirectoryWithAPointNamesItself) {
    const CommandResult result = run({}, "c/MY.DIR");
    EXPECT_EQ(result.pattern, "C:\\MY.DIR");
    EXPECT_EQ(result.directory, "C:");
}

// A relative pattern needs the drive's current directory, and asking for it on the missing drive Q
// fails with DOS error 15. The absolute "q:\*.*" skips that question and passes.
TEST_F(ListCommand, RelativePatternOnAMissingDriveIsFatal) {
    const CommandResult result = run({"q:*.*"});
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_EQ(result.output, "\r\n\aerror: 15\r\n");
    EXPECT_EQ(result.pattern, "");
}

TEST_F(ListCommand, OptionsAreTakenFromTheLeft) {
    struct Case {
        std::string line;
        std::function<void(ListOptions&)> expected_change;
        std::string pattern;
    };
    const Case cases[] = {
        {"/d/t*.pas", [](ListOptions& o) { o.delete_listed = o.today_only = true; }, "C:\\WORK\\*.PAS"},
        {"*.pas100/g",
         [](ListOptions& o) {
             o.use_greater_kbytes = true;
             o.greater_kbytes = 100;
         },
         "C:\\WORK\\*.PAS"},
        {"65535/L",
         [](ListOptions& o) {
             o.use_lower_kbytes = true;
             o.lower_kbytes = 65535;
         },
         "C:\\WORK\\*.*"},
        {"0/G", [](ListOptions& o) { o.use_greater_kbytes = true; }, "C:\\WORK\\*.*"},
        {"000000000012/l",
         [](ListOptions& o) {
             o.use_lower_kbytes = true;
             o.lower_kbytes = 12;
         },
         "C:\\WORK\\*.*"},
        {"1.1.1990/A 1.6.1990/A",
         [](ListOptions& o) {
             o.use_after_date = true;
             o.after_date = dos::pack_date(1990, 6, 1);
         },
         "C:\\WORK\\*.*"},
        {"31.2.1990/b",
         [](ListOptions& o) {
             o.use_before_date = true;
             o.before_date = dos::pack_date(1990, 2, 31);
         },
         "C:\\WORK\\*.*"},
        {"*.PAS12.03.1990/A",
         [](ListOptions& o) {
             o.use_after_date = true;
             o.after_date = dos::pack_date(1990, 3, 12);
         },
         "C:\\WORK\\*.PAS"},
        {"1.1.1980/a 31.12.2099/b",
         [](ListOptions& o) {
             o.use_after_date = o.use_before_date = true;
             o.after_date = dos::pack_date(1980, 1, 1);
             o.before_date = dos::pack_date(2099, 12, 31);
         },
         "C:\\WORK\\*.*"},
        {"x.txt /T", [](ListOptions& o) { o.today_only = true; }, "C:\\WORK\\X.TXT"},
    };
    for (const Case& c : cases) {
        const CommandResult result = run(words(c.line));
        ASSERT_TRUE(result.options) << c.line;
        ListOptions expected{};
        c.expected_change(expected);
        const ListOptions& got = *result.options;
        EXPECT_EQ(got.use_before_date, expected.use_before_date) << c.line;
        EXPECT_EQ(got.before_date, expected.before_date) << c.line;
        EXPECT_EQ(got.use_after_date, expected.use_after_date) << c.line;
        EXPECT_EQ(got.after_date, expected.after_date) << c.line;
        EXPECT_EQ(got.today_only, expected.today_only) << c.line;
        EXPECT_EQ(got.use_greater_kbytes, expected.use_greater_kbytes) << c.line;
        EXPECT_EQ(got.greater_kbytes, expected.greater_kbytes) << c.line;
        EXPECT_EQ(got.use_lower_kbytes, expected.use_lower_kbytes) << c.line;
        EXPECT_EQ(got.lower_kbytes, expected.lower_kbytes) << c.line;
        EXPECT_EQ(got.delete_listed, expected.delete_listed) << c.line;
        EXPECT_EQ(result.pattern, c.pattern) << c.line;
        EXPECT_EQ(result.output, "") << c.line;
    }
}

TEST_F(ListCommand, BadEntryShowsOnlyTheHelpText) {
    const char* lines[] = {
        "1.1.89/A", "0.1.1990/B", "1.13.1990/A", "1.1.1979/a", "1.1.2100/a", "/G",  "65536/L",
        "100000/g", "/X",         "*.pas /",     "/",          "x/G",        "/ d", "*.pas 1.1.1990/A /Z",
    };
    for (const char* line : lines) {
        const CommandResult result = run(words(line));
        EXPECT_EQ(result.exit_code, 0) << line;
        EXPECT_EQ(result.output, help_text) << line;
        EXPECT_FALSE(result.options) << line << ": the run must end at the help text";
    }
}

}  // namespace
}  // namespace dirlist
