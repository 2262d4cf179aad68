// Trafil's command line in-process: the options it takes, the errors of form
// that end with the help text, and the directories the arguments name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "filecopy/copy_texts.h"
#include "filecopy/trafil.h"
#include "program/program.h"
#include "tests/support/scratch_dir.h"
#include "program/drive_map.h"

namespace filecopy {
namespace {

// What the command line gave, captured before the run goes on to copy.
struct Parsed {
    CopyOptions options;
    // The three texts are copied into strings because the CopyRun they come from is a local of the
    // tool body and is gone by the time a test looks at them.
    std::string source_directory;
    std::string source_pattern;
    std::string destination_directory;
};

struct ParseRun {
    // Stays -1 until run_tool has returned, so it cannot be mistaken for the 0 that the help text
    // ends with.
    int exit_code = -1;
    std::string output;
    std::optional<Parsed> parsed;  // none when the program ended on the way
};

// Drives C and B on scratch directories; C holds WORK and WORK\SUB.
class CopyCommandLine : public ::testing::Test {
protected:
    // B stays empty, and cases below still name B:\SUB or B:\NEW: resolve_copy_directories builds
    // texts and does not look the directories up.
    CopyCommandLine() {
        scratch.make_directory("c");
        scratch.make_directory("c/WORK");
        scratch.make_directory("c/WORK/SUB");
        scratch.make_directory("b");
    }

    // Runs the parser on a new machine and console per call, so no option or output carries over
    // between cases. The working directory is a host path below the scratch directory: with drive
    // C on "c", "c/WORK" is seen as C:\WORK.
    ParseRun parse(const std::vector<std::string>& parameters, const std::string& working_directory = "c/WORK") {
        dos::MachineConfig config;
        config.drives = {{'C', scratch.path_of("c")}, {'B', scratch.path_of("b")}};
        config.host_working_directory = scratch.path_of(working_directory);
        // Passed as separate strings, so a parameter that holds a blank can be told from two
        // parameters; the parser puts such blanks back after it has split the words.
        config.parameters = parameters;
        auto host = dos::make_posix_host();
        dos::ScriptedConsole console;
        dos::MachineOnHost machine(config, *host, console);
        ParseRun result;
        // Same memory, buffer and help text as copy_tool(), but the body stops before
        // copy_matching_files and print_copy_summary. A good command line therefore leaves the
        // output empty. The body writes into result by reference, so result has to be declared
        // first.
        const toolframe::ToolDescription tool{toolframe::copy_tool_work_paragraphs, toolframe::TransferBuffer::largest,
                                              &msg_help, [&](toolframe::Frame& frame) {
                                                  CopyRun run(frame);
                                                  parse_copy_command_line(run);
                                                  resolve_copy_directories(run);
                                                  // Reached when both steps have returned. A bad entry
                                                  // or a missing source drive ends the program inside
                                                  // them, and parsed then stays empty.
                                                  result.parsed =
                                                      Parsed{run.options, std::string(run.source_directory.view()),
                                                             std::string(run.source_pattern.view()),
                                                             std::string(run.destination_directory.view())};
                                              }};
        // An exit from deep inside the tool comes back here as a code instead of ending the test
        // process.
        result.exit_code = dos::run_tool(machine, [&](dos::Machine& m) { toolframe::frame_start(m, tool); });
        result.output = console.output;
        return result;
    }

    support::ScratchDir scratch;
};

// The lower-case rows matter because take_option's switch knows capitals alone. /A and /B are left
// out: they need a date and have their own test.
TEST_F(CopyCommandLine, EachLetterSetsItsOption) {
    struct Case {
        const char* option;
        bool CopyOptions::*flag;
    };
    const Case cases[] = {
        {"/C", &CopyOptions::confirm_each},    {"/D", &CopyOptions::overwrite_silently},
        {"/M", &CopyOptions::delete_source},   {"/N", &CopyOptions::skip_existing},
        {"/S", &CopyOptions::only_if_older},   {"/T", &CopyOptions::only_if_present},
        {"/U", &CopyOptions::only_if_unequal}, {"/V", &CopyOptions::verify_writes},
        {"/c", &CopyOptions::confirm_each},    {"/v", &CopyOptions::verify_writes},
    };
    // Holds the two date flags as well, so a letter that also switched on a date filter would
    // fail. A new flag in CopyOptions has to be added here, or nothing notices when it is set by
    // mistake.
    bool CopyOptions::*const all_flags[] = {
        &CopyOptions::confirm_each,    &CopyOptions::overwrite_silently, &CopyOptions::delete_source,
        &CopyOptions::skip_existing,   &CopyOptions::only_if_older,      &CopyOptions::only_if_present,
        &CopyOptions::only_if_unequal, &CopyOptions::verify_writes,      &CopyOptions::use_after_date,
        &CopyOptions::use_before_date,
    };
    for (const Case& c : cases) {
        const ParseRun run = parse({"*.PAS", std::string("B:") + c.option});
        ASSERT_TRUE(run.parsed) << c.option;
        // For /D, overwrite_silently must be true and the other nine flags false.
        for (auto flag : all_flags) EXPECT_EQ(run.parsed->options.*flag, flag == c.flag) << c.option;
        EXPECT_EQ(run.parsed->destination_directory, "B:") << c.option;
        EXPECT_EQ(run.output, "");
    }
}

TEST_F(CopyCommandLine, HelpExampleTakesOptionsGluedToTheDestination) {
    // Taking out both options leaves "*.PAS B:"; the last blank, at index 5, then parts the
    // pattern from the destination.
    const ParseRun run = parse({"*.PAS", "B:/s/d"});
    ASSERT_TRUE(run.parsed);
    EXPECT_TRUE(run.parsed->options.only_if_older);
    EXPECT_TRUE(run.parsed->options.overwrite_silently);
    EXPECT_FALSE(run.parsed->options.confirm_each);
    EXPECT_EQ(run.parsed->source_directory, "C:\\WORK");
    EXPECT_EQ(run.parsed->source_pattern, "*.PAS");
    EXPECT_EQ(run.parsed->destination_directory, "B:");
}

TEST_F(CopyCommandLine, DatesBeforeTheirSlash) {
    struct Case {
        std::vector<std::string> parameters;
        // An empty value means that the filter must be off and its date still 0.
        std::optional<dos::PackedDate> after, before;
        const char* destination;
    };
    // Dates are written day, month, year. 31.2.1988 is taken, so the day is not checked against
    // its month. Of two /A dates the later one on the line wins, since take_date overwrites:
    // 1.1.1990 gives way to 02.03.1991. The last row puts an option before the pattern and uses
    // the years 1980 and 2099, both accepted.
    const Case cases[] = {
        {{"*.PAS", "B:1.7.1988/A"}, dos::pack_date(1988, 7, 1), std::nullopt, "B:"},
        {{"*.PAS", "B:", "31.2.1988/B"}, std::nullopt, dos::pack_date(1988, 2, 31), "B:"},
        {{"*.PAS", "B:", "1.1.1990/a", "02.03.1991/A"}, dos::pack_date(1991, 3, 2), std::nullopt, "B:"},
        {{"1.1.1980/B", "*.PAS", "B:", "31.12.2099/A"}, dos::pack_date(2099, 12, 31), dos::pack_date(1980, 1, 1), "B:"},
    };
    for (const Case& c : cases) {
        const ParseRun run = parse(c.parameters);
        ASSERT_TRUE(run.parsed) << c.parameters[1];
        const CopyOptions& options = run.parsed->options;
        EXPECT_EQ(options.use_after_date, c.after.has_value());
        EXPECT_EQ(options.after_date, c.after.value_or(0));
        EXPECT_EQ(options.use_before_date, c.before.has_value());
        EXPECT_EQ(options.before_date, c.before.value_or(0));
        EXPECT_EQ(run.parsed->source_pattern, "*.PAS");
        EXPECT_EQ(run.parsed->destination_directory, c.destination);
    }
}

TEST_F(CopyCommandLine, BadEntryShowsTheHelpAndEndsWithZero) {
    // The first three rows leave no words once the options are out. The others fail on a missing
    // date, an unknown or missing letter, a two-digit year, day 0, the year 2100, or a five-digit
    // year, which is refused rather than cut short.
    const std::vector<std::string> cases[] = {
        {},
        {"/V"},
        {"/V", "/S"},
        {"*.PAS", "B:/A"},
        {"*.PAS", "B:/X"},
        {"*.PAS", "B:/"},
        {"*.PAS", "B:", "1.1.88/A"},
        {"*.PAS", "B:", "0.1.1990/A"},
        {"*.PAS", "B:", "1.1.2100/B"},
        {"*.PAS", "/", "B:"},
        {"*.PAS", "B:", "12.03.19900/A"},
    };
    for (const auto& parameters : cases) {
        const ParseRun run = parse(parameters);
        std::string shown;
        for (const auto& p : parameters) shown += p + " ";
        EXPECT_FALSE(run.parsed) << shown;
        EXPECT_EQ(run.exit_code, 0) << shown;
        // The whole output is compared, so nothing may be printed before or after the help, even
        // when a good option came first.
        EXPECT_EQ(run.output, msg_help.view()) << shown;
    }
    // The comparison above holds for whatever text msg_help has; this one ties the test to the
    // English catalogue it must be linked with.
    EXPECT_EQ(msg_help.view().substr(0, 25), "\aBad entry! Explications:");
}

TEST_F(CopyCommandLine, SourceAndDestinationDirectories) {
    struct Case {
        std::vector<std::string> parameters;
        const char* working_directory;
        // Expected directories never end with a backslash, not even a root, because build_path
        // later puts one before the file name.
        const char* source_directory;
        const char* source_pattern;
        const char* destination_directory;
    };
    const Case cases[] = {
        {{"SUB\\FOO.PAS", "B:"}, "c/WORK", "C:\\WORK\\SUB", "FOO.PAS", "B:"},
        {{"\\SUB\\FOO.PAS", "B:"}, "c/WORK", "C:\\WORK\\SUB", "FOO.PAS", "B:"},
        {{"*.PAS", "\\"}, "c/WORK", "C:\\WORK", "*.PAS", "C:\\WORK"},
        {{"*.PAS", "X"}, "c/WORK", "C:\\WORK", "*.PAS", "C:\\WORK\\X"},
        {{"*.PAS", "\\X\\"}, "c/WORK", "C:\\WORK", "*.PAS", "C:\\WORK\\X"},
        {{"*.PAS", "\\"}, "c", "C:", "*.PAS", "C:"},
        {{"*.PAS", "X"}, "c", "C:", "*.PAS", "C:\\X"},
        {{"B:*.PAS", "C:\\"}, "c/WORK", "B:", "*.PAS", "C:"},
        {{"B:\\SUB\\*.PAS", "B:\\NEW\\"}, "c/WORK", "B:\\SUB", "*.PAS", "B:\\NEW"},
        {{"B:SUB\\*.PAS", "B:NEW"}, "c/WORK", "B:SUB", "*.PAS", "B:NEW"},
        {{"SUB\\", "B:"}, "c/WORK", "C:\\WORK\\SUB", "", "B:"},
        {{"B:", "C:"}, "c/WORK", "B:", "", "C:"},
        // A backslash in the first place is no separator: all of it is the pattern.
        {{"\\FOO.PAS", "B:"}, "c/WORK", "C:\\WORK", "\\FOO.PAS", "B:"},
        // One word: copied into the current directory of the current drive.
        {{"B:*.*"}, "c/WORK", "B:", "*.*", "C:\\WORK"},
        {{"FOO.PAS"}, "c", "C:", "FOO.PAS", "C:"},
        // More than two words: all but the last are one pattern.
        {{"FOO", "BAR.PAS", "B:"}, "c/WORK", "C:\\WORK", "FOO BAR.PAS", "B:"},
        // A parameter that holds a blank stays one word.
        {{"*.PAS", "B:\\MY DIR"}, "c/WORK", "C:\\WORK", "*.PAS", "B:\\MY DIR"},
        {{"sub\\*.pas", "b:\\x"}, "c/WORK", "C:\\WORK\\SUB", "*.PAS", "B:\\X"},
    };
    for (const Case& c : cases) {
        const ParseRun run = parse(c.parameters, c.working_directory);
        ASSERT_TRUE(run.parsed) << c.parameters[0];
        EXPECT_EQ(run.parsed->source_directory, c.source_directory) << c.parameters[0];
        EXPECT_EQ(run.parsed->source_pattern, c.source_pattern) << c.parameters[0];
        EXPECT_EQ(run.parsed->destination_directory, c.destination_directory) << c.parameters[0];
        EXPECT_EQ(run.output, "");
    }
}

TEST_F(CopyCommandLine, SourceOnAMissingDriveIsFatalBeforeAnythingElse) {
    // Q becomes drive number 17, and asking for its current directory ends the run with exit code
    // 5 before the destination is resolved.
    const ParseRun run = parse({"Q:*.*", "B:"});
    EXPECT_FALSE(run.parsed);
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.output, "\r\n\aerror: 15\r\n");
}

TEST_F(CopyCommandLine, DestinationDriveIsNotCheckedHere) {
    // A destination that names a drive is returned as typed, without a question to the machine, so
    // the missing drive goes unnoticed at this stage.
    const ParseRun run = parse({"*.PAS", "Q:\\X"});
    ASSERT_TRUE(run.parsed);
    EXPECT_EQ(run.parsed->destination_directory, "Q:\\X");
}

}  // namespace
}  // namespace filecopy
