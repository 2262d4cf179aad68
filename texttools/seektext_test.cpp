// SEEKTEXT in-process: the match rule, the name rule, the pause keys and the
// shown line, on a scripted console.
#include "texttools/seektext.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "console/console.h"
#include "testing/faulty_host.h"
#include "host/host.h"
#include "program/program.h"
#include "program/drive_map.h"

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
    {"mmmov", "MOV", true, true},        // the first candidates fail, a later one fits
    {"Mmov", "MOV", true, true},         // candidates of both cases, in order
    {"abc", "ABC", true, true},          // hit at the very end of the line
    {"ab", "AB ", true, false},          // the text does not fit after the last start
    {"a1 b", "1 B", true, true},         // digits and blanks compare as they are
    {"\x84mov", "\x84MOV", true, true},  // bytes above 7Fh only equal themselves
    {"\x94mov", "\x84MOV", true, false},
    {"\x8e", "\x84", true, false},  // no case folding beyond a-z
    {"[mov]", "[MOV]", true, true},
    {"{mov}", "[MOV]", true, false},  // { is not the lower case of [
    {"mov\tax", "V\tA", true, true},
    {"", "A", true, false},
    {"", "A", false, false},
    {"a", "a", false, true},
    {"xxabc", "abc", false, true},  // exact hit at the very end
    {"ab", "abc", false, false},
    {"aaab", "aab", false, true},  // a failed candidate overlaps the hit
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
    dos::MachineOnHost machine_{dos::MachineConfig{}, *host_, console_};
    ScanRun run_;
};

TEST_F(SeektextRun, PauseKeysInEitherCase) {
    const struct {
        char key;
        bool waiting_before;
        bool waiting_after;
        bool stop;
    } cases[] = {
        {'W', false, true, false}, {'w', false, true, false}, {'D', true, false, false}, {'d', true, false, false},
        {'S', false, false, true}, {'s', true, true, true},   {'x', true, true, false},  {'\0', false, false, false},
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

// A failed read ends the scan with the report for a failed read; a failed
// close is a message and the scan goes on.
TEST(SeektextFaults, FailedReadOrCloseOfAnInput) {
    char pattern[] = "/tmp/seektext_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/PROG.ASM", std::ios::binary) << ".INS LIB\r\nmov\r\n";
    std::ofstream(dir + "/LIB.ASM", std::ios::binary) << "mov\r\n";
    const struct {
        const char* name;
        const char* filter;
        int read_errno, close_errno;
        int code;
        const char* held;  // what the transcript must hold
    } cases[] = {
        {"read of the main input", "PROG.ASM", 5, 0, 100, "Runtime error 100 at "},
        {"read of the insert file", "LIB.ASM", 5, 0, 100, "Runtime error 100 at "},
        {"close of the main input", "PROG.ASM", 0, 5, 0, "Cannot close input file\r\n"},
        {"close of the insert file", "LIB.ASM", 0, 5, 0, " eofCannot close insert file\r\n"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<dos::Host> posix = dos::make_posix_host();
        dos::FaultyHost host(*posix);
        host.faults.path_filter = c.filter;
        host.faults.read_errno = c.read_errno;
        host.faults.close_read_errno = c.close_errno;
        dos::ScriptedConsole console;
        dos::MachineConfig config;
        config.drives = {{'C', dir}};
        config.host_working_directory = dir;
        config.parameters = {"PROG", "mov"};
        int code = -1;
        {
            dos::MachineOnHost machine(config, host, console);
            code = dos::run_tool(machine, scan_main);
        }
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NE(console.output.find(c.held), std::string::npos) << c.name << console.output;
    }
    std::filesystem::remove_all(dir);
}

// A scan of a source of several buffers against a plain model of the rules,
// line by line: the line numbers, the dots, the shown lines, a stop key at a
// dot and the statistics. The source mixes CR LF and bare CR line ends, LFs
// inside lines, empty lines, "." lines that are no directives, a line longer
// than a buffer, and bytes after a Ctrl-Z that must not be read.
class SeektextModel : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/seektext_model.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::mt19937 random(1989);
        // The first lines hold no "." at all: long runs of lines that are
        // only counted, across several dots.
        const char* const pieces[] = {"mov", "MOV", "Mov", "m", "o", "v", " ", "\t", "\n", "ax", ";", "x", "."};
        std::string source;
        for (int line = 0; source.size() < 3 * SourceReader::buffer_size; ++line) {
            const bool dots = line >= 5000;
            std::string text;
            if (dots && random() % 7 == 0) text = std::string(random() % 3, '\t') + ".mov x";  // no directive
            const int count = static_cast<int>(random() % 20);
            for (int piece = 0; piece < count; ++piece) text += pieces[random() % (std::size(pieces) - (dots ? 0 : 1))];
            if (line == 20000) text += std::string(SourceReader::buffer_size + 7, 'o') + "mov";
            // An LF right after a CR belongs to that line end.
            if (!source.empty() && source.back() == '\r' && !text.empty() && text[0] == '\n') text.insert(0, "x");
            lines_.push_back(text);
            source += text + (random() % 3 == 0 ? "\r" : "\r\n");
        }
        source +=
            "last line mov\x1A"
            "after the end mov\r\n";
        lines_.push_back("last line mov");
        std::ofstream(dir_ + "/P.ASM", std::ios::binary) << source;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // What the scan writes after the banner, by the rules, with `keys`
    // taken one at each dot and after each shown line while any are left
    // (none of them W).
    std::string model(const std::string& search_text, bool upper_case, std::string keys) const {
        std::string expected;
        bool at_line_start = true;
        std::uint64_t number = 0, found = 0;
        for (const std::string& line : lines_) {
            ++number;
            bool stop = false;
            if (number % 100 == 0) {
                expected += ".";
                at_line_start = false;
                if (!keys.empty()) {
                    stop = keys[0] == 'S';
                    keys.erase(0, 1);
                }
            }
            std::string seen = line;
            if (upper_case) {
                for (char& c : seen) c = dos::upper_ascii(c);
            }
            if (seen.find(search_text) != std::string::npos) {
                ++found;
                char field[32];
                std::snprintf(field, sizeof field, "%6llu: ", static_cast<unsigned long long>(number));
                expected += (at_line_start ? "" : "\r\n") + std::string(field) + line + " ";
                at_line_start = false;
                if (!keys.empty()) {
                    stop = stop || keys[0] == 'S';
                    keys.erase(0, 1);
                }
            }
            if (stop) break;
        }
        return expected + (at_line_start ? "" : "\r\n") + "\r\nLines read:     " + std::to_string(number) +
               "\r\nLines found:    " + std::to_string(found) + "\r\nFiles inserted: 0\r\n";
    }

    std::string scan(std::vector<std::string> parameters, const std::string& keys) const {
        std::unique_ptr<dos::Host> host = dos::make_posix_host();
        dos::ScriptedConsole console(keys);
        dos::MachineConfig config;
        config.drives = {{'C', dir_}};
        config.host_working_directory = dir_;
        config.parameters = std::move(parameters);
        {
            dos::MachineOnHost machine(config, *host, console);
            EXPECT_EQ(dos::run_tool(machine, scan_main), 0);
        }
        const std::string usage = "SEEKTEXT input_file string [option]\r\n";
        return console.output.substr(console.output.find(usage) + usage.size());
    }

    std::string dir_;
    std::vector<std::string> lines_;
};

TEST_F(SeektextModel, ScanMatchesTheLineByLineRules) {
    const struct {
        std::vector<std::string> parameters;
        std::string search_text;  // as the scan compares it
        bool upper_case;
        std::string keys;
    } cases[] = {
        {{"P", "mov"}, "mov", false, ""},
        {{"P", "Mov", "/U"}, "MOV", true, ""},
        {{"P", "o"}, "o", false, ""},
        {{"P", ".mov"}, ".mov", false, ""},
        {{"P", "v\tx"}, "v\tx", false, ""},
        {{"P", "mov"}, "mov", false, "DDDS"},
        {{"P", "ZZZ", "/U"}, "ZZZ", true, "xxxxxxxS"},
    };
    for (const auto& c : cases) {
        const std::string expected = model(c.search_text, c.upper_case, c.keys);
        const std::string got = scan(c.parameters, c.keys);
        EXPECT_EQ(got.size(), expected.size()) << c.search_text << " keys " << c.keys;
        const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
        EXPECT_TRUE(got == expected) << c.search_text << " keys " << c.keys << " first difference at "
                                     << (differ.first - got.begin());
    }
}

}  // namespace
}  // namespace texttools
