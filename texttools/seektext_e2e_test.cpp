// The real seektext program on real files: keys and answers on a pipe, every
// byte of the transcript compared; and on a pseudo-terminal, the pause keys
// acting at once without echo.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// A second copy of the program's own text, which lies in an unnamed namespace there and cannot be
// reached from here. Each transcript is compared with this in front, so a change to the program's
// banner has to be made here as well.
const std::string banner =
    "SEEKTEXT   1.0   24-III-1989\r\n"
    "Scans a ORNA assembler source file for a given string.\r\n"
    "Also inserts other assembler source files (.INS file).\r\n"
    "Enter: \"D\": do not wait, \"S\": stop, \"W\": wait.\r\n"
    "Option: /U - convert to upper case.\r\n"
    "SEEKTEXT input_file string [option]\r\n";

// Only the three figures. The line ends before them are left to each case, because they vary:
// "\r\n" when nothing has been written since the banner and prompts, as with an empty input, and
// "\r\n\r\n" once a dot, a message or a shown line stands before them.
std::string statistics(unsigned long read, unsigned long found, unsigned long inserted) {
    return "Lines read:     " + std::to_string(read) + "\r\nLines found:    " + std::to_string(found) +
           "\r\nFiles inserted: " + std::to_string(inserted) + "\r\n";
}

// Input of a known length for the progress dots, which fall on each hundredth line read: 250 lines
// give two dots, at 100 and 200. An empty `text` gives lines that are nothing but their line end,
// and these count as read too.
std::string lines(int count, const std::string& text) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text + "\r\n";
    return all;
}

// A main input with a comment, a line with MOV twice (both cases), an insert
// directive with a comment, and upper case; the insert file after it.
const std::string prog_asm = "; monitor\r\n\tmov\tax,bx ; MOV\r\n\t.INS io.inc ; io\r\n\tMOV AX,1\r\n";
// Two lines, so that a full scan of `project` reads 4 + 2 = 6. The "mov" here is lower case only:
// an exact search for MOV passes this file by and shows just "Insert IO.INC  eof".
const std::string io_inc = "io: mov dx,0\r\n\tret\r\n";
const Files project = {{"PROG.ASM", prog_asm}, {"IO.INC", io_inc}};
const Files hits = {{"HITS.ASM", "mov 1\r\nmov 2\r\nmov 3\r\nmov 4\r\nmov 5\r\n"}};
const Files nested = {{"MAIN.ASM", ".INS A\r\n"}, {"A.ASM", "x\r\n.INS B mov\r\n"}};
const std::string long_line = std::string(300, 'a') + "mov" + std::string(100, '\t');

// One run of the program in a directory of its own. `expected` has to match to the byte, including
// the blank written after each shown line and the order in which " eof" and the next main line
// appear.
struct Case {
    const char* name;
    Files files;
    std::vector<std::string> arguments;
    std::string keys;      // standard input: answers, then keys
    std::string expected;  // everything after the banner
    // Differs from 0 only where the keys run out while the scan waits for one: that run ends with
    // 255 and its transcript breaks off without statistics.
    int exit_code = 0;
};

const Case cases[] = {
    {"ExactCaseAcrossInsertFile",
     project,
     {"prog", "MOV"},
     "",
     "     2: \tmov\tax,bx ; MOV \r\n     3: Insert IO.INC  eof\r\n     4: \tMOV AX,1 \r\n\r\n" + statistics(6, 2, 1)},
    {"LowerCaseExact",
     project,
     {"PROG", "mov"},
     "",
     "     2: \tmov\tax,bx ; MOV \r\n     3: Insert IO.INC \r\ni    1: io: mov dx,0  eof\r\n\r\n" +
         statistics(6, 2, 1)},
    {"UpperCaseOptionLineWithTwoHitsOnce",
     project,
     {"PROG", "mov", "/u"},
     "",
     "     2: \tmov\tax,bx ; MOV \r\n     3: Insert IO.INC \r\ni    1: io: mov dx,0  eof\r\n     4: \tMOV AX,1 \r\n"
     "\r\n" +
         statistics(6, 3, 1)},
    {"OpenedDirectiveLineNotShown",
     project,
     {"PROG", "io"},
     "",
     "     3: Insert IO.INC \r\ni    1: io: mov dx,0  eof\r\n\r\n" + statistics(6, 1, 1)},
    {"CannotInsertThenShownLineAfterEmptyLine",
     {{"PROG.ASM", prog_asm}},
     {"PROG", "io"},
     "",
     "Cannot insert IO.INC \r\n\r\n     3: \t.INS io.inc ; io \r\n\r\n" + statistics(4, 1, 0)},
    {"CannotInsertThenStatisticsAfterEmptyLine",
     {{"PROG.ASM", prog_asm}},
     {"PROG", "zzz"},
     "",
     "Cannot insert IO.INC \r\n\r\n\r\n" + statistics(4, 0, 0)},
    {"DirectiveInsideInsertFile",
     nested,
     {"MAIN", "mov"},
     "",
     "     1: Insert A.ASM \r\nToo many insert levels with B.ASM \r\ni    2: .INS B mov  eof\r\n\r\n" +
         statistics(3, 1, 1)},
    {"EmptyMainInput", {{"E.ASM", ""}}, {"E", "mov"}, "", "\r\n" + statistics(0, 0, 0)},
    {"ExtensionKept",
     {{"PROG.TXT", "mov\r\n"}, {"PROG.ASM", "mov mov\r\n"}},
     {"prog.txt", "mov"},
     "",
     "     1: mov \r\n\r\n" + statistics(1, 1, 0)},
    {"ExtensionAppended",
     {{"PROG", "mov\r\n"}, {"PROG.ASM", "mov mov\r\n"}},
     {"prog", "mov"},
     "",
     "     1: mov mov \r\n\r\n" + statistics(1, 1, 0)},
    {"ExtensionDecidedOnLastComponent",
     {{"sub.d/prog.asm", "mov\r\n"}},
     {"sub.d\\prog", "mov"},
     "",
     "     1: mov \r\n\r\n" + statistics(1, 1, 0)},
    {"SearchTextWithBlanks",
     {{"P.ASM", "\tMOV  AX\r\n\tMOV AX,1\r\n"}},
     {"P", "MOV", "AX"},
     "",
     "     2: \tMOV AX,1 \r\n\r\n" + statistics(2, 1, 0)},
    {"QuotedSearchTextWithBlank",
     {{"P.ASM", "\tMOV  AX\r\n\tMOV AX,1\r\n"}},
     {"P", "MOV AX"},
     "",
     "     2: \tMOV AX,1 \r\n\r\n" + statistics(2, 1, 0)},
    {"CannotOpenThenAskedName",
     project,
     {"nosuch", "ret"},
     "prog\n",
     "Cannot open NOSUCH.ASM\r\nInput filename (.ASM): prog\r\n     3: Insert IO.INC \r\ni    2: \tret  eof\r\n\r\n" +
         statistics(6, 1, 1)},
    {"EmptyNameEndsWithoutStatistics",
     project,
     {"nosuch", "mov"},
     "\n",
     "Cannot open NOSUCH.ASM\r\nInput filename (.ASM): \r\n"},
    {"AllPrompts",
     project,
     {},
     "\nmov\nxyprog\n",
     "String to search/scan: \r\nString to search/scan: mov\r\n"
     "Convert text from lower to upper case letters (Y/N) ? Y\r\n"
     "Input filename (.ASM): prog\r\n"
     "     2: \tmov\tax,bx ; MOV \r\n     3: Insert IO.INC \r\ni    1: io: mov dx,0  eof\r\n     4: \tMOV AX,1 \r\n"
     "\r\n" +
         statistics(6, 3, 1)},
    {"NameOnlyAsksStringAndQuestion",
     project,
     {"PROG"},
     "MOV\nn",
     "String to search/scan: MOV\r\nConvert text from lower to upper case letters (Y/N) ? N\r\n"
     "     2: \tmov\tax,bx ; MOV \r\n     3: Insert IO.INC  eof\r\n     4: \tMOV AX,1 \r\n\r\n" +
         statistics(6, 2, 1)},
    {"OptionAloneSettlesQuestion",
     project,
     {"/U"},
     "ret\nprog\n",
     "String to search/scan: ret\r\nInput filename (.ASM): prog\r\n"
     "     3: Insert IO.INC \r\ni    2: \tret  eof\r\n\r\n" +
         statistics(6, 1, 1)},
    {"StopEndsAfterLineInHand", hits, {"HITS", "mov"}, "s", "     1: mov 1 \r\n\r\n" + statistics(1, 1, 0)},
    {"OtherKeyDropped", hits, {"HITS", "mov"}, "xS", "     1: mov 1 \r\n     2: mov 2 \r\n\r\n" + statistics(2, 2, 0)},
    {"WaitTakesKeysInOrder",
     hits,
     {"HITS", "mov"},
     "WxS",
     "     1: mov 1 \r\n     2: mov 2 \r\n     3: mov 3 \r\n\r\n" + statistics(3, 3, 0)},
    {"DoNotWaitEndsWaiting",
     hits,
     {"HITS", "mov"},
     "wdxS",
     "     1: mov 1 \r\n     2: mov 2 \r\n     3: mov 3 \r\n     4: mov 4 \r\n\r\n" + statistics(4, 4, 0)},
    {"EndOfInputWhileWaiting", hits, {"HITS", "mov"}, "W", "     1: mov 1 \r\n     2: mov 2 ", 255},
    {"StopInsideInsertFile",
     {{"MAIN.ASM", ".INS A\r\nmov\r\n"}, {"A.ASM", "mov a\r\nmov b\r\n"}},
     {"MAIN", "mov"},
     "S",
     "     1: Insert A.ASM \r\ni    1: mov a \r\n\r\n" + statistics(2, 1, 1)},
    {"TwoDotsIn250Lines", {{"D.ASM", lines(250, "x")}}, {"D", "mov"}, "", "..\r\n\r\n" + statistics(250, 0, 0)},
    {"ShownLineAfterDotWithoutEmptyLine",
     {{"D.ASM", lines(119, "x") + "mov\r\n" + lines(130, "x")}},
     {"D", "mov"},
     "",
     ".\r\n   120: mov .\r\n\r\n" + statistics(250, 1, 0)},
    {"KeyTakenAtDot", {{"D.ASM", lines(250, "x")}}, {"D", "mov"}, "S", ".\r\n\r\n" + statistics(100, 0, 0)},
    {"CountsBeyond16Bits",
     {{"BIG.ASM", lines(40000, "") + "mov\r\n"}},
     {"BIG", "mov"},
     "",
     std::string(400, '.') + "\r\n 40001: mov \r\n\r\n" + statistics(40001, 1, 0)},
    {"LongLineShownWhole",
     {{"L.ASM", long_line + "\r\n"}},
     {"L", "MOV", "/U"},
     "",
     "     1: " + long_line + " \r\n\r\n" + statistics(1, 1, 0)},
    {"LoneLineFeedInLineAndCtrlZEndsFile",
     {{"Z.ASM", "a\nmov\r\n\x1Amov\r\n"}},
     {"Z", "mov"},
     "",
     "     1: a\nmov \r\n\r\n" + statistics(1, 1, 0)},
};

// GoogleTest finds this by argument type and names the case in its messages; without it a failure
// would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SeektextTranscript : public ::testing::TestWithParam<Case> {};

TEST_P(SeektextTranscript, BytesAndExitCode) {
    const Case& c = GetParam();
    support::ScratchDir dir;
    for (const auto& [name, bytes] : c.files) {
        // Only the part before the first "/" is made, which is enough for sub.d/prog.asm; a file
        // two directories deep would need more than this.
        if (const auto slash = name.find('/'); slash != std::string::npos) dir.make_directory(name.substr(0, slash));
        dir.write_file(name, bytes);
    }
    support::RunOptions options;
    // The arguments and the directives name files without a path, so the program has to start
    // where the files were written.
    options.working_directory = dir.path();
    const support::RunResult run =
        support::run_program(support::program_path("seektext"), c.arguments, c.keys, options);
    EXPECT_EQ(run.out, banner + c.expected);
    EXPECT_EQ(run.exit_code, c.exit_code);
    // Messages such as "Cannot open" belong to the transcript on standard output; nothing may go
    // to the error stream.
    EXPECT_EQ(run.err, "");
}

// GoogleTest takes only letters, digits and underscores in these names and wants each one unique,
// so a new case needs a `name` of that kind.
INSTANTIATE_TEST_SUITE_P(Pipes, SeektextTranscript, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The part of a terminal transcript after the banner.
std::string after_banner(const std::string& output) {
    // Taken without its line end, so the match does not depend on how the terminal passes CR and
    // LF on. If the line is missing, the whole output comes back, and the banner's own letters
    // then make the echo check fail.
    const std::string last = "SEEKTEXT input_file string [option]";
    const std::size_t at = output.find(last);
    return at == std::string::npos ? output : output.substr(at + last.size());
}

// On a terminal the keys act at once, without Enter and without echo: W makes
// the scan halt after the next shown line, any key lets it show one more, S
// ends it with the statistics; the terminal is as before at the end.
TEST(SeektextTerminal, PauseKeysWithoutEnterOrEcho) {
    support::ScratchDir dir;
    // Far more shown output than a terminal buffers: the scan cannot run to
    // its end before the test reads, so the keys always arrive mid-scan.
    dir.write_file("MANY.ASM", lines(2000, "mov " + std::string(200, 'x')));
    support::RunOptions options;
    options.working_directory = dir.path();
    support::PtySession session(support::program_path("seektext"), {"MANY", "mov"}, options);
    // Before key mode the terminal would echo the key and hold it back until Enter. The string is
    // on the command line, so no question is asked and the first key mode seen is that of the
    // scan.
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send("w");
    // Halted: the statistics do not come although lines are left.
    EXPECT_FALSE(session.wait_for("Lines read", 300));
    // Not one of D, S and W, so it releases one line and leaves the waiting switched on: the
    // statistics must still stay away.
    session.send("q");
    EXPECT_FALSE(session.wait_for("Lines read", 100));
    session.send("s");
    // The last line of the statistics: once it has arrived, the figures read below are in the
    // output too.
    ASSERT_TRUE(session.wait_for("Files inserted: 0"));
    EXPECT_EQ(session.wait_exit(), 0);

    const std::string scan = after_banner(session.output());
    // Cut off before the statistics, whose words contain an "s". The shown lines hold only "mov",
    // x's, digits and punctuation, so one of these letters can only be an echoed key.
    EXPECT_EQ(scan.substr(0, scan.find("Lines read")).find_first_of("wqsWQS"), std::string::npos) << "a key was echoed";
    const std::size_t found_at = scan.find("Lines found:    ");
    ASSERT_NE(found_at, std::string::npos);
    // The label with its blanks is 16 characters long, and std::stoul stops at the CR after the
    // number.
    const unsigned long found = std::stoul(scan.substr(found_at + 16));
    // At least one line is shown before w is taken, the next one halts the scan, and q releases a
    // third, after which s stops it.
    EXPECT_GE(found, 3u);
    // Fewer than the file holds: the scan was stopped by the key and did not reach the end by
    // itself.
    EXPECT_LT(found, 2000u);
    // Every line shown was counted, and the scan ended after the last of them.
    EXPECT_NE(scan.find("Lines read:     " + std::to_string(found) + "\r"), std::string::npos);
    EXPECT_TRUE(session.canonical_with_echo());
}

// Waiting for a key at the upper-case question and scanning in key mode leave
// the terminal as it was when the scan runs to its end by itself.
TEST(SeektextTerminal, TerminalRestoredAfterFullScan) {
    support::ScratchDir dir;
    dir.write_file("P.ASM", "mov\r\n");
    support::RunOptions options;
    options.working_directory = dir.path();
    support::PtySession session(support::program_path("seektext"), {"P"}, options);
    ASSERT_TRUE(session.wait_for("String to search/scan: "));
    // Enter arrives from a terminal as CR, while the answers on a pipe end with LF.
    session.send("MOV\r");
    ASSERT_TRUE(session.wait_for("(Y/N) ? "));
    // The question is written before the program starts to wait for its key, so seeing the text is
    // not enough to send the answer.
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send("y");
    ASSERT_TRUE(session.wait_for("Files inserted: 0"));
    EXPECT_EQ(session.wait_exit(), 0);
    // A lower-case y was sent, so the capital Y is the program's own writing and not the
    // terminal's echo.
    EXPECT_NE(session.output().find("(Y/N) ? Y\r"), std::string::npos) << session.output();
    // MOV finds this line only because the answer was yes, and the line is still shown in its own
    // lower case.
    EXPECT_NE(session.output().find("     1: mov \r"), std::string::npos);
    EXPECT_TRUE(session.canonical_with_echo());
}

}  // namespace
