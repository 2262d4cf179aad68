/*
 * Checks the console at two levels. The code page functions and ScriptedConsole are called
 * directly, while the terminal console runs inside a separate probe program whose first argument
 * picks what it does. That probe is driven with prepared input, through a pipe held open, or on a
 * pseudo-terminal, and judged by its exit code, its exact output and the terminal settings it
 * leaves behind. Interactive tests wait for a prompt or for key mode before they send anything,
 * because input sent too early would meet the wrong terminal settings or arrive in the wrong read.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "console/codepage.h"
#include "console/console.h"
#include "program/program.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "program/drive_map.h"

namespace {

using support::PipeSession;
using support::PtySession;
using support::RunOptions;
using support::RunResult;

// ---- code page (in process) ----

std::string as_utf8(std::string_view cp437) {
    std::string out;
    dos::append_cp437_as_utf8(cp437, out);
    return out;
}

// Sequences that are valid UTF-8 pass unchanged, and any other high byte is converted by itself.
// So the surrogate ED A0 80 is not taken as one character but comes out as three CP437 characters,
// two bytes each.
TEST(CodePage, TurnsLoneHighBytesAndKeepsValidUtf8) {
    struct Row {
        std::string in, out;
    };
    const std::vector<Row> rows = {
        {"\x81", "\xC3\xBC"},  // u umlaut
        {"A\x81Z",
         "A\xC3\xBC"
         "Z"},
        {"\xB0\xDB", "\xE2\x96\x91\xE2\x96\x88"},      // light shade, full block
        {"\xFF", "\xC2\xA0"},                          // no-break space
        {"\xC3\xBC", "\xC3\xBC"},                      // valid UTF-8 passes
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},              // euro sign, 3 bytes
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},      // 4 bytes
        {"\xC3", "\xE2\x94\x9C"},                      // cut sequence: CP437 C3
        {"\xC0\xAF", "\xE2\x94\x94\xC2\xBB"},          // overlong form is not UTF-8
        {"\xED\xA0\x80", "\xCF\x86\xC3\xA1\xC3\x87"},  // a surrogate is not UTF-8
        {"\x07\r\n\x1A", "\x07\r\n\x1A"},              // below 80h: as is
    };
    for (const auto& row : rows) EXPECT_EQ(as_utf8(row.in), row.out) << testing::PrintToString(row.in);
}

// What a UTF-8 terminal shows: a column for each character, whatever its
// bytes; two for a wide one, none for a combining mark.
TEST(CodePage, CountsTheColumnsAUtf8TerminalShows) {
    struct Row {
        std::string bytes;
        std::size_t columns;
    };
    // Columns follow characters, not bytes. In "e\xCC\x81t\xC3\xA9" the e and its combining mark
    // take one column, the t one and the two-byte e acute one, which makes 3 columns from 6 bytes.
    // The two wide characters before ".txt" take 2 + 2, and the four ASCII bytes bring that row to
    // 8.
    const std::vector<Row> rows = {
        {"", 0},
        {"\a  error!", 9},                    // below 80h: one a byte
        {"caf\xC3\xA9.txt", 8},               // e acute in UTF-8
        {"caf\xE9.txt", 8},                   // Latin-1: shown as its CP437 character
        {"copi\x82", 5},                      // a CP437 text
        {"\xC3", 1},                          // a cut sequence is a CP437 character
        {"e\xCC\x81t\xC3\xA9", 3},            // a combining acute joins its letter
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", 8},  // two wide characters
        {"\xF0\x9F\x98\x80", 2},              // an emoji
        {"\xE2\x82\xAC", 1},                  // the euro sign
    };
    for (const auto& row : rows)
        EXPECT_EQ(dos::utf8_columns(row.bytes), row.columns) << testing::PrintToString(row.bytes);
}

// An empty variable counts as unset, and the first one with a value settles the matter even when
// it says no: with "POSIX", "" and "en_US.UTF-8" the answer is false, although LANG names UTF-8.
// The spelling "utf8" and a modifier such as "@latin" are accepted too.
TEST(CodePage, FirstNonEmptyLocaleVariableDecides) {
    struct Row {
        const char *all, *ctype, *lang;
        bool utf8;
    };
    const std::vector<Row> rows = {
        {"C", "en_US.UTF-8", "en_US.UTF-8", false},
        {"", "en_US.UTF-8", "C", true},
        {nullptr, nullptr, "de_DE.utf8", true},
        {"C.UTF-8", nullptr, nullptr, true},
        {"en_US.ISO-8859-1", nullptr, nullptr, false},
        {"sr_RS.UTF-8@latin", nullptr, nullptr, true},
        {nullptr, nullptr, nullptr, false},
        {"POSIX", "", "en_US.UTF-8", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(dos::charset_is_utf8(row.all, row.ctype, row.lang), row.utf8)
            << (row.all ? row.all : "null") << " " << (row.ctype ? row.ctype : "null") << " "
            << (row.lang ? row.lang : "null");
}

// ---- scripted console (in process) ----

struct LineRow {
    std::string input;
    // What successive read_line calls must return, in order; input may be left over after them.
    std::vector<std::string> lines;
    std::string next_key;  // empty: input ends after the lines
};

// In "abc\r\r\n" the first CR ends "abc"; the byte after it is no LF, so the second CR ends an
// empty line of its own and takes the LF with it. In the last row one line is read and the second
// LF is left as a key, since an LF is skipped after a CR but not after another LF.
const std::vector<LineRow> line_rows = {
    {"abc\r\n", {"abc"}, ""},       {"abc\rdef\n", {"abc", "def"}, ""}, {"abc\n\ndef", {"abc", "", "def"}, ""},
    {"abc\r\r\n", {"abc", ""}, ""}, {"abc\r\nY", {"abc"}, "Y"},         {"abc\n\nY", {"abc"}, "\n"},
};

TEST(ScriptedConsole, LinesEndAtLfCrOrCrLfAndAreEchoed) {
    for (const auto& row : line_rows) {
        dos::ScriptedConsole console(row.input);
        std::string echo;
        for (const auto& line : row.lines) {
            EXPECT_EQ(console.read_line(), line) << testing::PrintToString(row.input);
            echo += line + "\r\n";
        }
        EXPECT_EQ(console.output, echo);
        // For input ending in CR LF the LF is still unread here; key_waiting must drop it before
        // it can report that nothing is left.
        if (row.next_key.empty()) {
            EXPECT_FALSE(console.key_waiting());
            EXPECT_THROW(console.read_key(), dos::ProgramExit);
        } else {
            EXPECT_TRUE(console.key_waiting());
            EXPECT_EQ(console.read_key(), static_cast<std::uint8_t>(row.next_key[0]));
        }
    }
}

TEST(ScriptedConsole, LineFeedFedLaterStillBelongsToTheCr) {
    dos::ScriptedConsole console("abc\r");
    EXPECT_EQ(console.read_line(), "abc");
    // There is no byte to look at yet, so this call must leave the pending skip in place; clearing
    // it here would make the LF fed next come back as a key.
    EXPECT_FALSE(console.key_waiting());
    console.feed("\nx");
    EXPECT_EQ(console.read_key(), 'x');
}

// Returns -1 when the action comes back without throwing ProgramExit, so a call that wrongly
// returns cannot pass for the 255 expected below.
int exit_code_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const dos::ProgramExit& exit) {
        return exit.code;
    }
    return -1;
}

TEST(ScriptedConsole, EndOfInputEndsWith255) {
    dos::ScriptedConsole console;
    EXPECT_EQ(exit_code_of([&] { console.read_key(); }), 255);
    EXPECT_EQ(exit_code_of([&] { console.read_line(); }), 255);
    // Goes through read_key, whose exception passes before anything is echoed.
    EXPECT_EQ(exit_code_of([&] { console.read_key_with_echo(); }), 255);
}

TEST(ScriptedConsole, KeyWithEchoWritesTheKeyButBreakEnds) {
    dos::ScriptedConsole console("y\x03z");
    EXPECT_EQ(console.read_key_with_echo(), 'y');
    EXPECT_EQ(console.output, "y");
    // The byte 03h is tested before the echo, so the output stays at "y".
    EXPECT_EQ(exit_code_of([&] { console.read_key_with_echo(); }), 255);
    EXPECT_EQ(console.output, "y");
}

// The error is returned before the bytes are appended, which is why a failed write leaves no trace
// in output.
TEST(ScriptedConsole, FailingWritesReportTheirError) {
    dos::ScriptedConsole console;
    console.fail_writes_with = dos::error::write_fault;
    EXPECT_EQ(console.write("text"), dos::error::write_fault);
    EXPECT_EQ(console.output, "");
}

TEST(RunTool, ReturnsZeroOrTheExitCode) {
    const auto host = dos::make_posix_host();
    dos::ScriptedConsole console;
    dos::MachineOnHost machine(dos::MachineConfig{}, *host, console);
    EXPECT_EQ(dos::run_tool(machine, [](dos::Machine& m) { m.console().write("done"); }), 0);
    EXPECT_EQ(dos::run_tool(machine, [](dos::Machine& m) { m.exit_program(7); }), 7);
    // The console was built without input, so read_key throws ProgramExit, and run_tool must turn
    // that into its return value instead of letting it escape. The same machine serves all three
    // runs.
    EXPECT_EQ(dos::run_tool(machine, [](dos::Machine& m) { m.console().read_key(); }), 255);
    EXPECT_EQ(console.output, "done");
}

// ---- the real console, end to end ----

std::string probe() { return support::test_program_path("console_probe"); }

RunResult run_probe(const std::vector<std::string>& arguments, std::string_view input = {},
                    const RunOptions& options = {}) {
    return support::run_program(probe(), arguments, input, options);
}

TEST(ConsoleCodePage, ConvertsOnlyInAUtf8Locale) {
    struct Row {
        std::vector<std::pair<std::string, std::string>> locale;
        std::string hex, out;
    };
    // Rows that set LC_ALL to an empty string do so to let the variables below it decide. With
    // LC_CTYPE=C and LANG=en_US.UTF-8 the byte 81 goes out raw, because LC_CTYPE comes first. In
    // "41DB0D0A07" DB alone is converted, to three bytes; the rest lies below 80h.
    const std::vector<Row> rows = {
        {{{"LC_ALL", "C.UTF-8"}}, "81", "\xC3\xBC"},
        {{{"LC_ALL", "C.UTF-8"}}, "C3BC", "\xC3\xBC"},
        {{{"LC_ALL", "C.UTF-8"}}, "41DB0D0A07", "A\xE2\x96\x88\r\n\x07"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "en_US.UTF-8"}}, "81", "\xC3\xBC"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", "C"}, {"LANG", "en_US.UTF-8"}}, "81", "\x81"},
        {{}, "81", "\x81"},  // LC_ALL=C
        {{}, "C3BC", "\xC3\xBC"},
        {{}, "80FF0D0A", "\x80\xFF\r\n"},
    };
    for (const auto& row : rows) {
        RunOptions options;
        options.environment = row.locale;
        const RunResult result = run_probe({"write", row.hex}, {}, options);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, row.out) << row.hex;
    }
}

TEST(ConsolePipe, LineInputIsEchoedWithCrLf) {
    struct Row {
        std::string input, out;
    };
    // Whichever line end the input uses, the echo is CR LF. The second line of "one\r\n\r\n" is
    // empty, so its echo is a bare CR LF right after the prompt.
    const std::vector<Row> rows = {
        {"one\r\ntwo\r\n", "line? one\r\n[one]\r\nline? two\r\n[two]\r\n"},
        {"one\rtwo\r", "line? one\r\n[one]\r\nline? two\r\n[two]\r\n"},
        {"one\ntwo\n", "line? one\r\n[one]\r\nline? two\r\n[two]\r\n"},
        {"one\r\n\r\n", "line? one\r\n[one]\r\nline? \r\n[]\r\n"},
        {"one\ntwo", "line? one\r\n[one]\r\nline? two\r\n[two]\r\n"},  // last line without an end
    };
    for (const auto& row : rows) {
        const RunResult result = run_probe({"line", "2"}, row.input);
        EXPECT_EQ(result.exit_code, 0) << testing::PrintToString(row.input);
        EXPECT_EQ(result.out, row.out) << testing::PrintToString(row.input);
    }
}

TEST(ConsolePipe, KeysAndTheEndOfInput) {
    struct Row {
        std::vector<std::string> arguments;
        std::string input, out;
        int exit_code;
    };
    const std::vector<Row> rows = {
        {{"key"}, "x", "key? key=78\r\n", 0},
        {{"key"}, "", "key? ", 255},
        {{"echo-key"}, "y", "key? y\r\nkey=79\r\n", 0},
        {{"echo-key"}, "\x03", "key? ", 255},
        {{"echo-key"}, "", "key? ", 255},
        {{"line"}, "", "line? ", 255},
        {{"line", "2"}, "one\r\n", "line? one\r\n[one]\r\nline? ", 255},
        {{"line-key"}, "abc\r\nx", "line? abc\r\n[abc]\r\nwaiting\r\nkey=78\r\n", 0},
        {{"waiting"}, "ab", "key=61\r\nkey=62\r\nnone\r\n", 0},
        {{"waiting"}, "", "none\r\n", 0},
    };
    for (const auto& row : rows) {
        const RunResult result = run_probe(row.arguments, row.input);
        EXPECT_EQ(result.exit_code, row.exit_code) << row.arguments[0] << " " << testing::PrintToString(row.input);
        EXPECT_EQ(result.out, row.out) << row.arguments[0] << " " << testing::PrintToString(row.input);
    }
}

TEST(ConsolePipe, LineFeedAfterCrIsSkippedAcrossReads) {
    PipeSession session(probe(), {"line-key"});
    ASSERT_TRUE(session.wait_for("line? "));
    session.send("abc\r");
    // Seeing "none" proves that the CR was taken and that the program found no key waiting. The LF
    // sent next therefore has to come with a later read, and the key reported must be x (78), not
    // the LF.
    ASSERT_TRUE(session.wait_for("none\r\n"));
    session.send("\nx");
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.output(), "line? abc\r\n[abc]\r\nnone\r\nkey=78\r\n");
}

TEST(ConsoleGathering, OutputIsWrittenBeforeEachRead) {
    PipeSession session(probe(), {"line", "3"});
    ASSERT_TRUE(session.wait_for("line? "));
    session.send("one\n");
    // The echo, the answer and the next prompt were gathered: they must be
    // out before the program waits for the next line.
    ASSERT_TRUE(session.wait_for("[one]\r\nline? "));
    session.send("two\n");
    ASSERT_TRUE(session.wait_for("[two]\r\nline? "));
    // The third read now meets the end of input with no byte before it, which ends the program
    // with 255 after its third prompt.
    session.close_input();
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_EQ(session.output(), "line? one\r\n[one]\r\nline? two\r\n[two]\r\nline? ");
}

TEST(ConsoleGathering, EverythingIsWrittenAtTheEnd) {
    // These lines come to 228,894 bytes, about three and a half times the 65,536 that can be
    // gathered, so the run covers draining a full buffer as well as writing the rest at the end.
    const int count = 20000;  // several times the gathering buffer
    std::string expected;
    for (int i = 1; i <= count; ++i) expected += "line " + std::to_string(i) + "\r\n";
    const RunResult result = run_probe({"lines", std::to_string(count)});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, expected);
}

// The first text of a run is written at once, so it is the second one that shows the break handler
// writing out what was still gathered before it exits with 255.
TEST(ConsoleGathering, BreakWritesTheGatheredOutput) {
    const RunResult result = run_probe({"break"});
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.out, "first\r\nsecond\r\n");
}

TEST(ConsoleOutput, AnOutputThatTakesNothingFailsTheFirstWrite) {
    for (auto target : {support::StandardOutput::closed, support::StandardOutput::full}) {
        RunOptions options;
        options.standard_output = target;
        // One small text would fit into the gathering buffer, and its error would then surface
        // later. Because the first text goes straight out, the failing write itself reports the
        // error.
        EXPECT_EQ(run_probe({"write", "41"}, {}, options).exit_code, 101);
    }
}

// ---- on a terminal ----

std::string hex_of(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    // The loop variable is an unsigned char because a negative char would index outside the
    // digits; 82h gives 8 and 2.
    for (unsigned char c : bytes) hex.append({digits[c >> 4], digits[c & 15]});
    return hex;
}

// The status line on a terminal's standard error: each one in the place of
// the one before, cut to one column less than the terminal's 80 (between
// characters, as the locale shows them), erased before standard output goes
// on. Not a byte of it when standard error is not a terminal.
TEST(ConsoleTerminal, StatusLineOnStandardErrorOnly) {
    const std::string cp437_e_acute(100, '\x82');
    std::string wide;
    // At most 79 columns are free, so 39 of these fit (78 columns, 39 * 3 = 117 bytes); a fortieth
    // would need column 80.
    for (int i = 0; i < 50; ++i) wide += "\xE6\x97\xA5";  // two columns each
    struct Row {
        const char* locale;
        std::vector<std::string> texts;
        std::string shown;
    };
    std::string e_acutes;
    for (int i = 0; i < 79; ++i) e_acutes += "\xC3\xA9";
    // Each text starts with CR, to go back to the first column, and ends with the sequence that
    // erases to the end of the line. Without that erase "copy 3" would leave the last character of
    // "copy 22" standing.
    const Row rows[] = {
        {"C", {"copy 1", "copy 22", "copy 3"}, "\rcopy 1\x1b[K\rcopy 22\x1b[K\rcopy 3\x1b[K"},
        {"C", {std::string(100, 'a')}, "\r" + std::string(79, 'a') + "\x1b[K"},
        {"C", {cp437_e_acute}, "\r" + std::string(79, '\x82') + "\x1b[K"},
        {"C.UTF-8", {cp437_e_acute}, "\r" + e_acutes + "\x1b[K"},
        {"C.UTF-8", {wide}, "\r" + wide.substr(0, 39 * 3) + "\x1b[K"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> arguments = {"status"};
        for (const std::string& text : row.texts) arguments.push_back(hex_of(text));
        RunOptions options;
        options.environment = {{"LC_ALL", row.locale}};
        PtySession session(probe(), arguments, options);
        EXPECT_EQ(session.wait_exit(), 0);
        // The terminal puts its CR before the LF.
        EXPECT_EQ(session.output(), row.shown + "\r\x1b[Kdone\r\r\n") << row.locale << " " << row.texts[0];

        // The same arguments without a terminal: show_status returns early, so the write that
        // follows finds no status line to erase either.
        const RunResult piped = run_probe(arguments, {}, options);
        EXPECT_EQ(piped.out, "done\r\n");
        EXPECT_EQ(piped.err, "");
    }
}

TEST(ConsoleTerminal, KeyNeedsNoEnterAndIsNotEchoed) {
    PtySession session(probe(), {"key"});
    ASSERT_TRUE(session.wait_for("key? "));
    // The prompt goes out before the terminal is switched. A key sent in between would be echoed
    // and held back until Enter.
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send("x");
    EXPECT_EQ(session.wait_exit(), 0);
    // The terminal turns CR LF into CR CR LF; the key itself never shows.
    EXPECT_EQ(session.output(), "key? key=78\r\r\n");
    EXPECT_TRUE(session.canonical_with_echo());
}

TEST(ConsoleTerminal, LineUsesTheTerminalsEditingAndEcho) {
    PtySession session(probe(), {"line"});
    ASSERT_TRUE(session.wait_for("line? "));
    // 7Fh is the terminal's erase character, so "abd" loses its d and the c makes "abc". The
    // literal is split because c is a hexadecimal digit and would otherwise become part of the
    // escape.
    session.send(
        "abd\x7f"
        "c\r");
    EXPECT_EQ(session.wait_exit(), 0);
    // Searched for rather than compared whole, since the output also holds the terminal's own echo
    // of the typing and the erasing.
    EXPECT_NE(session.output().find("[abc]"), std::string::npos) << session.output();
    EXPECT_TRUE(session.canonical_with_echo());
}

TEST(ConsoleTerminal, SettingsRestoredAfterExitInKeyMode) {
    PtySession session(probe(), {"key-mode"});
    ASSERT_TRUE(session.wait_for("keys? "));
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send("a");
    ASSERT_TRUE(session.wait_for("key=61"));
    // Between begin_key_mode and end_key_mode, read_key goes back to key mode and not to the
    // original settings.
    EXPECT_FALSE(session.canonical_with_echo());  // still in key mode between keys
    session.send("q");
    // The program ends here without having left key mode first, so the settings must be put back
    // on the way out.
    EXPECT_EQ(session.wait_exit(), 3);
    EXPECT_TRUE(session.canonical_with_echo());
}

TEST(ConsoleTerminal, SettingsRestoredAfterEndOfKeyMode) {
    PtySession session(probe(), {"key-mode"});
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send("e");
    ASSERT_TRUE(session.wait_for("end"));
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_TRUE(session.canonical_with_echo());
}

// Key mode leaves the terminal's signal keys on, so 03h does not arrive as a key: the terminal
// turns it into SIGINT, and the break handler restores the settings and exits with 255.
TEST(ConsoleTerminal, BreakEndsWith255AndRestoresSettings) {
    PtySession session(probe(), {"key-mode"});
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_TRUE(session.canonical_with_echo());
}

TEST(ConsoleTerminal, TerminationSignalRestoresSettings) {
    PtySession session(probe(), {"key-mode"});
    ASSERT_TRUE(session.wait_for_key_mode());
    ::kill(session.pid(), SIGTERM);
    // The handler restores the settings, then raises the signal again with its default action, so
    // the program dies by SIGTERM itself; that is reported as 128 + 15 = 143.
    EXPECT_EQ(session.wait_exit(), 128 + SIGTERM);
    EXPECT_TRUE(session.canonical_with_echo());
}

// The program is not really stopped. SIGCONT runs its handler in a running process too, so
// changing the settings from outside and then sending the signal is enough to test that key mode
// is put back.
TEST(ConsoleTerminal, KeyModeReturnsWhenContinued) {
    PtySession session(probe(), {"key-mode"});
    ASSERT_TRUE(session.wait_for_key_mode());
    // What a shell does while the program is stopped: its own settings.
    termios shell = session.terminal_settings();
    shell.c_lflag |= ICANON | ECHO;
    // Has to come before SIGCONT; the other way round, these settings would overwrite the ones the
    // handler had just applied.
    ASSERT_EQ(::tcsetattr(session.terminal_fd(), TCSANOW, &shell), 0);
    ::kill(session.pid(), SIGCONT);
    ASSERT_TRUE(session.wait_for_key_mode());
    session.send("a");
    ASSERT_TRUE(session.wait_for("key=61"));
    session.send("q");
    EXPECT_EQ(session.wait_exit(), 3);
    // Comparing the whole output also shows that neither a nor q was echoed after the return to
    // key mode.
    EXPECT_EQ(session.output(), "keys? key=61\r\r\n");
}

TEST(ConsoleTerminal, EndOfInputInALineEndsWith255) {
    PtySession session(probe(), {"line"});
    ASSERT_TRUE(session.wait_for("line? "));
    // With nothing typed before it, this makes the read return zero bytes, so take_line finds no
    // line and the program ends.
    session.send("\x04");  // the terminal's end of file at the start of a line
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_TRUE(session.canonical_with_echo());
}

// ---- the program entry ----

TEST(ProgramEntry, MalformedDriveEntryEndsWithCode2) {
    support::ScratchDir scratch;
    // In order: a path that is not absolute, an entry without '=', a drive that is not a letter,
    // and a directory that does not exist.
    const std::vector<std::string> entries = {"C=relative/dir", "C" + scratch.path(), "1=" + scratch.path(),
                                              "D=" + scratch.path() + "/missing"};
    for (const auto& entry : entries) {
        RunOptions options;
        // A valid entry stands in front, so the complaint must single out the bad one that follows
        // it.
        options.environment = {{"DOS_DRIVES", "C=" + scratch.path() + ";" + entry}};
        const RunResult result = run_probe({"write", "41"}, {}, options);
        EXPECT_EQ(result.exit_code, 2) << entry;
        EXPECT_EQ(result.out, "") << entry;
        EXPECT_NE(result.err.find(entry), std::string::npos) << result.err;
        // Guards the next check, where size() - 1 would wrap around on an empty string. That check
        // finds the first line feed at the very end, so the complaint is exactly one line.
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
}

// As a Unix tool's: the name the program was started under (its last path
// component), a colon, then the complaint.
TEST(ProgramEntry, EverySettingsComplaintBeginsWithTheProgramsName) {
    support::ScratchDir scratch;
    const std::string drives = "C=" + scratch.path();
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> rows = {
        {{"DOS_DRIVES", drives + ";C"}, "DOS_DRIVES: entry \"C\" has no '='"},
        {{"DOS_LABELS", "C=TWELVE_CHARS"},
         "DOS_LABELS: entry \"C=TWELVE_CHARS\" has a label longer than 11 characters"},
        {{"DOS_VERSION", "5"}, "DOS_VERSION: \"5\" is not a version M.m"},
        {{"DOS_PAUSE", "often"}, "DOS_PAUSE: \"often\" is neither always nor never"},
    };
    for (const auto& [setting, complaint] : rows) {
        RunOptions options;
        options.environment = {setting};
        // The other settings get a valid drive list, so that their own complaint is the one that
        // appears. The drives row already carries its own list.
        if (setting.first != "DOS_DRIVES") options.environment.push_back({"DOS_DRIVES", drives});
        const RunResult result = run_probe({"write", "41"}, {}, options);
        EXPECT_EQ(result.exit_code, 2) << complaint;
        EXPECT_EQ(result.out, "") << complaint;
        EXPECT_EQ(result.err, "console_probe: " + complaint + "\n");
    }
}

// Of the 4096 bytes asked for, 1000 fit under the limit. The write must report that count with
// error 0 rather than fail, and the file must hold just those bytes.
TEST(ProgramEntry, FileSizeLimitMakesAShortWrite) {
    support::ScratchDir scratch;
    RunOptions options;
    options.working_directory = scratch.path();
    options.environment = {{"DOS_DRIVES", "C=" + scratch.path()}};
    options.file_size_limit = 1000;
    const RunResult result = run_probe({"fill", "BIG.DAT", "4096"}, {}, options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "put=1000 error=0\r\n");
    EXPECT_EQ(scratch.read_file("BIG.DAT"), std::string(1000, 'x'));
}

}  // namespace
