// The real ordix programs on temporary drives: DOS_DRIVES maps C to a
// scratch directory, files get chosen dates and sizes, keys come on standard
// input, and the output is compared byte for byte (LC_ALL=C). The drive's
// capacity and free space and the clock are the host's: the header's second
// line and the free space of the summary are checked against them and then
// stand as placeholders in the compared transcript.
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr char header_placeholder[] = "<capacity, verify, date and time>\r\n";
constexpr char free_placeholder[] = "<free>";

// The texts of one build that transcript() has to recognise. They are copies of the catalogue's
// texts, not references to it, so a changed wording there fails here until both agree. Only the
// "without" form of the verify text is held, so a header that reports verification as on does not
// match.
struct Language {
    std::string program;
    std::string bytes_comma, verify_off, verify_tail, at;  // header line 2
    std::string bytes_free;                                // summary
};

const Language english{"ordix-en", "] bytes, ", "without", " write verification, the ", " at ", "] bytes free"};
// The literal has to end after \x81, since the f of "fung" is a hex digit and would be drawn into
// the escape.
const Language german{"ordix-de",
                      "] Bytes, ",
                      "ohne",
                      " Schreibpr\x81"
                      "fung, am ",
                      " um ",
                      "] Bytes frei"};
// The \x82 before "criture" needs the split because c is a hex digit, while the blank after \x85
// ends that escape by itself.
const Language french{"ordix-fr",
                      "] octets, ",
                      "sans",
                      " v\x82"
                      "rification d'\x82"
                      "criture, le ",
                      " \x85 ",
                      "] octets libre"};

// The text as a regular expression that matches it literally.
std::string quoted(const std::string& text) {
    // Puts a backslash before each character with a meaning in a regular expression; $& in the
    // replacement stands for the matched character. "] bytes, " becomes "\] bytes, ".
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The header's date has no padding: 1 March 1990 is "1.3.1990" here, while an entry line shows "
// 1.03.1990". tm_mon counts from 0 and tm_year from 1900, hence the additions.
std::string dos_date_text(const std::tm& t) {
    return std::to_string(t.tm_mday) + "." + std::to_string(t.tm_mon + 1) + "." + std::to_string(t.tm_year + 1900);
}
// Only the minutes are padded, so five past nine gives "9:05".
std::string dos_time_text(const std::tm& t) {
    return std::to_string(t.tm_hour) + ":" + (t.tm_min < 10 ? "0" : "") + std::to_string(t.tm_min);
}
std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Local time, because the header is compared with the host's wall clock.
    return local;
}

// The expected capacity in bytes, asked of the same host directory that DOS_DRIVES maps to C. On
// failure it is 0, which then shows up as a mismatch in transcript().
std::uint64_t capacity_of(const std::string& host_directory) {
    struct statvfs info {};
    if (::statvfs(host_directory.c_str(), &info) != 0) return 0;
    // f_blocks counts in units of f_frsize, not f_bsize; the latter serves only where the file
    // system reports no fragment size.
    const std::uint64_t block = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return block * info.f_blocks;
}

// "N [Kk R" or "N [R": true when the parts agree.
bool consistent_size(const std::smatch& m, std::size_t first) {
    // The argument first is the number of the group that holds the byte count; the kilobytes and
    // the rest must be the two groups after it. For "1050076 [1025k476" the check is 1025 * 1024 +
    // 476 = 1050076.
    const std::uint64_t bytes = std::stoull(m[first].str());
    // The kilobyte group is optional, and an unmatched one counts as 0: "20 [20" has none.
    const std::uint64_t kbytes = m[first + 1].matched ? std::stoull(m[first + 1].str()) : 0;
    const std::uint64_t rest = std::stoull(m[first + 2].str());
    // A rest of 1024 or more should have been carried into the kilobytes, and a written "0k" is
    // refused because the kilobytes are left out when there are none.
    return rest < 1024 && bytes == kbytes * 1024 + rest && (m[first + 1].matched ? kbytes != 0 : true);
}

// Gives each test its own scratch tree with drive C at c and the working directory at c/WORK. A
// test lays out files with file(), starts a program with run(), and passes the output through
// transcript() where the host's capacity, clock and free space would otherwise make it differ
// between runs.
class OrdixProgram : public ::testing::Test {
protected:
    OrdixProgram() {
        scratch.make_directory("c");
        scratch.make_directory("c/WORK");
    }

    // The options are taken by value, so the entries added here do not pile up in a caller's
    // object that serves several runs.
    support::RunResult run(const Language& language, const std::vector<std::string>& arguments,
                           std::string_view keys = {}, support::RunOptions options = {}) {
        options.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c")});
        // Given in lower case on purpose of the comparison: the header is expected to show
        // WORKDISK.
        options.environment.push_back({"DOS_LABELS", "c=workdisk"});
        options.environment.push_back({"DOS_VERSION", "3.30"});
        if (options.working_directory.empty()) options.working_directory = scratch.path_of("c/WORK");
        // The clock is read on both sides of the program, so a minute or a day that turns during
        // the run still matches one of the two. Both members describe the latest run() only, and
        // transcript() relies on them.
        before = local_now();
        support::RunResult result =
            support::run_program(support::program_path(language.program), arguments, keys, options);
        after = local_now();
        return result;
    }

    // The output with header line 2 and the summary's free space checked and
    // replaced by placeholders.
    std::string transcript(const Language& language, std::string out) {
        // The pattern steps over the first header line and captures the second. Group 1 is the
        // whole line with its CR LF, 2 to 4 are the bytes, kilobytes and rest of the capacity, 5
        // is the date and 6 the time.
        const std::regex line2("\r\n[^\r]*\r\n((\\d+) \\[(?:(\\d+)k)?(\\d+)" + quoted(language.bytes_comma) +
                               quoted(language.verify_off) + quoted(language.verify_tail) + R"((\d+\.\d+\.\d+))" +
                               quoted(language.at) + R"((\d+:\d\d)\r\n))");
        std::smatch m;
        // A missing header is recorded as a failure and the text returned unchanged. An ASSERT
        // macro cannot be used here, because it needs a function that returns void.
        if (!std::regex_search(out, m, line2)) {
            ADD_FAILURE() << "no header line 2 in:\n" << out;
            return out;
        }
        EXPECT_TRUE(consistent_size(m, 2)) << m[1];
        // Capacity does not move while the test runs, so it is compared exactly; the free space
        // below can change at any moment and is only held to be no larger than the capacity.
        EXPECT_EQ(std::stoull(m[2].str()), capacity_of(scratch.path_of("c")));
        EXPECT_TRUE(m[5] == dos_date_text(before) || m[5] == dos_date_text(after)) << m[5];
        EXPECT_TRUE(m[6] == dos_time_text(before) || m[6] == dos_time_text(after)) << m[6];
        // The groups in m point into out, so this replacement has to come after the last check
        // that reads them. The next search fills m afresh.
        out.replace(static_cast<std::size_t>(m.position(1)), static_cast<std::size_t>(m.length(1)), header_placeholder);

        // Anchored at the end, because the free space closes the summary, which is the last line.
        const std::regex free_space(R"((\d+) \[(?:(\d+)k)?(\d+))" + quoted(language.bytes_free) + "\r\n$");
        // When there is no such text the output stays as it is, and the caller's comparison shows
        // the difference.
        if (std::regex_search(out, m, free_space)) {
            EXPECT_TRUE(consistent_size(m, 1)) << m[0];
            EXPECT_LE(std::stoull(m[1].str()), capacity_of(scratch.path_of("c")));
            // Only the three numbers give way to the placeholder; the closing "] bytes free" is
            // put back, so the expected texts still spell it out.
            out.replace(static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)),
                        free_placeholder + language.bytes_free + "\r\n");
        }
        return out;
    }

    // Goes through the packed DOS form, which keeps seconds in steps of two. Tests therefore pass
    // even seconds, so that the listing shows the same value they asked for.
    std::int64_t dos_time(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                          unsigned second) const {
        return dos::unpack_host_time(dos::pack_date(year, month, day), dos::pack_time(hour, minute, second));
    }
    // The time is set after the write, since writing the contents would move it to the present.
    void file(const std::string& name, std::size_t size, std::int64_t time) {
        scratch.write_file(name, std::string(size, 'x'));
        scratch.set_mtime(name, time);
    }

    support::ScratchDir scratch;
    // Set by each run() and read by transcript().
    std::tm before{}, after{};
};

// A second copy of the English msg_help. BadEntryShowsTheHelpText compares it with the whole
// output, so not even an empty line may come before the bell.
const std::string english_help =
    "\aBad entry! Explications:\r\n"
    "\r\n"
    "Ordix search [options]\r\n"
    "\r\n"
    "options:  dd.mm.yyyy/A  list, if date of file is after this date\r\n"
    "          dd.mm.yyyy/B  list, if date of file is before this date\r\n"
    "          /D            delete listed files (with further inquiry)\r\n"
    "          x/G           list, if size of file is greater than x [Kbytes]\r\n"
    "          x/L           list, if size of file is lower than x [Kbytes]\r\n"
    "          /T            list, if date of file is equal to system date\r\n"
    "i.e.: Ordix *.PAS\r\n";

// Compared with the full output of the German build, so each code page 437 byte counts, such as
// \x94 for o-umlaut.
const std::string german_help =
    "\aFalsche Eingabe! Erkl\x84"
    "rung:\r\n"
    "\r\n"
    "Ordix Suchtext [Optionen]\r\n"
    "\r\n"
    "Optionen: tt.mm.jjjj/A  auflisten, wenn Dateidatum nach diesem Datum\r\n"
    "          tt.mm.jjjj/B  auflisten, wenn Dateidatum vor diesem Datum\r\n"
    "          /D            aufgelistete Dateien l\x94"
    "schen (mit R\x81"
    "ckfrage)\r\n"
    "          x/G           auflisten, wenn Dateigr\x94"
    "sse gr\x94"
    "sser x [KBytes]\r\n"
    "          x/L           auflisten, wenn Dateigr\x94"
    "sse kleiner x [KBytes]\r\n"
    "          /T            auflisten, wenn Dateidatum gleich Systemdatum\r\n"
    "z.B.: Ordix *.PAS\r\n";

// The French counterpart, which has to stay equal to that catalogue's msg_help.
const std::string french_help =
    "\aMauvaise commande! Aide:\r\n"
    "\r\n"
    "Ordix texte_\x85"
    "_chercher [options]\r\n"
    "\r\n"
    "options: jj.mm.aaaa/A  listage si date du fichier apr\x8a"
    "s cette date\r\n"
    "         jj.mm.aaaa/B  listage si date du fichier avant cette date\r\n"
    "         /D            d\x82"
    "truit les fichiers (avec confirmation)\r\n"
    "         x/G           listage si taille du fichier > que x [Koctets]\r\n"
    "         x/L           listage si taille du fichier < que x [Koctets]\r\n"
    "         /T            listage si date du fichier = date du syst\x8a"
    "me\r\n"
    "p.ex.: Ordix *.PAS\r\n";

// Fixes the complete listing: the order of entries, each column, the attribute letters and the
// totals.
TEST_F(OrdixProgram, ListingTranscript) {
    file("c/WORK/readme.txt", 1500, dos_time(1989, 12, 14, 10, 5, 30));
    file("c/WORK/BIG.ZIP", 1048576, dos_time(1989, 4, 7, 23, 59, 58));
    scratch.make_read_only("c/WORK/BIG.ZIP");
    // The leading dot is what makes the entry appear with the H attribute, and its size of 0
    // covers a line without kilobytes.
    file("c/WORK/.profile", 0, dos_time(2001, 9, 9, 1, 46, 40));
    scratch.make_directory("c/WORK/DOS");
    scratch.set_mtime("c/WORK/DOS", dos_time(1990, 3, 1, 9, 0, 0));
    // Directory times are set after everything inside has been created, because a new entry
    // changes the time of the directory that holds it. This one is shown as "." and the next, the
    // root's, as "..".
    scratch.set_mtime("c/WORK", dos_time(1990, 3, 1, 9, 0, 0));
    scratch.set_mtime("c", dos_time(1989, 1, 2, 3, 4, 6));

    const auto result = run(english, {});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // Names stand in byte order, so capitals come before the lower-case readme.txt. Directories
    // count as entries but add no bytes: 6 entries, and 1500 + 1048576 + 0 = 1050076. The 0%
    // relies on a host disk far larger than the megabyte listed.
    EXPECT_EQ(transcript(english, result.out),
              std::string("\r\n"
                          "MS-DOS 3.30   WORKDISK   drive:\\directory C:\\WORK\r\n") +
                  header_placeholder +
                  ".                          <directory>          1.03.1990    9:00:00   .D....\r\n"
                  "..                         <directory>          2.01.1989    3:04:06   .D....\r\n"
                  ".profile                0 [         0] bytes    9.09.2001    1:46:40   A...H.\r\n"
                  "BIG.ZIP           1048576 [ 1024k   0] bytes    7.04.1989   23:59:58   A....R\r\n"
                  "DOS                        <directory>          1.03.1990    9:00:00   .D....\r\n"
                  "readme.txt           1500 [    1k 476] bytes   14.12.1989   10:05:30   A.....\r\n"
                  "   6 file(s)  1050076 [1025k476] bytes  (0%)  " +
                  free_placeholder + "] bytes free\r\n");
}

TEST_F(OrdixProgram, RootAndLowerCasePatternAndDirectoryWithBlanks) {
    scratch.make_directory("c/WORK/My Dir");
    file("c/WORK/My Dir/notes.txt", 2048, dos_time(2020, 5, 6, 7, 8, 10));
    file("c/WORK/My Dir/other.doc", 1, dos_time(2020, 5, 6, 7, 8, 10));
    // One argument with a blank inside, in lower case: it has to find "My Dir" as a single name,
    // and the header shows the path in capitals while the entry keeps the host's spelling.
    const auto result = run(english, {"my dir\\*.txt"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(transcript(english, result.out),
              std::string("\r\nMS-DOS 3.30   WORKDISK   drive:\\directory C:\\WORK\\MY DIR\r\n") + header_placeholder +
                  "notes.txt            2048 [    2k   0] bytes    6.05.2020    7:08:10   A.....\r\n"
                  "   1 file(s)  2048 [2k0] bytes  (0%)  " +
                  free_placeholder + "] bytes free\r\n");

    // For the root the header shows "C:" without a backslash, as search_directory holds only what
    // stands before the last one.
    const auto root = run(english, {"\\"}, {}, {});
    EXPECT_NE(root.out.find("drive:\\directory C:\r\n"), std::string::npos) << root.out;
    EXPECT_NE(root.out.find("\r\nWORK                       <directory>"), std::string::npos) << root.out;
}

TEST_F(OrdixProgram, NotFoundAndBadDrive) {
    const auto missing = run(english, {"*.xyz"});
    EXPECT_EQ(missing.exit_code, 0);
    // Without a match neither header nor sizes are written, just the absolute pattern in capitals
    // and a summary that ends after the count. It is still a normal end with exit code 0.
    EXPECT_EQ(missing.out, "\r\nC:\\WORK\\*.XYZ not found\r\n   0 file(s)  \r\n");

    // A full path on an unmapped drive needs no current directory, so it simply finds nothing.
    const auto absolute = run(english, {"q:\\*.*"});
    EXPECT_EQ(absolute.exit_code, 0);
    EXPECT_EQ(absolute.out, "\r\nQ:\\*.* not found\r\n   0 file(s)  \r\n");

    // A bare drive has to be completed with that drive's current directory. Drive Q has none, so
    // the run ends with DOS error 15, invalid drive, and exit code 5.
    const auto relative = run(english, {"q:"});
    EXPECT_EQ(relative.exit_code, 5);
    EXPECT_EQ(relative.out, "\r\n\aerror: 15\r\n");
}

TEST_F(OrdixProgram, BadEntryShowsTheHelpText) {
    // In turn an unknown letter, a year of two digits, a size one above the 16-bit limit of 65535,
    // a slash with no letter, and a month 13.
    for (const char* argument : {"/x", "1.1.89/a", "65536/G", "/", "13.13.1990/B"}) {
        const auto result = run(english, {"*.*", argument});
        EXPECT_EQ(result.exit_code, 0) << argument;
        EXPECT_EQ(result.out, english_help) << argument;
    }
}

TEST_F(OrdixProgram, DateSizeAndTodayFilters) {
    file("c/WORK/OLD.TXT", 3000, dos_time(1989, 12, 14, 10, 5, 30));
    file("c/WORK/MID.TXT", 100, dos_time(1990, 6, 1, 12, 0, 0));
    // Dated at the moment of the test, so that /T has one entry to find.
    file("c/WORK/NEW.TXT", 10, std::time(nullptr));
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> names;
    };
    // Dates exclude the named day itself: OLD.TXT is from 14.12.1989 and fails /A for that day,
    // and MID.TXT fails 1.6.1990/B. The third case glues an option to the pattern and needs both
    // filters to hold, which no file meets. For 1/L, files of 100 and 10 bytes have 0 whole
    // kilobytes, which is below 1.
    const Case cases[] = {
        {{"*.txt", "14.12.1989/A"}, {"MID.TXT", "NEW.TXT"}},
        {{"*.txt", "1.6.1990/B"}, {"OLD.TXT"}},
        {{"*.txt15.12.1989/a", "01.06.1990/b"}, {}},
        {{"*.txt", "1/g"}, {"OLD.TXT"}},  // 3000 bytes are 2 whole kilobytes
        {{"*.txt", "1/L"}, {"MID.TXT", "NEW.TXT"}},
        {{"*.txt", "/t"}, {"NEW.TXT"}},
    };
    for (const Case& c : cases) {
        const auto result = run(english, c.arguments);
        // This reads arguments[1], so each case needs at least two arguments.
        if (c.arguments[1] == "/t" && before.tm_mday != after.tm_mday) continue;  // run across midnight
        std::vector<std::string> listed;
        // Only entry lines fit, as a name in capitals must follow a line end and be followed by a
        // size. The closing CR LF is left unmatched, because the next entry's match begins with
        // it.
        const std::regex entry_line(R"(\r\n([A-Z]+\.TXT) +\d+ \[)");
        for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), entry_line);
             it != std::sregex_iterator(); ++it) {
            listed.push_back((*it)[1]);
        }
        EXPECT_EQ(listed, c.names) << c.arguments[1];
        EXPECT_NE(result.out.find("   " + std::to_string(c.names.size()) + " file(s)  "), std::string::npos);
    }
}

TEST_F(OrdixProgram, DeleteSessionWithKeys) {
    for (const char* name : {"A.BAK", "B.BAK", "C.BAK", "D.BAK"}) {
        file(std::string("c/WORK/") + name, 5, dos_time(1990, 1, 2, 3, 4, 6));
    }
    // A read-only file makes its deletion fail, which must not end the session.
    scratch.make_read_only("c/WORK/B.BAK");
    // One key per question, without Enter: A.BAK is deleted, B.BAK is refused with error 5, access
    // denied, C.BAK stays because j is no yes in the English build, and q ends the run at D.BAK.
    // The /d is glued to the pattern.
    const auto result = run(english, {"*.bak/d"}, "yyjq");
    EXPECT_EQ(result.exit_code, 0);
    const std::string question = "  delete (Y/N/Quit) ? \a";
    // All four entries count, 4 * 5 = 20 bytes, whether deleted, refused, kept or left by
    // quitting, since each was listed before its question.
    EXPECT_EQ(transcript(english, result.out),
              std::string("\r\nMS-DOS 3.30   WORKDISK   drive:\\directory C:\\WORK\r\n") + header_placeholder +
                  "A.BAK                   5 [         5] bytes    2.01.1990    3:04:06   A.....\r\n"
                  "  C:\\WORK\\A.BAK" +
                  question +
                  "y\r\n"
                  "B.BAK                   5 [         5] bytes    2.01.1990    3:04:06   A....R\r\n"
                  "  C:\\WORK\\B.BAK" +
                  question +
                  "y error(s)\r\n5\r\n"
                  "C.BAK                   5 [         5] bytes    2.01.1990    3:04:06   A.....\r\n"
                  "  C:\\WORK\\C.BAK" +
                  question +
                  "j\r\n"
                  "D.BAK                   5 [         5] bytes    2.01.1990    3:04:06   A.....\r\n"
                  "  C:\\WORK\\D.BAK" +
                  question +
                  "q\r\n"
                  "   4 file(s)  20 [20] bytes  (0%)  " +
                  free_placeholder + "] bytes free\r\n");
    EXPECT_EQ(scratch.list("c/WORK"), (std::vector<std::string>{"B.BAK", "C.BAK", "D.BAK"}));
}

// DOS_PAUSE=always pauses on a pipe as on a terminal: the DOS transcript.
TEST_F(OrdixProgram, PagePauseOnAPipeWhenAlwaysAsked) {
    // One entry more than a page of 22. The padded numbers keep name order equal to number order,
    // so F21 is the 22nd entry and F22 the first after the pause.
    for (int i = 0; i < 23; ++i) {
        file("c/WORK/F" + std::string(i < 10 ? "0" : "") + std::to_string(i), 1, dos_time(1990, 1, 1, 0, 0, 0));
    }
    support::RunOptions always;
    always.environment.push_back({"DOS_PAUSE", "always"});
    const auto result = run(english, {"f*"}, "n", always);
    EXPECT_EQ(result.exit_code, 0);
    const std::string out = transcript(english, result.out);
    // The key is echoed after the prompt and ends its line; any letter that does not quit goes on
    // with the listing.
    EXPECT_NE(out.find("F21                     1 [         1] bytes    1.01.1990    0:00:00   A.....\r\n"
                       "press a key...n\r\n"
                       "F22 "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  23 file(s)  23 [23] bytes"), std::string::npos);

    // Quitting at the pause still writes the summary, which counts the 22 entries shown so far.
    const auto quit = run(english, {"f*"}, "Q", always);
    EXPECT_NE(quit.out.find("press a key...Q\r\n  22 file(s)  22 [22] bytes"), std::string::npos) << quit.out;

    // With no key to read the run cannot go on, and it ends with 255 instead of taking the end of
    // input as an answer.
    const auto closed_input = run(english, {"f*"}, {}, always);
    EXPECT_EQ(closed_input.exit_code, 255);
}

// Without DOS_PAUSE the listing pauses only when standard output is a
// terminal: into a pipe or a file everything is listed, no prompt is written
// and no key is read (standard input may be closed). DOS_PAUSE=never keeps a
// terminal from pausing; any other value is malformed.
TEST_F(OrdixProgram, PagePauseOnlyOnATerminal) {
    // Two full pages and one entry: a terminal would pause after F21 and after F43, leaving F44
    // for the third page.
    for (int i = 0; i < 45; ++i) {
        file("c/WORK/F" + std::string(i < 10 ? "0" : "") + std::to_string(i), 1, dos_time(1990, 1, 1, 0, 0, 0));
    }
    const auto piped = run(english, {"f*"});
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.out.find("press a key"), std::string::npos) << piped.out;
    EXPECT_NE(piped.out.find("F21 "), std::string::npos);
    EXPECT_NE(piped.out.find("\r\nF44 "), std::string::npos);
    EXPECT_NE(piped.out.find("  45 file(s)  45 [45] bytes"), std::string::npos) << piped.out;
    // A key on standard input stays unread: nothing is echoed.
    EXPECT_EQ(transcript(english, run(english, {"f*"}, "q").out), transcript(english, piped.out));

    support::RunOptions terminal;
    // These sessions do not go through run(), so the drive map and the working directory have to
    // be given here.
    terminal.environment = {{"DOS_DRIVES", "C=" + scratch.path_of("c")}};
    terminal.working_directory = scratch.path_of("c/WORK");
    {
        support::PtySession session(support::program_path("ordix-en"), {"f*"}, terminal);
        ASSERT_TRUE(session.wait_for("press a key..."));
        // F22 must not appear until a key is sent. The short wait has to run out for this check to
        // pass.
        EXPECT_FALSE(session.wait_for("F22 ", 300)) << "no pause on a terminal";
        session.send("x");
        ASSERT_TRUE(session.wait_for("press a key...x"));
        ASSERT_TRUE(session.wait_for("F22 "));
        ASSERT_TRUE(session.wait_for("F43 "));
        // Answers the second pause, after F43, so the summary counts 44 of the 45 files.
        session.send("q");
        ASSERT_TRUE(session.wait_for("  44 file(s)"));
        EXPECT_EQ(session.wait_exit(), 0);
    }
    // Added to the same options, so the drive map and directory of the first session stay in
    // force.
    terminal.environment.push_back({"DOS_PAUSE", "never"});
    {
        support::PtySession session(support::program_path("ordix-en"), {"f*"}, terminal);
        ASSERT_TRUE(session.wait_for("  45 file(s)"));
        EXPECT_EQ(session.wait_exit(), 0);
        EXPECT_EQ(session.output().find("press a key"), std::string::npos) << session.output();
    }

    // The value must match exactly, capitals included, and a bad one ends the run before anything
    // reaches standard output.
    for (const char* bad : {"yes", "Always", "0"}) {
        support::RunOptions options;
        options.environment.push_back({"DOS_PAUSE", bad});
        const auto result = run(english, {"f*"}, {}, options);
        EXPECT_EQ(result.exit_code, 2) << bad;
        EXPECT_EQ(result.out, "") << bad;
        EXPECT_EQ(result.err, "ordix-en: DOS_PAUSE: \"" + std::string(bad) + "\" is neither always nor never\n") << bad;
    }
}

// A host name in UTF-8 takes fewer columns than bytes on a UTF-8 console:
// its size still starts in the column of every other line's. In the C
// locale the bytes are what they always were (a column a byte).
TEST_F(OrdixProgram, Utf8NamesLineUpOnAUtf8Console) {
    // One name under one locale; columns is the width it takes on the console, which is neither
    // its bytes nor its characters in general.
    struct Row {
        const char* locale;
        std::string name;   // as the host holds it
        std::string shown;  // as the console writes it
        std::size_t columns;
    };
    // 9 bytes but 8 columns in UTF-8, because the two bytes of the accented letter make one
    // column.
    const std::string cafe = "caf\xC3\xA9.txt";
    const std::string decomposed = "e\xCC\x81t\xC3\xA9.txt";  // e and a combining acute
    const std::string wide = "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // two wide characters
    const std::string latin1 = "caf\xE9.txt";                 // not UTF-8: its CP437 character
    // In UTF-8 the combining accent takes no column, so e, t, the accented e and ".txt" make 7,
    // and the two wide characters take two each, 4 + 4 = 8. The lone byte E9 is no valid UTF-8 and
    // is shown as the Greek theta that code page 437 has there. In the C locale the width equals
    // the bytes.
    const Row rows[] = {
        {"C", cafe, cafe, 9},
        {"C", latin1, latin1, 8},
        {"C.UTF-8", "plain.txt", "plain.txt", 9},
        {"C.UTF-8", cafe, cafe, 8},
        {"C.UTF-8", decomposed, decomposed, 7},
        {"C.UTF-8", wide, wide, 8},
        {"C.UTF-8", latin1, "caf\xCE\x98.txt", 8},
    };
    // Some names occur in more than one row; their file is just written again with the same
    // contents and time.
    for (const Row& row : rows) file("c/WORK/" + row.name, 1, dos_time(1990, 3, 1, 9, 0, 0));
    for (const Row& row : rows) {
        support::RunOptions options;
        options.environment.push_back({"LC_ALL", row.locale});
        const auto result = run(english, {"*.txt"}, {}, options);
        EXPECT_EQ(result.exit_code, 0);
        // The name's column is 13 wide, then a blank and the size in 11.
        const std::string line = row.shown + std::string(13 - row.columns + 1 + 10, ' ') +
                                 "1 [         1] bytes    1.03.1990    9:00:00   A.....\r\n";
        // With 8 columns the padding is 13 - 8 + 1 + 10 = 16 blanks before the size of 1. The CR
        // LF in front ties the match to the start of a line.
        EXPECT_NE(result.out.find("\r\n" + line), std::string::npos)
            << row.locale << " " << testing::PrintToString(row.name) << ":\n"
            << result.out;
    }
}

TEST_F(OrdixProgram, FailedOutputEndsWithCode5) {
    support::RunOptions options;
    options.standard_output = support::StandardOutput::full;
    // Output that cannot be written must not end as a success, and 5 is the code msg_usage gives
    // for it.
    EXPECT_EQ(run(english, {"*.*"}, {}, options).exit_code, 5);
}

// ---- the other language builds ----

TEST_F(OrdixProgram, HelpTextOfEachBuild) {
    const std::pair<const Language*, const std::string*> builds[] = {
        {&english, &english_help}, {&german, &german_help}, {&french, &french_help}};
    for (const auto& [language, help] : builds) {
        // Q is a letter that quits at a question but no option, so each build answers it with its
        // help text.
        const auto result = run(*language, {"/q"});
        EXPECT_EQ(result.exit_code, 0) << language->program;
        EXPECT_EQ(result.out, *help) << language->program;
    }
}

TEST_F(OrdixProgram, FrenchLinesAreOneColumnWider) {
    file("c/WORK/README.TXT", 1500, dos_time(1989, 12, 14, 10, 5, 30));
    scratch.make_directory("c/WORK/DOS");
    scratch.set_mtime("c/WORK/DOS", dos_time(1990, 3, 1, 9, 0, 0));
    // The directory passes 1/L because its size counts as 0, while README.TXT has 1 whole kilobyte
    // and is not below 1.
    const auto result = run(french, {"*.*", "1/L"}, {});
    EXPECT_EQ(result.exit_code, 0);
    const std::string out = transcript(french, result.out);
    EXPECT_NE(out.find("\r\nMS-DOS 3.30   WORKDISK   nom du disque:\\dossier C:\\WORK\r\n"), std::string::npos) << out;
    // The name is filled up to 13 columns, then come a blank and the 31 columns of
    // msg_directory_field. After its 10 closing blanks stand 3 more before the date, which is
    // itself 10 wide.
    const std::string directory_line = "DOS" + std::string(10 + 1 + 12, ' ') + "<dossier>" + std::string(10 + 3, ' ') +
                                       " 1.03.1990    9:00:00   .D....";
    EXPECT_EQ(directory_line.size(), 78u);
    EXPECT_NE(out.find("\r\n" + directory_line + "\r\n"), std::string::npos) << out;
    const auto sized = run(french, {"readme.txt"});
    const std::string line = "README.TXT           1500 [    1k 476] octets   14.12.1989   10:05:30   A.....";
    EXPECT_EQ(line.size(), 78u);
    EXPECT_NE(transcript(french, sized.out)
                  .find("\r\n" + line + "\r\n   1 fichier(s)  1500 [1k476] octets  (0%)  " + free_placeholder +
                        "] octets libre\r\n"),
              std::string::npos)
        << sized.out;
    // The not-found line and the short summary come from the French texts as well, with the raw
    // byte \x82.
    EXPECT_EQ(run(french, {"*.xyz"}).out, "\r\nC:\\WORK\\*.XYZ pas trouv\x82\r\n   0 fichier(s)  \r\n");
}

TEST_F(OrdixProgram, FrenchAnswerLetters) {
    for (const char* name : {"A", "B", "C", "D", "E"}) {
        file(std::string("c/WORK/") + name + ".BAK", 1, dos_time(1990, 1, 1, 0, 0, 0));
    }
    // The keys o, Y and j each delete, for A, B and C; n keeps D.BAK, and f ends the listing at
    // E.BAK, which has been counted but stays.
    const auto result = run(french, {"*.bak", "/d"}, "oYjnf");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("  C:\\WORK\\A.BAK  d\x82"
                              "truire (O/N/Fin) ? \ao\r\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("   5 fichier(s)"), std::string::npos);
    EXPECT_EQ(scratch.list("c/WORK"), (std::vector<std::string>{"D.BAK", "E.BAK"}));

    // Three-digit numbers from 100 to 122 sort by name as they do by value, so the pause falls
    // after the 22nd. The pattern f* leaves out the remaining .BAK files.
    for (int i = 0; i < 23; ++i) file("c/WORK/F" + std::to_string(100 + i), 1, dos_time(1990, 1, 1, 0, 0, 0));
    support::RunOptions always;
    always.environment.push_back({"DOS_PAUSE", "always"});
    const auto paused = run(french, {"f*"}, "f", always);
    EXPECT_NE(paused.out.find("Pressez une touche...f\r\n  22 fichier(s)"), std::string::npos) << paused.out;
}

TEST_F(OrdixProgram, GermanAnswerLettersAndHeader) {
    for (const char* name : {"A", "B", "C", "D"}) {
        file(std::string("c/WORK/") + name + ".BAK", 1, dos_time(1990, 1, 1, 0, 0, 0));
    }
    // One key for each file, A to D; E is the letter of "Ende" in the German question.
    const auto result = run(german, {"*.bak", "/d"}, "YJne");
    EXPECT_EQ(result.exit_code, 0);
    const std::string out = transcript(german, result.out);
    EXPECT_NE(out.find("\r\nMS-DOS 3.30   WORKDISK   Laufwerk:\\Verzeichnis C:\\WORK\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("A.BAK                   1 [         1] Bytes    1.01.1990    0:00:00   A.....\r\n"
                       "  C:\\WORK\\A.BAK  l\x94"
                       "schen (J/N/Ende) ? \aY\r\n"),
              std::string::npos)
        << out;
    // The count covers the deleted file and the one at which the listing was ended.
    EXPECT_NE(out.find("   4 Datei(en)  4 [4] Bytes  (0%)  "), std::string::npos) << out;
    // Y is a plain no in the German build, J deletes, E ends the listing.
    EXPECT_EQ(scratch.list("c/WORK"), (std::vector<std::string>{"A.BAK", "C.BAK", "D.BAK"}));
}

}  // namespace
