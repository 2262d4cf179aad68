// Files that are where the copy would write: a destination that is a link to
// another source of the same run, a replacement on a full root directory of
// an image (DOS truncates the file in its own entry), and the ".." entry of
// an image directory, shown with its own date however it is asked for.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

using support::in_quotes;

support::RunResult run(const support::ScratchDir& scratch, const std::string& program,
                       const std::vector<std::string>& arguments, const std::string& drives) {
    support::RunOptions options;
    options.environment = {{"DOS_DRIVES", drives}, {"DOS_CURRENT", "C:\\"}, {"DOS_PAUSE", "never"}};
    (void)scratch;
    return support::run_program(support::program_path(program), arguments, {}, options);
}

// A destination that is a symbolic link to another source, or a hard link
// of it, is refused before a byte is written: both sources keep their text,
// and the other source is copied on its own turn, whichever comes first.
TEST(OwnEntries, ADestinationLinkedToAnotherSourceIsRefused) {
    struct Case {
        const char* what;
        const char* linked_name;  // in b, pointing at c/Z.TXT
        bool hard;
    };
    const Case cases[] = {{"symbolic link, before its target", "Y.TXT", false},
                          {"hard link, before its target", "Y.TXT", true},
                          {"symbolic link, after its target", "ZZ.TXT", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::ScratchDir scratch;
        scratch.make_directory("c");
        scratch.make_directory("b");
        scratch.write_file("c/Y.TXT", "yyyy\r\n");
        scratch.write_file("c/Z.TXT", "zz\r\n");
        scratch.write_file("c/ZZ.TXT", "other\r\n");
        const std::string link = scratch.path_of("b/" + std::string(c.linked_name));
        if (c.hard) {
            ASSERT_EQ(::link(scratch.path_of("c/Z.TXT").c_str(), link.c_str()), 0);
        } else {
            std::filesystem::create_symlink(scratch.path_of("c/Z.TXT"), link);
        }
        const support::RunResult copied = run(scratch, "trafil-en", {"C:\\*.TXT", "B:\\", "/D"},
                                              "C=" + scratch.path_of("c") + ";B=" + scratch.path_of("b"));
        ASSERT_EQ(copied.exit_code, 0) << copied.err;
        EXPECT_EQ(scratch.read_file("c/Y.TXT"), "yyyy\r\n");
        EXPECT_EQ(scratch.read_file("c/Z.TXT"), "zz\r\n");
        EXPECT_EQ(scratch.read_file("c/ZZ.TXT"), "other\r\n");
        EXPECT_EQ(scratch.read_file("b/Z.TXT"), "zz\r\n");
        const std::string refused_line = "C:\\" + std::string(c.linked_name);
        const std::size_t at = copied.out.find(refused_line);
        ASSERT_NE(at, std::string::npos) << copied.out;
        const std::string line = copied.out.substr(at, copied.out.find("\r\n", at) - at);
        EXPECT_NE(line.find("\a  error!"), std::string::npos) << line;
        EXPECT_EQ(line.find("copied"), std::string::npos) << line;
        EXPECT_NE(copied.out.find("2 file(s) copied"), std::string::npos) << copied.out;
        EXPECT_NE(copied.out.find("1 error(s)"), std::string::npos) << copied.out;
        EXPECT_EQ(copied.err, "trafil-en: B:\\" + std::string(c.linked_name) +
                                  ": destination is a link to another source of this copy\n");
        // The link is left as it was.
        EXPECT_EQ(c.hard, !std::filesystem::is_symlink(link));
    }
}

// Case twins in the source meet one destination: the first replaces it
// (a swap of names), and the second, looked up case-blind after that swap,
// finds the same file and replaces it again; no twin is made beside it. A
// new file copied first has the destination's listing read before the swap.
TEST(OwnEntries, CaseTwinsInTheSourceReplaceOneDestination) {
    support::ScratchDir scratch;
    scratch.make_directory("c");
    scratch.make_directory("b");
    scratch.write_file("c/AA.TXT", "new\r\n");
    scratch.write_file("c/AB.TXT", "upper\r\n");
    scratch.write_file("c/ab.txt", "lower\r\n");
    scratch.write_file("b/AB.TXT", "old\r\n");
    const support::RunResult copied = run(scratch, "trafil-en", {"C:\\*.*", "B:\\", "/D"},
                                          "C=" + scratch.path_of("c") + ";B=" + scratch.path_of("b"));
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    EXPECT_EQ(copied.err, "");
    EXPECT_NE(copied.out.find("3 file(s) copied"), std::string::npos) << copied.out;
    EXPECT_EQ(scratch.list("b"), (std::vector<std::string>{"AA.TXT", "AB.TXT"}));
    EXPECT_EQ(scratch.read_file("b/AB.TXT"), "lower\r\n");
}

class OwnEntriesImage : public ::testing::Test {
protected:
    OwnEntriesImage() {
        scratch.make_directory("c");
        scratch.write_file("mtoolsrc", "mtools_skip_check=1\n");
        image = scratch.path_of("floppy.img");
    }
    void make(const std::string& options, const std::string& fill) const {
        const support::ShellResult made =
            support::shell("export MTOOLSRC=" + in_quotes(scratch.path_of("mtoolsrc")) + "; mkfs.fat -C " + options +
                           " " + in_quotes(image) + " 1440 >/dev/null" + (fill.empty() ? "" : " && " + fill));
        ASSERT_EQ(made.status, 0) << made.out;
    }
    std::string drives() const { return "C=" + scratch.path_of("c") + ";A=" + image; }
    void expect_sound() const {
        const support::ShellResult checked = support::shell("fsck.fat -n " + in_quotes(image));
        EXPECT_EQ(checked.status, 0) << checked.out;
        EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 2) << checked.out;
    }

    support::ScratchDir scratch;
    std::string image;
};

// A root directory of 16 slots, all taken: a new name is refused (5), and
// an existing file is replaced in its own entry, as DOS's create truncates it.
TEST_F(OwnEntriesImage, AReplacementOnAFullRootTakesItsOwnEntry) {
    std::string fill;
    for (int i = 10; i < 26; ++i) {
        scratch.write_file("c/F" + std::to_string(i) + ".DAT", "old");
        fill += (fill.empty() ? "" : " && ") + std::string("mcopy -i ") + in_quotes(image) + " " +
                in_quotes(scratch.path_of("c/F" + std::to_string(i) + ".DAT")) + " ::/";
    }
    make("-r 16", fill);
    scratch.write_file("c/F12.DAT", "new bytes");
    const support::RunResult replaced = run(scratch, "trafil-en", {"F12.DAT", "A:\\", "/D"}, drives());
    ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
    EXPECT_EQ(replaced.out,
              "C:\\F12.DAT       -> A:\\F12.DAT         copied\r\n"
              "1 file(s) copied (0 Kbytes and 9 bytes)   \r\n");
    EXPECT_EQ(replaced.err, "");
    EXPECT_EQ(support::shell("MTOOLSRC=" + in_quotes(scratch.path_of("mtoolsrc")) + " mtype -i " + in_quotes(image) +
                             " ::/F12.DAT")
                  .out,
              "new bytes");
    expect_sound();
}

// The ".." of an image directory shows the date its entry holds, asked for
// alone or among all names, as a host directory's ".." shows one date both
// ways (its parent's).
TEST_F(OwnEntriesImage, DotDotShowsOneDateEitherWay) {
    // mmd dates the new directory's entries now; the root's date is the
    // volume's 1.01.1980, so the two dates cannot agree by chance.
    make("", "mmd -i " + in_quotes(image) + " ::/A");
    const auto dot_dot_line = [&](const std::string& pattern, const std::string& drives_text) {
        const support::RunResult listed = run(scratch, "ordix-en", {pattern}, drives_text);
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        const std::size_t at = listed.out.find("\r\n..");
        return at == std::string::npos ? std::string("(no ..) ") + listed.out
                                       : listed.out.substr(at + 2, listed.out.find("\r\n", at + 2) - at - 2);
    };
    const std::string alone = dot_dot_line("A:\\A\\..", drives());
    const std::string among = dot_dot_line("A:\\A\\*.*", drives());
    EXPECT_EQ(alone, among);
    EXPECT_EQ(alone.find("1.01.1980"), std::string::npos) << alone;

    scratch.make_directory("c/A");
    const std::string host_drives = "C=" + scratch.path_of("c");
    EXPECT_EQ(dot_dot_line("C:\\A\\..", host_drives), dot_dot_line("C:\\A\\*.*", host_drives));
}

}  // namespace
