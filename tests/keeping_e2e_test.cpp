// Other programs' work and the user's rights, end to end: the real programs
// stopped (SIGSTOP, tests/support/stop_at.cpp) at a chosen call, or waiting
// at a question, while another program acts. Each table runs on the
// scratch file system, on an ext4 with whole-second stamps (where a stamp
// proves nothing) and on a FUSE mirror (bindfs, whose changes pass through
// a program in user space as on a network file system).
//
// - swaptext's swap takes the original's place only while it is the file
//   read: an editor's save (by rename, in place, a twin after a delete, a
//   link retargeted), of the main input or an insert file, stays, the
//   changed text stays in the working copy, and one stderr line says so;
// - a second swaptext run on a source a run holds stops before writing;
// - ordix /D and trafil /M delete only the file judged;
// - working copies and temporaries of a private file are private, and a
//   replaced file keeps its access list, attributes, owner and mode;
// - a destination the user may not write is read-only.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"
#include "tests/support/test_disks.h"

namespace {

namespace fs = std::filesystem;

enum class Place { scratch, coarse_stamps, fuse };

std::string place_name(Place place) {
    switch (place) {
        case Place::scratch: return "Scratch";
        case Place::coarse_stamps: return "CoarseStamps";
        case Place::fuse: return "Fuse";
    }
    return "?";
}

// A scratch directory on the place's file system, or the reason there is
// none here.
struct Spot {
    explicit Spot(Place place) {
        if (place != Place::scratch) {
            disk = std::make_unique<support::TestDisk>(place == Place::fuse ? support::TestDisk::Kind::fuse_mirror
                                                                            : support::TestDisk::Kind::coarse_stamps);
            if (!disk->ready()) {
                skip = place_name(place) + " file system not available: " + disk->reason();
                return;
            }
            dir = std::make_unique<support::ScratchDir>(disk->path());
        } else {
            dir = std::make_unique<support::ScratchDir>();
        }
    }
    std::unique_ptr<support::TestDisk> disk;
    std::unique_ptr<support::ScratchDir> dir;
    std::string skip;
};

#define TAKE_SPOT(spot)    \
    Spot spot(GetParam()); \
    if (!(spot).skip.empty()) GTEST_SKIP() << (spot).skip

class Keeping : public ::testing::TestWithParam<Place> {};

void write_bytes(const std::string& path, const std::string& bytes, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | flags, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())) << path;
    ASSERT_EQ(::close(fd), 0);
}

std::uint64_t inode_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::uint32_t mode_of(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Lets other users through `path` and the test's directories above it.
void open_to_others(const std::string& path) {
    for (fs::path at = path; at.has_relative_path(); at = at.parent_path()) {
        const std::string name = at.filename().string();
        ::chmod(at.c_str(), mode_of(at.string()) | 0755);
        if (name.rfind("dostools-", 0) == 0 && at.parent_path() == fs::temp_directory_path()) break;
    }
}

// Whether the user nobody can open `path` for reading (a forked child
// that takes nobody's ids); false as well where the test cannot switch.
bool nobody_can_read(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
        const int fd = ::open(path.c_str(), O_RDONLY);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------- swaptext

support::RunOptions swaptext_options(const support::ScratchDir& dir, const std::string& stop) {
    support::RunOptions options;
    options.working_directory = dir.path();
    options.capture_standard_error = true;
    if (!stop.empty()) support::stop_at(options, stop);
    return options;
}

const std::string main_text = "OLD one\r\n.INS IO\r\nOLD two\r\n";
const std::string main_changed = "NEW one\r\n.INS IO\r\nNEW two\r\n";
const std::string insert_text = "OLD io\r\n";
const std::string insert_changed = "NEW io\r\n";
const std::string saved_text = "an editor's save\r\n";
// As long as main_text, for a rewrite in place of the same size.
const std::string same_size_text = "XYZ one\r\n.INS IO\r\nXYZ two\r\n";

enum class Save { by_rename, in_place_same_size, deleted_with_twin, link_retargeted, insert_by_rename };

struct SaveCase {
    const char* what;
    Save save;
};

// The fixture: PROG.ASM (or a link PROG.ASM to A.TXT) and IO.ASM.
void make_sources(const support::ScratchDir& dir, bool link) {
    if (link) {
        dir.write_file("A.TXT", main_text);
        dir.write_file("B.TXT", "the link's new target\r\n");
        fs::create_symlink("A.TXT", dir.path_of("PROG.ASM"));
    } else {
        dir.write_file("PROG.ASM", main_text);
    }
    dir.write_file("IO.ASM", insert_text);
}

void act(const support::ScratchDir& dir, Save save) {
    switch (save) {
        case Save::by_rename:
            dir.write_file("PROG.NEW", saved_text);
            fs::rename(dir.path_of("PROG.NEW"), dir.path_of("PROG.ASM"));
            break;
        case Save::in_place_same_size: write_bytes(dir.path_of("PROG.ASM"), same_size_text, O_TRUNC); break;
        case Save::deleted_with_twin:
            fs::remove(dir.path_of("PROG.ASM"));
            dir.write_file("prog.asm", saved_text);
            break;
        case Save::link_retargeted:
            fs::remove(dir.path_of("PROG.ASM"));
            fs::create_symlink("B.TXT", dir.path_of("PROG.ASM"));
            break;
        case Save::insert_by_rename:
            dir.write_file("IO.NEW", saved_text);
            fs::rename(dir.path_of("IO.NEW"), dir.path_of("IO.ASM"));
            break;
    }
}

// Where swaptext stands while the other program saves: at a question (the
// save comes before the answer), or at the swap itself, after the copy is
// written and flushed, the last moment another program can act.
enum class Moment { at_question, at_swap };

TEST_P(Keeping, SwaptextNeverSwapsOverAnEditorsSave) {
    TAKE_SPOT(spot);
    const support::ScratchDir& dir = *spot.dir;
    // What runs without anyone else write: their standard output is the
    // same when the swap is refused.
    std::string reference[2];
    for (const Moment moment : {Moment::at_question, Moment::at_swap}) {
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
        make_sources(dir, false);
        const bool asked = moment == Moment::at_question;
        const auto run = support::run_program(support::program_path("swaptext"),
                                              asked ? std::vector<std::string>{"PROG", "OLD", "NEW"}
                                                    : std::vector<std::string>{"PROG", "OLD", "NEW", "/N"},
                                              asked ? "yyy" : "", swaptext_options(dir, ""));
        ASSERT_EQ(run.exit_code, 0);
        ASSERT_EQ(dir.read_file("PROG.ASM"), main_changed);
        ASSERT_EQ(dir.read_file("IO.ASM"), insert_changed);
        reference[asked ? 0 : 1] = run.out;
    }

    struct Case {
        const char* what;
        Save save;
        Moment moment;
    };
    const Case cases[] = {
        {"saved by rename at a question", Save::by_rename, Moment::at_question},
        {"saved by rename at the swap", Save::by_rename, Moment::at_swap},
        {"rewritten in place, same size, at a question", Save::in_place_same_size, Moment::at_question},
        {"rewritten in place, same size, at the swap", Save::in_place_same_size, Moment::at_swap},
        {"deleted, a twin in another case made, at a question", Save::deleted_with_twin, Moment::at_question},
        {"deleted, a twin in another case made, at the swap", Save::deleted_with_twin, Moment::at_swap},
        {"a link retargeted at a question", Save::link_retargeted, Moment::at_question},
        {"the insert file saved by rename at its question", Save::insert_by_rename, Moment::at_question},
        {"the insert file saved by rename at its swap", Save::insert_by_rename, Moment::at_swap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
        const bool link = c.save == Save::link_retargeted;
        const bool insert = c.save == Save::insert_by_rename;
        const bool asked = c.moment == Moment::at_question;
        make_sources(dir, link);
        std::unique_ptr<support::PipeSession> session;
        if (asked) {
            session = std::make_unique<support::PipeSession>(support::program_path("swaptext"),
                                                             std::vector<std::string>{"PROG", "OLD", "NEW"},
                                                             swaptext_options(dir, ""));
            ASSERT_TRUE(session->wait_for("Replace (Y/N/D/C/A) ?", 20000)) << session->output();
            if (insert) {
                // The insert file's own question comes after the first.
                session->send("y");
                ASSERT_TRUE(session->wait_for("[i    1] Replace (Y/N/D/C/A) ?", 20000)) << session->output();
            }
            act(dir, c.save);
            session->send(insert ? "yy" : "yyy");
            session->close_input();
        } else {
            session = std::make_unique<support::PipeSession>(
                support::program_path("swaptext"), std::vector<std::string>{"PROG", "OLD", "NEW", "/N"},
                swaptext_options(dir, insert ? "renameat2:IO.COP" : "renameat2:PROG.COP"));
            session->close_input();
            ASSERT_TRUE(session->wait_stopped(20000)) << session->output() << session->errors();
            act(dir, c.save);
            session->resume();
        }
        ASSERT_EQ(session->wait_exit(20000), 0) << session->errors();
        EXPECT_EQ(session->output(), reference[asked ? 0 : 1]);
        const std::string original = insert ? "IO.ASM" : "PROG.ASM";
        const std::string copy = insert ? "IO.COP" : "PROG.COP";
        EXPECT_EQ(session->errors(),
                  "swaptext: " + original + " changed since it was read: the changed text stays in " + copy + "\n");
        EXPECT_EQ(dir.read_file(copy), insert ? insert_changed : main_changed);
        switch (c.save) {
            case Save::by_rename: EXPECT_EQ(dir.read_file("PROG.ASM"), saved_text); break;
            case Save::in_place_same_size: EXPECT_EQ(dir.read_file("PROG.ASM"), same_size_text); break;
            case Save::deleted_with_twin:
                EXPECT_EQ(dir.read_file("prog.asm"), saved_text);
                EXPECT_FALSE(dir.exists("PROG.ASM"));
                break;
            case Save::link_retargeted:
                EXPECT_TRUE(fs::is_symlink(dir.path_of("PROG.ASM")));
                EXPECT_EQ(dir.read_file("A.TXT"), main_text);
                EXPECT_EQ(dir.read_file("B.TXT"), "the link's new target\r\n");
                break;
            case Save::insert_by_rename:
                EXPECT_EQ(dir.read_file("IO.ASM"), saved_text);
                EXPECT_EQ(dir.read_file("PROG.ASM"), main_changed);
                break;
        }
        // No temporary left beside them.
        for (const std::string& name : dir.list()) EXPECT_NE(name[0], '.') << name;
    }
}

// While one run waits at a question, a second run on the same source stops
// at once: one line, exit code 2, the first run's working copy and the
// source untouched; the first run then finishes as if alone.
TEST_P(Keeping, ASecondSwaptextRunOnAHeldSourceChangesNothing) {
    TAKE_SPOT(spot);
    const support::ScratchDir& dir = *spot.dir;
    dir.write_file("PROG.ASM", "OLD\r\n");
    support::PipeSession first(support::program_path("swaptext"), {"PROG", "OLD", "NEW"}, swaptext_options(dir, ""));
    ASSERT_TRUE(first.wait_for("Replace (Y/N/D/C/A) ?", 20000)) << first.output();
    const std::uint64_t copy_inode = inode_of(dir.path_of("PROG.COP"));
    ASSERT_NE(copy_inode, 0u);
    const auto second = support::run_program(support::program_path("swaptext"), {"PROG", "OLD", "LOST", "/N"}, "",
                                             swaptext_options(dir, ""));
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_EQ(second.err, "swaptext: PROG.ASM: another run is working on it; nothing changed\n");
    EXPECT_EQ(inode_of(dir.path_of("PROG.COP")), copy_inode);
    EXPECT_EQ(dir.read_file("PROG.ASM"), "OLD\r\n");
    first.send("y");
    first.close_input();
    EXPECT_EQ(first.wait_exit(20000), 0);
    EXPECT_EQ(dir.read_file("PROG.ASM"), "NEW\r\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"PROG.ASM"});
}

// ---------------------------------------------------------------- ordix /D, trafil /M

// A file deleted and made anew under its name (the file system may give it
// the freed inode number again) while ordix asks about it is not deleted.
TEST_P(Keeping, OrdixDeletesOnlyTheFileItAskedAbout) {
    TAKE_SPOT(spot);
    const support::ScratchDir& dir = *spot.dir;
    dir.make_directory("c");
    dir.write_file("c/CASE.TXT", "listed");
    support::RunOptions options;
    options.environment.push_back({"DOS_DRIVES", "C=" + dir.path_of("c")});
    options.working_directory = dir.path_of("c");
    support::PipeSession session(support::program_path("ordix-en"), {"*.TXT", "/D"}, options);
    ASSERT_TRUE(session.wait_for("C:\\CASE.TXT  delete (Y/N/Quit) ? ", 20000)) << session.output();
    fs::remove(dir.path_of("c/CASE.TXT"));
    dir.write_file("c/CASE.TXT", "made anew");
    session.send("y");
    session.close_input();
    EXPECT_EQ(session.wait_exit(20000), 0);
    EXPECT_NE(session.output().find("? \ay error(s)\r\n2\r\n"), std::string::npos) << session.output();
    EXPECT_EQ(dir.read_file("c/CASE.TXT"), "made anew");
}

// A source deleted and made anew under its name, with the old one's size
// and date (the file system may give it the freed inode number), between
// the listing and its copy, is another file: it is not copied.
TEST_P(Keeping, TrafilNeverCopiesASourceMadeAnewSinceTheListing) {
    TAKE_SPOT(spot);
    // With neither a birth time nor more than whole seconds, nothing the
    // host keeps tells the two files apart (a window the README names).
    if (GetParam() == Place::coarse_stamps) GTEST_SKIP() << "no stamp tells a file made anew here";
    const support::ScratchDir& dir = *spot.dir;
    dir.make_directory("c");
    dir.make_directory("b");
    dir.write_file("c/A.DAT", "listed bytes");
    dir.set_mtime("c/A.DAT", 700000000);
    support::RunOptions options;
    options.environment.push_back({"DOS_DRIVES", "C=" + dir.path_of("c") + ";B=" + dir.path_of("b")});
    options.working_directory = dir.path_of("c");
    options.capture_standard_error = true;
    support::stop_at(options, "openat:A.DAT");
    support::PipeSession session(support::program_path("trafil-en"), {"A.DAT", "B:"}, options);
    session.close_input();
    ASSERT_TRUE(session.wait_stopped(20000)) << session.output();
    fs::remove(dir.path_of("c/A.DAT"));
    dir.write_file("c/A.DAT", "a new file!!");
    dir.set_mtime("c/A.DAT", 700000000);
    session.resume();
    EXPECT_EQ(session.wait_exit(20000), 0);
    EXPECT_EQ(session.output(),
              "C:\\A.DAT         -> B:\\A.DAT         \a  error!\r\n"
              "0 file(s) copied (0 Kbytes and 0 bytes)   1 error(s)\r\n");
    EXPECT_EQ(dir.list("b"), std::vector<std::string>{});
}

// A source written to after its copy (a logger's new line, of the same
// second) stays, and its line ends with the error word.
TEST_P(Keeping, TrafilMoveKeepsASourceChangedSinceItsCopy) {
    TAKE_SPOT(spot);
    const support::ScratchDir& dir = *spot.dir;
    dir.make_directory("c");
    dir.make_directory("b");
    dir.write_file("c/LOG.DAT", "line 1\n");
    support::RunOptions options;
    options.environment.push_back({"DOS_DRIVES", "C=" + dir.path_of("c") + ";B=" + dir.path_of("b")});
    options.working_directory = dir.path_of("c");
    options.capture_standard_error = true;
    // The copy's date, just before it takes its name; the source's removal
    // follows.
    support::stop_at(options, "futimens:1");
    support::PipeSession session(support::program_path("trafil-en"), {"LOG.DAT", "B:", "/M"}, options);
    session.close_input();
    ASSERT_TRUE(session.wait_stopped(20000)) << session.output();
    write_bytes(dir.path_of("c/LOG.DAT"), "line 2\n", O_APPEND);
    session.resume();
    EXPECT_EQ(session.wait_exit(20000), 0);
    EXPECT_EQ(session.output(),
              "C:\\LOG.DAT       -> B:\\LOG.DAT         copied\a  error!\r\n"
              "1 file(s) copied (0 Kbytes and 7 bytes)   1 error(s)\r\n");
    EXPECT_EQ(dir.read_file("c/LOG.DAT"), "line 1\nline 2\n");
    EXPECT_EQ(dir.read_file("b/LOG.DAT"), "line 1\n");
}

// A destination judged present and rewritten in place with as many bytes,
// within one time stamp, while the copy is written: the kernel's feed of
// the judged file's changes tells it where no stamp can (whole seconds),
// and the rewrite stays.
TEST_P(Keeping, TrafilSeesASameSizeRewriteOfTheJudgedDestination) {
    TAKE_SPOT(spot);
    const support::ScratchDir& dir = *spot.dir;
    dir.make_directory("c");
    dir.make_directory("b");
    support::RunOptions options;
    options.environment.push_back({"DOS_DRIVES", "C=" + dir.path_of("c") + ";B=" + dir.path_of("b")});
    options.working_directory = dir.path_of("c");
    options.capture_standard_error = true;
    for (const char* fallback : {"", "named"}) {
        SCOPED_TRACE(fallback);
        dir.write_file("c/A.DAT", "the source's bytes, longer");
        dir.write_file("b/A.DAT", "judged destination");
        support::RunOptions run = options;
        if (*fallback != 0) run.environment.push_back({"DOS_COPY_FALLBACK", fallback});
        support::stop_at(run, "futimens:1");
        support::PipeSession session(support::program_path("trafil-en"), {"A.DAT", "B:", "/D"}, run);
        session.close_input();
        ASSERT_TRUE(session.wait_stopped(20000)) << session.output();
        write_bytes(dir.path_of("b/A.DAT"), "rewritten, same sz", O_TRUNC);
        session.resume();
        EXPECT_EQ(session.wait_exit(20000), 0);
        EXPECT_EQ(session.output(),
                  "C:\\A.DAT         -> B:\\A.DAT         \a  error!\r\n"
                  "0 file(s) copied (0 Kbytes and 0 bytes)   1 error(s)\r\n");
        EXPECT_EQ(dir.read_file("b/A.DAT"), "rewritten, same sz");
        EXPECT_EQ(dir.list("b"), std::vector<std::string>{"A.DAT"});
    }
}

// ---------------------------------------------------------------- rights

// A private file's working copy, and a copy's named temporary, are never
// readable by another user, even while they are written.
TEST_P(Keeping, WorkingCopiesAndTemporariesOfAPrivateFileArePrivate) {
    TAKE_SPOT(spot);
    if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot act as a second user";
    const support::ScratchDir& dir = *spot.dir;
    open_to_others(dir.path());
    dir.write_file("PROG.ASM", "OLD\r\n");
    dir.set_mode("PROG.ASM", 0600);
    support::PipeSession swap(support::program_path("swaptext"), {"PROG", "OLD", "NEW"}, swaptext_options(dir, ""));
    ASSERT_TRUE(swap.wait_for("Replace (Y/N/D/C/A) ?", 20000)) << swap.output();
    EXPECT_EQ(mode_of(dir.path_of("PROG.COP")) & 077, 0u);
    EXPECT_FALSE(nobody_can_read(dir.path_of("PROG.COP")));
    swap.send("y");
    swap.close_input();
    EXPECT_EQ(swap.wait_exit(20000), 0);
    EXPECT_EQ(mode_of(dir.path_of("PROG.ASM")), 0600u);

    dir.make_directory("b");
    ::chmod(dir.path_of("b").c_str(), 0755);
    support::RunOptions options;
    options.environment.push_back({"DOS_DRIVES", "C=" + dir.path() + ";B=" + dir.path_of("b")});
    options.environment.push_back({"DOS_COPY_FALLBACK", "named"});
    options.working_directory = dir.path();
    support::stop_at(options, "futimens:1");
    support::PipeSession copy(support::program_path("trafil-en"), {"PROG.ASM", "B:"}, options);
    copy.close_input();
    ASSERT_TRUE(copy.wait_stopped(20000)) << copy.output();
    std::vector<std::string> temporaries = dir.list("b");
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_EQ(temporaries[0][0], '.');
    EXPECT_FALSE(nobody_can_read(dir.path_of("b/" + temporaries[0])));
    copy.resume();
    EXPECT_EQ(copy.wait_exit(20000), 0);
    EXPECT_EQ(dir.list("b"), std::vector<std::string>{"PROG.ASM"});
}

std::string tool_output(const std::string& command) {
    const support::ShellResult result = support::shell(command);
    return result.status == 0 ? result.out : "failed: " + result.out;
}

// A file that swaptext or trafil /D replaces keeps its access list, its
// users' attributes, owner, group and mode.
TEST_P(Keeping, AReplacedFileKeepsItsAccessListAttributesOwnerAndMode) {
    TAKE_SPOT(spot);
    if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot give a file another owner";
    if (support::find_tool("setfacl").empty() || support::find_tool("setfattr").empty()) {
        GTEST_SKIP() << "setfacl or setfattr missing (packages acl, attr)";
    }
    const support::ScratchDir& dir = *spot.dir;
    dir.make_directory("b");
    dir.write_file("PROG.ASM", "OLD\r\n");
    dir.write_file("b/PROG.ASM", "old destination\r\n");
    for (const std::string name : {"PROG.ASM", "b/PROG.ASM"}) {
        const std::string path = support::in_quotes(dir.path_of(name));
        // The mode last, which gives the list's mask its group bits: a
        // FUSE mirror's cached mode is then right too.
        const support::ShellResult set =
            support::shell("chown 65534:65534 " + path + " && setfacl -m u:daemon:rw-,g::--- " + path +
                           " && chmod 0640 " + path + " && setfattr -n user.origin -v editor " + path);
        if (set.status != 0) GTEST_SKIP() << "access lists or attributes not kept here: " << set.out;
    }
    auto described = [&](const std::string& name) {
        const std::string path = support::in_quotes(dir.path_of(name));
        return tool_output("getfacl -c " + path) + tool_output("getfattr -d " + path + " | tail -n +2") +
               tool_output("stat -c '%u %g %a' " + path);
    };
    const std::string before = described("PROG.ASM");
    const std::string before_destination = described("b/PROG.ASM");
    EXPECT_NE(before.find("user:daemon:rw-"), std::string::npos) << before;

    const auto swapped = support::run_program(support::program_path("swaptext"), {"PROG", "OLD", "NEW", "/N"}, "",
                                              swaptext_options(dir, ""));
    ASSERT_EQ(swapped.exit_code, 0);
    EXPECT_EQ(dir.read_file("PROG.ASM"), "NEW\r\n");
    EXPECT_EQ(described("PROG.ASM"), before);

    support::RunOptions options;
    options.environment.push_back({"DOS_DRIVES", "C=" + dir.path() + ";B=" + dir.path_of("b")});
    options.working_directory = dir.path();
    for (const char* fallback : {"", "named"}) {
        SCOPED_TRACE(fallback);
        options.environment.resize(1);
        if (*fallback != 0) options.environment.push_back({"DOS_COPY_FALLBACK", fallback});
        const auto copied =
            support::run_program(support::program_path("trafil-en"), {"PROG.ASM", "B:", "/D"}, "", options);
        ASSERT_EQ(copied.exit_code, 0) << copied.out;
        EXPECT_EQ(dir.read_file("b/PROG.ASM"), "NEW\r\n");
        EXPECT_EQ(described("b/PROG.ASM"), before_destination);
    }
}

// A destination the running user may not write (another user's file in a
// directory the user may write) is read-only, as cp refuses it: the line
// is the one a read-only destination gives, and the file stays.
TEST_P(Keeping, ADestinationTheUserMayNotWriteIsReadOnly) {
    TAKE_SPOT(spot);
    if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot act as a second user";
    const std::string setpriv = support::find_tool("setpriv");
    if (setpriv.empty()) GTEST_SKIP() << "setpriv missing";
    const support::ScratchDir& dir = *spot.dir;
    open_to_others(dir.path());
    dir.make_directory("c");
    dir.make_directory("b");
    dir.write_file("c/A.DAT", "new");
    ::chmod(dir.path_of("c").c_str(), 0755);
    ASSERT_EQ(::chown(dir.path_of("b").c_str(), 0, 65534), 0);
    ::chmod(dir.path_of("b").c_str(), 0775);
    dir.write_file("b/A.DAT", "root's");
    dir.set_mode("b/A.DAT", 0644);
    support::RunOptions options;
    options.environment.push_back({"DOS_DRIVES", "C=" + dir.path_of("c") + ";B=" + dir.path_of("b")});
    options.working_directory = dir.path_of("c");
    const std::vector<std::string> as_nobody = {"--reuid=65534",
                                                "--regid=65534",
                                                "--clear-groups",
                                                "--",
                                                support::program_path("trafil-en"),
                                                "A.DAT",
                                                "B:",
                                                "/D"};
    const auto refused = support::run_program(setpriv, as_nobody, "", options);
    // The same run as root over a read-only destination.
    dir.set_mode("b/A.DAT", 0444);
    const auto read_only = support::run_program(support::program_path("trafil-en"), {"A.DAT", "B:", "/D"}, "", options);
    EXPECT_EQ(refused.exit_code, read_only.exit_code);
    EXPECT_EQ(refused.out, read_only.out);
    EXPECT_NE(refused.out.find("error!"), std::string::npos) << refused.out;
    EXPECT_EQ(dir.read_file("b/A.DAT"), "root's");
}

INSTANTIATE_TEST_SUITE_P(Places, Keeping, ::testing::Values(Place::scratch, Place::coarse_stamps, Place::fuse),
                         [](const ::testing::TestParamInfo<Place>& info) { return place_name(info.param); });

}  // namespace
