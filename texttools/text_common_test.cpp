/*
 * Checks the command-line, directive and number helpers from tables of input and expected result,
 * then the source line reader, the key prompts and the run-time report on a machine built for each
 * test. That machine sees a fresh temporary directory as drive C and talks to a scripted console,
 * whose fed keys and collected output the tests control and compare. The byte searches are
 * compared with plain loops and standard string searches over random texts from fixed seeds, so a
 * fast search and its simple model must give the same position or count.
 */
#include "texttools/text_common.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "console/console.h"
#include "host/host.h"
#include "machine/machine.h"
#include "program/program.h"
#include "texttools/byte_scan.h"
#include "program/drive_map.h"

namespace texttools {
namespace {

// One call of take_option: `found` is the expected return value and `left` the text afterwards,
// which equals `text` when nothing was found.
struct OptionCase {
    std::string text;
    char letter;
    bool found;
    std::string left;
};

TEST(TakeOption, RemovesFirstUpperThenLowerOccurrence) {
    // In "PROG /u /U " the upper-case option goes although the lower-case one stands first,
    // because the whole text is searched for "/U" before "/u". Just the two option characters are
    // erased, so the blanks on both sides stay and double up. "PROG OLD/" ends in a slash with no
    // letter after it, which the loop bound i + 1 < size() keeps from being matched.
    const OptionCase cases[] = {
        {"PROG A/UB C ", 'U', true, "PROG AB C "}, {"PROG /u /U ", 'U', true, "PROG /u  "},
        {"PROG /u /u ", 'U', true, "PROG  /u "},   {"PROG /n ", 'N', true, "PROG  "},
        {"PROG /X ", 'N', false, "PROG /X "},      {"PROG / N ", 'N', false, "PROG / N "},
        {"PROG OLD/", 'W', false, "PROG OLD/"},    {"/W", 'W', true, ""},
    };
    for (const OptionCase& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(take_option(text, c.letter), c.found) << c.text;
        EXPECT_EQ(text, c.left) << c.text;
    }
}

TEST(TrimBlanks, BlanksOnly) {
    // A tab is text here, unlike around the words of a source line, so "\tPROG " loses its last
    // blank and keeps the tab.
    const std::pair<std::string, std::string> cases[] = {
        {"  PROG OLD  ", "PROG OLD"}, {"\tPROG ", "\tPROG"}, {"    ", ""}, {"", ""}, {"X", "X"}};
    for (const auto& [text, expected] : cases) {
        std::string trimmed = text;
        trim_blanks(trimmed);
        EXPECT_EQ(trimmed, expected) << '"' << text << '"';
    }
}

TEST(SplitAtBlank, CutsAtFirstBlankAndDropsLeadingBlanksOfRest) {
    // "PROG " differs from "PROG": a blank is found and cut off, but nothing follows it, so the
    // tail is empty in both cases. In "OLD NEW  TEXT" the tail keeps its inner double blank, since
    // blanks are dropped just at the front of the rest.
    const struct {
        std::string text, head, tail;
    } cases[] = {
        {"PROG OLD NEW", "PROG", "OLD NEW"},
        {"PROG   OLD", "PROG", "OLD"},
        {"PROG", "PROG", ""},
        {"PROG ", "PROG", ""},
        {"OLD NEW  TEXT", "OLD", "NEW  TEXT"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(split_at_blank(text), c.tail) << c.text;
        EXPECT_EQ(text, c.head) << c.text;
    }
}

TEST(JoinParameters, BlankInsideParameterStaysInItsWord) {
    std::string command = join_parameters({"PROG", "MOV AX", "", "MOV BX"});
    EXPECT_EQ(command, std::string("PROG MOV") + parameter_blank + "AX MOV" + parameter_blank + "BX ");
    // join_parameters leaves a blank after the last word. Without this trim it would stay at the
    // end of the replacement, which is the last tail split off.
    trim_blanks(command);
    std::string search = split_at_blank(command);
    std::string replacement = split_at_blank(search);
    // The blanks come back after both splits. Restored earlier, "MOV AX" would be cut at its own
    // blank and AX would land in the replacement.
    restore_blanks(search);
    restore_blanks(replacement);
    EXPECT_EQ(command, "PROG");
    EXPECT_EQ(search, "MOV AX");
    EXPECT_EQ(replacement, "MOV BX");
}

TEST(InsertDirective, RecognisedAndNamed) {
    // ".INSERT X" fails because an E stands where the separator must be, and "LABEL: .INS X"
    // because the first character that is no blank must be the dot. In ".INS MY-FILE" the "-" is
    // no name character, so the name stops at MY and gets the extension. "..\LIB\IO" gets one too,
    // as its dots lie before the last backslash.
    const struct {
        std::string line;
        std::string name;  // empty: no directive, or no name
    } cases[] = {
        {"\t.INS\tfoo", "FOO.ASM"},
        {".ins lib.inc ; comment", "LIB.INC"},
        {".INSERT X", ""},
        {"LABEL: .INS X", ""},
        {".INS X", "X.ASM"},
        {".INS ", ""},
        {".INS      ", ""},
        {".INS MY-FILE", "MY.ASM"},
        {".INS B:\\LIB\\IO.A51", "B:\\LIB\\IO.A51"},
        {".INS ..\\LIB\\IO", "..\\LIB\\IO.ASM"},
        {"  .InS  a#_1:x", "A#_1:X.ASM"},
        {".INS", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::optional<std::size_t> separator = match_insert_directive(c.line);
        const std::string name = separator ? insert_file_name(c.line, *separator) : std::string();
        EXPECT_EQ(name, c.name) << c.line;
    }
    // Positions count from 1: tab 1, dot 2, INS 3 to 5, so the separator is the tab at 6.
    EXPECT_EQ(match_insert_directive("\t.INS\tfoo"), std::optional<std::size_t>(6));
    // The table can't tell a missing directive from a missing name, so this is checked apart. With
    // two blanks the line has 6 characters and passes the length test (1 + 5 > 6 is false). With a
    // single blank it has 5 and gives no directive.
    EXPECT_TRUE(match_insert_directive(".INS  ").has_value());  // a directive without a name
}

TEST(RightAligned, PadsAndNeverCuts) {
    EXPECT_EQ(right_aligned(12, 6), "    12");
    EXPECT_EQ(right_aligned(0, 5), "    0");
    EXPECT_EQ(right_aligned(1234567, 6), "1234567");
}

TEST(CodeLocation, FixedPerCallSite) {
    const std::source_location here = std::source_location::current();
    const CodeLocation a = code_location(here);
    const CodeLocation b = code_location(here);
    EXPECT_EQ(a.segment, b.segment);
    EXPECT_EQ(a.offset, b.offset);
    // The offset is the line number cut to 16 bits, so this holds while the file stays below 65536
    // lines.
    EXPECT_EQ(a.offset, here.line());
}

// A machine on a temporary directory with a scripted console.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the chosen name over the X characters in place.
        char pattern[] = "/tmp/text_common_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        host_ = dos::make_posix_host();
        dos::MachineConfig config;
        // Drive C and the working directory are the same host directory, so a file written by
        // write_file can be opened by its bare name.
        config.drives = {{'C', dir_}};
        config.host_working_directory = dir_;
        machine_ = std::make_unique<dos::MachineOnHost>(config, *host_, console_);
    }
    void TearDown() override {
        // The machine goes before the directory it works on is deleted.
        machine_.reset();
        std::filesystem::remove_all(dir_);
    }
    // Binary mode keeps CR, LF and Ctrl-Z as given. The stream is a temporary that closes at the
    // end of the statement, so the bytes are in the file before a test opens it.
    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }
    // Reads a file of these bytes through a SourceReader with the full-size buffer. Each line is
    // copied into a string, since the view from next_line() is valid just until the next call. The
    // checks are EXPECT, as a gtest ASSERT can't be used in a function that returns a value.
    std::vector<std::string> read_lines(const std::string& bytes) {
        write_file("SRC.ASM", bytes);
        dos::Result<dos::FileHandle> handle = machine_->open("SRC.ASM");
        EXPECT_TRUE(handle.ok());
        SourceReader reader(*machine_, handle.value);
        std::vector<std::string> lines;
        while (!reader.at_end()) lines.emplace_back(reader.next_line());
        EXPECT_EQ(machine_->close(handle.value), dos::error::none);
        return lines;
    }

    std::string dir_;
    std::unique_ptr<dos::Host> host_;
    dos::ScriptedConsole console_;
    // Declared last and so destroyed first, ahead of the host and the console it was built with.
    std::unique_ptr<dos::MachineOnHost> machine_;
};

using SourceReaderTest = MachineTest;

TEST_F(SourceReaderTest, LineRules) {
    using Lines = std::vector<std::string>;
    const std::size_t big = SourceReader::buffer_size;
    // 1000 bytes more than one buffer holds, so the line can't be returned as a view into the
    // buffer and has to be gathered across a refill.
    const std::string long_line(big + 1000, 'x');
    // One byte short of the buffer, so in a full first read the CR after it takes the last place
    // and the LF comes with the next read. The reader must remember to skip that LF, or line B
    // would begin with it.
    const std::string up_to_boundary(big - 1, 'a');
    // With a CR at the buffer end and then Ctrl-Z, the refill finds the mark at index 0, so the
    // file ends there without an extra empty line. In "CR CR LF" the first CR ends its line alone,
    // and the second ends an empty one.
    const struct {
        std::string name, bytes;
        Lines lines;
    } cases[] = {
        {"CR LF", "A\r\nB\r\n", {"A", "B"}},
        {"CR alone", "A\rB\r", {"A", "B"}},
        {"LF inside a line", "A\nB\r\nC", {"A\nB", "C"}},
        {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
        {"no final line end", "A\r\nB", {"A", "B"}},
        {"empty file", "", {}},
        {"only a line end", "\r\n", {""}},
        {"Ctrl-Z ends the file",
         "A\r\nB\x1A"
         "C\r\nD\r\n",
         {"A", "B"}},
        {"Ctrl-Z at a line start",
         "A\r\n\x1A"
         "B\r\n",
         {"A"}},
        {"longer than the buffer", "A\r\n" + long_line + "\r\nB", {"A", long_line, "B"}},
        {"CR at buffer end, LF after", up_to_boundary + "\r\nB\r\n", {up_to_boundary, "B"}},
        {"CR at buffer end, no LF", up_to_boundary + "\r\nB", {up_to_boundary, "B"}},
        {"CR at buffer end, then Ctrl-Z",
         up_to_boundary + "\r\x1A"
                          "B",
         {up_to_boundary}},
        {"long line ends at Ctrl-Z",
         long_line + "\x1A"
                     "B",
         {long_line}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_lines(c.bytes), c.lines) << c.name;
}

using KeysTest = MachineTest;

TEST_F(KeysTest, AskYesNoDropsOtherKeys) {
    console_.feed("xqn");
    EXPECT_FALSE(ask_yes_no(*machine_));
    console_.feed("7y");
    EXPECT_TRUE(ask_yes_no(*machine_));
    // The dropped keys x, q and 7 leave no trace; the echo is the upper-case letter even for a
    // lower-case key.
    EXPECT_EQ(console_.output, "N\r\nY\r\n");
}

TEST_F(KeysTest, FailedConsoleWriteEndsWithTheRuntimeReport) {
    // The report itself is written to the same failing console. runtime_error ignores that second
    // failure, so the exit code is still the 29 of the first.
    console_.fail_writes_with = 29;
    const int code = dos::run_tool(*machine_, [](dos::Machine& m) { write_console(m, "text"); });
    EXPECT_EQ(code, 29);
}

TEST_F(KeysTest, RuntimeReportFormat) {
    // Taken here and passed on, because the default argument would give the line of the call
    // inside the lambda, which the expected text could not name.
    const std::source_location where = std::source_location::current();
    const int code = dos::run_tool(*machine_, [&](dos::Machine& m) { runtime_error(m, 5, where); });
    EXPECT_EQ(code, 5);
    const CodeLocation location = code_location(where);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Runtime error 005 at %04X:%04X.\r\n", location.segment, location.offset);
    EXPECT_EQ(console_.output, expected);
}

// The block searches against the plain definitions, at every alignment and
// with the matches and line ends near the block edges.
TEST(ByteScan, AgreesWithPlainSearch) {
    std::mt19937 random(24);
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 80, 'a');
        // Five byte values, so that matches, CR LF pairs and lone CRs come up often; \x80 is there
        // for its high bit.
        for (char& c : text) c = "ab\r\n\x80"[random() % 5];
        // About a quarter of the needles are runs of one byte that may not occur at all; the
        // others are cut from the text and so do occur, though perhaps before `from`. The needle
        // is never empty, as the cut starts inside the text.
        const std::string needle = text.empty() || random() % 4 == 0
                                       ? std::string(1 + random() % 3, "ab\x80"[random() % 3])
                                       : text.substr(random() % text.size(), 1 + random() % 4);
        // May equal the text's size, where a search has nothing left to look at and must find
        // nothing.
        const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
        EXPECT_EQ(count_byte(text, '\r'), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r')));
        EXPECT_EQ(find_exact(text, needle, from), text.find(needle, from))
            << text << " / " << needle << " from " << from;
        // A plain model of a bare CR: one with no LF after it, which includes a CR as the last
        // byte.
        std::size_t bare = from;
        while (bare < text.size() && !(text[bare] == '\r' && (bare + 1 == text.size() || text[bare + 1] != '\n')))
            ++bare;
        EXPECT_EQ(find_bare_cr(text, from), bare == text.size() ? std::string_view::npos : bare) << text;
    }
    const std::string large(100000, '\r');
    EXPECT_EQ(count_byte(large, '\r'), large.size());  // more than 255 blocks in one lane
}

TEST(ByteScan, LinesAndDirectiveCandidates) {
    // The dots stand at 5, 12, 17 and 22. The one at 12 begins ".b" and is still a candidate, so
    // what follows the dot is not looked at; a candidate is a dot with nothing but blanks or tabs
    // before it on its line.
    const std::string_view lines = "a\r\n \t.INS X\r.b\r\nx.y\r\n\n.z\r";
    EXPECT_EQ(next_directive_candidate(lines, 0), 5u);
    EXPECT_EQ(next_directive_candidate(lines, 6), 12u);
    EXPECT_EQ(next_directive_candidate(lines, 13), std::string_view::npos)
        << "a dot after other characters, or after an LF that is part of the line, starts no directive";
    EXPECT_EQ(line_start(lines, 5), 3u);
    EXPECT_EQ(line_start(lines, 12), 12u);
    // Position 1 is the CR itself, which belongs to the line it ends.
    EXPECT_EQ(line_start(lines, 1), 0u);
    EXPECT_EQ(line_at(lines, 0).text, "a");
    EXPECT_EQ(line_at(lines, 0).next, 3u);
    EXPECT_EQ(line_at(lines, 3).text, " \t.INS X");
    EXPECT_EQ(line_at(lines, 3).next, 12u) << "a CR without LF ends the line alone";
}

// The case-blind search against a plain model: the text upper-cased a-z,
// then searched exactly. The bytes around the letters (@ [ ` { and those
// with bit 20h or 80h set) must not pass for letters.
TEST(ByteScan, CaseBlindAgreesWithUpperCasedSearch) {
    std::mt19937 random(25);
    // @ and ` (40h, 60h) and [ and { (5Bh, 7Bh) differ by 20h just as A and a do, while C1h and
    // E1h are A and a with the high bit set.
    const std::string_view alphabet = "aArRxX@[`{\x80\xC1\xE1\r\n ";
    for (int round = 0; round < 4000; ++round) {
        std::string text(random() % 90, 'a');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        std::string needle = text.empty() || random() % 4 == 0
                                 ? std::string(1 + random() % 3, alphabet[random() % alphabet.size()])
                                 : text.substr(random() % text.size(), 1 + random() % 5);
        // The needle is handed over already in upper case; just the text is searched without
        // regard to case.
        for (char& c : needle) c = dos::upper_ascii(c);
        // Upper-casing changes no lengths, so a position found in this copy is also the position
        // in `text`.
        std::string upper_text = text;
        for (char& c : upper_text) c = dos::upper_ascii(c);
        const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
        EXPECT_EQ(find_case_blind(text, needle, from), upper_text.find(needle, from))
            << text << " / " << needle << " from " << from;
        HitFinder hits(text, needle, true);
        EXPECT_EQ(hits.next(from), upper_text.find(needle, from)) << text << " / " << needle << " from " << from;
    }
}

// The one-pass search for the next lively place against the searches it
// stands for, one after the other: texts of lines with blanks, tabs, dots,
// both cases and runs long enough for whole blocks and the counter's 255
// blocks.
TEST(ByteScan, LivelyPlaceAgreesWithTheSeparateSearches) {
    std::mt19937 random(26);
    // The last piece is a single zero byte. It needs its length given, since a view made from the
    // literal alone would end before it.
    const std::string_view pieces[] = {"\r\n", "\r", "\n",     " ",   "\t",        ".",    "ab",
                                       "AB",   "aB", ".ins x", "x.y", "mov ax,bx", "\x80", std::string_view("\0", 1)};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Every fiftieth round builds at least 9000 bytes; the others stay short and can be empty.
        const std::size_t length = round % 50 == 0 ? 9000 : random() % 120;
        while (text.size() < length) {
            // Long stretches of quiet lines, now and then something lively.
            text += random() % 8 == 0 ? pieces[random() % std::size(pieces)] : std::string_view("quiet line\r\n");
        }
        // A third of the needles come from the text, the others are the first one to three
        // characters of the pieces from "ab" to "mov ax,bx".
        std::string needle = random() % 3 == 0 && !text.empty()
                                 ? text.substr(random() % text.size(), 1 + random() % 4)
                                 : std::string(pieces[6 + random() % 6]).substr(0, 1 + random() % 3);
        // A needle holding a line end is replaced, so the searches are compared just for needles
        // that fit inside one line.
        if (needle.find_first_of("\r\n") != std::string::npos) needle = "ab";
        const bool upper_case = random() % 2 == 0;
        if (upper_case) {
            for (char& c : needle) c = dos::upper_ascii(c);
        }
        std::size_t from = 0;
        // Up to four searches in each text, each going on behind the line of the last hit, so that
        // starts in mid-text are tried as well.
        for (std::size_t step = 0; step < 4 && from < text.size(); ++step) {
            const std::size_t hit = upper_case ? find_case_blind(text, needle, from) : find_exact(text, needle, from);
            // npos is the largest size_t, so the minimum is right when one of the two searches
            // finds nothing, and stays npos when both do.
            const std::size_t at = std::min(hit, next_directive_candidate(text, from));
            // CRs are counted from `from` up to the place found, or to the end of the text when
            // there is none.
            const std::size_t end = at == std::string_view::npos ? text.size() : at;
            const auto line_ends =
                static_cast<std::uint64_t>(std::count(text.begin() + from, text.begin() + end, '\r'));
            for (const LivelyPlace lively :
                 {find_lively(text, from, needle, upper_case), find_lively_16(text, from, needle, upper_case)}) {
                ASSERT_EQ(lively.at, at) << "needle \"" << needle << "\" from " << from << " in " << text.size();
                ASSERT_EQ(lively.line_ends, line_ends) << "needle \"" << needle << "\" from " << from;
            }
            const std::size_t line_end = at == std::string_view::npos ? at : text.find('\r', at);
            if (line_end == std::string_view::npos) break;
            // The byte after the CR, which is the LF in a CR LF pair, so the next search may start
            // on an LF.
            from = line_end + 1;
        }
    }
}

TEST(ByteScan, HitFinderCaseBlind) {
    // The hits for MOV lie at 0, 5 and 8. The one at 5 follows an x directly, so a hit needs no
    // word boundary, and next(from) also takes a hit that starts at `from` itself.
    const std::string_view text = "mOv xMOVmov {ov} [OV]";
    HitFinder hits(text, "MOV", true);
    EXPECT_EQ(hits.next(0), 0u);
    EXPECT_EQ(hits.next(1), 5u);
    EXPECT_EQ(hits.next(6), 8u);
    EXPECT_EQ(hits.next(9), HitFinder::none);
    HitFinder brackets(text, "[OV]", true);
    EXPECT_EQ(brackets.next(0), 17u) << "{ is not the lower case of [";
    HitFinder exact(text, "mov", false);
    // With case respected, "mOv" at 0 and "MOV" at 5 are passed over.
    EXPECT_EQ(exact.next(0), 8u);
}

}  // namespace
}  // namespace texttools
