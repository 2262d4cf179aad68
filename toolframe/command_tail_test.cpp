// The command-tail conventions both file tools follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "program/program.h"
#include "toolframe/frame.h"
#include "program/drive_map.h"

namespace toolframe {
namespace {

// Builds a machine with the given parameters and returns what read_command_tail makes of them.
MessageText tail_of(const std::vector<std::string>& parameters) {
    auto host = dos::make_posix_host();
    dos::ScriptedConsole console;
    dos::MachineConfig config;
    config.parameters = parameters;
    dos::MachineOnHost machine(config, *host, console);
    // The old contents are there to show that the text's length is set anew. If it were not, the
    // end of this sentence would remain behind a short tail.
    MessageText command_text{"stale contents that are longer than the tail"};
    read_command_tail(machine, command_text);
    return command_text;
}

// No parameters give an empty tail, not a single blank. A blank inside a parameter comes out as
// parameter_blank, while a TAB passes through, and 300 letters give 301 characters with the
// leading blank.
TEST(ReadCommandTail, EachParameterBehindOneBlankUpperCased) {
    struct Case {
        std::vector<std::string> parameters;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"*.pas", "b:/s"}, " *.PAS B:/S"},
        {{"*.PAS", "B:/S"}, " *.PAS B:/S"},
        {{"\x81"
          "ber\x84",
          "Tab\there"},
         " \x81"
         "BER\x84 TAB\tHERE"},  // only a-z change
        {{"b:\\my dir"}, std::string(" B:\\MY") + parameter_blank + "DIR"},
        {{std::string(300, 'x')}, " " + std::string(300, 'X')},  // not cut
    };
    for (const Case& c : cases) EXPECT_EQ(tail_of(c.parameters).view(), c.expected);
}

// After the restore, a blank that was inside a parameter can no longer be told from one between
// parameters, so words have to be split off first.
TEST(ReadCommandTail, ParameterBlanksComeBack) {
    MessageText words = tail_of({"b:\\my dir", "a b"});
    restore_parameter_blanks(words);
    EXPECT_EQ(words.view(), " B:\\MY DIR A B");
}

// Runs take_options over `tail` as a tool would: each letter is noted, an
// "A" takes its date.
struct ScanOutcome {
    // Stays false when the help text ends the run inside take_options, because the line that sets
    // it is then not reached.
    bool returned = false;  // the scan came back to the tool
    std::string letters;
    std::string left;
    dos::PackedDate date = 0;
    int exit_code = -1;
    std::string output;
};

// The scan runs under run_tool because a malformed option ends the program. That end arrives here
// as an exit code, and the outcome keeps what was noted before it.
ScanOutcome scan_options(const std::string& tail) {
    auto host = dos::make_posix_host();
    dos::ScriptedConsole console;
    dos::MachineOnHost machine(dos::MachineConfig{}, *host, console);
    const MessageText help{"HELP"};
    ToolDescription tool;
    tool.help_text = &help;
    Frame frame{machine, tool};
    frame.work.command_text = MessageText{tail};
    ScanOutcome outcome;
    outcome.exit_code = dos::run_tool(machine, [&](dos::Machine&) {
        take_options(frame, [&](std::size_t slash) {
            const char letter = frame.work.command_text.byte(slash + 1);
            outcome.letters += letter;
            // The date lies before the slash and the letter after it, so both are read here,
            // before take_options blanks the option.
            if (letter == 'A') outcome.date = option_date(frame, slash);
        });
        outcome.returned = true;
        outcome.left = std::string(frame.work.command_text.view());
    });
    outcome.output = console.output;
    return outcome;
}

TEST(OptionScan, TakesOptionsFromTheLeftAndBlanksThem) {
    ScanOutcome scan = scan_options(" *.PAS B:/S/D 1.1.1990/A");
    EXPECT_TRUE(scan.returned);
    EXPECT_EQ(scan.letters, "SDA");
    EXPECT_EQ(scan.date, dos::pack_date(1990, 1, 1));
    // Behind "B:" stood /S, /D, a blank, the eight characters of 1.1.1990 and /A: 2 + 2 + 1 + 8 +
    // 2 = 15.
    EXPECT_EQ(scan.left, " *.PAS B:" + std::string(15, ' '));  // every option character blanked
    MessageText text{scan.left};
    trim_blanks(text);
    EXPECT_EQ(text.view(), "*.PAS B:");
}

TEST(OptionScan, SlashAtTheEndOrMissingDateShowsTheHelp) {
    // The first tail ends in a slash after a valid /S, the second has no date before /A, and the
    // third has a two-digit year, which is not accepted as a date.
    for (const char* tail : {" B:/S/", " B:/A", " 1.1.88/A"}) {
        const ScanOutcome scan = scan_options(tail);
        EXPECT_FALSE(scan.returned) << tail;
        EXPECT_EQ(scan.exit_code, 0) << tail;
        EXPECT_EQ(scan.output, "HELP") << tail;
    }
}

TEST(OptionScan, FindsNoSlashInAPlainTail) {
    // A start value that no search of this short text could give, to show that a failed search
    // leaves the index alone.
    std::size_t slash = 99;
    EXPECT_FALSE(find_option(MessageText{" *.PAS B:"}, slash));
    EXPECT_EQ(slash, 99u);
    EXPECT_TRUE(find_option(MessageText{"A/"}, slash));
    EXPECT_EQ(slash, 1u);
}

// A text of blanks alone must shrink to nothing, and blanks between words or a TAB at either end
// must stay.
TEST(TrimBlanks, RemovesOnlyBlanksAtBothEnds) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"   *.PAS B:  ", "*.PAS B:"}, {"", ""},         {"     ", ""},
        {"\t*.PAS\t", "\t*.PAS\t"},    {"A  B", "A  B"}, {" X", "X"},
    };
    for (const Case& c : cases) {
        MessageText text{c.text};
        trim_blanks(text);
        EXPECT_EQ(text.view(), c.expected) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace toolframe
