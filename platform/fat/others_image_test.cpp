// Another program that takes no lock (mtools) changes an image that a tool
// holds while the tool waits at a question: the tool writes nothing more to
// that image, says so in one line on standard error, and the other
// program's change stays, as fsck.fat and mtools tell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

using support::in_quotes;

class OthersImage : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mtype", "mdir"}) {
            if (support::shell(std::string("command -v ") + tool).status != 0) GTEST_SKIP() << tool << " missing";
        }
        image = scratch.path_of("disk.img");
        ASSERT_EQ(support::shell("mkfs.fat -C " + in_quotes(image) + " 1440").status, 0);
        scratch.write_file("mtoolsrc", "mtools_skip_check=1\ndrive x: file=\"" + image + "\"\n");
        scratch.make_directory("c");
        scratch.write_file("c/A.DAT", "first file");
        scratch.write_file("c/B.DAT", std::string(3000, 'b'));
        scratch.write_file("X.DAT", "written by mtools meanwhile");
    }

    support::ShellResult mtools(const std::string& command) {
        return support::shell("MTOOLSRC=" + in_quotes(scratch.path_of("mtoolsrc")) + " " + command);
    }

    // trafil-en *.DAT A: /C, answered for the first file and stopped at the
    // second file's question; then `act`, then the second answer.
    template <class Act>
    support::PipeSession& run_with(Act act) {
        support::RunOptions options;
        options.working_directory = scratch.path_of("c");
        options.capture_standard_error = true;
        // The tool's own lines of why a file failed are left out: the one
        // line about the image is what is looked for.
        options.environment = {{"DOS_DRIVES", "C=" + scratch.path_of("c") + ";A=" + image}, {"DOS_QUIET", "1"}};
        session = std::make_unique<support::PipeSession>(support::program_path("trafil-en"),
                                                         std::vector<std::string>{"*.DAT", "A:", "/C"}, options);
        EXPECT_TRUE(session->wait_for("copy ? (Y) ", 20000)) << session->output();
        session->send("y");
        EXPECT_TRUE(session->wait_for("C:\\B.DAT         -> A:\\B.DAT         \a  copy ? (Y) ", 20000))
            << session->output();
        act();
        session->send("y");
        session->close_input();
        EXPECT_EQ(session->wait_exit(20000), 0) << session->errors();
        return *session;
    }

    support::ScratchDir scratch;
    std::string image;
    std::unique_ptr<support::PipeSession> session;
};

const std::string first_line =
    "C:\\A.DAT         -> A:\\A.DAT         \a  copy ? (Y) y\r\n"
    "                                       copied\r\n";

TEST_F(OthersImage, AFileMtoolsWroteMeanwhileIsNeverOverwritten) {
    support::PipeSession& run =
        run_with([&] { ASSERT_EQ(mtools("mcopy " + in_quotes(scratch.path_of("X.DAT")) + " x:/X.DAT").status, 0); });
    EXPECT_EQ(run.output().substr(0, first_line.size()), first_line);
    EXPECT_NE(run.output().find("error!"), std::string::npos) << run.output();
    EXPECT_EQ(run.errors(), "trafil-en: " + image +
                                ": changed by another program since it was read; nothing more is written to it\n");
    EXPECT_EQ(mtools("mtype x:/X.DAT").out, "written by mtools meanwhile");
    EXPECT_EQ(mtools("mtype x:/A.DAT").out, "first file");
    EXPECT_NE(mtools("mdir -b x:/").out.find("X.DAT"), std::string::npos);
    EXPECT_EQ(mtools("mdir -b x:/").out.find("B.DAT"), std::string::npos);
    const support::ShellResult checked = support::shell("fsck.fat -n " + in_quotes(image));
    EXPECT_EQ(checked.status, 0) << checked.out;
}

TEST_F(OthersImage, AnImageCutShortMeanwhileIsNotWrittenAgain) {
    support::PipeSession& run = run_with([&] { std::filesystem::resize_file(image, 720 * 1024); });
    EXPECT_NE(run.output().find("error!"), std::string::npos) << run.output();
    EXPECT_EQ(run.errors(), "trafil-en: " + image +
                                ": changed by another program since it was read; nothing more is written to it\n");
    EXPECT_EQ(std::filesystem::file_size(image), 720u * 1024);
}

}  // namespace
