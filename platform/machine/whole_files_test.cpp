// The services that keep files whole, on real temporary directories: the
// case-blind fallback in listing order, working copies created anew,
// replacements that take their path's place only when committed, and acts on
// the very file a search found.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/process_ids.h"
#include "testing/faulty_host.h"
#include "machine/machine.h"
#include "tests/support/scratch_dir.h"
#include "program/drive_map.h"
#include "volume/host_directory_volume.h"

namespace dos {
namespace {

// A temporary's name: hidden, of characters that FAT, exFAT and NTFS take,
// and carrying the proof of the running process.
::testing::AssertionResult ours_with_proof(const std::string& name) {
    ProcessProof proof;
    if (name.empty() || name[0] != '.') return ::testing::AssertionFailure() << name << " is not hidden";
    if (name.find_first_of("?*:\"<>|\\") != std::string::npos) {
        return ::testing::AssertionFailure() << name << " holds a character FAT refuses";
    }
    if (!parse_temporary_name(name, proof)) return ::testing::AssertionFailure() << name << " carries no proof";
    const ProcessProof& own = current_process_proof();
    if (proof.boot != own.boot || proof.id != own.id || proof.start != own.start || proof.host != own.host ||
        proof.id_space != own.id_space) {
        return ::testing::AssertionFailure() << name << " carries another process's proof";
    }
    return ::testing::AssertionSuccess();
}

// The name a temporary of `target` made by the process `proof` would have.
std::string temporary_of(const std::string& target, const ProcessProof& proof, unsigned number) {
    return "." + target + "~dos-" + proof.boot + "-" + std::to_string(proof.id_space) + "-" + std::to_string(proof.id) +
           "-" + std::to_string(proof.start) + "-" + proof.host + "-" + std::to_string(number);
}

// Field 22 of /proc/PID/stat: the start time of a running process.
std::uint64_t start_time_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = text.rfind(')') + 2;
    for (int field = 3; field < 22; ++field) at = text.find(' ', at) + 1;
    return std::stoull(text.substr(at, text.find(' ', at) - at));
}

namespace fs = std::filesystem;

// Public: the cases of a table act on the fixture.
class WholeFiles : public ::testing::Test {
public:
    Machine& boot() {
        MachineConfig config;
        config.drives = {{'C', scratch.path()}};
        config.host_working_directory = scratch.path();
        machine.reset();
        machine = std::make_unique<MachineOnHost>(std::move(config), host, console);
        return *machine;
    }

    std::string read_dos(const std::string& path) {
        auto handle = machine->open(path);
        if (!handle.ok()) return "error " + std::to_string(handle.error);
        char buffer[64];
        auto got = machine->read(handle.value, buffer, sizeof buffer);
        EXPECT_EQ(machine->close(handle.value), dos::error::none);
        return std::string(buffer, got.value);
    }

    void write_dos(FileHandle handle, std::string_view bytes) {
        ASSERT_EQ(machine->write(handle, bytes.data(), bytes.size()).value, bytes.size());
    }

    // Ends a replacement without its commit, in one of three ways:
    // discarded, closed, or still open when its machine ends.
    void end_uncommitted(FileHandle handle, int way) {
        if (way == 0) {
            EXPECT_EQ(machine->discard_replacement(handle), error::none);
        } else if (way == 1) {
            EXPECT_EQ(machine->close(handle), error::none);
        } else {
            boot();
        }
    }

    bool is_link(const std::string& name) const { return std::filesystem::is_symlink(scratch.path_of(name)); }

    FindRecord found(const std::string& pattern, std::uint8_t mask = 0) {
        FindRecord record;
        EXPECT_EQ(machine->find_first(pattern, mask, record), error::none) << pattern;
        return record;
    }

    support::ScratchDir scratch;
    std::unique_ptr<Host> posix = make_posix_host();
    FaultyHost host{*posix};
    ScriptedConsole console;
    std::unique_ptr<MachineOnHost> machine;
};

// None of the names is the one asked for: every look-up takes the first
// case-blind match in listing order (upper-cased bytes, ties by the exact
// bytes), whatever order the host keeps them in.
TEST_F(WholeFiles, CaseBlindFallbackTakesTheFirstMatchInListingOrder) {
    const std::vector<std::string> directories = {"src", "srC", "sRc", "Src", "SRc"};
    const std::vector<std::string> files = {"file.txt", "File.txt", "FILE.TXT"};
    struct Case {
        const char* what;
        std::function<void(WholeFiles&)> act;
        std::function<void(WholeFiles&)> check;
    };
    const Case cases[] = {
        {"open", [](WholeFiles& t) { EXPECT_EQ(t.read_dos("C:\\FiLe.tXT"), "FILE.TXT"); }, [](WholeFiles&) {}},
        {"directory on the way", [](WholeFiles& t) { EXPECT_EQ(t.read_dos("C:\\SRC\\IN.TXT"), "SRc"); },
         [](WholeFiles&) {}},
        {"search of one name", [](WholeFiles& t) { EXPECT_EQ(t.found("C:\\fILE.TxT").name, "FILE.TXT"); },
         [](WholeFiles&) {}},
        {"create",
         [](WholeFiles& t) {
             auto handle = t.machine->create("C:\\FiLe.tXT");
             ASSERT_TRUE(handle.ok());
             EXPECT_EQ(t.machine->close(handle.value), dos::error::none);
         },
         [](WholeFiles& t) {
             EXPECT_EQ(t.scratch.read_file("FILE.TXT"), "");
             EXPECT_EQ(t.scratch.read_file("File.txt"), "File.txt");
             EXPECT_EQ(t.scratch.read_file("file.txt"), "file.txt");
         }},
        {"delete", [](WholeFiles& t) { EXPECT_EQ(t.machine->remove("C:\\FiLe.tXT"), error::none); },
         [](WholeFiles& t) {
             EXPECT_FALSE(t.scratch.exists("FILE.TXT"));
             EXPECT_TRUE(t.scratch.exists("File.txt"));
             EXPECT_TRUE(t.scratch.exists("file.txt"));
         }},
        {"rename", [](WholeFiles& t) { EXPECT_EQ(t.machine->rename("C:\\FiLe.tXT", "C:\\OTHER.TXT"), error::none); },
         [](WholeFiles& t) { EXPECT_EQ(t.scratch.read_file("OTHER.TXT"), "FILE.TXT"); }},
    };
    // Made in both orders, so that the host's order cannot happen to agree.
    for (const bool reversed : {false, true}) {
        for (const Case& c : cases) {
            std::vector<std::string> dirs = directories, names = files;
            if (reversed) {
                std::reverse(dirs.begin(), dirs.end());
                std::reverse(names.begin(), names.end());
            }
            for (const auto& d : dirs) {
                scratch.make_directory(d);
                scratch.write_file(d + "/IN.TXT", d);
            }
            for (const auto& n : names) scratch.write_file(n, n);
            boot();
            SCOPED_TRACE(std::string(c.what) + (reversed ? ", reversed" : ""));
            c.act(*this);
            c.check(*this);
            machine.reset();
            for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
                std::filesystem::remove_all(entry.path());
            }
        }
    }
}

TEST_F(WholeFiles, CaseBlindFallbackPassesOverAnEntryThatCannotBeExamined) {
    std::filesystem::create_symlink(scratch.path_of("nowhere"), scratch.path_of("FILE.TXT"));
    scratch.write_file("file.txt", "file.txt");
    boot();
    EXPECT_EQ(read_dos("C:\\File.Txt"), "file.txt");
}

TEST_F(WholeFiles, AWorkingCopyIsAlwaysANewRegularFile) {
    scratch.make_directory("outside");
    scratch.write_file("outside/TARGET", "precious");
    std::filesystem::create_symlink(scratch.path_of("outside/TARGET"), scratch.path_of("A.COP"));
    std::filesystem::create_symlink(scratch.path_of("outside/NEW"), scratch.path_of("B.COP"));  // to nothing
    std::filesystem::create_symlink(scratch.path_of("outside"), scratch.path_of("C.COP"));      // to a directory
    scratch.write_file("LINKED", "shared");
    std::filesystem::create_hard_link(scratch.path_of("LINKED"), scratch.path_of("D.COP"));
    scratch.write_file("e.cop", "stale");
    scratch.write_file("F.COP", "read-only");
    scratch.make_read_only("F.COP");
    boot();
    for (const char* name : {"A.COP", "B.COP", "C.COP", "D.COP", "E.COP"}) {
        auto handle = machine->create_new(name);
        ASSERT_TRUE(handle.ok()) << name;
        write_dos(handle.value, "copy");
        EXPECT_EQ(machine->close(handle.value), error::none);
    }
    EXPECT_EQ(machine->create_new("F.COP").error, error::access_denied);
    EXPECT_EQ(machine->create_new("OUTSIDE").error, error::access_denied);
    for (const char* name : {"A.COP", "B.COP", "C.COP", "D.COP", "e.cop"}) {
        EXPECT_FALSE(is_link(name)) << name;
        EXPECT_EQ(scratch.read_file(name), "copy") << name;
    }
    EXPECT_EQ(scratch.read_file("outside/TARGET"), "precious");
    EXPECT_EQ(scratch.list("outside"), std::vector<std::string>{"TARGET"});
    EXPECT_EQ(scratch.read_file("LINKED"), "shared");
    EXPECT_EQ(scratch.read_file("F.COP"), "read-only");
    EXPECT_FALSE(scratch.exists("E.COP"));  // the existing entry kept its host name
}

TEST_F(WholeFiles, ASwapThroughALinkedOriginalReplacesTheFileItPointsTo) {
    scratch.make_directory("real");
    scratch.write_file("real/LIB.ASM", "old");
    scratch.set_mode("real/LIB.ASM", 0640);
    std::filesystem::create_symlink("real/LIB.ASM", scratch.path_of("LINK.ASM"));
    scratch.write_file("LINK.COP", "new");
    boot();
    EXPECT_EQ(machine->replace_file("LINK.COP", "LINK.ASM"), error::none);
    EXPECT_TRUE(is_link("LINK.ASM"));
    EXPECT_EQ(std::filesystem::read_symlink(scratch.path_of("LINK.ASM")), "real/LIB.ASM");
    EXPECT_EQ(scratch.read_file("real/LIB.ASM"), "new");
    EXPECT_EQ(scratch.mode("real/LIB.ASM"), 0640u);
    EXPECT_FALSE(scratch.exists("LINK.COP"));
    EXPECT_EQ(scratch.list("real"), std::vector<std::string>{"LIB.ASM"});

    // A read-only target stops the swap: everything stays.
    scratch.write_file("LINK.COP", "newer");
    scratch.make_read_only("real/LIB.ASM");
    EXPECT_EQ(machine->replace_file("LINK.COP", "LINK.ASM"), error::access_denied);
    EXPECT_TRUE(is_link("LINK.ASM"));
    EXPECT_EQ(scratch.read_file("real/LIB.ASM"), "new");
    EXPECT_EQ(scratch.read_file("LINK.COP"), "newer");
}

// A link to a file on another file system: the copy cannot be renamed
// there, so it goes through a new file beside the target.
TEST_F(WholeFiles, ASwapThroughALinkToAnotherFileSystem) {
    char pattern[] = "/dev/shm/whole_files_XXXXXX";
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
    const std::string other = pattern;
    struct stat here {
    }, there{};
    if (::stat(scratch.path().c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        fs::remove_all(other);
        GTEST_SKIP() << "/dev/shm is on the scratch file system";
    }
    { std::ofstream(other + "/LIB.ASM") << "old"; }
    ::chmod((other + "/LIB.ASM").c_str(), 0604);
    fs::create_symlink(other + "/LIB.ASM", scratch.path_of("LINK.ASM"));
    scratch.write_file("LINK.COP", "new");
    boot();
    EXPECT_EQ(machine->replace_file("LINK.COP", "LINK.ASM"), error::none);
    EXPECT_TRUE(is_link("LINK.ASM"));
    std::ifstream in(other + "/LIB.ASM");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    struct stat target {};
    ::stat((other + "/LIB.ASM").c_str(), &target);
    EXPECT_EQ(target.st_mode & 07777, 0604u);
    EXPECT_FALSE(scratch.exists("LINK.COP"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(other)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"LIB.ASM"});
    fs::remove_all(other);
}

TEST_F(WholeFiles, AReplacementTakesItsPlaceOnlyWhenCommitted) {
    scratch.write_file("dest.pas", "old");
    scratch.set_mode("dest.pas", 0640);
    boot();
    auto handle = machine->create_replacement("C:\\DEST.PAS");
    ASSERT_TRUE(handle.ok());
    write_dos(handle.value, "new text");
    // Until the commit the destination is as it was; the temporary is hidden
    // and a name that no DOS path can name.
    EXPECT_EQ(scratch.read_file("dest.pas"), "old");
    std::vector<std::string> names = scratch.list();
    ASSERT_EQ(names.size(), 2u);
    const std::string temporary = names[0];
    EXPECT_TRUE(ours_with_proof(temporary));
    FindRecord record;
    EXPECT_EQ(machine->find_first("C:\\*.*", 0, record), error::none);
    EXPECT_EQ(record.name, "dest.pas");
    EXPECT_EQ(machine->find_next(record), error::no_more_files);
    EXPECT_EQ(found("C:\\*.*", attribute::hidden).attribute & attribute::hidden, attribute::hidden);

    EXPECT_EQ(machine->commit_replacement(handle.value), error::none);
    EXPECT_EQ(scratch.list(), std::vector<std::string>{"dest.pas"});
    EXPECT_EQ(scratch.read_file("dest.pas"), "new text");
    EXPECT_EQ(scratch.mode("dest.pas"), 0640u);

    // Discarded, closed or never finished: the old file stays, nothing else.
    for (int way = 0; way < 3; ++way) {
        handle = machine->create_replacement("C:\\DEST.PAS");
        ASSERT_TRUE(handle.ok());
        write_dos(handle.value, "lost");
        end_uncommitted(handle.value, way);
        EXPECT_EQ(scratch.list(), std::vector<std::string>{"dest.pas"}) << way;
        EXPECT_EQ(scratch.read_file("dest.pas"), "new text") << way;
    }

    // Read-only at the start, or by the time of the commit: refused.
    scratch.make_read_only("dest.pas");
    EXPECT_EQ(machine->create_replacement("C:\\DEST.PAS").error, error::access_denied);
    scratch.make_writable("dest.pas");
    handle = machine->create_replacement("C:\\DEST.PAS");
    ASSERT_TRUE(handle.ok());
    scratch.make_read_only("dest.pas");
    EXPECT_EQ(machine->commit_replacement(handle.value), error::access_denied);
    EXPECT_EQ(scratch.list(), std::vector<std::string>{"dest.pas"});
    EXPECT_EQ(scratch.read_file("dest.pas"), "new text");

    // A new destination gets the name as given.
    handle = machine->create_replacement("C:\\New.Pas");
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(machine->commit_replacement(handle.value), error::none);
    EXPECT_TRUE(scratch.exists("New.Pas"));
    EXPECT_EQ(machine->create_replacement("C:\\NOPE\\X.PAS").error, error::path_not_found);
}

// A copy to a name that does not exist yet is written without any name and
// named at the commit: nothing shows in the directory before, and nothing
// is left when it is not committed.
TEST_F(WholeFiles, ACopyToANewNameHasNoNameUntilCommitted) {
    host.faults.unnamed_files = true;
    boot();
    auto handle = machine->create_replacement("C:\\Fresh.Pas");
    ASSERT_TRUE(handle.ok());
    write_dos(handle.value, "whole copy");
    ASSERT_EQ(machine->set_file_time(handle.value, pack_date(1991, 3, 4), pack_time(5, 6, 8)), error::none);
    EXPECT_EQ(scratch.list(), std::vector<std::string>{});
    FindRecord record;
    EXPECT_EQ(machine->find_first("C:\\*.*", attribute::hidden, record), error::file_not_found);
    EXPECT_EQ(machine->commit_replacement(handle.value), error::none);
    EXPECT_EQ(scratch.list(), std::vector<std::string>{"Fresh.Pas"});
    EXPECT_EQ(scratch.read_file("Fresh.Pas"), "whole copy");
    EXPECT_EQ(scratch.mtime("Fresh.Pas"), unpack_host_time(pack_date(1991, 3, 4), pack_time(5, 6, 8)));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(scratch.mode("Fresh.Pas"), 0666u & ~mask);
    // The look-ups see the new name at once.
    EXPECT_EQ(found("C:\\FRESH.PAS").name, "Fresh.Pas");

    for (int way = 0; way < 3; ++way) {
        handle = machine->create_replacement("C:\\LOST.PAS");
        ASSERT_TRUE(handle.ok());
        write_dos(handle.value, "lost");
        end_uncommitted(handle.value, way);
        EXPECT_EQ(scratch.list(), std::vector<std::string>{"Fresh.Pas"}) << way;
    }
}

// Someone makes the destination, in any case, while a copy judged to go to
// a new name is written: the copy never takes that file's place. It is
// discarded (80), the other file keeps its bytes and mode, and no
// temporary is left.
TEST_F(WholeFiles, ADestinationMadeMeanwhileIsNeverOverwritten) {
    struct Case {
        bool unnamed_files;
        const char* made;
        unsigned mode;
    };
    const Case cases[] = {{true, "RACE.PAS", 0640},
                          {true, "race.pas", 0640},
                          {true, "RACE.PAS", 0444},
                          {false, "RACE.PAS", 0640},
                          {false, "Race.Pas", 0640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.made) + (c.unnamed_files ? ", unnamed" : ", named"));
        std::filesystem::remove_all(scratch.path_of(c.made));
        host.faults.unnamed_files = c.unnamed_files;
        boot();
        auto handle = machine->create_replacement("C:\\RACE.PAS", nullptr);
        ASSERT_TRUE(handle.ok());
        write_dos(handle.value, "new text");
        scratch.write_file(c.made, "theirs");
        scratch.set_mode(c.made, c.mode);
        EXPECT_EQ(machine->commit_replacement(handle.value), error::file_exists);
        EXPECT_EQ(scratch.list(), std::vector<std::string>{c.made});
        EXPECT_EQ(scratch.read_file(c.made), "theirs");
        EXPECT_EQ(scratch.mode(c.made), c.mode);
        scratch.make_writable(c.made);
        std::filesystem::remove(scratch.path_of(c.made));
    }
}

// A name that cannot be given, or a close that fails once it is given: the
// commit fails and the directory holds nothing of the copy.
// A destination judged present is replaced only while it is still the file
// judged: one renamed over, rewritten, resized or removed since is left as
// it is (80), and the copy goes. The check holds at the create and again at
// the commit, with and without files that have no name, and where the host
// cannot swap two names (asked first, then renamed over).
TEST_F(WholeFiles, AJudgedDestinationIsReplacedOnlyWhileItIsTheSameFile) {
    struct Case {
        const char* what;
        std::function<void(WholeFiles&)> change;
        const char* left;  // the destination's bytes afterwards; null: gone
    };
    const Case cases[] = {
        {"unchanged", [](WholeFiles&) {}, "new text"},
        {"another file renamed over it",
         [](WholeFiles& t) {
             t.scratch.write_file("OTHER", "theirs");
             fs::rename(t.scratch.path_of("OTHER"), t.scratch.path_of("DEST.PAS"));
         },
         "theirs"},
        {"rewritten, same size",
         [](WholeFiles& t) {
             std::ofstream(t.scratch.path_of("DEST.PAS"), std::ios::binary | std::ios::in) << "OLD";
             t.scratch.set_mtime("DEST.PAS", 700000000);
         },
         "OLD"},
        {"resized in place", [](WholeFiles& t) { std::ofstream(t.scratch.path_of("DEST.PAS"), std::ios::app) << "!"; },
         "old!"},
        {"removed", [](WholeFiles& t) { fs::remove(t.scratch.path_of("DEST.PAS")); }, nullptr},
    };
    for (const bool swaps : {true, false}) {
        for (const bool unnamed_files : {false, true}) {
            for (const bool before_create : {false, true}) {
                for (const Case& c : cases) {
                    SCOPED_TRACE(std::string(c.what) + (unnamed_files ? ", unnamed" : ", named") +
                                 (before_create ? ", before the create" : ", before the commit") +
                                 (swaps ? "" : ", asked and renamed over"));
                    host.faults.unnamed_files = unnamed_files;
                    host.faults.name_swaps = swaps;
                    scratch.write_file("DEST.PAS", "old");
                    scratch.set_mtime("DEST.PAS", 600000000);
                    boot();
                    const FindRecord judged = found("C:\\DEST.PAS");
                    if (before_create) c.change(*this);
                    auto handle = machine->create_replacement("C:\\DEST.PAS", &judged);
                    const bool same = std::string(c.left == nullptr ? "" : c.left) == "new text";
                    if (before_create && !same) {
                        EXPECT_EQ(handle.error, error::file_exists);
                    } else {
                        ASSERT_TRUE(handle.ok());
                        write_dos(handle.value, "new text");
                        if (!before_create) c.change(*this);
                        EXPECT_EQ(machine->commit_replacement(handle.value), same ? error::none : error::file_exists);
                    }
                    if (c.left == nullptr) {
                        EXPECT_EQ(scratch.list(), std::vector<std::string>{});
                    } else {
                        EXPECT_EQ(scratch.list(), std::vector<std::string>{"DEST.PAS"});
                        EXPECT_EQ(scratch.read_file("DEST.PAS"), c.left);
                    }
                    std::filesystem::remove_all(scratch.path_of("DEST.PAS"));
                }
            }
        }
    }
}

// A destination that is a symbolic link stays one: the file it names takes
// the copy, in that file's own directory, keeping its bits.
TEST_F(WholeFiles, ALinkedDestinationStaysALink) {
    for (const bool unnamed_files : {false, true}) {
        SCOPED_TRACE(unnamed_files ? "unnamed" : "named");
        host.faults.unnamed_files = unnamed_files;
        fs::remove_all(scratch.path_of("real"));
        fs::remove_all(scratch.path_of("DEST.PAS"));
        scratch.make_directory("real");
        scratch.write_file("real/target.pas", "old");
        scratch.set_mode("real/target.pas", 0640);
        fs::create_symlink("real/target.pas", scratch.path_of("DEST.PAS"));
        boot();
        const FindRecord judged = found("C:\\DEST.PAS");
        auto handle = machine->create_replacement("C:\\DEST.PAS", &judged);
        ASSERT_TRUE(handle.ok());
        write_dos(handle.value, "new text");
        EXPECT_EQ(machine->commit_replacement(handle.value), error::none);
        EXPECT_TRUE(is_link("DEST.PAS"));
        EXPECT_EQ(fs::read_symlink(scratch.path_of("DEST.PAS")), "real/target.pas");
        EXPECT_EQ(scratch.read_file("real/target.pas"), "new text");
        EXPECT_EQ(scratch.mode("real/target.pas"), 0640u);
        EXPECT_EQ(scratch.list("real"), std::vector<std::string>{"target.pas"});
    }
}

// A replaced file keeps its owner and group, and then its setuid and setgid
// bits; a copy and a swap alike. Only root may give a file to another user.
TEST_F(WholeFiles, AReplacedFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    struct Case {
        const char* what;
        bool swap;
        unsigned mode;
    };
    const Case cases[] = {
        {"copy", false, 0600}, {"copy, setgid", false, 02755}, {"swap", true, 0640}, {"swap, setgid", true, 02750}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch.write_file("OWNED.ASM", "old");
        ASSERT_EQ(::chown(scratch.path_of("OWNED.ASM").c_str(), 1000, 100), 0);
        scratch.set_mode("OWNED.ASM", c.mode);
        boot();
        if (c.swap) {
            auto copy = machine->create_new("C:\\OWNED.COP");
            ASSERT_TRUE(copy.ok());
            write_dos(copy.value, "new text");
            ASSERT_EQ(machine->close(copy.value), error::none);
            EXPECT_EQ(machine->replace_file("C:\\OWNED.COP", "C:\\OWNED.ASM"), error::none);
        } else {
            const FindRecord judged = found("C:\\OWNED.ASM");
            auto handle = machine->create_replacement("C:\\OWNED.ASM", &judged);
            ASSERT_TRUE(handle.ok());
            write_dos(handle.value, "new text");
            EXPECT_EQ(machine->commit_replacement(handle.value), error::none);
        }
        struct stat info {};
        ASSERT_EQ(::stat(scratch.path_of("OWNED.ASM").c_str(), &info), 0);
        EXPECT_EQ(scratch.read_file("OWNED.ASM"), "new text");
        EXPECT_EQ(info.st_uid, 1000u);
        EXPECT_EQ(info.st_gid, 100u);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        fs::remove(scratch.path_of("OWNED.ASM"));
    }
}

// The temporaries that runs no longer running left are removed by the next
// copy into their directory: made on this host, in this boot and process-id
// space, by a process whose id no process has now, or has with another start
// time. A running process's, another host's, boot's or space's, and names
// that only look alike (the old marks among them), stay.
TEST_F(WholeFiles, TemporariesOfDeadRunsAreSweptAtTheNextCopy) {
    const ProcessProof& own = current_process_proof();
    if (own.boot.empty() || own.start == 0) GTEST_SKIP() << "no /proc: no temporary can be proved stale";
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ProcessProof dead = own;
    dead.id = static_cast<std::uint64_t>(child);
    dead.start = own.start + 1;
    ProcessProof live = own;
    live.id = static_cast<std::uint64_t>(::getppid());
    live.start = start_time_of(::getppid());
    ProcessProof reused = live;  // the live process's id, but another start
    reused.start = live.start + 7;
    ProcessProof other_boot = dead, other_host = dead, other_space = dead;
    other_boot.boot = own.boot == "000000000000" ? "111111111111" : "000000000000";
    other_host.host = own.host + "x";
    other_space.id_space = own.id_space + 1;
    const std::string dead_name = temporary_of("X.DAT", dead, 0);
    const std::vector<std::string> kept = {temporary_of("LIVE.DAT", live, 0),
                                           temporary_of("BOOT.DAT", other_boot, 0),
                                           temporary_of("HOST.DAT", other_host, 0),
                                           temporary_of("SPACE.DAT", other_space, 0),
                                           dead_name.substr(1),  // not hidden
                                           dead_name + "x",      // no number at the end
                                           ".NOTOURS~dos-" + own.boot + "-" + std::to_string(child),
                                           ".DEAD.DAT?" + std::to_string(child) + "-0"};
    for (const std::string& name : kept) scratch.write_file(name, "kept");
    scratch.write_file(temporary_of("DEAD.DAT", dead, 0), "half");
    scratch.write_file(temporary_of("DEAD.DAT", dead, 1), "half");
    scratch.write_file(temporary_of("REUSED.DAT", reused, 0), "half");
    boot();
    auto handle = machine->create_replacement("C:\\NEW.DAT", nullptr);
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(machine->commit_replacement(handle.value), error::none);
    std::vector<std::string> expected = kept;
    expected.push_back("NEW.DAT");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(scratch.list(), expected);
}

// Whether a name is free is asked of the host, not of a listing read
// before: a name or a case twin made by another program after the
// directory was listed is found by the next look-up, with or without the
// host's feed of name changes, whatever the time stamps say.
TEST_F(WholeFiles, ANameMadeByAnotherProgramIsFoundByTheNextLookUp) {
    for (const bool feed : {true, false}) {
        SCOPED_TRACE(feed ? "with the feed" : "without");
        fs::remove_all(scratch.path_of("d"));
        scratch.make_directory("d");
        scratch.write_file("d/A.DAT", "a");
        host.faults.name_watches = feed;
        boot();
        FindRecord record;
        EXPECT_EQ(machine->find_first("C:\\D\\b.dat", 0, record), error::file_not_found);
        // Made in the same instant as far as the directory's stamp tells.
        const auto stamp = fs::last_write_time(scratch.path_of("d"));
        scratch.write_file("d/B.DAT", "b");
        scratch.write_file("d/c.dat", "c");
        fs::last_write_time(scratch.path_of("d"), stamp);
        EXPECT_EQ(found("C:\\D\\b.dat").name, "B.DAT");
        EXPECT_EQ(found("C:\\D\\C.DAT").name, "c.dat");
        fs::remove(scratch.path_of("d/c.dat"));
        fs::last_write_time(scratch.path_of("d"), stamp);
        EXPECT_EQ(machine->find_first("C:\\D\\C.DAT", 0, record), error::file_not_found);
        auto handle = machine->create_replacement("C:\\D\\E.DAT", nullptr);
        ASSERT_TRUE(handle.ok());
        scratch.write_file("d/e.dat", "theirs");
        fs::last_write_time(scratch.path_of("d"), stamp);
        EXPECT_EQ(machine->commit_replacement(handle.value), error::file_exists);
        EXPECT_EQ(scratch.list("d"), (std::vector<std::string>{"A.DAT", "B.DAT", "e.dat"}));
    }
}

TEST_F(WholeFiles, AFailedNamingLeavesNothing) {
    struct Case {
        const char* what;
        std::function<void(HostFaults&)> fault;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"link", [](HostFaults& f) { f.link_errno = EIO; }, error::write_fault},
        {"close", [](HostFaults& f) { f.close_errno = EIO; }, error::write_fault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.faults = HostFaults{};
        host.faults.unnamed_files = true;
        c.fault(host.faults);
        boot();
        auto handle = machine->create_replacement("C:\\FAILS.PAS");
        ASSERT_TRUE(handle.ok());
        write_dos(handle.value, "never seen");
        EXPECT_EQ(machine->commit_replacement(handle.value), c.expected);
        EXPECT_EQ(scratch.list(), std::vector<std::string>{});
        FindRecord record;
        EXPECT_EQ(machine->find_first("C:\\FAILS.PAS", 0, record), error::file_not_found);
    }
}

// A host without files of no name: the copy is written under a hidden
// temporary beside its destination, as for an existing destination.
TEST_F(WholeFiles, AHostWithoutUnnamedFilesGetsANamedTemporary) {
    host.faults.unnamed_files = false;
    boot();
    auto handle = machine->create_replacement("C:\\NAMED.PAS");
    ASSERT_TRUE(handle.ok());
    write_dos(handle.value, "text");
    const std::vector<std::string> names = scratch.list();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(ours_with_proof(names[0]));
    // The owner's alone while written; then the bits of a file made anew.
    EXPECT_EQ(scratch.mode(names[0]), 0600u);
    EXPECT_EQ(machine->commit_replacement(handle.value), error::none);
    EXPECT_EQ(scratch.list(), std::vector<std::string>{"NAMED.PAS"});
    EXPECT_EQ(scratch.read_file("NAMED.PAS"), "text");
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(scratch.mode("NAMED.PAS"), 0666u & ~static_cast<unsigned>(mask));
}

// A host directory that cannot give a file without a name, for whatever
// reason, gets a named temporary instead: the create succeeds, and the
// temporary shows while the copy is open. (A disk image refuses a name it
// cannot hold at the create itself: its volume's own tests.)
TEST_F(WholeFiles, AnyFailureOfAFileWithoutANameFallsBackToANamedTemporary) {
    struct RefusingHost : FaultyHost {
        using FaultyHost::FaultyHost;
        int answer = 0;
        std::string told;
        int open_unnamed(const std::string& directory, int& fd) override {
            told = directory;
            return answer != 0 ? answer : FaultyHost::open_unnamed(directory, fd);
        }
    };
    struct Case {
        int answer;
        ErrorCode expected;
        std::size_t entries_while_open;  // a named temporary shows
    };
    const Case cases[] = {{0, error::none, 0}, {EACCES, error::none, 1}, {EIO, error::none, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        RefusingHost refusing{*posix};
        refusing.faults.unnamed_files = true;
        refusing.answer = c.answer;
        MachineConfig config;
        config.drives = {{'C', scratch.path()}};
        config.host_working_directory = scratch.path();
        MachineOnHost refused(std::move(config), refusing, console);
        auto handle = refused.create_replacement("C:\\Sub.Pas");
        EXPECT_EQ(handle.error, c.expected);
        EXPECT_EQ(refusing.told, scratch.path());
        EXPECT_EQ(scratch.list().size(), c.entries_while_open);
        if (handle.ok()) {
            EXPECT_EQ(refused.discard_replacement(handle.value), error::none);
        }
        EXPECT_EQ(scratch.list(), std::vector<std::string>{});
    }
}

// A working copy's data is sent on to the disk every few megabytes while it
// is written; other files are left to the system.
TEST_F(WholeFiles, OnlyAWorkingCopyIsSentOnToTheDiskEarly) {
    boot();
    const std::string block(1 << 20, 'x');
    auto write_blocks = [&](FileHandle handle, int count) {
        for (int i = 0; i < count; ++i) write_dos(handle, block);
    };
    auto working = machine->create_new("C:\\PROG.COP");
    ASSERT_TRUE(working.ok());
    write_blocks(working.value, 3);
    EXPECT_EQ(host.write_backs_started, 0u);
    write_blocks(working.value, 6);
    EXPECT_EQ(host.write_backs_started, 2u);
    EXPECT_EQ(machine->close(working.value), error::none);
    EXPECT_EQ(fs::file_size(scratch.path_of("PROG.COP")), 9u << 20);

    auto copy = machine->create_replacement("C:\\COPY.DAT");
    ASSERT_TRUE(copy.ok());
    write_blocks(copy.value, 9);
    EXPECT_EQ(machine->commit_replacement(copy.value), error::none);
    auto plain = machine->create("C:\\PLAIN.DAT");
    ASSERT_TRUE(plain.ok());
    write_blocks(plain.value, 9);
    EXPECT_EQ(machine->close(plain.value), error::none);
    EXPECT_EQ(host.write_backs_started, 2u);
}

TEST_F(WholeFiles, ActsOnTheFileTheSearchFoundOrFailsAsForAMissingFile) {
    struct Case {
        const char* what;
        std::function<void(WholeFiles&)> meanwhile;
        ErrorCode expected;
    };
    const Case cases[] = {
        {"still there", [](WholeFiles&) {}, error::none},
        {"gone, a twin left", [](WholeFiles& t) { std::filesystem::remove(t.scratch.path_of("CASE.TXT")); },
         error::file_not_found},
        // Put in its place by a rename, as an editor saves a file.
        {"replaced",
         [](WholeFiles& t) {
             t.scratch.write_file("ANOTHER", "another");
             std::filesystem::rename(t.scratch.path_of("ANOTHER"), t.scratch.path_of("CASE.TXT"));
         },
         error::file_not_found},
    };
    for (const bool removing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (removing ? ", remove" : ", open"));
            scratch.write_file("CASE.TXT", "found");
            scratch.write_file("case.txt", "twin");
            boot();
            const FindRecord record = found("C:\\CASE.TXT");
            c.meanwhile(*this);
            if (removing) {
                EXPECT_EQ(machine->remove_found("C:\\CASE.TXT", record), c.expected);
            } else {
                auto handle = machine->open_found("C:\\CASE.TXT", record);
                EXPECT_EQ(handle.error, c.expected);
                if (handle.ok()) {
                    EXPECT_EQ(machine->close(handle.value), dos::error::none);
                }
            }
            EXPECT_EQ(scratch.read_file("case.txt"), "twin");
            if (c.expected != error::none) {
                EXPECT_NE(scratch.exists("CASE.TXT") ? scratch.read_file("CASE.TXT") : "", "found");
            }
            const std::string what = c.what;
            EXPECT_EQ(scratch.exists("CASE.TXT"), what == "replaced" || (what == "still there" && !removing));
            std::filesystem::remove(scratch.path_of("CASE.TXT"));
        }
    }
    // A name holding a wildcard is removed by its exact host name.
    scratch.write_file("X?.PAS", "q");
    scratch.write_file("XY.PAS", "y");
    boot();
    const FindRecord record = found("C:\\X?.PAS");
    ASSERT_EQ(record.name, "X?.PAS");
    EXPECT_EQ(machine->remove_found("C:\\X?.PAS", record), error::none);
    EXPECT_EQ(scratch.list(), (std::vector<std::string>{"XY.PAS", "case.txt"}));
}

// A FIFO put in the found file's place is opened without waiting for a
// writer, and refused as a file that is gone.
TEST_F(WholeFiles, AFifoInTheFoundFilesPlaceIsNotWaitedFor) {
    scratch.write_file("PIPE.TXT", "found");
    boot();
    const FindRecord record = found("C:\\PIPE.TXT");
    // Moved aside, not deleted: the FIFO cannot take its inode number.
    std::filesystem::rename(scratch.path_of("PIPE.TXT"), scratch.path_of("ASIDE"));
    ASSERT_EQ(::mkfifo(scratch.path_of("PIPE.TXT").c_str(), 0644), 0);
    auto handle = machine->open_found("C:\\PIPE.TXT", record);
    EXPECT_EQ(handle.error, error::file_not_found);
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// What the folder volume does alike on every host: a copy is flushed before
// it takes its name, whatever the run verifies; a name that an entry took
// after it was judged free is never emptied by a create; a replacement
// closed without its commit is discarded.
class FolderVolumeRules : public ::testing::Test {
protected:
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(scratch.path())) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
    VolumeFile written_replacement(const std::string& name, const VolumeEntry* judged) {
        VolumeFile file = -1;
        EXPECT_EQ(volume.create_replacement(at_root, name, judged, file), error::none);
        std::size_t put = 0;
        EXPECT_EQ(volume.write(file, "copy", 4, put), 0);
        return file;
    }

    support::ScratchDir scratch;
    std::unique_ptr<Host> posix = make_posix_host();
    FaultyHost host{*posix};
    HostDirectoryVolume volume{host};
    VolumeDirectory at_root{{}, scratch.path()};
};

TEST_F(FolderVolumeRules, ACommitFlushesTheCopyBeforeItTakesItsName) {
    scratch.write_file("OLD.TXT", "old");
    const auto judged = volume.find(at_root, "OLD.TXT");
    ASSERT_TRUE(judged.has_value());
    host.faults.sync_errno = EIO;
    // A flush that fails: neither name takes the copy, and it is gone.
    EXPECT_EQ(volume.commit_replacement(written_replacement("NEW.TXT", nullptr)), error::write_fault);
    EXPECT_EQ(volume.commit_replacement(written_replacement("OLD.TXT", &*judged)), error::write_fault);
    EXPECT_EQ(scratch.read_file("OLD.TXT"), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"OLD.TXT"});
    host.faults.sync_errno = 0;
    EXPECT_EQ(volume.commit_replacement(written_replacement("NEW.TXT", nullptr)), error::none);
    EXPECT_EQ(scratch.read_file("NEW.TXT"), "copy");
}

TEST_F(FolderVolumeRules, ACreateNeverEmptiesAFileThatAppearedAfterTheLookUp) {
    ASSERT_FALSE(volume.find(at_root, "LATE.TXT").has_value());
    scratch.write_file("LATE.TXT", "another program's");
    VolumeFile file = -1;
    EXPECT_EQ(volume.create(at_root, "LATE.TXT", nullptr, file), error::access_denied);
    EXPECT_EQ(scratch.read_file("LATE.TXT"), "another program's");
    // Judged present, it is emptied in place, as DOS's create does.
    const auto found = volume.find(at_root, "late.txt");
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(volume.create(at_root, "late.txt", &*found, file), error::none);
    EXPECT_EQ(volume.close(file), 0);
    EXPECT_EQ(scratch.read_file("LATE.TXT"), "");
    EXPECT_EQ(names(), std::vector<std::string>{"LATE.TXT"});
}

TEST_F(FolderVolumeRules, AReplacementClosedWithoutItsCommitIsDiscarded) {
    scratch.write_file("KEEP.TXT", "kept");
    const auto judged = volume.find(at_root, "KEEP.TXT");
    ASSERT_TRUE(judged.has_value());
    for (const VolumeEntry* seen : {&*judged, static_cast<const VolumeEntry*>(nullptr)}) {
        const VolumeFile file = written_replacement(seen != nullptr ? "KEEP.TXT" : "GONE.TXT", seen);
        ASSERT_EQ(names().size(), 2u);  // the copy's temporary beside the file
        EXPECT_EQ(volume.close(file), 0);
        EXPECT_FALSE(volume.is_replacement(file));
        EXPECT_EQ(names(), std::vector<std::string>{"KEEP.TXT"});
    }
    EXPECT_EQ(scratch.read_file("KEEP.TXT"), "kept");
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// A host on which other programs act just before the first swap of two
// names and right after it, before the commit has checked what it swapped
// out.
class ActingHost : public ForwardingHost {
public:
    using ForwardingHost::ForwardingHost;
    int rename_exchange(const std::string& a, const std::string& b) override {
        if (before) std::exchange(before, nullptr)();
        const int failure = inner().rename_exchange(a, b);
        if (failure == 0 && after) std::exchange(after, nullptr)();
        return failure;
    }
    // Once each: just before the first swap, and right after it.
    std::function<void()> before;
    std::function<void()> after;
};

// The judged destination is replaced by another program's file at the
// commit's very swap, and a third program's save takes the name between
// that swap and the swap back: the swap back puts the second file back, and the third save,
// which the commit never judged, is not deleted.
TEST_F(WholeFiles, TheSwapBackNeverDeletesAFileItDidNotJudge) {
    MachineConfig config;
    config.drives = {{'C', scratch.path()}};
    config.host_working_directory = scratch.path();
    for (const bool unnamed_files : {false, true}) {
        SCOPED_TRACE(unnamed_files ? "unnamed" : "named");
        HostOptions options;
        options.unnamed_files = unnamed_files;
        std::unique_ptr<Host> real = make_posix_host({}, options);
        ActingHost host_here(*real);
        MachineOnHost here(config, host_here, console);
        scratch.write_file("DEST.PAS", "judged");
        FindRecord judged;
        ASSERT_EQ(here.find_first("C:\\DEST.PAS", 0, judged), error::none);
        auto handle = here.create_replacement("C:\\DEST.PAS", &judged);
        ASSERT_TRUE(handle.ok());
        ASSERT_EQ(here.write(handle.value, "copy", 4).value, 4u);
        host_here.before = [&] {
            scratch.write_file("SECOND", "second program's");
            fs::rename(scratch.path_of("SECOND"), scratch.path_of("DEST.PAS"));
        };
        host_here.after = [&] {
            scratch.write_file("THIRD", "third program's");
            fs::rename(scratch.path_of("THIRD"), scratch.path_of("DEST.PAS"));
        };
        EXPECT_EQ(here.commit_replacement(handle.value), error::file_exists);
        EXPECT_EQ(scratch.read_file("DEST.PAS"), "second program's");
        bool third_kept = false;
        for (const std::string& name : scratch.list()) third_kept |= scratch.read_file(name) == "third program's";
        EXPECT_TRUE(third_kept) << "the third save was deleted";
        for (const std::string& name : scratch.list()) fs::remove(scratch.path_of(name));
    }
}

}  // namespace
}  // namespace dos
