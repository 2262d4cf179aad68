// Whole Trafil runs in-process on scratch drives: the decision for each kind
// of destination and option, the words and the question on the file's line,
// its continuation past column 79, moves, and the summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>
#include <map>
#include <string>
#include <vector>

#include "filecopy/copy_texts.h"
#include "filecopy/trafil.h"
#include "testing/faulty_host.h"
#include "program/program.h"
#include "tests/support/scratch_dir.h"
#include "program/drive_map.h"

namespace filecopy {
namespace {

// The neighbouring days carry a time of day that points the other way: 14.6. at 23:00 is older
// than 15.6. at 10:00 although its clock time is later, and 16.6. at 1:00 is younger although its
// clock time is earlier. A comparison that looked at the time before the date would fail on both.
const std::int64_t source_time = dos::unpack_host_time(dos::pack_date(1990, 6, 15), dos::pack_time(10, 0, 0));
const std::int64_t day_before = dos::unpack_host_time(dos::pack_date(1990, 6, 14), dos::pack_time(23, 0, 0));
const std::int64_t day_after = dos::unpack_host_time(dos::pack_date(1990, 6, 16), dos::pack_time(1, 0, 0));
// Two seconds is the smallest step a DOS file time can hold, so this and the next value are the
// closest possible neighbours of the source's time on the same day.
const std::int64_t later_that_day = dos::unpack_host_time(dos::pack_date(1990, 6, 15), dos::pack_time(10, 0, 2));
const std::int64_t earlier_that_day = dos::unpack_host_time(dos::pack_date(1990, 6, 15), dos::pack_time(9, 59, 58));

const std::string source_bytes = "SOURCE DATA";  // 11 bytes
// Three bytes against eleven: a destination with this text differs from the source even when both
// carry the same date and time.
const std::string old_bytes = "OLD";

struct TrafilRun {
    // Starts at a value no test expects, so a run whose code was not stored cannot pass for a
    // success.
    int exit_code = -1;
    std::string output;
};

// The three blanks after the bracket belong to the line even without errors. summary(2, 0, 600, 1)
// gives "2 file(s) copied (0 Kbytes and 600 bytes)   1 error(s)", while with errors == 0 the line
// ends right after the blanks.
std::string summary(int files, int kbytes, int bytes, int errors = 0) {
    std::string line = std::to_string(files) + " file(s) copied (" + std::to_string(kbytes) + " Kbytes and " +
                       std::to_string(bytes) + " bytes)   ";
    return line + (errors == 0 ? "\r\n" : std::to_string(errors) + " error(s)\r\n");
}

// Drive C (the current one, at its root) holds the sources, drive B the
// destinations.
class CopyDecision : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so both drives start empty there.
    // Within one test they keep their files from one run to the next.
    CopyDecision() {
        scratch.make_directory("c");
        scratch.make_directory("b");
    }

    // Builds a new machine and console for one run, so nothing but the files on the scratch drives
    // passes from run to run. The keys are the scripted answers to the questions.
    TrafilRun trafil(const std::vector<std::string>& parameters, std::string keys = {},
                     std::map<char, std::string> extra_drives = {}) {
        dos::MachineConfig config;
        config.drives = {{'C', scratch.path_of("c")}, {'B', scratch.path_of("b")}};
        // A map merge keeps the entry that is already there, so an extra drive can add a letter
        // but not replace C or B.
        config.drives.merge(extra_drives);
        // Makes the root of C the current directory, which is why a bare "foo.pas" is reported as
        // C:\FOO.PAS.
        config.host_working_directory = scratch.path_of("c");
        config.parameters = parameters;
        auto host = dos::make_posix_host();
        dos::ScriptedConsole console(std::move(keys));
        dos::MachineOnHost machine(config, *host, console);
        TrafilRun run;
        run.exit_code = dos::run_tool(machine, [](dos::Machine& m) { toolframe::frame_start(m, copy_tool()); });
        run.output = console.output;
        return run;
    }

    void write(const std::string& name, const std::string& bytes, std::int64_t mtime) {
        scratch.write_file(name, bytes);
        // The time has to be set after the writing, which would itself set it to the present.
        scratch.set_mtime(name, mtime);
    }

    support::ScratchDir scratch;
};

// The start of FOO.PAS's line from C:\ to B:, and the indent of its
// continuation lines.
const std::string foo_line = "C:\\FOO.PAS       -> B:\\FOO.PAS       ";
// Must stay below foo_line: constants of one source file are initialised in the order they stand.
// The width is 37: "C:\" and a name field of 14, then "-> ", then "B:\" and 14 again.
const std::string foo_indent(foo_line.size(), ' ');

// The question answered: "{y}" stands for a yes, "{n}" for a no, each with
// its echo and what the line does next.
std::string expand(std::string words, const std::string& indent) {
    const std::string question = "\a  copy ? (Y) ";
    // Each pass searches from the start again, and the loop ends because the replacement contains
    // no "{y}" itself. "  identical{y}  copied" becomes the question with "y", a line end, the
    // indent, and then "  copied" on the new line.
    for (std::size_t at; (at = words.find("{y}")) != std::string::npos;) {
        words.replace(at, 3, question + "y\r\n" + indent);
    }
    // A no stays on the same line and adds only a blank after its echo; the line end comes from
    // the caller. Answers with another echo, such as "Y" or the return key, have to be written out
    // in full in the table.
    for (std::size_t at; (at = words.find("{n}")) != std::string::npos;) words.replace(at, 3, question + "n ");
    return words;
}

// identical means the same bytes and the same time, while same_date_and_time has the time in
// common but other bytes. The two _same_day values lie two seconds from the source, so they test
// the comparison of times within one date.
enum class Destination { missing, identical, older, same_date_and_time, younger, younger_same_day, older_same_day };

// One run per row, all on the same two drives, so the loop sets up source and destination anew
// before each run. Each row then checks the whole output, the destination's bytes and time, and
// that the source is unchanged.
TEST_F(CopyDecision, WordsQuestionAndCopyByDestinationAndOptions) {
    struct Case {
        Destination destination;
        std::vector<std::string> options;
        std::string keys;
        // Only what follows the paths on the file's line, in the notation of expand(); the final
        // line end and the summary are added by the check.
        std::string words;
        // Also chooses the expected summary: one file and 11 bytes, or zeros.
        bool copied;
    };
    using D = Destination;
    // Some rows differ in one option to show which one wins. For an older destination /S with /D
    // copies unasked, and adding /C brings the question back; for a younger one /S refuses even
    // with /D. The date limits exclude the day itself: 15.6.1990 is refused both with /B and with
    // /A. With 16.6./A and 14.6./B both limits fail, and both words appear, ">= date" first.
    const Case cases[] = {
        {D::missing, {}, "", "  copied", true},
        {D::missing, {"/S"}, "", "  copied", true},
        {D::missing, {"/N"}, "", "  copied", true},
        {D::missing, {"/T"}, "", "  no destination file", false},
        {D::missing, {"/U"}, "", "  copied", true},
        {D::missing, {"/C"}, "y", "{y}  copied", true},
        {D::missing, {"/C"}, "n", "{n}", false},
        {D::missing, {"/T", "/C"}, "", "  no destination file", false},
        {D::identical, {}, "y", "  identical{y}  copied", true},
        {D::identical, {}, "\r", "  identical\a  copy ? (Y) \r ", false},
        {D::identical, {"/S"}, "", "  identical  same date", false},
        {D::identical, {"/N"}, "", "  identical  destination file present", false},
        {D::identical, {"/T"}, "n", "  identical{n}", false},
        {D::identical, {"/U"}, "", "  identical", false},
        {D::identical, {"/D"}, "", "  identical  copied", true},
        {D::older, {}, "n", "{n}", false},
        {D::older, {}, "Y", "\a  copy ? (Y) Y\r\n" + foo_indent + "  copied", true},
        {D::older, {"/S"}, "y", "  older{y}  copied", true},
        {D::older, {"/S", "/D"}, "", "  older  copied", true},
        {D::older, {"/S", "/D", "/C"}, "n", "  older{n}", false},
        {D::older, {"/N"}, "", "  destination file present", false},
        {D::older, {"/U"}, "y", "{y}  copied", true},
        {D::older, {"/T", "/D"}, "", "  copied", true},
        {D::older_same_day, {"/S", "/D"}, "", "  older  copied", true},
        {D::same_date_and_time, {"/S"}, "", "  same date", false},
        {D::same_date_and_time, {"/N"}, "", "  destination file present", false},
        {D::same_date_and_time, {"/D"}, "", "  copied", true},
        {D::younger, {"/S"}, "", "  younger", false},
        {D::younger, {"/D"}, "", "  copied", true},
        {D::younger_same_day, {"/S", "/D"}, "", "  younger", false},
        // Date filters; the source is dated 15.6.1990.
        {D::missing, {"16.6.1990/B"}, "", "  copied", true},
        {D::missing, {"15.6.1990/B"}, "", "  >= date", false},
        {D::missing, {"14.6.1990/A"}, "", "  copied", true},
        {D::missing, {"15.6.1990/A"}, "", "  <= date", false},
        {D::missing, {"16.6.1990/A", "14.6.1990/B"}, "", "  >= date  <= date", false},
        {D::missing, {"15.6.1990/A", "/C"}, "", "  <= date", false},
        {D::older, {"/S", "15.6.1990/B"}, "", "  older  >= date", false},
        {D::younger, {"/S", "1.1.2000/A"}, "", "  younger  <= date", false},
    };
    for (const Case& c : cases) {
        scratch.write_file("c/FOO.PAS", source_bytes);
        scratch.set_mtime("c/FOO.PAS", source_time);
        if (scratch.exists("b/FOO.PAS")) scratch.write_file("b/FOO.PAS", "");
        std::string before;
        switch (c.destination) {
            // The result is ignored because in the first row there is no file to remove.
            case D::missing: std::remove(scratch.path_of("b/FOO.PAS").c_str()); break;
            case D::identical: write("b/FOO.PAS", source_bytes, source_time); break;
            case D::older: write("b/FOO.PAS", old_bytes, day_before); break;
            case D::older_same_day: write("b/FOO.PAS", old_bytes, earlier_that_day); break;
            case D::same_date_and_time: write("b/FOO.PAS", old_bytes, source_time); break;
            case D::younger: write("b/FOO.PAS", old_bytes, day_after); break;
            case D::younger_same_day: write("b/FOO.PAS", old_bytes, later_that_day); break;
        }
        // Taken after the switch, so that these values describe the destination exactly as the run
        // finds it.
        const bool existed = scratch.exists("b/FOO.PAS");
        if (existed) before = scratch.read_file("b/FOO.PAS");
        const std::int64_t before_time = existed ? scratch.mtime("b/FOO.PAS") : 0;

        // Typed in small letters on purpose: the expected line shows the drive letters as capitals
        // and the file name as it stands on the disk.
        std::vector<std::string> parameters{"foo.pas", "b:"};
        parameters.insert(parameters.end(), c.options.begin(), c.options.end());
        const TrafilRun run = trafil(parameters, c.keys);
        // The row's index, found by subtracting addresses. This works only while c is a reference
        // into the array; a loop over copies would break it.
        std::string name = "case " + std::to_string(&c - cases);

        EXPECT_EQ(run.exit_code, 0) << name;
        EXPECT_EQ(run.output,
                  foo_line + expand(c.words, foo_indent) + "\r\n" + summary(c.copied ? 1 : 0, 0, c.copied ? 11 : 0))
            << name;
        if (c.copied) {
            EXPECT_EQ(scratch.read_file("b/FOO.PAS"), source_bytes) << name;
            // The copy must carry the source's time and not the time of the run. In the older and
            // younger rows this also shows that the previous time was replaced.
            EXPECT_EQ(scratch.mtime("b/FOO.PAS"), source_time) << name;
        } else if (existed) {
            // A refused copy must leave both the bytes and the time as they were, so a destination
            // rewritten with the same text would still be noticed.
            EXPECT_EQ(scratch.read_file("b/FOO.PAS"), before) << name;
            EXPECT_EQ(scratch.mtime("b/FOO.PAS"), before_time) << name;
        } else {
            EXPECT_FALSE(scratch.exists("b/FOO.PAS")) << name;
        }
        EXPECT_EQ(scratch.read_file("c/FOO.PAS"), source_bytes) << name;
    }
}

// Bytes and time match here and only the read-only bit differs. With /U the identical row of the
// table above ends in "  identical" without a question; here that word is absent and the question
// comes instead.
TEST_F(CopyDecision, ArchiveOrReadOnlyBitAloneMakesADestinationUnequal) {
    write("c/FOO.PAS", source_bytes, source_time);
    write("b/FOO.PAS", source_bytes, source_time);
    scratch.make_read_only("b/FOO.PAS");
    const TrafilRun run = trafil({"FOO.PAS", "B:", "/U"}, "n");
    EXPECT_EQ(run.output, foo_line + expand("{n}", foo_indent) + "\r\n" + summary(0, 0, 0));
}

// The order ignores case, as b.pas stands between A.PAS and E.PAS, and names are shown in the case
// they have on the disk. A failure in the middle does not end the run: E.PAS is still copied.
TEST_F(CopyDecision, EveryMatchInNameOrderWithTotals) {
    write("c/b.pas", std::string(600, 'b'), source_time);
    write("c/A.PAS", std::string(600, 'a'), source_time);
    write("c/C.TXT", "not matched", source_time);
    scratch.make_directory("b/B.PAS");  // a directory takes the name: the copy fails
    scratch.make_directory("c/D.PAS");  // directories are never sources
    // An empty file counts as a copied file but adds no bytes: the first transfer reads nothing,
    // and the copy is still dated and given its name. Hence two files and 600 bytes.
    write("c/E.PAS", "", source_time);
    const TrafilRun run = trafil({"*.PAS", "B:"});
    EXPECT_EQ(run.output,
              "C:\\A.PAS         -> B:\\A.PAS           copied\r\n"
              "C:\\b.pas         -> B:\\b.pas         \a  error!\r\n"
              "C:\\E.PAS         -> B:\\E.PAS           copied\r\n" +
                  summary(2, 0, 600, 1));
    EXPECT_EQ(scratch.read_file("b/A.PAS"), std::string(600, 'a'));
    EXPECT_EQ(scratch.read_file("b/E.PAS"), "");
    // The full list also shows that the failed copy left nothing behind under another name.
    EXPECT_EQ(scratch.list("b"), (std::vector<std::string>{"A.PAS", "B.PAS", "E.PAS"}));
}

// The remainder is carried from file to file: 600 bytes give 0 Kbytes and 600, the next 600 make
// 1200, which is 1 Kbyte and 176 bytes. Dividing each file's size by itself would lose that Kbyte.
TEST_F(CopyDecision, TwoFilesOf600BytesAndOneFailureInTheSummary) {
    write("c/A.PAS", std::string(600, 'a'), source_time);
    write("c/B.PAS", std::string(600, 'b'), source_time);
    write("c/C.PAS", "c", source_time);
    scratch.make_directory("b/C.PAS");
    const TrafilRun run = trafil({"*.PAS", "B:"});
    const std::string last_line = "2 file(s) copied (1 Kbytes and 176 bytes)   1 error(s)\r\n";
    // An ASSERT and not an EXPECT, because with a shorter output the subtraction below would wrap
    // round and substr would throw.
    ASSERT_GE(run.output.size(), last_line.size());
    EXPECT_EQ(run.output.substr(run.output.size() - last_line.size()), last_line);
}

TEST_F(CopyDecision, MoveDeletesTheSourceOnlyAfterASuccessfulCopy) {
    write("c/A.PAS", "a", source_time);
    write("c/B.PAS", "b", source_time);
    write("c/C.PAS", "c", source_time);
    scratch.make_read_only("c/B.PAS");  // cannot be deleted, still counted as copied
    scratch.make_directory("b/C.PAS");  // copy fails: the source stays
    // The option is attached to the destination word here, where the other tests pass it as a word
    // of its own.
    const TrafilRun run = trafil({"*.PAS", "B:/M"});
    // The single error is the failed copy of C.PAS. A source that cannot be deleted gets its own
    // words but is not counted as an error, and its byte stays in the total of 2.
    EXPECT_EQ(run.output,
              "C:\\A.PAS         -> B:\\A.PAS           copied  source file deleted\r\n"
              "C:\\B.PAS         -> B:\\B.PAS           copied  cannot delete source file\r\n"
              "C:\\C.PAS         -> B:\\C.PAS         \a  error!\r\n" +
                  summary(2, 0, 2, 1));
    EXPECT_EQ(scratch.list("c"), (std::vector<std::string>{"B.PAS", "C.PAS"}));
    EXPECT_EQ(scratch.read_file("b/A.PAS"), "a");
    EXPECT_EQ(scratch.read_file("b/B.PAS"), "b");
}

// The name field is 14 wide: ABCDEFGH.PAS has 12 characters and two blanks fill it. A name of 21
// characters overflows the field and still gets two blanks, so the arrow moves to the right.
TEST_F(CopyDecision, NamesLongerThanDosNamesKeepTwoBlanksBeforeTheArrow) {
    write("c/Long Name Report.text", "r", source_time);
    write("c/ABCDEFGH.PAS", "p", source_time);
    const TrafilRun run = trafil({"*.*", "B:"});
    EXPECT_EQ(run.output,
              "C:\\ABCDEFGH.PAS  -> B:\\ABCDEFGH.PAS    copied\r\n"
              "C:\\Long Name Report.text  -> B:\\Long Name Report.text    copied\r\n" +
                  summary(2, 0, 2));
    EXPECT_EQ(scratch.read_file("b/Long Name Report.text"), "r");
}

// Without a second word the destination is the source's own path, so it is found identical and the
// question comes first. Only after the yes does copy_one_file() compare the two paths and refuse,
// before a file is opened. The refusal counts as an error, and /M must not delete the source.
TEST_F(CopyDecision, OneWordCopiesOntoItselfAndIsRefused) {
    write("c/FOO.PAS", source_bytes, source_time);
    const TrafilRun run = trafil({"foo.pas", "/M"}, "y");
    const std::string line = "C:\\FOO.PAS       -> C:\\FOO.PAS       ";
    EXPECT_EQ(run.output, line + "  identical\a  copy ? (Y) y\r\n" + std::string(line.size(), ' ') +
                              "  source = destination\a  error!\r\n" + summary(0, 0, 0, 1));
    EXPECT_EQ(scratch.read_file("c/FOO.PAS"), source_bytes);
    EXPECT_EQ(scratch.mtime("c/FOO.PAS"), source_time);
}

// The path texts differ in the drive letter, so comparing them does not help; same_file() has to
// compare the host identities. /D drops the question, so nothing else stands between the decision
// and the copy. The line is 79 characters long with the BEL counted, and so just fits without a
// break.
TEST_F(CopyDecision, SameFileThroughAnotherDriveLetterIsNeverEmptiedNorDeleted) {
    write("c/FOO.PAS", source_bytes, source_time);
    const TrafilRun run = trafil({"FOO.PAS", "D:", "/D", "/M"}, "", {{'D', scratch.path_of("c")}});
    EXPECT_EQ(run.output, "C:\\FOO.PAS       -> D:\\FOO.PAS         identical  source = destination\a  error!\r\n" +
                              summary(0, 0, 0, 1));
    EXPECT_EQ(scratch.read_file("c/FOO.PAS"), source_bytes);
}

// A pattern without a match is no error: the exit code stays 0, the error count stays out of the
// summary, and the summary itself is still printed.
TEST_F(CopyDecision, NothingMatches) {
    write("c/FOO.PAS", source_bytes, source_time);
    struct Case {
        std::vector<std::string> parameters;
        std::string output;
    };
    // The message shows the full search path, with the current directory put before what was
    // typed. In the last row that gives two backslashes, and the row expects no match although
    // FOO.PAS stands in the root of C.
    const Case cases[] = {
        {{"*.XYZ", "B:"}, "C:\\*.XYZ not found\r\n"},
        {{"NOPE\\*.PAS", "B:"}, "C:\\NOPE\\*.PAS not found\r\n"},
        {{"C:\\", "B:"}, "C:\\ not found\r\n"},
        {{"\\FOO.PAS", "B:"}, "C:\\\\FOO.PAS not found\r\n"},
    };
    for (const Case& c : cases) {
        const TrafilRun run = trafil(c.parameters);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.output, c.output + summary(0, 0, 0)) << c.parameters[0];
    }
    EXPECT_TRUE(scratch.list("b").empty());
}

// On the host a leading dot marks a hidden file. As it is the only file, "*.*" finds nothing, and
// the result is the "not found" line rather than an empty list of copies.
TEST_F(CopyDecision, HiddenSourcesAreNotSeen) {
    write("c/.HIDDEN", "h", source_time);
    const TrafilRun run = trafil({"*.*", "B:"});
    EXPECT_EQ(run.output, "C:\\*.* not found\r\n" + summary(0, 0, 0));
}

// A word may end at column 79 but not beyond. The part with the paths is 39 characters plus the
// lengths of both directory names: 16 and 16 give 71, and "  copied" with its 8 ends at 79; 16 and
// 17 give 72, and the same word would end at 80.
TEST_F(CopyDecision, StatusWordsPastColumn79GoOnUnderTheFirstWord) {
    enum class Outcome { copied, failed, refused };
    struct Case {
        std::string source_directory;       // below the root of C
        std::string destination_directory;  // below the root of B
        Outcome outcome;                    // refused: an identical destination is there
        std::vector<std::string> options;
        std::string keys;
        std::vector<std::string> lines;  // what follows the paths, then each continuation after its indent
    };
    const std::string fifteen = "ABCDEFGHIJKLMNO";
    const std::string sixteen = fifteen + "P";
    const std::string thirty(30, 'S');
    const Case cases[] = {
        // 71 characters and "  copied": exactly column 79, no break.
        {sixteen, sixteen, Outcome::copied, {}, "", {"  copied"}},
        // 72 characters: the word goes to the next line.
        {sixteen, sixteen + "Q", Outcome::copied, {}, "", {"", "  copied"}},
        // The BEL of the error word counts as one character: 70 + 9, then 71 + 9.
        {fifteen, sixteen, Outcome::failed, {}, "", {"\a  error!"}},
        {sixteen, sixteen, Outcome::failed, {}, "", {"", "\a  error!"}},
        // The first word fits, the second does not.
        {"ABCDEFGHIJ", "ABCDEFGHIJ", Outcome::refused, {"/N"}, "", {"  identical", "  destination file present"}},
        // A line already past column 79 is written whole and each word continues it.
        {thirty, thirty, Outcome::refused, {"/N"}, "", {"", "  identical", "  destination file present"}},
        // The question is appended without a test of the length.
        {thirty, thirty, Outcome::refused, {}, "n", {"", "  identical\a  copy ? (Y) n "}},
    };
    for (const Case& c : cases) {
        scratch.make_directory("c/" + c.source_directory);
        scratch.make_directory("b/" + c.destination_directory);
        const std::string destination = "b/" + c.destination_directory + "/FOO.PAS";
        write("c/" + c.source_directory + "/FOO.PAS", "x", source_time);
        // A directory that already has the file's name makes the copy fail.
        if (c.outcome == Outcome::failed) scratch.make_directory(destination);
        // The same byte and the same time as the source, so that the line begins with "
        // identical".
        if (c.outcome == Outcome::refused) write(destination, "x", source_time);
        std::vector<std::string> parameters{c.source_directory + "\\FOO.PAS", "B:\\" + c.destination_directory};
        parameters.insert(parameters.end(), c.options.begin(), c.options.end());
        const TrafilRun run = trafil(parameters, c.keys);

        // Only the file name is padded to 14 characters; the directory before it is written at its
        // full length and moves everything after it.
        const std::string line =
            "C:\\" + c.source_directory + "\\FOO.PAS       -> B:\\" + c.destination_directory + "\\FOO.PAS       ";
        // When the first word does not fit, lines[0] is empty and the first line ends after the
        // blanks that follow the second path.
        std::string expected = line + c.lines[0] + "\r\n";
        for (std::size_t i = 1; i < c.lines.size(); ++i)
            expected += std::string(line.size(), ' ') + c.lines[i] + "\r\n";
        expected += c.outcome == Outcome::copied   ? summary(1, 0, 1)
                    : c.outcome == Outcome::failed ? summary(0, 0, 0, 1)
                                                   : summary(0, 0, 0);
        EXPECT_EQ(run.output, expected) << c.source_directory << " " << c.destination_directory;
        // Some rows use the same directory names, so a file or directory left under FOO.PAS would
        // change the destination that a later row finds.
        std::filesystem::remove_all(scratch.path_of("b/" + c.destination_directory));
        std::filesystem::remove_all(scratch.path_of("c/" + c.source_directory));
    }
}

// Between the copy's rename and the move's delete, the found source goes
// (its twin in another case stays) or another file takes its name: the
// delete fails as for a missing file and touches neither.
TEST_F(CopyDecision, AMoveDeletesOnlyTheSourceItFound) {
    // The host changes the source directory right after the copy's rename.
    class ChangingHost : public dos::FaultyHost {
    public:
        using FaultyHost::FaultyHost;
        // Set by the test before the run and emptied when it is used.
        std::function<void()> after_rename;
        // A copy to a new name takes it by this rename.
        int rename_no_replace(const std::string& from, const std::string& to) override {
            const int failure = FaultyHost::rename_no_replace(from, to);
            // The member is emptied before the call, so the change happens once, even if a later
            // rename succeeds too. A failed rename leaves it in place, because then no copy has
            // taken its name yet.
            if (failure == 0 && after_rename) std::exchange(after_rename, nullptr)();
            return failure;
        }
    };
    struct Case {
        const char* what;
        // True puts another file under the source's name; false only removes the source.
        bool replace;
    };
    for (const Case c : {Case{"gone", false}, Case{"replaced", true}}) {
        write("c/MOVE.PAS", "found", source_time);
        // The two names differ only in case, so this test needs a host file system that tells them
        // apart; otherwise this line would overwrite the file above.
        write("c/move.pas", "twin", source_time);
        write("c/OTHER", "other", source_time);
        dos::MachineConfig config;
        config.drives = {{'C', scratch.path_of("c")}, {'B', scratch.path_of("b")}};
        config.host_working_directory = scratch.path_of("c");
        config.parameters = {"MOVE.PAS", "B:/M"};
        auto posix = dos::make_posix_host();
        ChangingHost host(*posix);
        host.after_rename = [&] {
            if (c.replace) {
                // The name is the same afterwards but the file behind it is another, so a delete
                // that went by the name alone would remove "other".
                std::filesystem::rename(scratch.path_of("c/OTHER"), scratch.path_of("c/MOVE.PAS"));
            } else {
                std::filesystem::remove(scratch.path_of("c/MOVE.PAS"));
            }
        };
        dos::ScriptedConsole console;
        dos::MachineOnHost machine(config, host, console);
        EXPECT_EQ(dos::run_tool(machine, [](dos::Machine& m) { toolframe::frame_start(m, copy_tool()); }), 0);
        // The copy itself succeeded, so its 5 bytes count, and the delete that failed is not
        // counted as an error.
        EXPECT_EQ(console.output,
                  "C:\\MOVE.PAS      -> B:\\MOVE.PAS        copied  cannot delete source file\r\n" + summary(1, 0, 5))
            << c.what;
        EXPECT_EQ(scratch.read_file("b/MOVE.PAS"), "found") << c.what;
        EXPECT_EQ(scratch.read_file("c/move.pas"), "twin") << c.what;
        // The replacement must still be there, and a source that has gone must not come back.
        EXPECT_EQ(scratch.exists("c/MOVE.PAS"), c.replace) << c.what;
        // The second case needs a destination that does not exist, since the hook hangs on the
        // rename to a new name; a copy left in B would lead to a replacement instead.
        std::filesystem::remove_all(scratch.path_of("b"));
        std::filesystem::remove_all(scratch.path_of("c"));
        scratch.make_directory("b");
        scratch.make_directory("c");
    }
}

// Calls the summary directly with totals set by hand, as real files of that number and size would
// be out of reach for a test.
TEST(CopySummary, CountsBeyondSixteenBitsAreShownWhole) {
    auto host = dos::make_posix_host();
    dos::ScriptedConsole console;
    dos::MachineOnHost machine(dos::MachineConfig{}, *host, console);
    toolframe::Frame frame{machine, copy_tool()};
    CopyRun run(frame);
    // The values lie past the limits of narrower counters: 70000 and 65536 exceed 16 bits, and
    // 4294967296 is 2^32, one more than 32 bits hold. 1023 is the largest remainder that
    // add_to_totals() can leave.
    run.totals = CopyTotals{70000, 4294967296ULL, 1023, 65536};
    print_copy_summary(run);
    EXPECT_EQ(console.output, "70000 file(s) copied (4294967296 Kbytes and 1023 bytes)   65536 error(s)\r\n");
    // The line is also left in the frame's work area, and it must be the same text, line end
    // included, as the one printed.
    EXPECT_EQ(frame.work.scratch_line.view(), console.output);
}

}  // namespace
}  // namespace filecopy
