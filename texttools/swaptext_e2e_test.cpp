// The real swaptext program on real files: keys on standard input (a pipe),
// LC_ALL=C, output compared byte for byte.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string banner =
    "SWAPTEXT   1.0   19-XII-1989\r\n"
    "Scans a source file for a given string and replaces the found words.\r\n"
    "Also inserts other ORNA assembler source files (.INS file).\r\n"
    "Options: /N - no question; /U - upper case; /W - whole word.\r\n"
    "SWAPTEXT input_file string_to_find new_string [options]\r\n";
const std::string answers_help =
    "Answers: Y=yes, N=no, D=replace and do not ask any more, C=continue\r\n"
    "         without further replacements, A=abort (no change).\r\n";

// Runs the program inside the scratch directory, so plain names such as PROG.ASM resolve there.
// The keys are the whole of standard input: a test that gives too few runs into its end.
support::RunResult swaptext(const support::ScratchDir& dir, const std::vector<std::string>& arguments,
                            std::string_view keys, std::optional<std::uint64_t> file_size_limit = {}) {
    support::RunOptions options;
    options.working_directory = dir.path();
    options.file_size_limit = file_size_limit;
    return support::run_program(support::program_path("swaptext"), arguments, keys, options);
}

TEST(SwaptextProgram, AskedSessionWithInsertFile) {
    support::ScratchDir dir;
    dir.write_file("PROG.ASM", "\tMOV\tAX,OLD\r\n\t.INS\tio ; the I/O\r\nOLD OLD\r\n");
    dir.write_file("IO.ASM", "NOP\r\n\tJMP OLD\r\n");
    const support::RunResult run = swaptext(dir, {"prog", "OLD", "NEW"}, "ynyy");
    EXPECT_EQ(run.exit_code, 0);
    // The marker follows the expanded tabs: the first tab leads to column 9, MOV to 12, the next
    // tab to 17, and OLD stands at 20, so 19 blanks come before the v. The 5 lines read are 3 of
    // the main file plus 2 of the insert file.
    EXPECT_EQ(run.out, banner + "Search \"OLD\" and replace it by \"NEW\". Options: LPY\r\n" + answers_help +
                           "\r\n"
                           "                   v [     1] Replace (Y/N/D/C/A) ?\r\n"
                           "        MOV     AX,OLD Y\r\n"
                           "        MOV     AX,NEW \r\n"
                           "     2: Insert IO.ASM \r\n"
                           "\r\n"
                           "            v [i    2] Replace (Y/N/D/C/A) ?\r\n"
                           "        JMP OLD N\r\n"
                           " eof\r\n"
                           "\r\n"
                           "v [     3] Replace (Y/N/D/C/A) ?\r\n"
                           "OLD OLD Y\r\n"
                           "NEW OLD \r\n"
                           "\r\n"
                           "    v [     3] Replace (Y/N/D/C/A) ?\r\n"
                           "NEW OLD Y\r\n"
                           "NEW NEW \r\n"
                           "Lines read:     5\r\n"
                           "Items found:    4\r\n"
                           "Replacements:   3\r\n"
                           "Files inserted: 1\r\n");
    EXPECT_EQ(dir.read_file("PROG.ASM"), "\tMOV\tAX,NEW\r\n\t.INS\tio ; the I/O\r\nNEW NEW\r\n");
    EXPECT_EQ(dir.read_file("IO.ASM"), "NOP\r\n\tJMP OLD\r\n");
    // Nothing was replaced in IO.ASM, so its copy was deleted, and the main copy took the place of
    // PROG.ASM: no .COP file remains.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"IO.ASM", "PROG.ASM"}));
}

TEST(SwaptextProgram, EverythingAskedAtTheConsole) {
    support::ScratchDir dir;
    dir.write_file("PROG.ASM", "mov ax,bx\r\n");
    // The first two answers are lines ended by a newline, y, y and n are single keys, and the file
    // name follows them directly, as it is asked for only after the set-up.
    const support::RunResult run = swaptext(dir, {},
                                            "mov ax\nMOV CX\nyyn"
                                            "prog.txt\n");
    EXPECT_EQ(run.exit_code, 0);
    // The search text is turned to upper case and so finds mov ax, while the rest of the line
    // keeps its case. The comma after ax satisfies the whole-word test. The extension .txt is
    // replaced, so PROG.ASM is the file that changes.
    EXPECT_EQ(run.out, banner +
                           "String to search/scan: mov ax\r\n"
                           "Replace it by:         MOV CX\r\n"
                           "Convert text to upper case   (Y/N) ? Y\r\n"
                           "Whole words only (else part) (Y/N) ? Y\r\n"
                           "Ask at each replacement      (Y/N) ? N\r\n"
                           "Search \"MOV AX\" and replace it by \"MOV CX\". Options: UWN\r\n"
                           "Input filename (.ASM): prog.txt\r\n"
                           "\r\n"
                           "mov ax,bx \r\n"
                           "MOV CX,bx \r\n"
                           "Lines read:     1\r\n"
                           "Items found:    1\r\n"
                           "Replacements:   1\r\n"
                           "Files inserted: 0\r\n");
    EXPECT_EQ(dir.read_file("PROG.ASM"), "MOV CX,bx\r\n");
}

TEST(SwaptextProgram, QuotedParametersKeepTheirBlanks) {
    support::ScratchDir dir;
    dir.write_file("PROG.ASM", "MOV AX,1\r\n");
    // Each text with a blank is passed as one argument and must come through as one. With /N no
    // question is asked, so empty input is enough.
    const support::RunResult run = swaptext(dir, {"PROG", "MOV AX", "MOV BX", "/N"}, "");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("Search \"MOV AX\" and replace it by \"MOV BX\". Options: LPN\r\n"), std::string::npos);
    EXPECT_EQ(dir.read_file("PROG.ASM"), "MOV BX,1\r\n");
}

TEST(SwaptextProgram, FullDiskEndsWithRuntimeError101) {
    // A small file fails at the final flush, a big one while being written.
    for (const std::size_t lines : {200u, 40000u}) {
        support::ScratchDir dir;
        std::string source;
        // Each line has 25 bytes, so 200 lines make 5000, which stay in the 512 KiB buffer until
        // the close, and 40000 make 1000000, which forces a write before that. Both exceed the
        // limit of 2048.
        for (std::size_t i = 0; i < lines; ++i) source += "\tMOV AX,OLD ; some text\r\n";
        dir.write_file("PROG.ASM", source);
        const support::RunResult run = swaptext(dir, {"PROG", "OLD", "NEW", "/N"}, "", 2048);
        EXPECT_EQ(run.exit_code, 101) << lines;
        EXPECT_TRUE(std::regex_search(run.out, std::regex("\r\nRuntime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$")))
            << lines;
        EXPECT_EQ(dir.read_file("PROG.ASM"), source) << lines;
    }
}

TEST(SwaptextProgram, EndOfInputAtQuestionEndsWith255) {
    support::ScratchDir dir;
    dir.write_file("PROG.ASM", "OLD\r\n");
    // The x is not an answer key and is skipped, so the next read for the same question meets the
    // end of input.
    const support::RunResult run = swaptext(dir, {"PROG", "OLD", "NEW"}, "x");
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(dir.read_file("PROG.ASM"), "OLD\r\n");
}

// Ctrl-C at a question inside an insert file, after a replacement in it:
// the program ends at once with 255, the terminal is as it was, and neither
// original has changed.
TEST(SwaptextProgram, BreakAtAQuestionLeavesEveryOriginal) {
    support::ScratchDir dir;
    dir.write_file("PROG.ASM", "OLD\r\n.INS LIB\r\nOLD\r\n");
    dir.write_file("LIB.ASM", "OLD\r\nOLD\r\n");
    support::RunOptions options;
    options.working_directory = dir.path();
    // A pseudo-terminal is needed here: a pipe has no echo or line mode whose restoring could be
    // checked.
    support::PtySession session(support::program_path("swaptext"), {"PROG", "OLD", "NEW"}, options);
    ASSERT_TRUE(session.wait_for("Replace (Y/N/D/C/A) ?"));
    session.send("y");
    ASSERT_TRUE(session.wait_for("i    1] Replace"));
    session.send("y");
    ASSERT_TRUE(session.wait_for("i    2] Replace"));
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_TRUE(session.canonical_with_echo());
    // Both files had a replacement accepted by then, but a swap waits until the file has been
    // worked through.
    EXPECT_EQ(dir.read_file("PROG.ASM"), "OLD\r\n.INS LIB\r\nOLD\r\n");
    EXPECT_EQ(dir.read_file("LIB.ASM"), "OLD\r\nOLD\r\n");
}

TEST(SwaptextProgram, ReadOnlyOriginalKeepsItsText) {
    support::ScratchDir dir;
    dir.write_file("PROG.ASM", "OLD\r\n");
    dir.set_mode("PROG.ASM", 0444);
    const support::RunResult run = swaptext(dir, {"PROG", "OLD", "NEW", "/N"}, "");
    // A refused swap of a read-only original is not reported by finish_copy, so the run still ends
    // with 0 and the changed text is left in the copy.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(dir.read_file("PROG.ASM"), "OLD\r\n");
    EXPECT_EQ(dir.read_file("PROG.COP"), "NEW\r\n");
    EXPECT_EQ(dir.mode("PROG.ASM"), 0444u);
}

}  // namespace
