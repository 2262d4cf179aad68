// SEEKTEXT in-process: the match rule, the name rule, the pause keys and the
// shown line, on a scripted console.
#include "texttools/seektext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/host.h"

namespace texttools {
namespace {

struct MatchCase {
    const char* line;
    const char* search_text;  // upper case already where upper_case is on
    bool upper_case;
    bool holds;
};

const MatchCase match_cases[] = {
    {"\tmov ax,bx", "MOV", false, false},
    {"\tmov ax,bx", "MOV", true, true},
    {"\tMOV ax,bx", "mov", false, false},
    {"\tmov ax,bx", "mov", false, true},
    {"mov mov", "MOV", true, true},
    {"MoV", "MOV", true, true},
    {"MO", "MOV", true, false},
    {"xMOx", "MOV", true, false},
    {"mmmov", "MOV", true, true},      // the first candidates fail, a later one fits
    {"Mmov", "MOV", true, true},       // candidates of both cases, in order
    {"abc", "ABC", true, true},        // hit at the very end of the line
    {"ab", "AB ", true, false},        // the text does not fit after the last start
    {"a1 b", "1 B", true, true},       // digits and blanks compare as they are
    {"\x84mov", "\x84MOV", true, true},   // bytes above 7Fh only equal themselves
    {"\x94mov", "\x84MOV", true, false},
    {"\x8e", "\x84", true, false},     // no case folding beyond a-z
    {"[mov]", "[MOV]", true, true},
    {"{mov}", "[MOV]", true, false},   // { is not the lower case of [
    {"mov\tax", "V\tA", true, true},
    {"", "A", true, false},
    {"", "A", false, false},
    {"a", "a", false, true},
    {"xxabc", "abc", false, true},     // exact hit at the very end
    {"ab", "abc", false, false},
    {"aaab", "aab", false, true},      // a failed candidate overlaps the hit
    {"abxab", "abc", false, false},
};

TEST(SeektextMatch, Table) {
    for (const MatchCase& c : match_cases) {
        EXPECT_EQ(line_holds(c.line, c.search_text, c.upper_case), c.holds)
            << "line \"" << c.line << "\" text \"" << c.search_text << "\" upper " << c.upper_case;
    }
}

TEST(SeektextNames, DefaultExtensionOnLastComponentOnly) {
    const struct {
        const char* given;
        const char* opened;
    } cases[] = {
        {"PROG", "PROG.ASM"},
        {"PROG.TXT", "PROG.TXT"},
        {"PROG.", "PROG."},
        {"..\\SRC\\PROG", "..\\SRC\\PROG.ASM"},
        {"SUB.D\\PROG", "SUB.D\\PROG.ASM"},
        {"SUB.D/PROG", "SUB.D/PROG.ASM"},
        {"SUB\\PROG.INC", "SUB\\PROG.INC"},
        {"B:PROG", "B:PROG.ASM"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_default_extension(c.given, ".ASM"), c.opened) << c.given;
}

class SeektextRun : public ::testing::Test {
protected:
    std::unique_ptr<dos::Host> host_ = dos::make_posix_host();
    dos::ScriptedConsole console_;
    dos::Machine machine_{dos::MachineConfig{}, *host_, console_};
    ScanRun run_;
};

TEST_F(SeektextRun, PauseKeysInEitherCase) {
    const struct {
        char key;
        bool waiting_before;
        bool waiting_after;
        bool stop;
    } cases[] = {
        {'W', false, true, false}, {'w', false, true, false}, {'D', true, false, false},
        {'d', true, false, false}, {'S', false, false, true}, {'s', true, true, true},
        {'x', true, true, false},  {'\0', false, false, false},
    };
    for (const auto& c : cases) {
        run_.wait_after_hit = c.waiting_before;
        run_.stop = false;
        console_.feed(std::string(1, c.key));
        handle_scan_key(machine_, run_);
        EXPECT_EQ(run_.wait_after_hit, c.waiting_after) << c.key;
        EXPECT_EQ(run_.stop, c.stop) << c.key;
    }
    EXPECT_EQ(console_.output, "") << "keys are not echoed";
}

TEST_F(SeektextRun, ShownLineFieldsAndLineStart) {
    run_.search_text = "MOV";
    run_.upper_case = true;

    run_.line = "\tmov\tax";
    run_.main_line_number = 7;
    scan_line(machine_, run_);
    EXPECT_EQ(console_.output, "     7: \tmov\tax ");

    run_.in_insert = true;
    run_.insert_line_number = 7;
    scan_line(machine_, run_);
    EXPECT_EQ(console_.output, "     7: \tmov\tax \r\ni    7: \tmov\tax ");

    // Numbers wider than the field keep all their digits.
    console_.output.clear();
    run_.insert_line_number = 1234567;
    scan_line(machine_, run_);
    run_.in_insert = false;
    run_.main_line_number = 7654321;
    scan_line(machine_, run_);
    EXPECT_EQ(console_.output, "\r\ni1234567: \tmov\tax \r\n7654321: \tmov\tax ");
    EXPECT_EQ(run_.lines_found, 4u);
    EXPECT_TRUE(run_.found);

    // A line without the text writes nothing and is not found.
    console_.output.clear();
    run_.line = "nop";
    scan_line(machine_, run_);
    EXPECT_EQ(console_.output, "");
    EXPECT_FALSE(run_.found);
}

TEST_F(SeektextRun, KeyWaitingIsTakenAfterShownLine) {
    run_.search_text = std::string(1, 'A');
    run_.line = "A";
    const std::string keys = "Sx";
    console_.feed(keys);
    scan_line(machine_, run_);
    EXPECT_TRUE(run_.stop);
    EXPECT_TRUE(key_waiting(machine_)) << "only one key is taken each time";
}

}  // namespace
}  // namespace texttools
