// SWAPTEXT run in-process: a scripted console, the real host on a temporary
// directory (optionally behind a FaultyHost), and byte-exact transcripts.
#include "texttools/swaptext.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "console/console.h"
#include "testing/faulty_host.h"
#include "host/host.h"
#include "program/program.h"
#include "program/drive_map.h"

namespace texttools {
namespace {

// Start of the transcript in every run whose whole output is compared. The comparisons are byte
// for byte, so the CR LF ends and the spacing have to match the tool exactly.
const std::string banner =
    "SWAPTEXT   1.0   19-XII-1989\r\n"
    "Scans a source file for a given string and replaces the found words.\r\n"
    "Also inserts other ORNA assembler source files (.INS file).\r\n"
    "Options: /N - no question; /U - upper case; /W - whole word.\r\n"
    "SWAPTEXT input_file string_to_find new_string [options]\r\n";
// Follows the summary only when the run is going to ask, that is when the third option letter is
// Y. With N the transcript goes straight on to the files.
const std::string answers_help =
    "Answers: Y=yes, N=no, D=replace and do not ask any more, C=continue\r\n"
    "         without further replacements, A=abort (no change).\r\n";

// The letters stand in a fixed order: U or L for upper-casing or not, W or P for whole or partial
// words, Y or N for asking or not. No options at all gives LPY, and /N /W gives LWN.
std::string summary(const std::string& search, const std::string& replacement, const std::string& letters) {
    return "Search \"" + search + "\" and replace it by \"" + replacement + "\". Options: " + letters + "\r\n";
}

// The line count takes in the lines of insert files: a main input of two lines that inserts a file
// of one line gives 3. Items are hits found, whether or not they were replaced.
std::string statistics(int lines, int items, int replaced, int inserted) {
    return "Lines read:     " + std::to_string(lines) + "\r\nItems found:    " + std::to_string(items) +
           "\r\nReplacements:   " + std::to_string(replaced) + "\r\nFiles inserted: " + std::to_string(inserted) +
           "\r\n";
}

// What one run leaves behind besides its files. The code starts at -1, which no test expects, so a
// value that was never set cannot pass for a normal end.
struct Outcome {
    std::string out;
    int code = -1;
};

// Gives each test its own temporary directory, which swap() presents to the tool as drive C: and
// as the working directory. Tests write files there, run the tool with scripted keys, then compare
// the transcript, the file bytes and the names left over.
class SwaptextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/swaptext_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Removal is recursive because some tests create directories here, such as V1.2/SRC or a
    // directory named LIB.COP.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Binary mode keeps CR, LF and Ctrl-Z as given. The stream is a temporary, so it is flushed
    // and closed at the end of the statement, before the tool opens the file.
    void write_file(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // A file that does not exist reads as an empty string, so comparing with text that is not
    // empty also proves that the file is there.
    std::string read_file(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
    // The names in the directory, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) found.push_back(entry.path().filename());
        // A directory iterator gives its entries in no defined order; sorting lets the tests
        // compare with a fixed list.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Runs the tool once, from a fresh host, console and machine, so nothing but the files in dir_
    // carries over between two calls in one test. The keys are the whole console input: a prompt
    // that outlasts them meets the end of input. The default faults leave the host working
    // normally.
    Outcome swap(std::vector<std::string> parameters, const std::string& keys, const dos::HostFaults& faults = {}) {
        std::unique_ptr<dos::Host> posix = dos::make_posix_host();
        dos::FaultyHost host(*posix);
        host.faults = faults;
        dos::ScriptedConsole console(keys);
        dos::MachineConfig config;
        config.drives = {{'C', dir_}};
        config.host_working_directory = dir_;
        config.parameters = std::move(parameters);
        Outcome outcome;
        {
            // The inner block destroys the machine before the console output is copied, so output
            // made while it shuts down would be in the transcript too. The host and the console
            // are declared earlier and outlive it.
            dos::MachineOnHost machine(config, host, console);
            outcome.code = dos::run_tool(machine, replace_main);
        }
        outcome.out = console.output;
        return outcome;
    }

    std::string dir_;
};

// ---- transcripts ----

TEST_F(SwaptextTest, AskedHitReplaced) {
    // The key x is no answer: it is passed over without an echo, and the y after it is taken and
    // shown as Y. The marker v stands above the hit, in column 7, because "MOV AX," is seven
    // characters long.
    write_file("PROG.ASM", "MOV AX,OLD\r\nNOP\r\n");
    const Outcome run = swap({"PROG", "OLD", "NEW"}, "xy");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPY") + answers_help +
                           "\r\n"
                           "       v [     1] Replace (Y/N/D/C/A) ?\r\n"
                           "MOV AX,OLD Y\r\n"
                           "MOV AX,NEW \r\n" +
                           statistics(2, 1, 1, 0));
    EXPECT_EQ(read_file("PROG.ASM"), "MOV AX,NEW\r\nNOP\r\n");
    // Only the original's name is left, so the working copy PROG.COP has taken its place and not
    // stayed beside it.
    EXPECT_EQ(names(), std::vector<std::string>{"PROG.ASM"});
}

TEST_F(SwaptextTest, MarkerBeyondColumn40AndTabsExpanded) {
    // Five tabs expand to 40 columns. There the prompt goes to the left of the marker: it takes 31
    // columns, and 9 spaces bring v to column 40. In the second line one tab gives column 8, and
    // the prompt follows the marker.
    write_file("PROG.ASM", "\t\t\t\t\tOLD\r\n\tOLD\r\n");
    const Outcome run = swap({"PROG", "OLD", "NEW"}, "nn");
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPY") + answers_help + "\r\n[     1] Replace (Y/N/D/C/A) ? " +
                           std::string(9, ' ') + "v\r\n" + std::string(40, ' ') + "OLD N\r\n" + "\r\n" +
                           std::string(8, ' ') + "v [     2] Replace (Y/N/D/C/A) ?\r\n" + std::string(8, ' ') +
                           "OLD N\r\n" + statistics(2, 2, 0, 0));
    // Tabs are expanded for the display only; both refused lines keep their tab bytes.
    EXPECT_EQ(read_file("PROG.ASM"), "\t\t\t\t\tOLD\r\n\tOLD\r\n");
}

TEST_F(SwaptextTest, InsertFileWithoutQuestions) {
    // The lower-case name prog finds PROG.ASM, and LIB without an extension is taken as LIB.ASM.
    // The 1 before "Insert" is the line number in the main input. Three lines are counted: two in
    // PROG.ASM and one in LIB.ASM.
    write_file("PROG.ASM", "\t.INS LIB\r\nOLD\r\n");
    write_file("LIB.ASM", "X OLD\r\n");
    const Outcome run = swap({"prog", "OLD", "NEW", "/N"}, "");
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPN") +
                           "     1: Insert LIB.ASM \r\n\r\nX OLD \r\nX NEW \r\n eof\r\n"
                           "\r\nOLD \r\nNEW \r\n" +
                           statistics(3, 2, 2, 1));
    EXPECT_EQ(read_file("PROG.ASM"), "\t.INS LIB\r\nNEW\r\n");
    EXPECT_EQ(read_file("LIB.ASM"), "X NEW\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"LIB.ASM", "PROG.ASM"}));
}

TEST_F(SwaptextTest, InsertHitAskedWithInsertLineNumber) {
    write_file("PROG.ASM", ".INS LIB\r\n");
    write_file("LIB.ASM", "A\r\nOLD\r\n");
    const Outcome run = swap({"PROG", "OLD", "NEW"}, "y");
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPY") + answers_help +
                           "     1: Insert LIB.ASM \r\n\r\nv [i    2] Replace (Y/N/D/C/A) ?\r\nOLD Y\r\nNEW \r\n"
                           " eof\r\n" +
                           statistics(3, 1, 1, 1));
    EXPECT_EQ(read_file("LIB.ASM"), "A\r\nNEW\r\n");
    // The replacement went into the insert file itself; the main input keeps its .INS line and
    // does not take in the inserted text.
    EXPECT_EQ(read_file("PROG.ASM"), ".INS LIB\r\n");
}

TEST_F(SwaptextTest, AnswerDReplacesTheRestWithoutMarkers) {
    // The single key d serves all four hits. From the second one on there is no marker or prompt,
    // just the line before and after, and each "before" already holds the earlier replacements:
    // NEW OLD OLD becomes NEW NEW OLD.
    write_file("PROG.ASM", "OLD OLD OLD\r\nOLD\r\n");
    const Outcome run = swap({"PROG", "OLD", "NEW"}, "d");
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPY") + answers_help +
                           "\r\nv [     1] Replace (Y/N/D/C/A) ?\r\nOLD OLD OLD D\r\nNEW OLD OLD \r\n"
                           "\r\nNEW OLD OLD \r\nNEW NEW OLD \r\n"
                           "\r\nNEW NEW OLD \r\nNEW NEW NEW \r\n"
                           "\r\nOLD \r\nNEW \r\n" +
                           statistics(2, 4, 4, 0));
    EXPECT_EQ(read_file("PROG.ASM"), "NEW NEW NEW\r\nNEW\r\n");
}

TEST_F(SwaptextTest, AnswerCStopsSearching) {
    write_file("PROG.ASM", "OLD OLD\r\nOLD\r\n");
    const Outcome run = swap({"PROG", "OLD", "NEW"}, "c");
    // The second hit is shown and counted but not replaced; it leaves the
    // cursor inside a line, so the statistics start on a new line.
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPY") + answers_help +
                           "\r\nv [     1] Replace (Y/N/D/C/A) ?\r\nOLD OLD C\r\n"
                           "\r\nOLD OLD \r\n\r\n" +
                           statistics(2, 2, 0, 0));
    EXPECT_EQ(read_file("PROG.ASM"), "OLD OLD\r\nOLD\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"PROG.ASM"});
}

TEST_F(SwaptextTest, ProgressDotsAndStatisticsOnNewLine) {
    std::string source;
    // 250 lines without a hit print two progress dots. They leave the cursor inside a line, hence
    // the CR LF before the statistics.
    for (int i = 0; i < 250; ++i) source += "NOP\r\n";
    write_file("PROG.ASM", source);
    const Outcome run = swap({"PROG", "OLD", "NEW", "/N"}, "");
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPN") + "..\r\n" + statistics(250, 0, 0, 0));
}

TEST_F(SwaptextTest, EmptyMainInput) {
    // With nothing read there are no dots and no extra line break, and the empty working copy is
    // gone at the end.
    write_file("PROG.ASM", "");
    const Outcome run = swap({"PROG", "OLD", "NEW", "/N"}, "");
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPN") + statistics(0, 0, 0, 0));
    EXPECT_EQ(names(), std::vector<std::string>{"PROG.ASM"});
}

TEST_F(SwaptextTest, MatchRules) {
    // Each row fixes one rule. Adjacent hits both count. The replacement is not searched again, or
    // A to AA would never end. With /W a digit or underscore belongs to the word and a dot does
    // not, so LOOP1 and _LOOP stay while X.LOOP changes. With /U, mov and Mov both match, and the
    // replacement and the rest of the line keep their case. A missing new string deletes the hit,
    // so OLDXOLD becomes X.
    const struct {
        std::vector<std::string> parameters;
        std::string before, after;
        int items, replaced;
    } cases[] = {
        {{"PROG", "A", "B", "/N"}, "AA", "BB", 2, 2},
        {{"PROG", "0", "1", "/N"}, "MOV AX,00H", "MOV AX,11H", 2, 2},
        {{"PROG", "LOOP", "X", "/N", "/W"}, "LOOP LOOP1 _LOOP X.LOOP", "X LOOP1 _LOOP X.X", 2, 2},
        {{"PROG", "mov", "Ld", "/N", "/U"}, "mov ax,Mov", "Ld ax,Ld", 2, 2},
        {{"PROG", "MOV", "X", "/N"}, "mov ax", "mov ax", 0, 0},
        {{"PROG", "A", "AA", "/N"}, "A A", "AA AA", 2, 2},
        {{"PROG", "OLD", "/N"}, "OLDXOLD", "X", 2, 2},
    };
    for (const auto& c : cases) {
        write_file("PROG.ASM", c.before + "\r\n");
        const Outcome run = swap(c.parameters, "");
        EXPECT_EQ(read_file("PROG.ASM"), c.after + "\r\n") << c.before;
        EXPECT_NE(run.out.find(statistics(1, c.items, c.replaced, 0)), std::string::npos) << c.before;
    }
}

// ---- command line and prompts ----

TEST_F(SwaptextTest, CommandLines) {
    // The source holds no hit, so the statistics are the same in every row and only the part
    // between the banner and them depends on the command line and the keys.
    write_file("PROG.ASM", "NOP\r\n");
    const std::string tail = statistics(1, 0, 0, 0);
    // Options may stand anywhere, even inside a word: A/UB leaves the search text AB and sets U.
    // Words after the new string join it with a space, giving NEW TEXT. An empty search string is
    // asked for again, but a new string missing after a given search string is just empty. Where
    // the input name is missing too, the three option questions are put even after /U, and the
    // answer N then turns it into L.
    const struct {
        std::vector<std::string> parameters;
        std::string keys, middle;
    } cases[] = {
        {{"PROG", "A/UB", "C"}, "", summary("AB", "C", "UPY") + answers_help},
        {{"PROG", "OLD"}, "", summary("OLD", "", "LPY") + answers_help},
        {{"PROG", "OLD", "NEW", "/n", "/w"}, "", summary("OLD", "NEW", "LWN")},
        {{"/N", "PROG", "OLD", "NEW", "TEXT"}, "", summary("OLD", "NEW TEXT", "LPN")},
        {{"PROG", "/U", "mov", "NEW"}, "", summary("MOV", "NEW", "UPY") + answers_help},
        {{"PROG", "MOV AX", "MOV BX"}, "", summary("MOV AX", "MOV BX", "LPY") + answers_help},
        {{"PROG"},
         "\rOLD\rNEW\r",
         "String to search/scan: \r\nString to search/scan: OLD\r\nReplace it by:         NEW\r\n" +
             summary("OLD", "NEW", "LPY") + answers_help},
        {{"/U"},
         "OLD\rNEW\rnyn"
         "PROG\r",
         "String to search/scan: OLD\r\nReplace it by:         NEW\r\n"
         "Convert text to upper case   (Y/N) ? N\r\n"
         "Whole words only (else part) (Y/N) ? Y\r\n"
         "Ask at each replacement      (Y/N) ? N\r\n" +
             summary("OLD", "NEW", "LWN") + "Input filename (.ASM): PROG\r\n"},
        {{},
         "old\rNEW\ryny"
         "prog.txt\r",
         "String to search/scan: old\r\nReplace it by:         NEW\r\n"
         "Convert text to upper case   (Y/N) ? Y\r\n"
         "Whole words only (else part) (Y/N) ? N\r\n"
         "Ask at each replacement      (Y/N) ? Y\r\n" +
             summary("OLD", "NEW", "UPY") + answers_help + "Input filename (.ASM): prog.txt\r\n"},
        {{"NOPE", "OLD", "NEW"},
         "PROG\r",
         summary("OLD", "NEW", "LPY") + answers_help + "Cannot open NOPE.ASM\r\nInput filename (.ASM): PROG\r\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = swap(c.parameters, c.keys);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, banner + c.middle + tail) << c.keys;
    }
    // None of the rows replaces anything, so no working copy may remain after them.
    EXPECT_EQ(names(), std::vector<std::string>{"PROG.ASM"});
}

TEST_F(SwaptextTest, EmptyInputNameEndsQuietly) {
    // An empty answer to the file name prompt ends the run with code 0 and without statistics,
    // since no file was opened.
    const Outcome run = swap({"NOPE", "OLD", "NEW", "/N"}, "\r");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPN") + "Cannot open NOPE.ASM\r\nInput filename (.ASM): \r\n");
    EXPECT_TRUE(names().empty());
}

TEST_F(SwaptextTest, ExtensionDecidedOnLastComponent) {
    // The directory name has a dot of its own. Cutting the path at its first dot would give V1 and
    // a copy named V1.COP, which the last check rules out; only the .TXT of the last component is
    // exchanged for .ASM.
    std::filesystem::create_directories(path("V1.2/SRC"));
    write_file("V1.2/SRC/PROG.ASM", "OLD\r\n");
    const Outcome run = swap({"V1.2\\SRC\\PROG.TXT", "OLD", "NEW", "/N"}, "");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(read_file("V1.2/SRC/PROG.ASM"), "NEW\r\n");
    EXPECT_FALSE(exists("V1.2/SRC/PROG.COP"));
    EXPECT_FALSE(exists("V1.COP"));
}

// ---- files ----

TEST_F(SwaptextTest, UnchangedFileKeepsBytesAndTimeAndExistingCopyIsOverwritten) {
    // The last line has no line end. A rewritten file would get CR LF there, so equal bytes show
    // that the original was kept and not replaced by its copy.
    write_file("PROG.ASM", "OLD\r\nNOP");
    write_file("PROG.COP", "stale");
    // The time is set back a day so that a rewrite during the test would show up as a newer one.
    const auto stamp = std::filesystem::last_write_time(path("PROG.ASM")) - std::chrono::hours(24);
    std::filesystem::last_write_time(path("PROG.ASM"), stamp);
    const Outcome run = swap({"PROG", "OLD", "NEW"}, "n");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(read_file("PROG.ASM"), "OLD\r\nNOP");
    EXPECT_EQ(std::filesystem::last_write_time(path("PROG.ASM")), stamp);
    EXPECT_EQ(names(), std::vector<std::string>{"PROG.ASM"});
}

TEST_F(SwaptextTest, ChangedFileEndsInCrLfAndKeepsPermissionBits) {
    // A bare CR ends a line, so OLD and LF are separate lines, while the bare LF stays inside its
    // line. The rewritten file ends each line it read with CR LF, including LAST, which had only
    // the Ctrl-Z after it.
    write_file("PROG.ASM", "OLD\rLF\nIN LINE\r\nLAST\x1AJUNK");
    ASSERT_EQ(chmod(path("PROG.ASM").c_str(), 0640), 0);
    swap({"PROG", "OLD", "NEW", "/N"}, "");
    // The bytes from the Ctrl-Z on were not read, and are kept as they stand.
    EXPECT_EQ(read_file("PROG.ASM"), "NEW\r\nLF\nIN LINE\r\nLAST\r\n\x1AJUNK");
    struct stat status {};
    // The changed file is the working copy under the original's name, so it has the mode 0640 only
    // if the tool carries it over. The mask 07777 drops the file type bits from st_mode.
    ASSERT_EQ(stat(path("PROG.ASM").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(SwaptextTest, AbortKeepsOpenOriginalsAndEarlierInserts) {
    // The keys accept the hit in PROG.ASM, accept the one in ONE.ASM and abort at the one in
    // TWO.ASM. ONE.ASM was finished before the abort and keeps its change; the first replacement
    // existed only in the main working copy and is dropped with it. An abort prints no statistics
    // and still returns 0.
    write_file("PROG.ASM", "OLD\r\n.INS ONE\r\n.INS TWO\r\nOLD\r\n");
    write_file("ONE.ASM", "OLD\r\n");
    write_file("TWO.ASM", "X\r\nOLD\r\n");
    const Outcome run = swap({"PROG", "OLD", "NEW"}, "yya");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPY") + answers_help +
                           "\r\nv [     1] Replace (Y/N/D/C/A) ?\r\nOLD Y\r\nNEW \r\n"
                           "     2: Insert ONE.ASM \r\n\r\nv [i    1] Replace (Y/N/D/C/A) ?\r\nOLD Y\r\nNEW \r\n"
                           " eof\r\n"
                           "     3: Insert TWO.ASM \r\n\r\nv [i    2] Replace (Y/N/D/C/A) ?\r\nOLD A\r\n"
                           " eof\r\n");
    EXPECT_EQ(read_file("PROG.ASM"), "OLD\r\n.INS ONE\r\n.INS TWO\r\nOLD\r\n");
    EXPECT_EQ(read_file("ONE.ASM"), "NEW\r\n");
    EXPECT_EQ(read_file("TWO.ASM"), "X\r\nOLD\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"ONE.ASM", "PROG.ASM", "TWO.ASM"}));
}

TEST_F(SwaptextTest, InsertMessages) {
    // A file that is missing cannot be inserted, and its .INS line is then searched like other
    // text, which gives the one hit. ONE.ASM is inserted, but its own .INS is one level too deep.
    // PROG.ASM and PROG.COP are refused as the run's own input and working copy. Five lines are
    // counted: four here and one in ONE.ASM.
    write_file("PROG.ASM", ".INS MISSING OLD\r\n.INS ONE\r\n.INS\tPROG.ASM\r\n.INS PROG.COP\r\n");
    write_file("ONE.ASM", ".INS TWO\r\n");
    write_file("TWO.ASM", "");
    const Outcome run = swap({"PROG", "OLD", "NEW", "/N"}, "");
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPN") +
                           "Cannot insert MISSING.ASM \r\n\r\n.INS MISSING OLD \r\n.INS MISSING NEW \r\n"
                           "     2: Insert ONE.ASM \r\n"
                           "Too many insert levels with TWO.ASM  eof\r\n"
                           "Cannot insert PROG.ASM \r\n"
                           "Cannot insert PROG.COP \r\n" +
                           statistics(5, 1, 1, 1));
    EXPECT_EQ(read_file("PROG.ASM"), ".INS MISSING NEW\r\n.INS ONE\r\n.INS\tPROG.ASM\r\n.INS PROG.COP\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"ONE.ASM", "PROG.ASM", "TWO.ASM"}));
}

TEST_F(SwaptextTest, InsertSharingTheMainInputsBaseName) {
    // Exchanging the extension for .COP would give PROG.INC the main input's working copy, and
    // LIB.COP a copy with its own name. Both files must still be changed correctly, and no
    // additional working file may be left.
    write_file("PROG.ASM", "OLD\r\n.INS PROG.INC\r\nOLD\r\n.INS LIB.COP\r\n");
    write_file("PROG.INC", "OLD 1\r\n");
    write_file("LIB.COP", "OLD 2\r\n");
    const Outcome run = swap({"PROG", "OLD", "NEW", "/N"}, "");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(read_file("PROG.ASM"), "NEW\r\n.INS PROG.INC\r\nNEW\r\n.INS LIB.COP\r\n");
    EXPECT_EQ(read_file("PROG.INC"), "NEW 1\r\n");
    EXPECT_EQ(read_file("LIB.COP"), "NEW 2\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"LIB.COP", "PROG.ASM", "PROG.INC"}));
}

TEST_F(SwaptextTest, ReadOnlyOriginalKeptWithChangesInCopy) {
    // The replacement itself succeeds, but a write-protected original is not exchanged. The
    // changed text stays in PROG.COP, the run ends with 0, and the transcript is that of a normal
    // run.
    write_file("PROG.ASM", "OLD\r\n");
    ASSERT_EQ(chmod(path("PROG.ASM").c_str(), 0444), 0);
    const Outcome run = swap({"PROG", "OLD", "NEW", "/N"}, "");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPN") + "\r\nOLD \r\nNEW \r\n" + statistics(1, 1, 1, 0));
    EXPECT_EQ(read_file("PROG.ASM"), "OLD\r\n");
    EXPECT_EQ(read_file("PROG.COP"), "NEW\r\n");
}

TEST_F(SwaptextTest, CannotCreateCopies) {
    write_file("PROG.ASM", "OLD\r\n.INS LIB\r\n");
    write_file("LIB.ASM", "OLD\r\n");
    // A directory of that name makes creating the insert file's copy fail. The run then stops
    // without statistics, and the hit already replaced in the main copy never reaches PROG.ASM.
    std::filesystem::create_directory(path("LIB.COP"));
    Outcome run = swap({"PROG", "OLD", "NEW", "/N"}, "");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPN") + "\r\nOLD \r\nNEW \r\nCannot create LIB.COP\r\n");
    EXPECT_EQ(read_file("PROG.ASM"), "OLD\r\n.INS LIB\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"LIB.ASM", "LIB.COP", "PROG.ASM"}));

    // With the main copy blocked, the run stops before it shows a single hit.
    std::filesystem::create_directory(path("PROG.COP"));
    run = swap({"PROG", "OLD", "NEW", "/N"}, "");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, banner + summary("OLD", "NEW", "LPN") + "Cannot create PROG.COP\r\n");
}

TEST_F(SwaptextTest, LongLinesKeptWhole) {
    // One line is 603 characters long and the next is longer than the reader's buffer, with its
    // hit at the very end. The replacement of 400 characters makes both grow further, so neither
    // reading nor replacing may cut a line.
    const std::string wide = std::string(300, 'x') + "OLD" + std::string(300, 'y');
    const std::string huge = std::string(SourceReader::buffer_size + 100, 'z') + "OLD";
    write_file("PROG.ASM", wide + "\r\n" + huge + "\r\nOLD\r\n");
    const std::string longer_new(400, 'N');
    const Outcome run = swap({"PROG", "OLD", longer_new, "/N"}, "");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(read_file("PROG.ASM"), std::string(300, 'x') + longer_new + std::string(300, 'y') + "\r\n" +
                                         std::string(SourceReader::buffer_size + 100, 'z') + longer_new + "\r\n" +
                                         longer_new + "\r\n");
    EXPECT_NE(run.out.find(statistics(3, 3, 3, 0)), std::string::npos);
}

// ---- faults ----

dos::HostFaults faults_on(const std::string& filter, std::optional<std::uint64_t> budget, int write_errno,
                          int close_errno) {
    dos::HostFaults faults;
    // The faults apply to the file the filter names; the tests pass the name of a working copy, so
    // the originals behave normally. A budget of nullopt sets no limit on writing.
    faults.path_filter = filter;
    faults.write_budget = budget;
    faults.write_errno = write_errno;
    faults.close_errno = close_errno;
    return faults;
}

// The errno value of EIO, an input/output error, on Linux.
constexpr int eio = 5;

TEST_F(SwaptextTest, FailuresAtTheFinalWriteOrClose) {
    // The copy has to hold the five bytes of NEW and CR LF. A budget of 3 runs out on the way and
    // counts as a full disk, error 101; a budget of 0 with an errno gives 29. A failed close is
    // only reported, and the run ends with 0. In all three cases the original must stay as it was.
    const struct {
        const char* name;
        std::optional<std::uint64_t> budget;
        int write_errno, close_errno;
        int code;
        std::string end;  // what the transcript ends with
    } cases[] = {
        {"full disk at the final flush", 3, 0, 0, 101, ""},
        {"write error at the final flush", 0, eio, 0, 29, ""},
        {"close of the copy fails", std::nullopt, 0, eio, 0,
         statistics(1, 1, 1, 0) + "Cannot close copy of input file\r\n"},
    };
    for (const auto& c : cases) {
        write_file("PROG.ASM", "OLD\r\n");
        const Outcome run =
            swap({"PROG", "OLD", "NEW", "/N"}, "", faults_on("PROG.COP", c.budget, c.write_errno, c.close_errno));
        EXPECT_EQ(run.code, c.code) << c.name;
        EXPECT_EQ(read_file("PROG.ASM"), "OLD\r\n") << c.name;
        if (c.code != 0) {
            // Adding 1000 and dropping the first digit pads the number to three digits: 29 becomes
            // 1029 and then 029. The report comes after the statistics because the write fails
            // only at the final flush.
            const std::string report = "Runtime error " + std::to_string(c.code + 1000).substr(1) + " at ";
            EXPECT_NE(run.out.find(statistics(1, 1, 1, 0) + report), std::string::npos) << c.name << run.out;
        } else {
            EXPECT_EQ(run.out.substr(run.out.size() - c.end.size()), c.end) << c.name;
            EXPECT_EQ(read_file("PROG.COP"), "NEW\r\n") << c.name;
        }
        // The copy left by this case would otherwise be there when the next one starts.
        std::filesystem::remove(path("PROG.COP"));
    }
}

// The swap flushes the copy and renames it over the original in one step;
// when that fails for any reason but a protected original, the run ends with
// the report and the original is untouched.
TEST_F(SwaptextTest, FailedSwapEndsWithTheReport) {
    const struct {
        const char* name;
        int sync_errno, rename_errno;
    } cases[] = {
        {"flush of the copy fails", eio, 0},
        {"rename fails", 0, eio},
    };
    for (const auto& c : cases) {
        write_file("PROG.ASM", "OLD\r\n");
        dos::HostFaults faults;
        faults.path_filter = "PROG.COP";
        faults.sync_errno = c.sync_errno;
        faults.rename_errno = c.rename_errno;
        const Outcome run = swap({"PROG", "OLD", "NEW", "/N"}, "", faults);
        // The error number is not fixed here; it only has to differ from 0 and agree with the
        // number in the report.
        EXPECT_NE(run.code, 0) << c.name;
        EXPECT_NE(run.out.find(statistics(1, 1, 1, 0) + "Runtime error " + std::to_string(run.code + 1000).substr(1) +
                               " at "),
                  std::string::npos)
            << c.name << run.out;
        EXPECT_EQ(read_file("PROG.ASM"), "OLD\r\n") << c.name;
        // The changes are not lost: the finished copy stays under its .COP name beside the old
        // original.
        EXPECT_EQ(read_file("PROG.COP"), "NEW\r\n") << c.name;
        std::filesystem::remove(path("PROG.COP"));
    }
}

TEST_F(SwaptextTest, InsertCopyCloseFailureKeepsInsertOriginal) {
    write_file("PROG.ASM", ".INS LIB\r\nOLD\r\n");
    write_file("LIB.ASM", "OLD\r\n");
    // The fault hits the insert file's copy alone. LIB.ASM keeps its old text with the changes
    // beside it in LIB.COP, while the run goes on and still replaces the hit in PROG.ASM.
    const Outcome run = swap({"PROG", "OLD", "NEW", "/N"}, "", faults_on("LIB.COP", std::nullopt, 0, eio));
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find(" eof\r\nCannot close copy of insert file\r\n"), std::string::npos);
    EXPECT_EQ(read_file("LIB.ASM"), "OLD\r\n");
    EXPECT_EQ(read_file("LIB.COP"), "NEW\r\n");
    EXPECT_EQ(read_file("PROG.ASM"), ".INS LIB\r\nNEW\r\n");
}

TEST_F(SwaptextTest, FailedReadOrCloseOfAnInput) {
    write_file("PROG.ASM", ".INS LIB\r\nOLD\r\n");
    write_file("LIB.ASM", "OLD\r\n");
    // A failed read ends the run with error 100, and neither original may change, whichever file
    // it was. A failed close of an input only prints a message, and the run goes on to code 0.
    const struct {
        const char* name;
        const char* filter;
        int read_errno, close_errno;
        int code;
        const char* message;  // what the transcript holds, for a run that goes on
    } cases[] = {
        {"read of the main input", "PROG.ASM", eio, 0, 100, nullptr},
        {"read of the insert file", "LIB.ASM", eio, 0, 100, nullptr},
        {"close of the main input", "PROG.ASM", 0, eio, 0, "Cannot close input file\r\n"},
        {"close of the insert file", "LIB.ASM", 0, eio, 0, " eof\r\nCannot close insert file\r\n"},
    };
    for (const auto& c : cases) {
        dos::HostFaults faults;
        faults.path_filter = c.filter;
        faults.read_errno = c.read_errno;
        // This is a separate setting from close_errno, which the tests of the working copies use.
        faults.close_read_errno = c.close_errno;
        const Outcome run = swap({"PROG", "OLD", "NEW", "/N"}, "", faults);
        EXPECT_EQ(run.code, c.code) << c.name;
        if (c.message == nullptr) {
            EXPECT_TRUE(run.out.find("Runtime error 100 at ") != std::string::npos) << c.name << run.out;
            EXPECT_EQ(read_file("PROG.ASM"), ".INS LIB\r\nOLD\r\n") << c.name;
            EXPECT_EQ(read_file("LIB.ASM"), "OLD\r\n") << c.name;
        } else {
            EXPECT_NE(run.out.find(c.message), std::string::npos) << c.name << run.out;
        }
        // A run that goes on may have changed the sources, so both are written anew for the next
        // case. Removing a copy that is not there is no error, so the loop needs no check.
        write_file("PROG.ASM", ".INS LIB\r\nOLD\r\n");
        write_file("LIB.ASM", "OLD\r\n");
        for (const char* copy : {"PROG.COP", "LIB.COP"}) std::filesystem::remove(path(copy));
    }
}

// A source of several buffers against a plain model of the replacement:
// every line (CR LF and bare CR line ends, LFs inside lines, empty lines,
// "." lines that are no directives, a line longer than a buffer, bytes after
// a Ctrl-Z) is written back with CR LF and every hit, left to right, replaced;
// the bytes from the Ctrl-Z on follow unchanged.
TEST_F(SwaptextTest, ReplacementAcrossBuffersFollowsTheLineRules) {
    // The fixed seed and the plain remainders give the same source in every run, since the C++
    // standard fixes the sequence of mt19937; the distribution classes would not promise that.
    std::mt19937 random(1989);
    // The order matters: entries 6 to 8 are the space, tab and LF picked for the runs of blank
    // lines below. Hits can also arise from the single letters O, L and D side by side.
    const char* const pieces[] = {"OLD", "old", "Old", "O", "L", "D", " ", "\t", "\n", "ax", ";", "."};
    std::vector<std::string> lines;
    std::string source;
    for (int line = 0; source.size() < 3 * SourceReader::buffer_size; ++line) {
        std::string text;
        if (random() % 50 == 0) text = std::string(random() % 3, '\t') + ".old x";  // no directive
        const int count = static_cast<int>(random() % 16);
        // Long runs of lines without any hit or ".", then mixed ones.
        const std::size_t choices = line % 4000 < 2000 ? 3 : std::size(pieces);
        for (int piece = 0; piece < count; ++piece)
            text += pieces[choices == 3 ? 6 + random() % 3 : random() % choices];
        // Each O in the long run starts a match that fails at the next character, until the OLD at
        // the very end.
        if (line == 30000) text += std::string(SourceReader::buffer_size + 7, 'O') + "OLD";
        // An LF right after a CR belongs to that line end.
        if (!source.empty() && source.back() == '\r' && !text.empty() && text[0] == '\n') text.insert(0, "x");
        // Stored after the x may have been put in, so the model holds exactly the text that goes
        // into the source. The line end is left out because the tool writes CR LF for both kinds.
        lines.push_back(text);
        source += text + (random() % 5 == 0 ? "\r" : "\r\n");
    }
    // The literal is split because the a of "after" is a hexadecimal digit and would otherwise
    // become part of the \x1A escape.
    source +=
        "last OLD\x1A"
        "after the end OLD\r\n";
    lines.push_back("last OLD");

    const struct {
        std::vector<std::string> parameters;
        std::string search_text;  // as the run compares it
        bool upper_case;
    } cases[] = {
        {{"PROG", "OLD", "NEW TEXT", "/N"}, "OLD", false},
        {{"PROG", "old", "x", "/N", "/U"}, "OLD", true},
    };
    for (const auto& c : cases) {
        std::string expected;
        std::uint64_t hits = 0;
        for (const std::string& line : lines) {
            const std::string& replacement = c.parameters[2];
            std::size_t at = 0;
            // Adding on the left avoids subtracting unsigned sizes, which would wrap for a line
            // shorter than the search text. After a hit, at moves past the whole hit, so the
            // replacement is never searched.
            while (at + c.search_text.size() <= line.size()) {
                bool hit = true;
                for (std::size_t i = 0; hit && i < c.search_text.size(); ++i) {
                    const char seen = c.upper_case ? dos::upper_ascii(line[at + i]) : line[at + i];
                    hit = seen == c.search_text[i];
                }
                if (hit) {
                    expected += replacement;
                    at += c.search_text.size();
                    ++hits;
                } else {
                    expected += line[at++];
                }
            }
            // What is left is shorter than the search text and cannot hold a hit. It may be empty,
            // and then only the CR LF is added.
            expected += line.substr(at) + "\r\n";
        }
        // The OLD in this tail is neither replaced nor counted in hits, because reading stops at
        // the Ctrl-Z.
        expected +=
            "\x1A"
            "after the end OLD\r\n";
        write_file("PROG.ASM", source);
        const Outcome run = swap(c.parameters, "");
        EXPECT_EQ(run.code, 0);
        // Compared inside EXPECT_TRUE so that a failure prints the search text and not two files
        // of several buffers.
        EXPECT_TRUE(read_file("PROG.ASM") == expected) << c.search_text;
        const std::string statistics_end = "Lines read:     " + std::to_string(lines.size()) +
                                           "\r\nItems found:    " + std::to_string(hits) +
                                           "\r\nReplacements:   " + std::to_string(hits) + "\r\nFiles inserted: 0\r\n";
        // Guards the subtraction below, which would wrap if the transcript were shorter than the
        // expected end. Only the end is compared because each hit adds its own lines before it.
        ASSERT_GE(run.out.size(), statistics_end.size());
        EXPECT_EQ(run.out.substr(run.out.size() - statistics_end.size()), statistics_end) << c.search_text;
    }
}

TEST_F(SwaptextTest, EndOfInputAtQuestionEndsWith255) {
    // The x is no answer, so the question stays open until the keys run out. The run then ends
    // with 255, and the original is untouched because no copy was put in its place.
    write_file("PROG.ASM", "OLD\r\n");
    const Outcome run = swap({"PROG", "OLD", "NEW"}, "x");
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(read_file("PROG.ASM"), "OLD\r\n");
}

}  // namespace
}  // namespace texttools
