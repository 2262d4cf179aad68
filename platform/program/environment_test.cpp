// The set-up from the environment: DOS_DRIVES, DOS_LABELS, DOS_VERSION,
// DOS_PAUSE and the working directory, and a drive map's image that holds
// no FAT file system.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/host.h"
#include "machine/machine.h"
#include "program/drive_map.h"
#include "program/environment.h"
#include "tests/support/scratch_dir.h"
#include "volume/host_directory_volume.h"

namespace dos {
namespace {

struct EnvironmentCase {
    const char* drives;
    const char* labels;
    const char* version;
    bool ok;
    // When ok: the configuration as "C=dir;...|C=LABEL;...|M.m"; else the
    // text the message must hold. '@' stands for the scratch directory.
    const char* expected;
};

std::string with_root(std::string text, const std::string& root) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root);
    return text;
}

TEST(Environment, DrivesLabelsAndVersion) {
    support::ScratchDir scratch;
    scratch.make_directories("sub");
    scratch.write_file("file.txt", "x");
    const EnvironmentCase cases[] = {
        {"", "", "", true, "C=/||5.0"},
        {"C=@", "", "", true, "C=@||5.0"},
        {"c=@;D=@/sub/;", "d=work disk", "3.30", true, "C=@;D=@/sub|D=WORK DISK|3.30"},
        {"C=@", "C=", "1.0", true, "C=@||1.0"},
        {"C@", "", "", false, "\"C@\""},
        {"1=@", "", "", false, "\"1=@\""},
        {"CD=@", "", "", false, "\"CD=@\""},
        {"C=relative/dir", "", "", false, "\"C=relative/dir\""},
        {"C=@/missing", "", "", false, "\"C=@/missing\""},
        // A regular file is a disk image: the image host judges it (below).
        {"C=@/file.txt", "", "", true, "C=@/file.txt||5.0"},
        {"C=@;c=@/sub", "", "", false, "\"c=@/sub\""},
        {"C=@", "C=TWELVE CHARS", "", false, "\"C=TWELVE CHARS\""},
        {"C=@", "LABEL", "", false, "\"LABEL\""},
        {"C=@", "", "5", false, "\"5\""},
        {"C=@", "", "x.y", false, "\"x.y\""},
        {"C=@", "", "3.300", false, "\"3.300\""},
    };
    for (const auto& row : cases) {
        // The values as the environment gives them; the working directory
        // (the test's own, on no drive of these maps) is tested below.
        const std::string drives = with_root(row.drives, scratch.path());
        EnvironmentVariables variables;
        variables.drives = drives.c_str();
        variables.labels = row.labels;
        variables.version = row.version;
        MachineConfig config;
        std::string problem;
        bool ok = config_from_variables(config, variables, problem);
        EXPECT_EQ(ok, row.ok) << row.drives << " " << row.labels << " " << row.version << ": " << problem;
        if (!ok) {
            EXPECT_NE(problem.find(with_root(row.expected, scratch.path())), std::string::npos) << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos);
            continue;
        }
        std::string summary;
        for (const auto& [letter, dir] : config.drives) {
            if (!summary.empty()) summary.push_back(';');
            summary.append(1, letter).append("=").append(dir);
        }
        summary.push_back('|');
        bool first = true;
        for (const auto& [letter, label] : config.labels) {
            if (!first) summary.push_back(';');
            summary.append(1, letter).append("=").append(label);
            first = false;
        }
        summary.push_back('|');
        summary.append(std::to_string(config.version_major)).append(".").append(std::to_string(config.version_minor));
        EXPECT_EQ(summary, with_root(row.expected, scratch.path()));
    }
    // A file that holds no FAT file system is a malformed entry all the same.
    std::string not_an_image;
    const std::unique_ptr<Host> directories = make_posix_host();
    HostDirectoryVolume directory_volume{*directories};
    EXPECT_EQ(make_drive_volumes({{'C', scratch.path() + "/file.txt"}}, directory_volume, not_an_image), nullptr);
    EXPECT_EQ(not_an_image, "DOS_DRIVES: entry \"C=" + scratch.path() + "/file.txt\" is too short to be a FAT image");
    ::unsetenv("DOS_DRIVES");
    ::unsetenv("DOS_LABELS");
    ::unsetenv("DOS_VERSION");
    MachineConfig config;
    std::string problem;
    ASSERT_TRUE(config_from_environment(config, problem));
    char working[4096];
    EXPECT_EQ(config.host_working_directory, ::getcwd(working, sizeof working));
}

// The page pause: DOS_PAUSE decides when given; otherwise only a terminal
// on standard output pauses. Any other value is malformed, named in one line.
TEST(Environment, PagePause) {
    ::unsetenv("DOS_DRIVES");
    struct Row {
        const char* value;  // nullptr: unset
        bool ok;
        bool pause;
    };
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const Row rows[] = {
        {nullptr, true, terminal}, {"", true, terminal},  {"always", true, true}, {"never", true, false},
        {"ALWAYS", false, false},  {"yes", false, false}, {"1", false, false},    {"never ", false, false},
    };
    for (const Row& row : rows) {
        if (row.value == nullptr) {
            ::unsetenv("DOS_PAUSE");
        } else {
            ::setenv("DOS_PAUSE", row.value, 1);
        }
        MachineConfig config;
        config.page_pause = !row.pause;
        std::string problem;
        const bool ok = config_from_environment(config, problem);
        const std::string shown = row.value == nullptr ? "(unset)" : row.value;
        EXPECT_EQ(ok, row.ok) << shown << ": " << problem;
        if (ok) {
            EXPECT_EQ(config.page_pause, row.pause) << shown;
        } else {
            EXPECT_EQ(problem, "DOS_PAUSE: \"" + shown + "\" is neither always nor never");
        }
    }
    ::unsetenv("DOS_PAUSE");
}

}  // namespace
}  // namespace dos
