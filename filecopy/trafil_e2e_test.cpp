// The real trafil programs on real files: drives mapped to scratch
// directories with DOS_DRIVES, keys on standard input, LC_ALL=C, output
// compared byte for byte. Most runs use trafil-en; the French and German
// builds are checked for their texts and their yes letters.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs the built trafil programs as child processes and checks what a user would see: exit code,
// exact output bytes and the files left on both drives. The fixture gives each test two fresh
// directories, fills them with files of chosen content and date, and starts a build with those
// directories mapped as drives C and B. The dates matter as much as the contents, since they
// decide between older, younger and same date. The progress test starts its sessions itself,
// because it must stop the program in mid-copy and choose what is a terminal. The help texts are
// written out again here, so that an unintended change in a catalogue fails a test.
const std::string english_help =
    "\aBad entry! Explications:\r\n"
    "\r\n"
    "Trafil source_file(s) destination_directory [options]\r\n"
    "\r\n"
    "options:  dd.mm.yyyy/A  copy, if source date after this date\r\n"
    "          dd.mm.yyyy/B  copy, if source date before this date\r\n"
    "          /C            ask for confirmation before every copy\r\n"
    "          /D            delete always destination\r\n"
    "          /M            delete source after successful copy\r\n"
    "          /N            no copy, if destination file already exists\r\n"
    "          /S            copy, if destination file older\r\n"
    "          /T            copy, if destination file exists\r\n"
    "          /U            copy, if unequal\r\n"
    "          /V            verify write\r\n"
    "i.e.: Trafil *.PAS B:/s/d\r\n";

// Code page 437: \x82 e acute, \x8A e grave, \x85 a grave.
const std::string french_help =
    "\aMauvaise commande! Aide:\r\n"
    "\r\n"
    "Trafil source(s) dossier_de_destination [options]\r\n"
    "\r\n"
    "options: jj.mm.aaaa/A  copie si date du source apr\x8As cette date\r\n"
    "         jj.mm.aaaa/B  copie si date du source avant cette date\r\n"
    "         /C            demande confirmation avant chaque copie\r\n"
    "         /D            d\x82truit destination sans confirmation\r\n"
    "         /M            d\x82truit source apr\x8As copie \x85 succ\x82s\r\n"
    "         /N            pas de copie si destination existe d\x82j\x85\r\n"
    "         /S            copie si destination plus vieille\r\n"
    "         /T            copie si destination existe\r\n"
    "         /U            copie si source et destination sont diff\x82rents\r\n"
    "         /V            v\x82rifie l'\x82"
    "criture\r\n"
    "p.ex.: Trafil *.PAS B:/s/d\r\n";

// Code page 437: \x84 a umlaut, \x94 o umlaut, \x81 u umlaut.
const std::string german_help =
    "\aFalsche Eingabe! Erkl\x84rung:\r\n"
    "\r\n"
    "Trafil Quelldatei(en) Zielverzeichnis [Optionen]\r\n"
    "\r\n"
    "Optionen: tt.mm.jjjj/A  Kopie, wenn Quelldatum nach diesem Datum\r\n"
    "          tt.mm.jjjj/B  Kopie, wenn Quelldatum vor diesem Datum\r\n"
    "          /C            verlangt Best\x84tigung vor jeder Kopie\r\n"
    "          /D            zerst\x94rt Ziel ohne zu fragen\r\n"
    "          /M            zerst\x94rt Quelle nach erfolgreicher Kopie\r\n"
    "          /N            keine Kopie, wenn Zieldatei bereits existiert\r\n"
    "          /S            Kopie, wenn Zieldatei \x84lter\r\n"
    "          /T            Kopie, wenn Zieldatei existiert\r\n"
    "          /U            Kopie, wenn verschieden\r\n"
    "          /V            Schreiben \x81"
    "berpr\x81"
    "fen\r\n"
    "z.B.: Trafil *.PAS B:/s/d\r\n";

// Drive C on c (the working directory), drive B on b.
class TrafilProgram : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees another's files. A test that
    // loops over cases shares one fixture among them and has to reset the directories itself where
    // a case leaves something behind.
    TrafilProgram() {
        scratch.make_directory("c");
        scratch.make_directory("b");
    }

    // The options come by value, so the additions stay out of the caller's copy. The working
    // directory is replaced, but the drive setting is appended, which keeps variables a case has
    // already put in, such as DOS_VERSION or LC_ALL. Starting in c makes C: the current drive, so
    // a bare "*.pas" means C:\*.PAS. Without keys the input is empty, and a question then meets
    // its end at once.
    support::RunResult trafil(const std::string& build, const std::vector<std::string>& arguments,
                              std::string_view keys = {}, support::RunOptions options = {}) {
        options.working_directory = scratch.path_of("c");
        options.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";b=" + scratch.path_of("b")});
        return support::run_program(support::program_path("trafil-" + build), arguments, keys, options);
    }

    // The date is set after the write, because writing gives the file the current time. Names are
    // relative to the scratch directory, so they begin with c/ or b/.
    void file(const std::string& name, const std::string& bytes, std::int64_t mtime) {
        scratch.write_file(name, bytes);
        scratch.set_mtime(name, mtime);
    }

    support::ScratchDir scratch;
};

// The continuation of a line of A.PAS, B.PAS, ...: under the first status word.
const std::string indent(37, ' ');

// Seconds since 1970: this one falls in 1989, the next in 1992. Both are even and later than 1980,
// so a DOS date and time, which counts in two-second steps from 1980, holds them exactly and a
// copy's date can be compared for equality. Both also lie before 1.1.2000, which the status word
// test uses as its /A limit.
constexpr std::int64_t older = 600000000;
constexpr std::int64_t newer = 700000000;

// A.PAS has no destination and is copied without a question; B.PAS and C.PAS each have one and are
// asked about. D.TXT shows that the lower-case pattern matches upper-case names but not another
// extension.
TEST_F(TrafilProgram, SessionWithQuestions) {
    file("c/A.PAS", "new file", newer);
    file("c/B.PAS", std::string(2000, 'b'), newer);
    file("c/C.PAS", "keep me?", newer);
    file("c/D.TXT", "not matched", newer);
    file("b/B.PAS", "older", older);
    file("b/C.PAS", "destination", older);
    // The keys are used up in the order of the questions: y goes to B.PAS and n to C.PAS.
    const auto run = trafil("en", {"*.pas", "b:"}, "yn");
    EXPECT_EQ(run.exit_code, 0);
    // Each path column is 17 wide here, 3 for the drive and root, 12 for the name and 2 blanks;
    // with the arrow's 3 the status words start at 17 + 3 + 17 = 37. An answered question ends its
    // line, so "copied" moves to a continuation although it would fit: 37 + 13 + 1 + 8 = 59
    // columns. The total is 8 + 2000 = 2008 bytes, or 1 Kbyte and 984 bytes.
    EXPECT_EQ(run.out,
              "C:\\A.PAS         -> B:\\A.PAS           copied\r\n"
              "C:\\B.PAS         -> B:\\B.PAS         \a  copy ? (Y) y\r\n" +
                  indent +
                  "  copied\r\n"
                  "C:\\C.PAS         -> B:\\C.PAS         \a  copy ? (Y) n \r\n"
                  "2 file(s) copied (1 Kbytes and 984 bytes)   \r\n");
    EXPECT_EQ(scratch.read_file("b/A.PAS"), "new file");
    EXPECT_EQ(scratch.read_file("b/B.PAS"), std::string(2000, 'b'));
    EXPECT_EQ(scratch.read_file("b/C.PAS"), "destination");
    EXPECT_EQ(scratch.mtime("b/B.PAS"), newer);
    EXPECT_EQ(scratch.list("b"), (std::vector<std::string>{"A.PAS", "B.PAS", "C.PAS"}));
    EXPECT_EQ(run.err, "");
}

// The options are joined to the destination as in the help text's example, so the argument has to
// be split at each slash. /S lets A.PAS through because its destination is older, and /D spares it
// the question; B.PAS has a younger destination and is left alone.
TEST_F(TrafilProgram, HelpExampleCopiesOnlyOverOlderFilesWithoutAsking) {
    file("c/A.PAS", "a", newer);
    file("c/B.PAS", "b", older);
    file("b/A.PAS", "old a", older);
    file("b/B.PAS", "new b", newer);
    const auto run = trafil("en", {"*.PAS", "B:/s/d"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "C:\\A.PAS         -> B:\\A.PAS           older  copied\r\n"
              "C:\\B.PAS         -> B:\\B.PAS           younger\r\n"
              "1 file(s) copied (0 Kbytes and 1 bytes)   \r\n");
    EXPECT_EQ(scratch.read_file("b/A.PAS"), "a");
    EXPECT_EQ(scratch.read_file("b/B.PAS"), "new b");
}

// The blank arrives inside a single argument and must not split the directory from its second
// half. The destination column grows with the directory: "B:\MY DIR\" takes 10, the name field 12
// and the gap 2, so 24 in all, and NOTE.TXT is followed by 6 blanks before the status word's own
// two.
TEST_F(TrafilProgram, MoveIntoADirectoryWhoseNameHoldsABlank) {
    scratch.make_directory("b/MY DIR");
    file("c/NOTE.TXT", "note", newer);
    const auto run = trafil("en", {"note.txt", "b:\\my dir", "/m", "/v"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              "C:\\NOTE.TXT      -> B:\\MY DIR\\NOTE.TXT        copied  source file deleted\r\n"
              "1 file(s) copied (0 Kbytes and 4 bytes)   \r\n");
    EXPECT_EQ(scratch.read_file("b/MY DIR/NOTE.TXT"), "note");
    EXPECT_FALSE(scratch.exists("c/NOTE.TXT"));
}

// The limit of 1000 bytes lets the 500 of A.PAS through and cuts off the 3000 of B.PAS. With /M
// this is the case where data could be lost: the source may go only after a complete copy, so
// B.PAS must survive in c while its partial destination disappears.
TEST_F(TrafilProgram, FullDiskLeavesNoPartialCopyAndNoSourceIsDeleted) {
    file("c/A.PAS", std::string(500, 'a'), newer);
    file("c/B.PAS", std::string(3000, 'b'), newer);
    support::RunOptions options;
    options.file_size_limit = 1000;
    const auto run = trafil("en", {"*.PAS", "B:/M"}, {}, options);
    // A failed copy is told in the file's line and in the summary's error count; the exit code
    // stays 0 because the run itself reached its end.
    EXPECT_EQ(run.exit_code, 0);
    // The 1000 bytes of B.PAS's short write are not in the totals.
    EXPECT_EQ(run.out,
              "C:\\A.PAS         -> B:\\A.PAS           copied  source file deleted\r\n"
              "C:\\B.PAS         -> B:\\B.PAS         \a  error!\r\n"
              "1 file(s) copied (0 Kbytes and 500 bytes)   1 error(s)\r\n");
    EXPECT_EQ(scratch.list("b"), std::vector<std::string>{"A.PAS"});
    EXPECT_EQ(scratch.list("c"), std::vector<std::string>{"B.PAS"});
    EXPECT_EQ(scratch.read_file("c/B.PAS"), std::string(3000, 'b'));
}

TEST_F(TrafilProgram, WaysOutOfTheCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> environment;
        int exit_code;
        std::string out;
    };
    // The first six are errors of form and end with the help text and code 0: no arguments, an
    // option without a source, /A without a date, an unknown letter, a slash with nothing behind
    // it, and a two-digit year. The missing drive and the old DOS version have codes of their own.
    // A pattern that matches nothing is no error, and its summary of zeros still appears.
    const Case cases[] = {
        {{}, {}, 0, english_help},
        {{"/V"}, {}, 0, english_help},
        {{"*.PAS", "B:/A"}, {}, 0, english_help},
        {{"*.PAS", "B:/X"}, {}, 0, english_help},
        {{"*.PAS", "B:/"}, {}, 0, english_help},
        {{"*.PAS", "B:", "1.1.88/A"}, {}, 0, english_help},
        {{"Q:*.*", "B:"}, {}, 5, "\r\n\aerror: 15\r\n"},
        {{"*.PAS", "B:"}, {{"DOS_VERSION", "1.0"}}, 26, "\r\nBad MS-DOS version\r\n"},
        {{"*.PAS", "B:"}, {}, 0, "C:\\*.PAS not found\r\n0 file(s) copied (0 Kbytes and 0 bytes)   \r\n"},
    };
    for (const Case& c : cases) {
        support::RunOptions options;
        // Assigned before the call, since the fixture's helper adds the drive setting to whatever
        // is already there.
        options.environment = c.environment;
        const auto run = trafil("en", c.arguments, {}, options);
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(run.exit_code, c.exit_code) << shown;
        EXPECT_EQ(run.out, c.out) << shown;
    }
    // Looked at once after the loop, because a file made by any of the cases would still be there.
    EXPECT_TRUE(scratch.list("b").empty());
}

// Only the exit code is checked: with standard output failing, there is no text to compare.
TEST_F(TrafilProgram, FailedConsoleOutputEndsWithCode5) {
    file("c/A.PAS", "a", newer);
    support::RunOptions options;
    options.standard_output = support::StandardOutput::full;
    const auto run = trafil("en", {"*.PAS", "B:"}, {}, options);
    EXPECT_EQ(run.exit_code, 5);
}

// No keys are passed, so the question finds the end of input. This counts neither as yes nor as
// no: the run stops with 255, the output breaks off behind the question without a line end or
// summary, and the destination keeps its bytes.
TEST_F(TrafilProgram, EndOfInputAtTheQuestionEndsTheRun) {
    file("c/A.PAS", "a", newer);
    file("b/A.PAS", "b", older);
    const auto run = trafil("en", {"*.PAS", "B:"});
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(run.out, "C:\\A.PAS         -> B:\\A.PAS         \a  copy ? (Y) ");
    EXPECT_EQ(scratch.read_file("b/A.PAS"), "b");
}

// The unknown option /X is a short way to the help text in any language. The table holds pointers,
// so the long strings are not copied.
TEST_F(TrafilProgram, EachBuildShowsItsOwnHelp) {
    const std::pair<const char*, const std::string*> builds[] = {
        {"en", &english_help}, {"fr", &french_help}, {"de", &german_help}};
    for (const auto& [build, help] : builds) {
        const auto run = trafil(build, {"B:/X"});
        EXPECT_EQ(run.exit_code, 0) << build;
        EXPECT_EQ(run.out, *help) << build;
    }
}

// A build does not simply accept the letter its question shows: French shows (O) but also takes y
// and J, while English takes only y and German only j among the letters tried. Any other key is a
// no, which leaves the old destination in place.
TEST_F(TrafilProgram, EachBuildAnswersWithItsOwnLetters) {
    struct Case {
        const char* build;
        char key;
        bool yes;
    };
    const Case cases[] = {
        {"en", 'y', true}, {"en", 'Y', true},  {"en", 'j', false}, {"en", 'o', false}, {"fr", 'o', true},
        {"fr", 'O', true}, {"fr", 'y', true},  {"fr", 'J', true},  {"fr", 'n', false}, {"de", 'j', true},
        {"de", 'J', true}, {"de", 'y', false}, {"de", 'o', false},
    };
    for (const Case& c : cases) {
        // Both files are written again for every key, since a yes in the case before has replaced
        // the destination's content and date, and the next copy would then start from "new" and
        // prove nothing.
        file("c/A.PAS", "new", newer);
        file("b/A.PAS", "old", older);
        const auto run = trafil(c.build, {"A.PAS", "B:"}, std::string(1, c.key));
        EXPECT_EQ(run.exit_code, 0) << c.build << c.key;
        EXPECT_EQ(scratch.read_file("b/A.PAS"), c.yes ? "new" : "old") << c.build << " " << c.key;
    }
}

// /S leads A.PAS, with its older destination, to a question that shows the status word and the
// question on one line. The other three fail without asking, so one key is enough, and the three
// failures check the error count's wording in each language.
TEST_F(TrafilProgram, FrenchAndGermanLinesAndSummaries) {
    struct Case {
        const char* build;
        const char* key;
        std::string out;
    };
    const Case cases[] = {
        {"fr", "o",
         "C:\\A.PAS         -> B:\\A.PAS           plus vieux\a  copie ? (O) o\r\n" + indent +
             "  copi\x82\r\n"
             "C:\\B.PAS         -> B:\\B.PAS         \a  erreur!\r\n"
             "C:\\C.PAS         -> B:\\C.PAS         \a  erreur!\r\n"
             "C:\\D.PAS         -> B:\\D.PAS         \a  erreur!\r\n"
             "1 fichier(s) copi\x82 (0 Koctets et 1 octets)   3 erreur(s)\r\n"},
        {"de", "j",
         "C:\\A.PAS         -> B:\\A.PAS           \x84lter\a  Kopie ? (J) j\r\n" + indent +
             "  kopiert\r\n"
             "C:\\B.PAS         -> B:\\B.PAS         \a  Fehler!\r\n"
             "C:\\C.PAS         -> B:\\C.PAS         \a  Fehler!\r\n"
             "C:\\D.PAS         -> B:\\D.PAS         \a  Fehler!\r\n"
             "1 Datei(en) kopiert (0 KBytes und 1 Bytes)   3 Fehler\r\n"},
    };
    for (const Case& c : cases) {
        // The first case leaves a copied file and three directories in b; they are cleared so that
        // the second starts from the same state.
        std::filesystem::remove_all(scratch.path_of("b"));
        scratch.make_directory("b");
        for (const char* name : {"A.PAS", "B.PAS", "C.PAS", "D.PAS"}) file(std::string("c/") + name, "x", newer);
        file("b/A.PAS", "old", older);
        // Directories take the other names: their copies fail.
        for (const char* name : {"B.PAS", "C.PAS", "D.PAS"}) scratch.make_directory(std::string("b/") + name);
        const auto run = trafil(c.build, {"*.PAS", "B:/S"}, c.key);
        EXPECT_EQ(run.exit_code, 0) << c.build;
        EXPECT_EQ(run.out, c.out) << c.build;
    }
}

// Several reasons against a copy are all reported, not just the first: under /S with a date limit,
// A.PAS is identical, of the same date and too early for /A. None of the cases copies anything, so
// they can share one set of files.
TEST_F(TrafilProgram, FrenchAndGermanStatusWords) {
    file("c/A.PAS", "a", newer);
    file("c/B.PAS", "b", newer);
    file("b/A.PAS", "a", newer);
    // A hundred seconds is far more than DOS's two-second step, so this destination is surely
    // younger and not of the same date.
    file("b/B.PAS", "newer b", newer + 100);
    struct Case {
        const char* build;
        std::vector<std::string> arguments;
        std::string out;
    };
    const Case cases[] = {
        {"fr",
         {"*.PAS", "B:/N"},
         "C:\\A.PAS         -> B:\\A.PAS           identique  destination pr\x82sent\r\n"
         "C:\\B.PAS         -> B:\\B.PAS           destination pr\x82sent\r\n"
         "0 fichier(s) copi\x82 (0 Koctets et 0 octets)   \r\n"},
        {"de",
         {"*.PAS", "B:/S", "1.1.2000/A"},
         "C:\\A.PAS         -> B:\\A.PAS           identisch  gleiches Datum  <= Datum\r\n"
         "C:\\B.PAS         -> B:\\B.PAS           j\x81nger  <= Datum\r\n"
         "0 Datei(en) kopiert (0 KBytes und 0 Bytes)   \r\n"},
        {"fr", {"*.XYZ", "B:"}, "C:\\*.XYZ pas trouv\x82\r\n0 fichier(s) copi\x82 (0 Koctets et 0 octets)   \r\n"},
        {"de",
         {"A.PAS", "C:/T/M"},
         "C:\\A.PAS         -> C:\\A.PAS           identisch\a  Kopie ? (J) j\r\n" + indent +
             "  Quelle = Ziel\a  Fehler!\r\n"
             "0 Datei(en) kopiert (0 KBytes und 0 Bytes)   1 Fehler\r\n"},
    };
    for (const Case& c : cases) {
        // The key is offered in every case, but only the last one asks. There A.PAS is copied onto
        // itself: the yes is taken, then the run finds source and destination to be the same file
        // and counts a failure.
        const auto run = trafil(c.build, c.arguments, "j");
        EXPECT_EQ(run.exit_code, 0) << c.build << " " << c.arguments[0];
        EXPECT_EQ(run.out, c.out) << c.build << " " << c.arguments[0];
    }
    // The last case ran with /M, so this also proves that a refused copy onto itself does not
    // delete the source.
    EXPECT_EQ(scratch.read_file("c/A.PAS"), "a");
}

// The names' column, the continuation under the first status word and the
// wrap before column 79 count the columns the console shows: on a UTF-8
// console a host name in UTF-8 takes fewer than its bytes. In the C locale
// the bytes are what they always were.
TEST_F(TrafilProgram, Utf8NamesLineUpOnAUtf8Console) {
    // The literals need no splitting, because the character after each byte pair is a dot, an
    // underscore or a t, none of them a hex digit. A name of 8 columns gets 4 blanks of padding to
    // 12, but only 3 when its 9 bytes are counted.
    const std::string cafe = "caf\xC3\xA9.txt";                                              // 8 columns, 9 bytes
    const std::string long_name = "\xC3\xA9t\xC3\xA9_\xC3\xA0_la_mer_en_ao\xC3\xBBt12.txt";  // 26 columns, 30 bytes
    struct Case {
        const char* locale;
        std::string name;
        std::string keys;
        std::string out;
    };
    // For the long name the status words start at 73 when bytes are counted and at 65 when columns
    // are. The 8 of "  copied" then end at 81, past the limit of 79, or at 73, within it, so the
    // same name wraps in one locale and not in the other.
    const Case cases[] = {
        {"C", cafe, "", "C:\\" + cafe + "     -> B:\\" + cafe + "       copied\r\n"},
        {"C.UTF-8", cafe, "", "C:\\" + cafe + "      -> B:\\" + cafe + "        copied\r\n"},
        // 3 + 30 + 2 + 3 + 3 + 30 + 2 bytes: past column 79 with the word.
        {"C", long_name, "",
         "C:\\" + long_name + "  -> B:\\" + long_name + "  \r\n" + std::string(73, ' ') + "  copied\r\n"},
        // 3 + 26 + 2 + 3 + 3 + 26 + 2 columns: the word still fits.
        {"C.UTF-8", long_name, "", "C:\\" + long_name + "  -> B:\\" + long_name + "    copied\r\n"},
        // The continuation starts under the first status word.
        {"C.UTF-8", long_name, "y",
         "C:\\" + long_name + "  -> B:\\" + long_name + "  \a  copy ? (Y) y\r\n" + std::string(65, ' ') +
             "  copied\r\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(scratch.path_of("b"));
        scratch.make_directory("b");
        // The source directory is cleared too, since *.TXT would also match the name left by the
        // case before and add a second line and a second file to the output.
        std::filesystem::remove_all(scratch.path_of("c"));
        scratch.make_directory("c");
        file("c/" + c.name, "x", newer);
        support::RunOptions options;
        options.environment.push_back({"LC_ALL", c.locale});
        std::vector<std::string> arguments = {"*.TXT", "B:"};
        // The destination does not exist in these cases, so nothing would be asked without /C; it
        // is added only where a key stands ready to answer.
        if (!c.keys.empty()) arguments.push_back("/C");
        const auto run = trafil("en", arguments, c.keys, options);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, c.out + "1 file(s) copied (0 Kbytes and 1 bytes)   \r\n")
            << c.locale << " " << testing::PrintToString(c.name);
        EXPECT_EQ(scratch.read_file("b/" + c.name), "x");
    }
}

// ---- the progress line ----

// One line of progress as the terminal gets it: back to the line's start,
// the line, the rest of the terminal's line erased.
const std::regex progress_lines(
    R"((\r {0,2}\d{1,3}%  +\d+/1024 KB  \d+ [KMG]B/s  \d+:\d\d left  BIG\.DAT\x1b\[K)+\r\x1b\[K)");

// Trafil is held at its first read of the source for a little over a second
// (traced by the test: the copy has begun, whatever the machine's speed),
// then let go. With standard error on a terminal the progress line is shown
// there and erased before the file's line; standard output holds the same
// bytes whatever is a terminal.
TEST_F(TrafilProgram, ProgressOfALongCopyOnlyOnATerminal) {
    // Exactly 1024 KB, which gives 16 steps of 64 KB and a remainder of 0 bytes. The size stays
    // below 10240 KB, so the progress line shows it in KB, as the pattern above expects.
    file("c/BIG.DAT", std::string(1024 * 1024, 'x'), newer);
    const std::string transcript =
        "C:\\BIG.DAT       -> B:\\BIG.DAT         copied\r\n"
        "1 file(s) copied (1024 Kbytes and 0 bytes)   \r\n";
    const std::vector<std::string> arguments = {"*.DAT", "B:"};
    const std::string program = support::program_path("trafil-en");
    // Just over the second that a copy must run before its line is shown, so the line is due at
    // the first step after the program is let go.
    const auto hold = std::chrono::milliseconds(1100);
    support::RunOptions options;
    options.working_directory = scratch.path_of("c");
    // Through the buffer, 64 KB a step: the line is due after the first.
    options.environment = {{"DOS_DRIVES", "C=" + scratch.path_of("c") + ";B=" + scratch.path_of("b")},
                           {"DOS_COPY_FALLBACK", "1"}};
    options.traced = true;
    // The copy is removed once checked, because a destination left in place would make the next
    // session ask a question and change the transcript.
    auto copied_afresh = [&] {
        EXPECT_EQ(scratch.read_file("b/BIG.DAT"), std::string(1024 * 1024, 'x'));
        std::filesystem::remove(scratch.path_of("b/BIG.DAT"));
    };

    {  // Standard output and standard error pipes: no progress.
        support::RunOptions pipes = options;
        pipes.capture_standard_error = true;
        support::PipeSession session(program, arguments, pipes);
        // Nothing will be typed, so an unexpected question ends the run at once instead of leaving
        // it waiting.
        session.close_input();
        ASSERT_TRUE(session.hold_at_first_read(scratch.path_of("c/BIG.DAT"), hold));
        EXPECT_EQ(session.wait_exit(), 0);
        EXPECT_EQ(session.output(), transcript);
        EXPECT_EQ(session.errors(), "");
        copied_afresh();
    }
    {  // Standard error a terminal, standard output a pipe.
        support::RunOptions terminal = options;
        // Splitting the two streams lets each be checked alone: the pipe must hold the plain
        // transcript, the terminal nothing but progress.
        terminal.standard_output = support::StandardOutput::separate_pipe;
        support::PtySession session(program, arguments, terminal);
        ASSERT_TRUE(session.hold_at_first_read(scratch.path_of("c/BIG.DAT"), hold));
        EXPECT_EQ(session.wait_exit(), 0);
        EXPECT_EQ(session.read_standard_output(transcript.size()), transcript);
        // The whole terminal output has to match, from the first line to the final erasure. At
        // least one line is required, but the number of renewals is left open because it depends
        // on the machine's speed.
        EXPECT_TRUE(std::regex_match(session.output(), progress_lines)) << testing::PrintToString(session.output());
        copied_afresh();
    }
    {  // Both on the terminal: the line is erased before the file's line.
        support::PtySession session(program, arguments, options);
        // Bytes as written: no CR put before each LF on the way.
        termios settings = session.terminal_settings();
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        // Set before the program is let go, since its first output comes only after the read at
        // which it is held.
        ASSERT_EQ(::tcsetattr(session.terminal_fd(), TCSANOW, &settings), 0);
        ASSERT_TRUE(session.hold_at_first_read(scratch.path_of("c/BIG.DAT"), hold));
        EXPECT_EQ(session.wait_exit(), 0);
        const std::string& shown = session.output();
        // This has to stop the test on failure: with a shorter output the unsigned subtraction
        // below would wrap, and the part before the transcript would mean nothing.
        ASSERT_TRUE(shown.ends_with(transcript)) << testing::PrintToString(shown);
        EXPECT_TRUE(std::regex_match(shown.substr(0, shown.size() - transcript.size()), progress_lines))
            << testing::PrintToString(shown);
        copied_afresh();
    }
}

}  // namespace
