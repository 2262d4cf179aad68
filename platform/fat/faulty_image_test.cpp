// Faults on a disk image's drive, in process: the machine runs on the image
// through a FaultyVolume, and what a failure leaves is judged afterwards by
// fsck.fat -n and mtools: a copy cut short by a full disk, or whose commit
// fails, never takes the old file's place, and no cluster it held is lost.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "machine/drive_volumes.h"
#include "program/drive_map.h"
#include "machine/machine.h"
#include "testing/faulty_volume.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"
#include "volume/host_directory_volume.h"

namespace {

namespace error = dos::error;
using dos::ErrorCode;

using Shell = support::ShellResult;
using support::in_quotes;
Shell sh(const std::string& command) { return support::shell(command); }

const std::string old_text = "the old file\r\n";

// The bytes of C:\SRC.TXT: more than one chunk of a copy, no cluster's
// multiple, no repeat within a cluster.
std::string source_bytes() {
    std::string bytes;
    for (int line = 0; bytes.size() < 20000; ++line) bytes += "line " + std::to_string(line) + "\r\n";
    return bytes.substr(0, 20000);
}

// The drives of a drive map, with drive A served through a faulty volume.
class FaultyDriveA : public dos::DriveVolumes {
public:
    FaultyDriveA(dos::DriveVolumes& map, dos::Volume& faulty) : map_(map), faulty_(faulty) {}
    dos::Volume& volume(char letter) override { return letter == 'A' ? faulty_ : map_.volume(letter); }

private:
    dos::DriveVolumes& map_;
    dos::Volume& faulty_;
};

// Drive A on a 1.44 MB image that holds OLD.TXT and COPY.TXT, drive C on a
// host directory that holds SRC.TXT.
class FaultyImage : public ::testing::Test {
protected:
    FaultyImage() {
        scratch.make_directory("c");
        scratch.write_file("c/SRC.TXT", source_bytes());
        scratch.write_file("old", old_text);
        image = scratch.path_of("disk.img");
        scratch.write_file("mtoolsrc", "mtools_skip_check=1\ndrive x: file=\"" + image + "\"\n");
        Shell made = sh("mkfs.fat -C " + in_quotes(image) + " 1440 && " +
                        mtools_command("mcopy " + in_quotes(scratch.path_of("old")) + " x:/OLD.TXT") + " && " +
                        mtools_command("mcopy " + in_quotes(scratch.path_of("old")) + " x:/COPY.TXT"));
        if (made.status != 0) throw std::runtime_error("the image was not made: " + made.out);
    }

    std::string mtools_command(const std::string& command) {
        return "MTOOLSRC=" + in_quotes(scratch.path_of("mtoolsrc")) + " " + command;
    }
    std::string mtools(const std::string& command) { return sh(mtools_command(command)).out; }

    void start() {
        std::string problem;
        map = dos::make_drive_volumes({{'A', image}, {'C', scratch.path_of("c")}}, directory_volume, problem);
        if (!map) throw std::runtime_error("the image is no drive: " + problem);
        faulty = std::make_unique<dos::FaultyVolume>(map->volume('A'));
        drives = std::make_unique<FaultyDriveA>(*map, *faulty);
        dos::MachineConfig config;
        config.drives = {{'A', image}, {'C', scratch.path_of("c")}};
        config.host_working_directory = scratch.path_of("c");
        machine = std::make_unique<dos::Machine>(config, *drives, console);
    }
    // The image let go (its lock and what its volume held) before a real
    // tool looks at it.
    void stop() {
        machine.reset();
        drives.reset();
        faulty.reset();
        map.reset();
    }

    void expect_sound() {
        Shell checked = sh("fsck.fat -n " + in_quotes(image));
        EXPECT_EQ(checked.status, 0) << checked.out;
        // A clean check prints its banner and the summary line only: no lost
        // clusters, no entry on free ones.
        EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 2) << checked.out;
    }

    std::uint64_t free_clusters() {
        auto space = machine->disk_free(1);
        EXPECT_TRUE(space.ok());
        return space.value.available_clusters;
    }

    std::string text_of(const std::string& path) {
        auto file = machine->open(path);
        if (!file.ok()) return "error " + std::to_string(file.error);
        std::string text(64, '\0');
        auto got = machine->read(file.value, text.data(), text.size());
        EXPECT_EQ(machine->close(file.value), error::none);
        if (!got.ok()) return "error " + std::to_string(got.error);
        return text.substr(0, got.value);
    }

    // C:\SRC.TXT copied into a replacement of `to`, as a copying program
    // does: transfers until the source ends or a write comes back short (a
    // full disk). The replacement is left open, to be committed or
    // discarded.
    struct Copy {
        dos::FileHandle destination = -1;
        std::uint64_t written = 0;
        bool short_write = false;
    };
    Copy copy_from_c(const std::string& to) {
        Copy copy;
        auto source = machine->open("C:\\SRC.TXT");
        auto destination = machine->create_replacement(to);
        if (!source.ok() || !destination.ok()) throw std::runtime_error("the copy did not start");
        copy.destination = destination.value;
        std::vector<char> buffer(4096);
        for (;;) {
            auto step = machine->transfer(source.value, destination.value, buffer.data(), buffer.size(), 4);
            EXPECT_EQ(step.error, error::none);
            if (!step.ok()) break;
            copy.written += step.value.written;
            if (step.value.written < step.value.read) {
                copy.short_write = true;
                break;
            }
            if (step.value.read == 0) break;
        }
        EXPECT_EQ(machine->close(source.value), error::none);
        return copy;
    }

    support::ScratchDir scratch;
    std::string image;
    dos::ScriptedConsole console;
    std::unique_ptr<dos::Host> directories = dos::make_posix_host();
    dos::HostDirectoryVolume directory_volume{*directories};
    std::unique_ptr<dos::DriveVolumes> map;
    std::unique_ptr<dos::FaultyVolume> faulty;
    std::unique_ptr<dos::DriveVolumes> drives;
    std::unique_ptr<dos::Machine> machine;
};

// Both ways of a copy meet the full disk: the kernel's copy from the host
// file into the image (copy_in), and the machine's buffer.
class FullImage : public FaultyImage, public ::testing::WithParamInterface<bool> {};

TEST_P(FullImage, AShortWriteNeverTakesTheOldFilesPlace) {
    start();
    faulty->faults.volume_copy = GetParam();
    faulty->faults.name_filter = "OLD.TXT";
    faulty->faults.write_budget = 5000;
    // A file that does not match: whole, whatever the budget.
    Copy other = copy_from_c("A:\\NEW.TXT");
    EXPECT_FALSE(other.short_write);
    EXPECT_EQ(other.written, 20000u);
    EXPECT_EQ(machine->commit_replacement(other.destination), error::none);
    EXPECT_EQ(faulty->commits_made, 1u);
    if (GetParam()) {
        EXPECT_GE(faulty->bytes_moved_in_volume, 20000u);
    } else {
        EXPECT_EQ(faulty->bytes_moved_in_volume, 0u);
    }
    const std::uint64_t free_before = free_clusters();

    Copy cut = copy_from_c("A:\\OLD.TXT");
    EXPECT_TRUE(cut.short_write);
    EXPECT_EQ(cut.written, 5000u);
    EXPECT_EQ(*faulty->faults.write_budget, 0u);
    // The name shows the old file while the copy is open, and after.
    EXPECT_EQ(text_of("A:\\OLD.TXT"), old_text);
    EXPECT_EQ(machine->discard_replacement(cut.destination), error::none);
    EXPECT_EQ(faulty->commits_made, 1u);
    EXPECT_EQ(text_of("A:\\OLD.TXT"), old_text);
    EXPECT_EQ(free_clusters(), free_before);
    stop();

    expect_sound();
    EXPECT_EQ(mtools("mtype x:/OLD.TXT").substr(0, 64), old_text);
    // Compared whole, not shown: 20,000 bytes.
    EXPECT_TRUE(mtools("mtype x:/NEW.TXT") == source_bytes());
    EXPECT_EQ(mtools("mdir -b x:/"), "X:/OLD.TXT\nX:/COPY.TXT\nX:/NEW.TXT\n");
}

INSTANTIATE_TEST_SUITE_P(Copies, FullImage, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "InTheKernel" : "ThroughTheBuffer");
});

TEST_F(FaultyImage, AFailedCommitLeavesTheOldFileAndNoClusterTaken) {
    start();
    faulty->faults.commit_error = error::write_fault;
    const std::uint64_t free_before = free_clusters();
    Copy copy = copy_from_c("A:\\OLD.TXT");
    EXPECT_FALSE(copy.short_write);
    EXPECT_EQ(copy.written, 20000u);
    EXPECT_LT(free_clusters(), free_before);
    EXPECT_EQ(machine->commit_replacement(copy.destination), error::write_fault);
    EXPECT_EQ(faulty->commits_made, 0u);
    // No longer open, whatever the outcome.
    EXPECT_EQ(machine->close(copy.destination), error::invalid_handle);
    EXPECT_EQ(text_of("A:\\OLD.TXT"), old_text);
    EXPECT_EQ(free_clusters(), free_before);
    stop();

    expect_sound();
    EXPECT_EQ(mtools("mtype x:/OLD.TXT").substr(0, 64), old_text);
    EXPECT_EQ(mtools("mdir -b x:/"), "X:/OLD.TXT\nX:/COPY.TXT\n");
}

// A call on a file of the image that fails: the error the machine gives,
// and the image untouched.
struct Refusal {
    const char* name;
    std::function<void(dos::VolumeFaults&)> fault;
    std::function<ErrorCode(dos::Machine&)> act;
    ErrorCode expected;
};

ErrorCode read_of(dos::Machine& machine, const char* path) {
    auto file = machine.open(path);
    if (!file.ok()) return file.error;
    char byte = 0;
    const ErrorCode failure = machine.read(file.value, &byte, 1).error;
    EXPECT_EQ(machine.close(file.value), error::none);
    return failure;
}

const Refusal refusals[] = {
    {"Remove", [](dos::VolumeFaults& f) { f.remove_error = error::access_denied; },
     [](dos::Machine& m) { return m.remove("A:\\OLD.TXT"); }, error::access_denied},
    {"Rename", [](dos::VolumeFaults& f) { f.rename_error = error::access_denied; },
     [](dos::Machine& m) { return m.rename("A:\\OLD.TXT", "A:\\NEW.TXT"); }, error::access_denied},
    {"ReplaceFile", [](dos::VolumeFaults& f) { f.replace_file_error = error::write_fault; },
     [](dos::Machine& m) { return m.replace_file("A:\\COPY.TXT", "A:\\OLD.TXT"); }, error::write_fault},
    {"CreateReplacement", [](dos::VolumeFaults& f) { f.create_replacement_error = error::access_denied; },
     [](dos::Machine& m) { return m.create_replacement("A:\\OLD.TXT").error; }, error::access_denied},
    {"Read", [](dos::VolumeFaults& f) { f.read_errno = EIO; },
     [](dos::Machine& m) { return read_of(m, "A:\\OLD.TXT"); }, error::read_fault},
};

class RefusedOnImage : public FaultyImage, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedOnImage, TheMachineGivesTheErrorAndTheImageIsUntouched) {
    start();
    GetParam().fault(faulty->faults);
    // Only the file the filter names fails: COPY.TXT is read as ever.
    faulty->faults.name_filter = "OLD.TXT";
    EXPECT_EQ(read_of(*machine, "A:\\COPY.TXT"), error::none);
    EXPECT_EQ(GetParam().act(*machine), GetParam().expected);
    faulty->faults = {};
    EXPECT_EQ(text_of("A:\\OLD.TXT"), old_text);
    stop();

    expect_sound();
    EXPECT_EQ(mtools("mtype x:/OLD.TXT").substr(0, 64), old_text);
    EXPECT_EQ(mtools("mdir -b x:/"), "X:/OLD.TXT\nX:/COPY.TXT\n");
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusedOnImage, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
