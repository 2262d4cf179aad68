// The two ways a copy's bytes can go: straight from file to file inside the
// host, or through the transfer buffer where the host cannot copy (or is
// told not to). Both must leave the same files, dates, totals and failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filecopy/copy_test_engine.h"
#include "filecopy/trafil.h"
#include "testing/faulty_host.h"
#include "tests/support/scratch_dir.h"
#include "program/drive_map.h"

namespace filecopy {
namespace {

const std::int64_t source_time = dos::unpack_host_time(dos::pack_date(1993, 7, 9), dos::pack_time(13, 14, 16));

enum class Way {
    in_host,       // the host copies inside itself
    no_host_copy,  // a host without an in-kernel copy
    host_refuses,  // one that has it, but not for these files
};

const Way all_ways[] = {Way::in_host, Way::no_host_copy, Way::host_refuses};

const char* name_of(Way way) {
    switch (way) {
        case Way::in_host: return "in the host";
        case Way::no_host_copy: return "no host copy";
        case Way::host_refuses: return "host refuses";
    }
    return "?";
}

std::string file_name(std::size_t i) {
    std::string name("F");
    name += std::to_string(i);
    name += ".DAT";
    return name;
}

std::string bytes_of(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 509) % 251);
    return bytes;
}

class CopyPaths : public ::testing::Test {
protected:
    CopyPaths() {
        scratch.make_directory("c");
        scratch.make_directory("b");
    }

    using Engine = CopyTestEngine;

    // A fresh engine, its host set for `way`, the destinations emptied.
    Engine& engine(Way way, std::size_t transfer_size) {
        std::filesystem::remove_all(scratch.path_of("b"));
        scratch.make_directory("b");
        host.faults = dos::HostFaults{};
        host.faults.path_filter = "/b/";
        host.faults.kernel_copy = way != Way::no_host_copy;
        if (way == Way::host_refuses) host.faults.copy_range_errno = EXDEV;
        host.bytes_moved_in_host = 0;
        dos::MachineConfig config;
        config.drives = {{'C', scratch.path_of("c")}, {'B', scratch.path_of("b")}};
        config.host_working_directory = scratch.path_of("c");
        engine_.emplace(config, host, transfer_size);
        return *engine_;
    }

    CopyOutcome copy(Engine& e, const std::string& name) {
        e.run.source_path = MessageText{"C:\\" + name};
        e.run.destination_path = MessageText{"B:\\" + name};
        EXPECT_EQ(e.machine.find_first("C:\\" + name, 0, e.run.source_record), dos::error::none) << name;
        dos::FindRecord destination;
        e.run.destination_exists = e.machine.find_first("B:\\" + name, 0, destination) == dos::error::none;
        return copy_one_file(e.run);
    }

    std::uint64_t bytes_counted(const Engine& e) const {
        return e.run.totals.kbytes_copied * 1024 + e.run.totals.byte_remainder;
    }

    support::ScratchDir scratch;
    std::unique_ptr<dos::Host> posix = dos::make_posix_host();
    dos::FaultyHost host{*posix};
    std::optional<Engine> engine_;
};

TEST_F(CopyPaths, BothWaysGiveTheSameBytesDatesAndTotals) {
    const std::vector<std::size_t> sizes = {0, 1, 1023, 1024, 5000, 65520, 65521, 200000};
    std::uint64_t all_bytes = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = file_name(i);
        scratch.write_file("c/" + name, bytes_of(sizes[i]));
        scratch.set_mtime("c/" + name, source_time);
        all_bytes += sizes[i];
    }
    for (const std::size_t transfer_size : {std::size_t{65520}, std::size_t{1024}}) {
        for (const Way way : all_ways) {
            const std::string label = std::string(name_of(way)) + ", buffer " + std::to_string(transfer_size);
            Engine& e = engine(way, transfer_size);
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                const std::string name = file_name(i);
                EXPECT_EQ(copy(e, name), CopyOutcome::copied) << label << " " << name;
                EXPECT_EQ(scratch.read_file("b/" + name), bytes_of(sizes[i])) << label << " " << name;
                EXPECT_EQ(scratch.mtime("b/" + name), source_time) << label << " " << name;
            }
            EXPECT_EQ(bytes_counted(e), all_bytes) << label;
            EXPECT_EQ(e.run.totals.kbytes_copied, all_bytes / 1024) << label;
            // The bytes went the way the host allowed, and only that way; a
            // file smaller than one chunk goes through the buffer anyway.
            std::uint64_t in_host = 0;
            for (const std::size_t size : sizes) in_host += size >= transfer_size ? size : 0;
            EXPECT_EQ(host.bytes_moved_in_host, way == Way::in_host ? in_host : 0) << label;
        }
    }
}

TEST_F(CopyPaths, BothWaysFailAlike) {
    struct Case {
        const char* name;
        std::function<void(dos::HostFaults&)> inject;
        CopyOutcome outcome;
        dos::ErrorCode first_error;
        std::uint64_t bytes_counted;
    };
    static constexpr std::size_t size = 5000;  // four whole chunks of 1024 and 904 bytes
    const Case cases[] = {
        {"disk full at once", [](dos::HostFaults& f) { f.write_budget = 0; }, CopyOutcome::failed,
         dos::error::write_fault, 0},
        // The short third chunk is not counted.
        {"disk full in the third chunk", [](dos::HostFaults& f) { f.write_budget = 2500; }, CopyOutcome::failed,
         dos::error::write_fault, 2048},
        {"disk full right after the third chunk", [](dos::HostFaults& f) { f.write_budget = 3072; },
         CopyOutcome::failed, dos::error::write_fault, 3072},
        {"disk full one byte short", [](dos::HostFaults& f) { f.write_budget = size - 1; }, CopyOutcome::failed,
         dos::error::write_fault, 4096},
        // Full exactly when the source ends: the end is reached before
        // anything more is written, so the copy is whole.
        {"disk full exactly at the end", [](dos::HostFaults& f) { f.write_budget = size; }, CopyOutcome::copied,
         dos::error::none, size},
        {"write error", [](dos::HostFaults& f) { f.write_errno = EIO; }, CopyOutcome::failed, dos::error::write_fault,
         0},
        {"read error",
         [](dos::HostFaults& f) {
             f.path_filter = "/c/";
             f.read_errno = EIO;
         },
         CopyOutcome::failed, dos::error::read_fault, 0},
    };
    scratch.write_file("c/FOO.DAT", bytes_of(size));
    scratch.set_mtime("c/FOO.DAT", source_time);
    for (const Case& c : cases) {
        for (const Way way : all_ways) {
            const std::string label = std::string(c.name) + ", " + name_of(way);
            Engine& e = engine(way, 1024);
            c.inject(host.faults);
            EXPECT_EQ(copy(e, "FOO.DAT"), c.outcome) << label;
            EXPECT_EQ(e.run.copy.first_error, c.first_error) << label;
            EXPECT_EQ(bytes_counted(e), c.bytes_counted) << label;
            if (c.outcome == CopyOutcome::copied) {
                EXPECT_EQ(scratch.read_file("b/FOO.DAT"), bytes_of(size)) << label;
                EXPECT_EQ(scratch.mtime("b/FOO.DAT"), source_time) << label;
            } else {
                EXPECT_FALSE(scratch.exists("b/FOO.DAT")) << label;
            }
            EXPECT_EQ(scratch.read_file("c/FOO.DAT"), bytes_of(size)) << label;
        }
    }
}

// A host copy that fails for another reason than a full disk leaves the
// chunk to the buffer, whose read and write then decide.
TEST_F(CopyPaths, AFailingHostCopyHandsTheChunkToTheBuffer) {
    scratch.write_file("c/FOO.DAT", bytes_of(70000));
    scratch.set_mtime("c/FOO.DAT", source_time);
    Engine& e = engine(Way::in_host, 65520);
    host.faults.copy_range_errno = EIO;
    EXPECT_EQ(copy(e, "FOO.DAT"), CopyOutcome::copied);
    EXPECT_EQ(scratch.read_file("b/FOO.DAT"), bytes_of(70000));
    EXPECT_EQ(bytes_counted(e), 70000u);
    EXPECT_EQ(host.bytes_moved_in_host, 0u);
}

// With /V every write is read back and compared, so the bytes go through
// the buffer even where the host could copy them itself.
TEST_F(CopyPaths, AVerifiedCopyGoesThroughTheBuffer) {
    scratch.write_file("c/FOO.DAT", bytes_of(5000));
    scratch.set_mtime("c/FOO.DAT", source_time);
    for (const bool disk_keeps_the_data : {true, false}) {
        Engine& e = engine(Way::in_host, 1024);
        host.faults.corrupt_read_back = !disk_keeps_the_data;
        e.run.options.verify_writes = true;
        EXPECT_EQ(copy(e, "FOO.DAT"), disk_keeps_the_data ? CopyOutcome::copied : CopyOutcome::failed);
        EXPECT_EQ(host.bytes_moved_in_host, 0u);
        EXPECT_EQ(scratch.exists("b/FOO.DAT"), disk_keeps_the_data);
        EXPECT_FALSE(e.machine.verify());
    }
}

// Files of /proc say they are empty and are not: the host's copy finds
// nothing there, a read finds their text.
TEST(MachineTransfer, AFileThatSaysItIsEmptyIsReadToBeSure) {
    if (!std::filesystem::exists("/proc/self/status")) GTEST_SKIP() << "no /proc on this host";
    support::ScratchDir scratch;
    std::unique_ptr<dos::Host> host = dos::make_posix_host();
    dos::ScriptedConsole console;
    dos::MachineConfig config;
    config.drives = {{'P', "/proc/self"}, {'B', scratch.path()}};
    config.host_working_directory = scratch.path();
    dos::MachineOnHost machine(config, *host, console);
    const auto source = machine.open("P:\\status");
    ASSERT_EQ(source.error, dos::error::none);
    const auto destination = machine.create("B:\\STATUS");
    ASSERT_EQ(destination.error, dos::error::none);
    std::vector<char> buffer(65520);
    std::size_t total = 0;
    for (;;) {
        const auto moved = machine.transfer(source.value, destination.value, buffer.data(), buffer.size());
        ASSERT_EQ(moved.error, dos::error::none);
        EXPECT_EQ(moved.value.written, moved.value.read);
        if (moved.value.read == 0) break;
        total += moved.value.written;
    }
    EXPECT_EQ(machine.close(destination.value), dos::error::none);
    EXPECT_EQ(machine.close(source.value), dos::error::none);
    EXPECT_GT(total, 0u);
    EXPECT_EQ(scratch.read_file("STATUS").substr(0, 5), "Name:");
}

}  // namespace
}  // namespace filecopy
