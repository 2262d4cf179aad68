// Names between the host's UTF-8 and an image's code page 437, end to end:
// the real programs copy between a host directory and a floppy image made by
// mkfs.fat, and mtools (told code page 437) and fsck.fat judge the image.
// The conversion table itself is held to the host's own converter.
#include <iconv.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/code_page.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

using support::in_quotes;

// The product keeps its own table so that every host converts alike; it
// must be the standard one.
TEST(CodePage437, TableIsTheHostConvertersOwn) {
    iconv_t converter = iconv_open("UTF-8", "CP437");
    if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter in this C library";
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in = static_cast<char>(byte);
        char out[8];
        char* in_ptr = &in;
        char* out_ptr = out;
        std::size_t in_left = 1, out_left = sizeof out;
        ASSERT_NE(iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<std::size_t>(-1));
        std::string ours;
        dos::cp437_to_utf8(std::string(1, in), ours);
        EXPECT_EQ(ours, std::string(out, static_cast<std::size_t>(out_ptr - out))) << byte;
        std::string back;
        EXPECT_TRUE(dos::utf8_to_cp437(ours, back));
        EXPECT_EQ(back, std::string(1, in));
    }
    iconv_close(converter);
}

TEST(CodePage437, UpperCaseFollowsDosTable) {
    struct Case {
        unsigned byte, upper;
    };
    // é -> É, ü -> Ü, ä -> Ä, å -> Å, ç -> Ç, æ -> Æ, ö -> Ö, ñ -> Ñ;
    // letters with no capital in the code page become plain capitals.
    const Case cases[] = {{0x82, 0x90}, {0x81, 0x9A}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80},
                          {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}, {0x83, 'A'},  {0x8A, 'E'},
                          {0xA1, 'I'},  {0x90, 0x90}, {0xA6, 0xA6}, {0xE1, 0xE1}, {'z', 'Z'}};
    for (const Case& c : cases) EXPECT_EQ(dos::cp437_upper(static_cast<std::uint8_t>(c.byte)), c.upper) << c.byte;
}

TEST(CodePage437, NamesOutsideTheCodePageOrNotUtf8AreRefused) {
    for (const char* text : {"\xE6\x97\xA5.TXT", "CAF\x90.TXT", "\xC3", "\xE2\x82\xAC"}) {
        std::string out;
        EXPECT_FALSE(dos::utf8_to_cp437(text, out)) << text;
    }
}

class CodePageProgram : public ::testing::Test {
protected:
    CodePageProgram() {
        scratch.make_directory("c");
        scratch.write_file("mtoolsrc", "mtools_skip_check=1\ndefault_codepage=437\n");
        image = scratch.path_of("floppy.img");
        const support::ShellResult made = support::shell("mkfs.fat -C " + in_quotes(image) + " 1440 >/dev/null");
        if (made.status != 0) ADD_FAILURE() << made.out;
    }

    support::RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                           std::string_view keys = {}) const {
        support::RunOptions options;
        options.environment = {{"DOS_DRIVES", "C=" + scratch.path_of("c") + ";A=" + image},
                               {"DOS_CURRENT", "C:\\"},
                               {"DOS_PAUSE", "never"}};
        return support::run_program(support::program_path(program), arguments, keys, options);
    }
    support::ShellResult mtools(const std::string& command) const {
        // mtools turns host names into UTF-8 only in a UTF-8 locale.
        return support::shell("LC_ALL=C.UTF-8 MTOOLSRC=" + in_quotes(scratch.path_of("mtoolsrc")) +
                              "; export LC_ALL MTOOLSRC; " + command);
    }
    void expect_sound() const {
        const support::ShellResult checked = support::shell("fsck.fat -n " + in_quotes(image));
        EXPECT_EQ(checked.status, 0) << checked.out;
        EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 2) << checked.out;
    }

    support::ScratchDir scratch;
    std::string image;
};

// Host to image: each name in code page 437, upper-cased by DOS's table;
// a name the code page cannot hold is refused as a name that is not 8.3
// is, counted as a failure, with nothing written.
TEST_F(CodePageProgram, HostNamesGoIntoTheImageInCodePage437) {
    scratch.write_file("c/caf\xC3\xA9.txt", "cafe\r\n");  // café.txt
    scratch.write_file(
        "c/\xC3\xBC"
        "ber.txt",
        "uber\r\n");                                      // über.txt
    scratch.write_file("c/\xE6\x97\xA5.txt", "sun\r\n");  // 日.txt: no CP437
    scratch.write_file("c/LONGNAME.TEXT", "long\r\n");
    const support::RunResult copied = run("trafil-en", {"*.*", "A:\\"});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    EXPECT_EQ(copied.out,
              "C:\\caf\xC3\xA9.txt     -> A:\\caf\xC3\xA9.txt       copied\r\n"
              "C:\\LONGNAME.TEXT  -> A:\\LONGNAME.TEXT  \a  error!\r\n"
              "C:\\\xC3\xBC"
              "ber.txt     -> A:\\\xC3\xBC"
              "ber.txt       copied\r\n"
              "C:\\\xE6\x97\xA5.txt       -> A:\\\xE6\x97\xA5.txt       \a  error!\r\n"
              "2 file(s) copied (0 Kbytes and 12 bytes)   2 error(s)\r\n");
    EXPECT_EQ(copied.err,
              "trafil-en: A:\\LONGNAME.TEXT: name not allowed on this drive (error 5)\n"
              "trafil-en: A:\\\xE6\x97\xA5.txt: name holds a character that code page 437 lacks (error 5)\n");

    // mtools shows the names in their code page, and the entry's own bytes
    // are CP437: CAF + 90h, 9Ah + BER.
    const support::ShellResult listed = mtools("mdir -b -i " + in_quotes(image) + " ::/");
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(listed.out,
              "::/CAF\xC3\x89.TXT\n::/\xC3\x9C"
              "BER.TXT\n");
    const support::ShellResult bytes = support::shell(
        "dd if=" + in_quotes(image) + " bs=1 skip=9728 count=43 2>/dev/null | od -An -tx1 -w32 | head -2");
    EXPECT_EQ(bytes.out.substr(0, 12), " 43 41 46 90") << bytes.out;
    EXPECT_EQ(mtools("mtype -i " + in_quotes(image) + " '::/CAF\xC3\x89.TXT'").out, "cafe\r\n");
    expect_sound();

    // The same names, in any case, find those files: DOS's table decides.
    for (const char* name : {"A:\\caf\xC3\xA9.txt", "A:\\CAF\xC3\x89.TXT", "A:\\caf?.txt", "A:\\\xC3\xBC*.*"}) {
        const support::RunResult found = run("ordix-en", {name});
        EXPECT_EQ(found.exit_code, 0) << name;
        EXPECT_NE(found.out.find("   1 file(s)"), std::string::npos) << name << found.out;
    }
}

// Image to host: a name mtools wrote in code page 437 lands as UTF-8, and
// the host directory keeps the names as the image shows them.
TEST_F(CodePageProgram, ImageNamesComeOutAsUtf8) {
    scratch.write_file("in.txt", "in\r\n");
    const support::ShellResult put =
        mtools("mcopy -i " + in_quotes(image) + " " + in_quotes(scratch.path_of("in.txt")) +
               " '::/\xC3\x84RGER.TXT' && mcopy -i " + in_quotes(image) + " " + in_quotes(scratch.path_of("in.txt")) +
               " '::/A\xC3\x91O.TXT'");
    ASSERT_EQ(put.status, 0) << put.out;
    const support::RunResult copied = run("trafil-en", {"A:\\*.*", "C:\\"});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    EXPECT_EQ(copied.err, "");
    // AÑO.TXT, ÄRGER.TXT
    EXPECT_EQ(scratch.list("c"), (std::vector<std::string>{"A\xC3\x91O.TXT", "\xC3\x84RGER.TXT"}));
    EXPECT_EQ(scratch.read_file("c/\xC3\x84RGER.TXT"), "in\r\n");
    // The listing shows the names as UTF-8 too (Ñ: A5h).
    const support::RunResult listed = run("ordix-en", {"A:\\*.*"});
    EXPECT_NE(listed.out.find("\r\nA\xC3\x91O.TXT "), std::string::npos) << listed.out;
    // Back again: the name finds its own entry (identical), no second one.
    const support::RunResult back = run("trafil-en", {"*.*", "A:\\", "/U"});
    EXPECT_EQ(back.out,
              "C:\\A\xC3\x91O.TXT      -> A:\\A\xC3\x91O.TXT        identical\r\n"
              "C:\\\xC3\x84RGER.TXT    -> A:\\\xC3\x84RGER.TXT      identical\r\n"
              "0 file(s) copied (0 Kbytes and 0 bytes)   \r\n");
    EXPECT_EQ(mtools("mdir -b -i " + in_quotes(image) + " ::/").out, "::/\xC3\x84RGER.TXT\n::/A\xC3\x91O.TXT\n");
    expect_sound();
}

// Between host directories the bytes of a name are the host's: nothing
// converts or upper-cases them.
TEST_F(CodePageProgram, HostDirectoriesKeepNamesAsTheyAre) {
    scratch.make_directory("c/d");
    scratch.write_file("c/caf\xC3\xA9.txt", "x");
    scratch.write_file("c/raw\x90.txt", "y");  // no UTF-8, yet a host name
    const support::RunResult copied = run("trafil-en", {"*.*", "C:\\d"});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    EXPECT_EQ(scratch.list("c/d"), (std::vector<std::string>{"caf\xC3\xA9.txt", "raw\x90.txt"}));
}

}  // namespace
