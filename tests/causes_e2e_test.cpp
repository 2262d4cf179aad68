// Why a file failed, on standard error: for each error word that trafil and
// ordix give, one line naming the program, the DOS path, the cause in the
// build's language and the DOS error number; standard output is the same
// byte for byte as with DOS_QUIET=1, which keeps standard error empty.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

using support::in_quotes;

// One text in the build's three languages. The accented letters are spelled as UTF-8 bytes, the
// form in which they are compared with standard error.
struct Words {
    const char* en;
    const char* fr;
    const char* de;
    // Whatever is neither "en" nor "fr" gets the German text, so a fourth language would need its
    // own branch here.
    const char* of(const std::string& language) const { return language == "en" ? en : language == "fr" ? fr : de; }
};

const Words error_word{"error", "erreur", "Fehler"};

struct Case {
    const char* what;
    const char* tool;  // "trafil" or "ordix"
    std::vector<std::string> arguments;
    // Passed on as typed keys, except that the exact text "yes" is replaced in run() by the one
    // key that fits the language.
    std::string keys;
    // Prepares drive C (the directory c) and drive A (a floppy image).
    std::function<void(const support::ScratchDir&, const std::string& image)> set_up;
    const char* dos_path;  // empty: none
    Words cause;
    // With 0 the whole bracket is left out of the expected line, not printed as "(error 0)".
    int number;  // 0: no number
    // Stays 0 for the cases where a single file fails; the two cases that name a missing drive set
    // 5.
    int exit_code = 0;
};

// Leaves a fresh, empty FAT floppy image at the given path. The rm comes first because mkfs.fat -C
// refuses to create a file that already exists; 1440 counts blocks of 1024 bytes, so the image has
// 1,474,560 bytes.
void make_image(const std::string& image, const std::string& options) {
    const support::ShellResult made = support::shell("rm -f " + in_quotes(image) + " && mkfs.fat -C " + options + " " +
                                                     in_quotes(image) + " 1440 >/dev/null");
    // Records the failure without stopping the test, so a case without its image still runs and
    // may report further mismatches.
    if (made.status != 0) ADD_FAILURE() << made.out;
}

void plain_floppy(const support::ScratchDir& s, const std::string& image) {
    make_image(image, "");
    // The stem's eight letters fit, but the extension has four where 8.3 allows three.
    s.write_file("c/LONGNAME.TEXT", "x");
}

// Built at the first call and kept for the whole run, so references to its entries stay valid.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"a name that is not 8.3 onto an image",
         "trafil",
         {"*.TEXT", "A:\\"},
         "",
         plain_floppy,
         "A:\\LONGNAME.TEXT",
         {"name not allowed on this drive", "nom non permis sur ce lecteur", "Name auf diesem Laufwerk nicht erlaubt"},
         5},
        {"a name code page 437 cannot hold",
         "trafil",
         {"*.txt", "A:\\"},
         "",
         [](const support::ScratchDir& s, const std::string& image) {
             make_image(image, "");
             s.write_file("c/\xE6\x97\xA5.txt", "x");
         },
         "A:\\\xE6\x97\xA5.txt",
         {"name holds a character that code page 437 lacks",
          "le nom contient un caract\xC3\xA8re absent de la page de code 437",
          "Name enth\xC3\xA4lt ein Zeichen, das Codepage 437 fehlt"},
         5},
        {"a full root directory",
         "trafil",
         {"*.DAT", "A:\\"},
         "",
         [](const support::ScratchDir& s, const std::string& image) {
             // -r 16 gives the root directory room for 16 entries only.
             make_image(image, "-r 16");
             // 10 to 26 makes 17 files: F10 to F25 take the 16 entries and F26 is the one left
             // over. One more file would give a second error line, and the test expects exactly
             // one. Two-digit numbers keep the order by name the same as by number.
             for (int i = 10; i < 27; ++i) s.write_file("c/F" + std::to_string(i) + ".DAT", "x");
         },
         "A:\\F26.DAT",
         {"root directory full", "r\xC3\xA9pertoire racine plein", "Stammverzeichnis voll"},
         5},
        {"a full disk",
         "trafil",
         {"BIG.DAT", "A:\\"},
         "",
         [](const support::ScratchDir& s, const std::string& image) {
             make_image(image, "");
             // 1500 * 1024 is 1,536,000 bytes, more than the whole image of 1,474,560, so the file
             // cannot fit even on an empty disk.
             s.write_file("c/BIG.DAT", std::string(1500 * 1024, 'b'));
         },
         "A:\\BIG.DAT",
         {"disk full", "disque plein", "Datentr\xC3\xA4ger voll"},
         29},
        {"a read-only destination",
         "trafil",
         {"R.TXT", "C:\\D", "/D"},
         "",
         [](const support::ScratchDir& s, const std::string& image) {
             make_image(image, "");
             s.make_directory("c/D");
             s.write_file("c/R.TXT", "new");
             // The destination must exist beforehand, without write permission, for there to be
             // something to refuse.
             s.write_file("c/D/R.TXT", "old", 0444);
         },
         "C:\\D\\R.TXT",
         {"access denied", "acc\xC3\xA8s refus\xC3\xA9", "Zugriff verweigert"},
         5},
        {"source and destination the same",
         "trafil",
         {"S.TXT", "C:\\", "/D"},
         "",
         [](const support::ScratchDir& s, const std::string& image) {
             make_image(image, "");
             s.write_file("c/S.TXT", "s");
         },
         "C:\\S.TXT",
         {"source and destination are the same file", "source et destination sont le m\xC3\xAAme fichier",
          "Quelle und Ziel sind dieselbe Datei"},
         0},
        {"a host name no DOS path can say",
         "trafil",
         {"*.TXT", "C:\\D"},
         "",
         [](const support::ScratchDir& s, const std::string& image) {
             make_image(image, "");
             s.make_directory("c/D");
             // The host sees one file whose name contains a backslash. In a DOS path that
             // character separates directories, so the expected path reads like B.TXT inside a
             // directory A.
             s.write_file("c/A\\B.TXT", "s");
         },
         "C:\\A\\B.TXT",
         {"name cannot be written in a DOS path",
          "nom impossible \xC3\xA0 \xC3\xA9"
          "crire dans un chemin DOS",
          "Name in einem DOS-Pfad nicht schreibbar"},
         0},
        {"a moved source that cannot be deleted",
         "trafil",
         {"M.TXT", "C:\\D", "/M"},
         "",
         [](const support::ScratchDir& s, const std::string& image) {
             make_image(image, "");
             s.make_directory("c/D");
             // The source stays readable, so the copy can be made and only the deletion is
             // refused; hence the expected path is the source's, not C:\D\M.TXT.
             s.write_file("c/M.TXT", "m", 0444);
         },
         "C:\\M.TXT",
         {"access denied", "acc\xC3\xA8s refus\xC3\xA9", "Zugriff verweigert"},
         5},
        {"a source drive that does not exist",
         "trafil",
         {"Q:*.*", "C:\\"},
         "",
         plain_floppy,
         "Q:",
         {"no such drive", "lecteur inexistant", "Laufwerk existiert nicht"},
         15,
         5},
        {"a delete refused",
         "ordix",
         {"C:\\*.TXT", "/D"},
         "yes",
         [](const support::ScratchDir& s, const std::string& image) {
             make_image(image, "");
             s.write_file("c/R.TXT", "r", 0444);
         },
         "C:\\R.TXT",
         {"access denied", "acc\xC3\xA8s refus\xC3\xA9", "Zugriff verweigert"},
         5},
        {"a listed drive that does not exist",
         "ordix",
         {"Q:*.*"},
         "",
         plain_floppy,
         "Q:",
         {"no such drive", "lecteur inexistant", "Laufwerk existiert nicht"},
         15,
         5},
    };
    return all;
}

// Both runs of a case see the same dates.
void fix_dates(const support::ScratchDir& scratch) {
    // Has to run after set_up, since it only reaches the names that are in c at that moment.
    for (const std::string& name : scratch.list("c")) scratch.set_mtime("c/" + name, 1700000000);
}

support::RunResult run(const support::ScratchDir& scratch, const std::string& program, const Case& c, bool quiet) {
    support::RunOptions options;
    // Only C and A are defined; the cases with Q: depend on that letter being absent.
    options.environment = {{"DOS_DRIVES", "C=" + scratch.path_of("c") + ";A=" + scratch.path_of("a.img")},
                           {"DOS_CURRENT", "C:\\"},
                           {"DOS_PAUSE", "never"},
                           {"LC_ALL", "C.UTF-8"}};
    if (quiet) options.environment.push_back({"DOS_QUIET", "1"});
    // "yes": the key that answers yes in the program's language.
    const std::string keys = c.keys != "yes" ? c.keys : program.back() == 'e' ? "j" : "y";
    return support::run_program(support::program_path(program), c.arguments, keys, options);
}

// Runs each case in each language twice, 11 * 3 * 2 = 66 runs. The checks are EXPECTs, so one
// mismatch does not hide the cases after it, and the trace names the case and program concerned.
TEST(Causes, EachErrorWordHasItsCauseOnStandardErrorInEachLanguage) {
    for (const Case& c : cases()) {
        for (const std::string language : {"en", "fr", "de"}) {
            // The language must stay at the end of the name: run() picks the "yes" key by the last
            // letter, "j" for ordix-de and "y" for ordix-en and ordix-fr.
            const std::string program = std::string(c.tool) + "-" + language;
            SCOPED_TRACE(std::string(c.what) + ", " + program);
            support::ScratchDir scratch;
            scratch.make_directory("c");
            // Needs directory c to exist already, as the cases write their files into it.
            c.set_up(scratch, scratch.path_of("a.img"));
            fix_dates(scratch);
            const support::RunResult told = run(scratch, program, c, false);
            // The full disk in German, for example, gives "trafil-de: A:\BIG.DAT: Datenträger voll
            // (Fehler 29)".
            std::string expected = program + ": ";
            if (*c.dos_path != '\0') expected += std::string(c.dos_path) + ": ";
            expected += c.cause.of(language);
            if (c.number != 0)
                expected += " (" + std::string(error_word.of(language)) + " " + std::to_string(c.number) + ")";
            // Compares all of standard error, so a second message or a missing line end fails too.
            EXPECT_EQ(told.err, expected + "\n");
            EXPECT_EQ(told.exit_code, c.exit_code);

            // The same run again, quiet: the same output, nothing on standard error.
            support::ScratchDir again;
            again.make_directory("c");
            c.set_up(again, again.path_of("a.img"));
            fix_dates(again);
            const support::RunResult quiet = run(again, program, c, true);
            EXPECT_EQ(quiet.err, "");
            EXPECT_EQ(quiet.exit_code, c.exit_code);
            std::string shown = told.out, shown_quiet = quiet.out;
            // A listing's header and free space are of the moment (the
            // directory lies on a shared disk): the lines between them count.
            if (std::string(c.tool) == "ordix") {
                // The header: a blank line, the drive's line, and the line
                // of the disk's size with the moment of the run.
                for (std::string* out : {&shown, &shown_quiet}) {
                    // Ends at the third line end: in "\r\nAB\r\nCD\r\n" it goes 0, 4, 8. The kept
                    // text runs from there to the last "(0%)", or to the end if there is none, as
                    // substr cuts an excessive length. Output with fewer than three line ends is
                    // compared whole.
                    std::size_t from = 0;
                    for (int line = 0; line < 3 && from != std::string::npos; ++line)
                        from = out->find("\r\n", line == 0 ? 0 : from + 2);
                    *out = from == std::string::npos ? *out : out->substr(from, out->rfind("(0%)") - from);
                }
            }
            EXPECT_EQ(shown, shown_quiet);
        }
    }
}

}  // namespace
