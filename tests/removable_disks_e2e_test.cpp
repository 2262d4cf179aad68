// The programs on the file systems of USB sticks and memory cards: FAT
// (fusefat), exFAT (exfat-fuse) and NTFS (ntfs-3g), each made by the test
// on an image file and mounted through FUSE (root only; skipped with a
// message otherwise). These refuse ? * : " < > | and the backslash in names
// and have no files without a name, so every copy goes through a named
// temporary: copies, replacements (/D, /S), moves (/M), a case twin at the
// destination, the sweep of a dead run's temporaries, and swaptext's swap.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/process_ids.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"

namespace {

namespace fs = std::filesystem;
using support::in_quotes;

struct Kind {
    const char* name;
    const char* make;   // the command that makes the file system on IMAGE
    const char* mount;  // the command that mounts IMAGE (or LOOP) on DIR
    bool loop;          // mounted from a loop device of the image
};

const Kind kinds[] = {
    {"fat", "mkfs.fat -C IMAGE 16384", "fusefat -o rw+ IMAGE DIR", false},
    {"exfat", "truncate -s 32M IMAGE && mkfs.exfat IMAGE", "mount.exfat-fuse LOOP DIR", true},
    {"ntfs", "truncate -s 32M IMAGE && mkntfs -F -q -f IMAGE", "ntfs-3g IMAGE DIR", false},
};

std::string replaced(std::string text, const std::string& word, const std::string& by) {
    for (std::size_t at; (at = text.find(word)) != std::string::npos;) text.replace(at, word.size(), by);
    return text;
}

// A file system of `kind` mounted in a scratch directory for the test's
// life; `reason` says why not when it cannot be.
class Mounted {
public:
    explicit Mounted(const Kind& kind) {
        if (::geteuid() != 0) {
            reason_ = "not running as root";
            return;
        }
        holder_.make_directory("mnt");
        const std::string image = holder_.path_of("disk.img");
        auto made = support::shell(replaced(kind.make, "IMAGE", in_quotes(image)));
        if (made.status != 0) {
            reason_ = std::string(kind.name) + " cannot be made here: " + made.out;
            return;
        }
        std::string source = image;
        if (kind.loop) {
            auto attached = support::shell("losetup -f --show " + in_quotes(image));
            if (attached.status != 0) {
                reason_ = "no loop device: " + attached.out;
                return;
            }
            loop_ = attached.out.substr(0, attached.out.find('\n'));
            source = loop_;
        }
        std::string command = replaced(kind.mount, "IMAGE", in_quotes(image));
        command = replaced(command, "LOOP", in_quotes(source));
        command = replaced(command, "DIR", in_quotes(path()));
        auto mounted = support::shell(command + " >/dev/null 2>&1; mountpoint -q " + in_quotes(path()));
        if (mounted.status != 0) {
            reason_ = std::string(kind.name) + " cannot be mounted through FUSE here";
            return;
        }
        mounted_ = true;
    }
    ~Mounted() {
        if (mounted_) {
            if (support::shell("fusermount -u " + in_quotes(path()) + " || umount " + in_quotes(path())).status != 0) {
                (void)support::shell("umount -l " + in_quotes(path()));
            }
        }
        if (!loop_.empty()) (void)support::shell("losetup -d " + in_quotes(loop_));
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    bool ready() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    std::string path() const { return holder_.path_of("mnt"); }

private:
    support::ScratchDir holder_;
    bool mounted_ = false;
    std::string loop_;
    std::string reason_;
};

std::string file_line(const std::string& name) {
    const std::string gap(name.size() + 2 <= 14 ? 14 - name.size() : 2, ' ');
    return "C:\\" + name + gap + "-> B:\\" + name + gap;
}

std::string summary(int files, int bytes) {
    return std::to_string(files) + " file(s) copied (0 Kbytes and " + std::to_string(bytes) + " bytes)   \r\n";
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class RemovableDisk : public ::testing::TestWithParam<Kind> {
protected:
    support::ScratchDir scratch;

    support::RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& destination, const std::string& keys = {}) {
        support::RunOptions options;
        options.working_directory = scratch.path_of("c");
        options.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";B=" + destination});
        return support::run_program(support::program_path(program), arguments, keys, options);
    }
};

TEST_P(RemovableDisk, TrafilCopiesReplacesAndMovesThere) {
    const Mounted disk(GetParam());
    if (!disk.ready()) GTEST_SKIP() << disk.reason();
    const std::string b = disk.path();
    scratch.make_directory("c");
    scratch.write_file("c/ONE.DAT", "one");
    scratch.write_file("c/TWO.DAT", "two!");
    scratch.set_mtime("c/ONE.DAT", 1600000000);
    scratch.set_mtime("c/TWO.DAT", 1600000000);

    // A copy to new names.
    auto result = run("trafil-en", {"*.DAT", "B:"}, b);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              file_line("ONE.DAT") + "  copied\r\n" + file_line("TWO.DAT") + "  copied\r\n" + summary(2, 7));
    EXPECT_EQ(names_in(b), (std::vector<std::string>{"ONE.DAT", "TWO.DAT"}));

    // /D over a case twin: the twin is replaced and keeps its host name.
    fs::remove(b + "/TWO.DAT");
    {
        std::ofstream twin(b + "/two.dat");
        twin << "old";
    }
    scratch.write_file("c/TWO.DAT", "new two");
    scratch.set_mtime("c/TWO.DAT", 1600000000);
    result = run("trafil-en", {"TWO.DAT", "B:", "/D"}, b);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, file_line("TWO.DAT") + "  copied\r\n" + summary(1, 7));
    // One file of that name in any case, no twin beside it. (On these file
    // systems a look-up of the exact name finds the twin itself, so the
    // replaced file may take the case of the DOS name.)
    const std::vector<std::string> after = names_in(b);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], "ONE.DAT");
    EXPECT_TRUE(after[1] == "two.dat" || after[1] == "TWO.DAT") << after[1];
    EXPECT_EQ(read_whole(b + "/" + after[1]), "new two");

    // /S: the same date is no reason to copy; a newer source is. (fusefat
    // gives a file renamed to a new name the date of its creation, as `mv`
    // shows there: the dates of the copies are the driver's, and /S is
    // judged on the other two.)
    if (std::string(GetParam().name) == "fat") {
        std::cout << "[ NOTE     ] fusefat drops the date of a renamed file; /S is not judged on it\n";
        scratch.write_file("c/ONE.DAT", "one, later");
        (void)run("trafil-en", {"ONE.DAT", "B:", "/D"}, b);
    } else {
        scratch.write_file("c/ONE.DAT", "one, later");
        scratch.set_mtime("c/ONE.DAT", 1700000000);
        result = run("trafil-en", {"*.DAT", "B:", "/S", "/D"}, b);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, file_line("ONE.DAT") + "  older  copied\r\n" + file_line("TWO.DAT") +
                                  "  identical  same date\r\n" + summary(1, 10));
    }
    EXPECT_EQ(read_whole(b + "/ONE.DAT"), "one, later");

    // /M: the sources go once their copies are there.
    scratch.write_file("c/THREE.DAT", "three");
    result = run("trafil-en", {"THREE.DAT", "B:", "/M"}, b);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, file_line("THREE.DAT") + "  copied  source file deleted\r\n" + summary(1, 5));
    EXPECT_FALSE(scratch.exists("c/THREE.DAT"));
    EXPECT_EQ(read_whole(b + "/THREE.DAT"), "three");
    // No temporary is left.
    EXPECT_EQ(names_in(b), (std::vector<std::string>{"ONE.DAT", "THREE.DAT", after[1]}));
}

// A dead run's temporary, named as this layer names them, is swept by the
// next copy into the directory; a look-alike of another host stays.
TEST_P(RemovableDisk, ADeadRunsTemporaryIsSweptThere) {
    const Mounted disk(GetParam());
    if (!disk.ready()) GTEST_SKIP() << disk.reason();
    const dos::ProcessProof& own = dos::current_process_proof();
    if (own.boot.empty() || own.start == 0) GTEST_SKIP() << "no /proc: no temporary can be proved stale";
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    auto temporary = [&own, child](const std::string& host) {
        return ".A.DAT~dos-" + own.boot + "-" + std::to_string(own.id_space) + "-" + std::to_string(child) + "-" +
               std::to_string(own.start + 1) + "-" + host + "-0";
    };
    const std::string b = disk.path();
    for (const std::string& name : {temporary(own.host), temporary(own.host + "x")}) {
        std::ofstream left(b + "/" + name);
        left << "half";
    }
    scratch.make_directory("c");
    scratch.write_file("c/A.DAT", "a");
    const auto result = run("trafil-en", {"A.DAT", "B:"}, b);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(names_in(b), (std::vector<std::string>{temporary(own.host + "x"), "A.DAT"}));
}

TEST_P(RemovableDisk, SwaptextSwapsThere) {
    const Mounted disk(GetParam());
    if (!disk.ready()) GTEST_SKIP() << disk.reason();
    const std::string b = disk.path();
    {
        std::ofstream source(b + "/PROG.ASM", std::ios::binary);
        source << "\tmov ax, OLD\r\n\tret\r\n";
    }
    support::RunOptions options;
    options.working_directory = b;
    options.environment.push_back({"DOS_DRIVES", "C=" + b});
    const auto result =
        support::run_program(support::program_path("swaptext"), {"PROG", "OLD", "NEW", "/N"}, {}, options);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(read_whole(b + "/PROG.ASM"), "\tmov ax, NEW\r\n\tret\r\n");
    EXPECT_EQ(names_in(b), (std::vector<std::string>{"PROG.ASM"}));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RemovableDisk, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
