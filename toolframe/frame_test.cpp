// The frame in each language build: start-up, ends, reports, console output,
// the yes key and the current-directory text, in-process on machines of
// chosen version and memory; and the real frame probe end to end.
#include "toolframe/frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/program.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "program/drive_map.h"

namespace toolframe {
namespace {

// The texts each build must show, written out here independently of the
// catalogues.
struct BuildTexts {
    std::string_view language;
    std::string_view error_prefix;
    std::string_view error_suffix;
    std::string_view bad_version;
    std::string_view press_key;
    // Both cases are listed, so the small letters also test that the key is upper-cased before it
    // is looked up.
    std::string_view yes_keys;  // each answers yes
    // In the English and German rows this includes yes-letters of the other languages, so a build
    // linked with the wrong catalogue fails.
    std::string_view no_keys;   // each answers no
};

const BuildTexts builds[] = {
    {"en", "\r\n\aerror: ", " error(s)\r\n", "\r\nBad MS-DOS version\r\n", "press a key...", "yY", "jJoOnN1 "},
    {"fr", "\r\n\aerreur: ", " erreur(s)\r\n", "\r\nMauvaise version MS-DOS\r\n", "Pressez une touche...", "oOyYjJ",
     "nN1 "},
    {"de", "\r\n\aFehler: ", " Fehler\r\n", "\r\nFalsche MS-DOS-Version\r\n",
     "Taste dr\x81"
     "cken...",
     "jJ", "yYoOnN1 "},
};

// Picks the row whose language equals the TOOLFRAME_LANGUAGE the test was built with. The row is
// static, so the reference stays valid.
const BuildTexts& build() {
    for (const BuildTexts& texts : builds) {
        if (texts.language == TOOLFRAME_LANGUAGE) return texts;
    }
    // A new language without a row stops the tests here instead of comparing against another
    // language's texts.
    throw std::logic_error("no texts for this build");
}

// The number is passed as text, so a test states the exact digits and sign it expects and does not
// repeat the formatting under test.
std::string fatal_report(std::string_view number) {
    return std::string(build().error_prefix) + std::string(number) + "\r\n";
}

const MessageText help{"\aHELP TEXT\r\n"};

// The program image takes up part of the machine's memory, so its size is added on top:
// machine_with(100) leaves exactly 100 paragraphs to allocate.
dos::MachineConfig machine_with(std::uint32_t free_paragraphs) {
    dos::MachineConfig config;
    config.memory_paragraphs = config.image_paragraphs + free_paragraphs;
    return config;
}

struct FrameRun {
    // Differs from every exit code these tests expect, so a run that gave no code is noticed.
    int exit_code = -1;
    std::string output;
    bool tool_ran = false;
    // Measured with a request for 0xFFFFFFFF paragraphs, which is meant to fail, because a failed
    // request reports the largest free block.
    std::uint32_t largest_free_after = 0;  // what the end left free
};

// Runs the frame with `tool_main` on a machine of `config`; memory left free
// afterwards is measured with one more request.
FrameRun run_frame(const dos::MachineConfig& config, std::uint16_t work_paragraphs, TransferBuffer transfer,
                   const std::function<void(Frame&)>& tool_main, std::string keys = {},
                   dos::ErrorCode fail_writes_with = dos::error::none) {
    auto host = dos::make_posix_host();
    dos::ScriptedConsole console(std::move(keys));
    console.fail_writes_with = fail_writes_with;
    dos::MachineOnHost machine(config, *host, console);
    FrameRun run;
    // The wrapper notes the call before it passes control on, so tool_ran is true even when
    // tool_main ends the program and does not return.
    const ToolDescription tool{work_paragraphs, transfer, &help, [&](Frame& frame) {
                                   run.tool_ran = true;
                                   tool_main(frame);
                               }};
    // frame_start does not return. run_tool is what turns the machine's exit into a code, so the
    // test can go on and look at the results.
    run.exit_code = dos::run_tool(machine, [&](dos::Machine& m) { frame_start(m, tool); });
    run.output = console.output;
    (void)machine.allocate(0xFFFFFFFF, run.largest_free_after);
    return run;
}

// A tool body for tests that look only at what the frame does around it.
void nothing(Frame&) {}

// Only the major number decides: 1.99 is refused and 2.0 accepted. The largest transfer buffer is
// asked for on purpose, so that a memory request made before the version check would show in the
// free memory.
TEST(FrameStart, VersionBelowTwoShowsOnlyTheVersionText) {
    struct Case {
        std::uint8_t major, minor;
        int exit_code;
    };
    const Case cases[] = {{1, 0, 26}, {1, 99, 26}, {0, 0, 26}, {2, 0, 0}, {3, 30, 0}};
    for (const Case& c : cases) {
        dos::MachineConfig config = machine_with(10000);
        config.version_major = c.major;
        config.version_minor = c.minor;
        const FrameRun run = run_frame(config, copy_tool_work_paragraphs, TransferBuffer::largest, nothing);
        EXPECT_EQ(run.exit_code, c.exit_code) << int(c.major) << "." << int(c.minor);
        if (c.exit_code == 26) {
            EXPECT_EQ(run.output, build().bad_version);
            EXPECT_FALSE(run.tool_ran);
            // All 10000 paragraphs must still be free. The work area alone would have left 9899.
            EXPECT_EQ(run.largest_free_after, 10000u) << "no memory may be requested";
        } else {
            EXPECT_EQ(run.output, "");
            EXPECT_TRUE(run.tool_ran);
        }
    }
}

// The limit is exact: 92 paragraphs fit into 92 free ones but not into 91. A request that fails
// must end the run before the tool is called.
TEST(FrameStart, WorkAreaTooLargeEndsWithTheFatalReport) {
    struct Case {
        std::uint16_t work_paragraphs;
        std::uint32_t free_paragraphs;
        bool fits;
    };
    const Case cases[] = {
        {copy_tool_work_paragraphs, 100, false},
        {copy_tool_work_paragraphs, 0, false},
        {list_tool_work_paragraphs, 91, false},
        {list_tool_work_paragraphs, 92, true},
    };
    for (const Case& c : cases) {
        const FrameRun run =
            run_frame(machine_with(c.free_paragraphs), c.work_paragraphs, TransferBuffer::none, nothing);
        EXPECT_EQ(run.tool_ran, c.fits) << c.work_paragraphs << " in " << c.free_paragraphs;
        EXPECT_EQ(run.exit_code, c.fits ? 0 : 5);
        // Only the report line with number 8 is expected, with no cause after it, because the
        // frame passes no path for a failed allocation.
        EXPECT_EQ(run.output, c.fits ? "" : fatal_report("8"));
    }
}

// Walks over both limits of the buffer, the cap of 4095 paragraphs and the minimum of 64, each
// with the value just beside it.
TEST(FrameStart, TransferBufferIsTheLargestBlockOfAtLeast64Paragraphs) {
    struct Case {
        std::uint32_t free_after_work_area;
        std::optional<std::uint16_t> transfer_size;  // none: the fatal report of 8
    };
    // Sizes are paragraphs times 16: 4094 gives 65504, 100 gives 1600 and 64 gives 1024. With
    // 20000 free the request stays at 4095 paragraphs, which is 65520 bytes, and 63 is one too
    // few.
    const Case cases[] = {
        {20000, 65520}, {4095, 65520}, {4094, 65504}, {100, 1600}, {64, 1024}, {63, std::nullopt}, {0, std::nullopt},
    };
    for (const Case& c : cases) {
        // The values are copied out inside the tool, since the Frame is gone once the run has
        // ended.
        std::uint16_t seen_size = 0;
        std::size_t seen_buffer = 0;
        std::uint16_t seen_segment = 0;
        // The work area is allocated first and uses up its own 101 paragraphs, so exactly
        // free_after_work_area is left when the buffer is requested.
        const FrameRun run = run_frame(machine_with(copy_tool_work_paragraphs + c.free_after_work_area),
                                       copy_tool_work_paragraphs, TransferBuffer::largest, [&](Frame& frame) {
                                           seen_size = frame.work.transfer_size;
                                           seen_buffer = frame.transfer_buffer.size();
                                           seen_segment = frame.work.transfer_segment;
                                       });
        if (c.transfer_size) {
            EXPECT_EQ(run.exit_code, 0) << c.free_after_work_area;
            EXPECT_EQ(seen_size, *c.transfer_size) << c.free_after_work_area;
            EXPECT_EQ(seen_buffer, *c.transfer_size);
            // Segment 0 is where the program image lies, so a real block has to start elsewhere.
            EXPECT_NE(seen_segment, 0);
            EXPECT_EQ(run.output, "");
        } else {
            EXPECT_EQ(run.exit_code, 5) << c.free_after_work_area;
            EXPECT_FALSE(run.tool_ran);
            EXPECT_EQ(run.output, fatal_report("8"));
        }
    }
}

TEST(FrameStart, ListToolAsksForNoTransferBuffer) {
    // Starts at 1 so that the 0 expected below can only have come from the frame.
    std::uint16_t seen_size = 1;
    const FrameRun run = run_frame(machine_with(10000), list_tool_work_paragraphs, TransferBuffer::none,
                                   [&](Frame& frame) { seen_size = frame.work.transfer_size; });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(seen_size, 0);
    // 10000 - 92 = 9908: the work area was the only request, and its block still counts as taken
    // after the program's end.
    EXPECT_EQ(run.largest_free_after, 10000u - list_tool_work_paragraphs);
}

TEST(FrameStart, WorkAreaIsZeroWhenToolMainStarts) {
    dos::MachineConfig config = machine_with(10000);
    config.parameters = {"*.PAS", "B:/S"};
    // Holds a copy of the whole work area. It stays empty if the tool was not called, which the
    // ASSERT catches before anything is read from it.
    std::optional<WorkArea> seen;
    const FrameRun run =
        run_frame(config, copy_tool_work_paragraphs, TransferBuffer::largest, [&](Frame& frame) { seen = frame.work; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(seen->prefix_segment, host_prefix_segment);
    EXPECT_TRUE(seen->command_text.empty());  // the tool reads its tail itself
    EXPECT_TRUE(seen->scratch_line.empty());
    EXPECT_EQ(seen->parsed_date, 0);
    // One of the fields that are set before the tool starts: with 10000 paragraphs free, the
    // buffer has its full size.
    EXPECT_EQ(seen->transfer_size, 65520);
}

// One table for returning, the help text, the fatal report and a chosen exit code. The fatal codes
// show the signed form: 0xFFFF is reported as -1 and 0x8000 as -32768. The report case shows that
// the non-fatal report lets the tool go on to code 0.
TEST(FrameEnds, EachWayOutGivesItsCodeAndOutput) {
    struct Case {
        const char* name;
        std::function<void(Frame&)> tool_main;
        int exit_code;
        std::string output;
    };
    // Writes through a temporary text and not through scratch_line, so the report case can end its
    // line without disturbing what it has just checked.
    const auto line = [](Frame& frame, const char* text) { write_text(frame.machine, MessageText{text}); };
    const Case cases[] = {
        {"return", [&](Frame& f) { line(f, "DONE\r\n"); }, 0, "DONE\r\n"},
        {"help",
         [&](Frame& f) {
             line(f, "A");
             show_help_and_exit(f);
             // Must not appear in the output, which shows that the help text ends the program at
             // once.
             line(f, "NEVER");
         },
         0, "A\aHELP TEXT\r\n"},
        {"fatal 8", [&](Frame& f) { fatal_dos_error(f.machine, 8); }, 5, fatal_report("8")},
        {"fatal -1", [&](Frame& f) { fatal_dos_error(f.machine, static_cast<dos::ErrorCode>(-1)); }, 5,
         fatal_report("-1")},
        {"fatal -32768", [&](Frame& f) { fatal_dos_error(f.machine, 0x8000); }, 5, fatal_report("-32768")},
        {"exit 3", [&](Frame& f) { exit_program(f.machine, 3); }, 3, ""},
        {"empty text", [&](Frame& f) { line(f, ""); }, 0, ""},
        {"report",
         [&](Frame& f) {
             report_dos_error(f, 5);
             // Compared before the line end is written, since the report leaves that to its
             // caller.
             EXPECT_EQ(f.work.scratch_line.view(), std::string(build().error_suffix) + "5");
             line(f, "\r\n");
         },
         0, std::string(build().error_suffix) + "5\r\n"},
    };
    for (const Case& c : cases) {
        const FrameRun run =
            run_frame(machine_with(10000), list_tool_work_paragraphs, TransferBuffer::none, c.tool_main);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(run.output, c.output) << c.name;
    }
}

// The failed write leads to the fatal report, whose own write fails as well. The run must still
// end with code 5 and not loop between the two.
TEST(FrameEnds, FailedConsoleWriteIsFatal) {
    bool went_on = false;
    const FrameRun run = run_frame(
        machine_with(10000), list_tool_work_paragraphs, TransferBuffer::none,
        [&](Frame& frame) {
            write_text(frame.machine, MessageText{"LINE\r\n"});
            // Not reached when write_text ends the program, so the flag stays false.
            went_on = true;
        },
        {}, dos::error::invalid_handle);
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_FALSE(went_on);
    EXPECT_EQ(run.output, "");  // the report's own write fails too, and is ignored
}

// A console that gathers everything and fails only when it is written out.
class FailingFlushConsole : public dos::ScriptedConsole {
public:
    dos::ErrorCode flush() override {
        flushes.push_back(output);
        // A number that appears nowhere else in these tests, so finding it in the report proves
        // that the flush's own code was handed on.
        return 29;
    }
    std::vector<std::string> flushes;
};

// The tool itself succeeds and returns. exit_program(0) then meets the failing flush, reports 29
// and ends with 5. Flushing again on that path would lead back to the same failure.
TEST(FrameEnds, FailureAtTheFinalFlushIsAFailedConsoleWrite) {
    auto host = dos::make_posix_host();
    FailingFlushConsole console;
    dos::MachineOnHost machine(machine_with(10000), *host, console);
    const ToolDescription tool{list_tool_work_paragraphs, TransferBuffer::none, &help,
                               [](Frame& frame) { write_text(frame.machine, MessageText{"LINE\r\n"}); }};
    const int code = dos::run_tool(machine, [&](dos::Machine& m) { frame_start(m, tool); });
    EXPECT_EQ(code, 5);
    // The written line comes first and the report after it, because this console keeps its output
    // even though the flush fails.
    EXPECT_EQ(console.output, "LINE\r\n" + fatal_report("29"));
}

// One machine answers all the keys in turn, so the script must hold them in the same order as the
// answers. Both are built from one list for that reason.
TEST(ReadYes, AnswersByTheBuildsLettersAndEchoesTheKey) {
    const BuildTexts& texts = build();
    struct Answer {
        char key;
        bool yes;
    };
    std::vector<Answer> answers;
    for (char key : texts.yes_keys) answers.push_back({key, true});
    for (char key : texts.no_keys) answers.push_back({key, false});
    answers.push_back({'\0', false});  // first half of a function key
    // A byte above 127 checks that the key is handled as unsigned and that upper-casing leaves it
    // alone.
    answers.push_back({'\x81', false});

    std::string keys;
    for (const Answer& a : answers) keys += a.key;
    auto host = dos::make_posix_host();
    dos::ScriptedConsole console(keys);
    dos::MachineOnHost machine(dos::MachineConfig{}, *host, console);
    for (const Answer& a : answers) {
        const YesAnswer answer = read_yes(machine);
        EXPECT_EQ(answer.yes, a.yes) << "key " << int(static_cast<unsigned char>(a.key));
        // The cast keeps a negative char, such as 0x81 where char is signed, from reaching
        // to_upper as a negative number.
        EXPECT_EQ(answer.key, to_upper(static_cast<std::uint8_t>(a.key)));
    }
    EXPECT_EQ(console.output, keys);  // each key echoed as typed
}

// Two host directories serve as drives C and B. The host working directory decides which of them
// is the current drive and which directory it stands in; the other drive stands at its root.
class CurrentDirectoryText : public ::testing::Test {
protected:
    CurrentDirectoryText() {
        scratch.make_directory("c");
        scratch.make_directory("c/WORK");
        scratch.make_directory("c/WORK/SUB");
        scratch.make_directory("b");
        scratch.make_directory("b/Lower");
    }
    // The directory is given relative to the scratch directory and has to lie under "c" or "b" to
    // be on one of the two drives.
    dos::MachineConfig config_in(const std::string& working_directory) const {
        dos::MachineConfig config;
        config.drives = {{'C', scratch.path_of("c")}, {'B', scratch.path_of("b")}};
        config.host_working_directory = scratch.path_of(working_directory);
        return config;
    }
    support::ScratchDir scratch;
};

TEST_F(CurrentDirectoryText, WritesDriveLetterColonBackslashAndPath) {
    struct Case {
        const char* working_directory;
        std::uint8_t drive;
        const char* expected;
    };
    // Drive 0 and the current drive's own number must give the same text, as the two rows for
    // WORK\SUB show. Asking for the other drive gives its root.
    const Case cases[] = {
        {"c", 0, "C:\\"},
        {"c", 3, "C:\\"},
        {"c/WORK/SUB", 3, "C:\\WORK\\SUB"},
        {"c/WORK/SUB", 0, "C:\\WORK\\SUB"},
        {"c/WORK/SUB", 2, "B:\\"},
        {"b/Lower", 0, "B:\\Lower"},  // the current drive B; the host's case kept
        {"b/Lower", 3, "C:\\"},
    };
    for (const Case& c : cases) {
        auto host = dos::make_posix_host();
        dos::ScriptedConsole console;
        dos::MachineOnHost machine(config_in(c.working_directory), *host, console);
        // Longer than most of the expected texts, so a length that was not reset would show.
        MessageText text{"previous longer contents"};
        current_directory_text(machine, c.drive, text);
        EXPECT_EQ(text.view(), c.expected) << c.working_directory << " drive " << int(c.drive);
        EXPECT_EQ(console.output, "");
    }
}

// Builds eight nested levels of 11 characters each, backslash included, so the text has 2 + 8 * 11
// = 90 characters.
TEST_F(CurrentDirectoryText, DeepDirectoryIsNotCut) {
    std::string relative = "c";
    std::string expected = "C:";
    for (int i = 0; i < 8; ++i) {
        relative += "/DIRECTORY" + std::to_string(i);
        expected += "\\DIRECTORY" + std::to_string(i);
        // Created level by level, because each directory is the parent of the next.
        scratch.make_directory(relative);
    }
    auto host = dos::make_posix_host();
    dos::ScriptedConsole console;
    dos::MachineOnHost machine(config_in(relative), *host, console);
    MessageText text;
    current_directory_text(machine, 0, text);
    EXPECT_GT(text.length(), 66u);
    EXPECT_EQ(text.view(), expected);
}

// The function writes the letter before it asks for the directory, but a failure ends the program,
// so its caller does not go on with the half-filled text.
TEST_F(CurrentDirectoryText, UnmappedDriveEndsWithFatalReport15) {
    auto host = dos::make_posix_host();
    dos::ScriptedConsole console;
    dos::MachineOnHost machine(config_in("c"), *host, console);
    MessageText text;
    bool returned = false;
    const int code = dos::run_tool(machine, [&](dos::Machine& m) {
        // 64 + 17 = 81, the letter Q, which config_in does not map.
        current_directory_text(m, 17, text);  // Q:
        returned = true;
    });
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(returned);
    // The cause of the failure is also reported, as a path is known here, but it goes through the
    // machine and not to the console, so the console shows the bare report.
    EXPECT_EQ(console.output, fatal_report("15"));
}

// ---- end to end: the frame probe, a minimal tool on this build's frame ----

support::RunResult run_probe(const std::vector<std::string>& arguments, std::string_view keys = {},
                             support::RunOptions options = {}) {
    // Runs the probe built for this language as a real process, with its own input, environment
    // and standard output.
    return support::run_program(FRAME_PROBE, arguments, keys, options);
}

// Three blanks remain before the last word: two from the blanked /S and one that preceded the
// parameter. The tail's leading blank is trimmed away.
TEST(FrameProbe, LowerCaseTailIsSeenUpperCased) {
    const auto result = run_probe({"*.pas", "b:/s",
                                   "\x81"
                                   "ber"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out,
              "[*.PAS B:   \x81"
              "BER]\r\n");
}

// The probe restores the blank after trimming, so it appears as a plain blank between the
// brackets.
TEST(FrameProbe, ParameterWithBlanksStaysOneWord) {
    const auto result = run_probe({"*.pas", "b:\\my dir"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "[*.PAS B:\\MY DIR]\r\n");
}

// The probe prints the rest of the tail in brackets after its options, so "[]" shows both that the
// option was blanked and that the run went on to its normal end. Help, end of input and the
// version text stop it before that.
TEST(FrameProbe, WaysOutEndToEnd) {
    struct Case {
        std::vector<std::string> arguments;
        std::string keys;
        std::vector<std::pair<std::string, std::string>> environment;
        int exit_code;
        std::string out;
    };
    const BuildTexts& texts = build();
    // The first yes-key is a small letter in every row, so the output shows it twice: echoed as
    // typed, then upper-cased after " yes ".
    const std::string yes_key(1, texts.yes_keys[0]);
    const Case cases[] = {
        {{"/X"}, "", {}, 0, "\aProbe: /Y /R /D /T /S\r\n"},
        {{"A/"}, "", {}, 0, "\aProbe: /Y /R /D /T /S\r\n"},
        {{"/T"}, "", {}, 0, "65520\r\n[]\r\n"},
        {{"/R"}, "", {}, 0, std::string(texts.error_suffix) + "5\r\n[]\r\n"},
        {{"/Y"},
         yes_key,
         {},
         0,
         yes_key + " yes " + std::string(1, static_cast<char>(to_upper(yes_key[0]))) + "\r\n[]\r\n"},
        {{"/Y"}, "n", {}, 0, "n no N\r\n[]\r\n"},
        {{"/Y"}, "", {}, 255, ""},  // end of input where a key is awaited
        {{"/T"}, "", {{"DOS_VERSION", "1.0"}}, 26, std::string(texts.bad_version)},
    };
    for (const Case& c : cases) {
        support::RunOptions options;
        options.environment = c.environment;
        const auto result = run_probe(c.arguments, c.keys, options);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments[0];
        EXPECT_EQ(result.out, c.out) << c.arguments[0];
    }
}

// The process starts in SUB below the directory mapped as D, which makes D the current drive
// without naming it in the arguments.
TEST(FrameProbe, CurrentDirectoryOfTheDriveMap) {
    support::ScratchDir scratch;
    scratch.make_directory("SUB");
    support::RunOptions options;
    options.environment = {{"DOS_DRIVES", "D=" + scratch.path()}};
    options.working_directory = scratch.path_of("SUB");
    const auto result = run_probe({"/D"}, {}, options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "D:\\SUB\r\n[]\r\n");
}

// Lost output must not end as success, even on the two ways out that would otherwise give code 0.
TEST(FrameProbe, FailedOutputEndsWithCode5) {
    // "/T" ends by the return of tool_main, "/X" by the help text.
    for (const char* option : {"/T", "/X"}) {
        // Both a standard output that is not open and one that accepts no data are tried, since
        // each makes the write fail differently.
        for (const auto where : {support::StandardOutput::closed, support::StandardOutput::full}) {
            support::RunOptions options;
            options.standard_output = where;
            const auto result = run_probe({option}, {}, options);
            EXPECT_EQ(result.exit_code, 5)
                << option << (where == support::StandardOutput::closed ? " closed" : " /dev/full");
        }
    }
}

}  // namespace
}  // namespace toolframe
