// The copy of one file, in-process on scratch drives: the data through a
// transfer buffer of chosen size, the totals, the date, the write
// verification, the guard against copying a file onto itself, and every
// failure on the way, injected through the host.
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

namespace filecopy {
namespace {

const std::int64_t source_time = dos::unpack_host_time(dos::pack_date(1991, 3, 4), dos::pack_time(5, 6, 8));
const std::int64_t old_time = dos::unpack_host_time(dos::pack_date(1985, 1, 1), dos::pack_time(0, 0, 0));

// The host with one more fault: setting a file's date and time.
class EngineHost : public dos::FaultyHost {
public:
    using FaultyHost::FaultyHost;
    int set_mtime_errno = 0;
    int set_mtime(int fd, std::int64_t seconds) override {
        if (set_mtime_errno != 0) return set_mtime_errno;
        return FaultyHost::set_mtime(fd, seconds);
    }
};

std::string bytes_of(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
    return bytes;
}

// Drive C holds the sources, drive B the destinations; drive D is C again.
class CopyEngine : public ::testing::Test {
protected:
    CopyEngine() {
        scratch.make_directory("c");
        scratch.make_directory("b");
    }

    using Engine = CopyTestEngine;

    Engine& engine(std::size_t transfer_size = 65520) {
        dos::MachineConfig config;
        config.drives = {{'C', scratch.path_of("c")}, {'B', scratch.path_of("b")}, {'D', scratch.path_of("c")}};
        config.host_working_directory = scratch.path_of("c");
        engine_.emplace(config, host, transfer_size);
        return *engine_;
    }

    // Copies with the source's own find record.
    CopyOutcome copy(Engine& e, const std::string& source, const std::string& destination) {
        e.run.source_path = MessageText{source};
        e.run.destination_path = MessageText{destination};
        EXPECT_EQ(e.machine.find_first(source, 0, e.run.source_record), dos::error::none) << source;
        e.run.destination_exists = e.machine.find_first(destination, 0, e.run.destination_record) == dos::error::none;
        return copy_one_file(e.run);
    }

    void write_source(const std::string& name, const std::string& bytes) {
        scratch.write_file("c/" + name, bytes);
        scratch.set_mtime("c/" + name, source_time);
    }

    support::ScratchDir scratch;
    std::unique_ptr<dos::Host> posix = dos::make_posix_host();
    EngineHost host{*posix};
    std::optional<Engine> engine_;
};

TEST_F(CopyEngine, CopiesInChunksAndAddsWhatWasWrittenToTheTotals) {
    struct Case {
        std::vector<std::size_t> files;
        std::size_t transfer_size;
        std::uint64_t kbytes, remainder;
    };
    const Case cases[] = {
        {{0}, 65520, 0, 0},
        {{1024}, 65520, 1, 0},
        {{600, 600}, 65520, 1, 176},
        {{1023, 1}, 1024, 1, 0},
        {{5000}, 1024, 4, 904},
        {{65520 * 2 + 1}, 65520, 127, 993},
        {{3000, 3000, 3000}, 1600, 8, 808},
    };
    for (const Case& c : cases) {
        Engine& e = engine(c.transfer_size);
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const std::string name = "F" + std::to_string(i) + ".DAT";
            write_source(name, bytes_of(c.files[i]));
            EXPECT_EQ(copy(e, "C:\\" + name, "B:\\" + name), CopyOutcome::copied);
            EXPECT_EQ(e.run.copy.first_error, dos::error::none);
            EXPECT_EQ(scratch.read_file("b/" + name), bytes_of(c.files[i])) << name;
            EXPECT_EQ(scratch.mtime("b/" + name), source_time) << name;
            EXPECT_EQ(scratch.mtime("c/" + name), source_time) << name;
        }
        EXPECT_EQ(e.run.totals.kbytes_copied, c.kbytes) << c.files[0];
        EXPECT_EQ(e.run.totals.byte_remainder, c.remainder) << c.files[0];
        EXPECT_EQ(e.run.totals.files_copied, 0u);  // counted by the caller
        std::filesystem::remove_all(scratch.path_of("b"));
        scratch.make_directory("b");
    }
}

TEST_F(CopyEngine, ReplacesAnExistingDestinationAndKeepsItsHostName) {
    write_source("FOO.PAS", "new contents");
    scratch.write_file("b/foo.pas", "old");
    Engine& e = engine();
    EXPECT_EQ(copy(e, "C:\\FOO.PAS", "B:\\FOO.PAS"), CopyOutcome::copied);
    EXPECT_EQ(scratch.list("b"), std::vector<std::string>{"foo.pas"});
    EXPECT_EQ(scratch.read_file("b/foo.pas"), "new contents");
}

TEST_F(CopyEngine, TheDateComesFromTheSearchRecord) {
    write_source("FOO.PAS", "x");
    Engine& e = engine();
    e.run.source_path = MessageText{"C:\\FOO.PAS"};
    e.run.destination_path = MessageText{"B:\\FOO.PAS"};
    ASSERT_EQ(e.machine.find_first("C:\\FOO.PAS", 0, e.run.source_record), dos::error::none);
    scratch.set_mtime("c/FOO.PAS", old_time);  // changed after it was found
    EXPECT_EQ(copy_one_file(e.run), CopyOutcome::copied);
    EXPECT_EQ(scratch.mtime("b/FOO.PAS"), source_time);
}

// Every failure on the way, with and without an old destination, on a host
// with and without unnamed files: the copy is written under a hidden
// temporary name (or, to a new name where the host can, without any name)
// and takes the destination's name only when it is whole and dated, so a
// failed copy leaves the old destination (or none) exactly as it was, and no
// temporary behind.
TEST_F(CopyEngine, FailuresOnTheWay) {
    enum class Left { as_before, complete, as_before_and_temporary };
    // Which copies meet the fault: those under a named temporary (renamed
    // into place), those without a name (linked into place), or all.
    enum class Way { all, named, unnamed };
    struct Case {
        const char* name;
        std::function<void(dos::HostFaults&, EngineHost&)> inject;
        dos::ErrorCode first_error;
        Left destination;
        std::uint64_t bytes_counted;
        Way way = Way::all;
    };
    const std::size_t size = 5000;
    const Case cases[] = {
        // The short third chunk is not counted: only whole chunks reach the totals.
        {"disk full after two chunks", [](dos::HostFaults& f, EngineHost&) { f.write_budget = 2500; },
         dos::error::write_fault, Left::as_before, 2048},
        {"disk full at once", [](dos::HostFaults& f, EngineHost&) { f.write_budget = 0; }, dos::error::write_fault,
         Left::as_before, 0},
        {"write error", [](dos::HostFaults& f, EngineHost&) { f.write_errno = EIO; }, dos::error::write_fault,
         Left::as_before, 0},
        {"read error",
         [](dos::HostFaults& f, EngineHost&) {
             f.path_filter = "/c/";
             f.read_errno = EIO;
         },
         dos::error::read_fault, Left::as_before, 0},
        {"date not set", [](dos::HostFaults&, EngineHost& h) { h.set_mtime_errno = EIO; }, 0, Left::as_before, size},
        {"destination not closed", [](dos::HostFaults& f, EngineHost&) { f.close_errno = EIO; },
         dos::error::write_fault, Left::as_before, size},
        {"destination not renamed", [](dos::HostFaults& f, EngineHost&) { f.rename_errno = EIO; },
         dos::error::write_fault, Left::as_before, size, Way::named},
        {"destination not linked", [](dos::HostFaults& f, EngineHost&) { f.link_errno = EIO; }, dos::error::write_fault,
         Left::as_before, size, Way::unnamed},
        {"source not closed",
         [](dos::HostFaults& f, EngineHost&) {
             f.path_filter = "/c/";
             f.close_read_errno = EIO;
         },
         0, Left::complete, size},
        {"temporary not deleted",
         [](dos::HostFaults& f, EngineHost&) {
             f.write_budget = 2500;
             f.unlink_errno = EIO;
         },
         dos::error::write_fault, Left::as_before_and_temporary, 2048},
    };
    for (const bool unnamed_files : {false, true}) {
        for (const bool old_destination : {false, true}) {
            // Where the host makes files without a name, every copy is one
            // until its commit.
            const bool named_temporary = !unnamed_files;
            for (const Case& c : cases) {
                if (c.way == (named_temporary ? Way::unnamed : Way::named)) continue;
                const std::string name = std::string(c.name) + (old_destination ? ", old destination" : "") +
                                         (unnamed_files ? ", unnamed files" : "");
                write_source("FOO.PAS", bytes_of(size));
                if (old_destination) {
                    scratch.write_file("b/FOO.PAS", "old");
                    scratch.set_mode("b/FOO.PAS", 0640);
                    scratch.set_mtime("b/FOO.PAS", old_time);
                }
                host.faults = dos::HostFaults{};
                host.faults.path_filter = "/b/";
                host.faults.unnamed_files = unnamed_files;
                host.set_mtime_errno = 0;
                c.inject(host.faults, host);
                Engine& e = engine(1024);
                EXPECT_EQ(copy(e, "C:\\FOO.PAS", "B:\\FOO.PAS"), CopyOutcome::failed) << name;
                if (c.first_error != 0) {
                    EXPECT_EQ(e.run.copy.first_error, c.first_error) << name;
                }
                EXPECT_NE(e.run.copy.first_error, dos::error::none) << name;
                EXPECT_EQ(e.run.totals.kbytes_copied * 1024 + e.run.totals.byte_remainder, c.bytes_counted) << name;
                const std::vector<std::string> left = scratch.list("b");
                switch (c.destination) {
                    case Left::complete:
                        EXPECT_EQ(scratch.read_file("b/FOO.PAS"), bytes_of(size)) << name;
                        EXPECT_EQ(left, std::vector<std::string>{"FOO.PAS"}) << name;
                        if (old_destination) {
                            EXPECT_EQ(scratch.mode("b/FOO.PAS"), 0640u) << name;
                        }
                        break;
                    case Left::as_before:
                    case Left::as_before_and_temporary: {
                        std::vector<std::string> expected;
                        // A copy without a name leaves nothing to delete.
                        if (c.destination == Left::as_before_and_temporary && named_temporary) {
                            // Hidden, and a name that no copied file can have.
                            ASSERT_FALSE(left.empty()) << name;
                            EXPECT_EQ(left[0].front(), '.') << name;
                            EXPECT_NE(left[0].find("~dos-"), std::string::npos) << name;
                            expected.push_back(left[0]);
                        }
                        if (old_destination) {
                            expected.push_back("FOO.PAS");
                            EXPECT_EQ(scratch.read_file("b/FOO.PAS"), "old") << name;
                            EXPECT_EQ(scratch.mtime("b/FOO.PAS"), old_time) << name;
                        }
                        EXPECT_EQ(left, expected) << name;
                        break;
                    }
                }
                EXPECT_EQ(scratch.read_file("c/FOO.PAS"), bytes_of(size)) << name;
                host.faults = dos::HostFaults{};
                std::filesystem::remove_all(scratch.path_of("b"));
                scratch.make_directory("b");
            }
        }
    }
}

TEST_F(CopyEngine, SourceOrDestinationThatCannotBeOpened) {
    write_source("FOO.PAS", "data");
    scratch.write_file("b/FOO.PAS", "read-only");
    scratch.make_read_only("b/FOO.PAS");
    Engine& e = engine();
    EXPECT_EQ(copy(e, "C:\\FOO.PAS", "B:\\FOO.PAS"), CopyOutcome::failed);
    EXPECT_EQ(e.run.copy.first_error, dos::error::access_denied);
    EXPECT_EQ(scratch.read_file("b/FOO.PAS"), "read-only");

    // A source that went away after it was found: no destination is made.
    e.run.source_path = MessageText{"C:\\FOO.PAS"};
    e.run.destination_path = MessageText{"B:\\NEW.PAS"};
    std::filesystem::remove(scratch.path_of("c/FOO.PAS"));
    EXPECT_EQ(copy_one_file(e.run), CopyOutcome::failed);
    EXPECT_EQ(e.run.copy.first_error, dos::error::file_not_found);
    EXPECT_FALSE(scratch.exists("b/NEW.PAS"));

    // A destination directory that does not exist.
    write_source("FOO.PAS", "data");
    EXPECT_EQ(copy(e, "C:\\FOO.PAS", "B:\\NOPE\\FOO.PAS"), CopyOutcome::failed);
    EXPECT_EQ(e.run.copy.first_error, dos::error::path_not_found);
    // And a drive that does not exist.
    EXPECT_EQ(copy(e, "C:\\FOO.PAS", "Q:\\FOO.PAS"), CopyOutcome::failed);
    EXPECT_EQ(e.run.copy.first_error, dos::error::invalid_drive);
}

TEST_F(CopyEngine, VerificationIsOnDuringTheCopyAndRestoredAfterIt) {
    struct Case {
        bool verify_writes;
        bool verify_before;
        bool source_exists;
        bool disk_keeps_the_data;
        CopyOutcome outcome;
        bool verify_after;
    };
    const Case cases[] = {
        {true, false, true, true, CopyOutcome::copied, false},
        {true, true, true, true, CopyOutcome::copied, true},
        // A disk that does not keep what was written: only a verified copy sees it.
        {true, false, true, false, CopyOutcome::failed, false},
        {false, false, true, false, CopyOutcome::copied, false},
        {false, true, true, false, CopyOutcome::failed, true},
        // Restored also when the source could not be opened.
        {true, false, false, true, CopyOutcome::failed, false},
        {true, true, false, true, CopyOutcome::failed, true},
    };
    for (const Case& c : cases) {
        host.faults = dos::HostFaults{};
        host.faults.path_filter = "/b/";
        host.faults.corrupt_read_back = !c.disk_keeps_the_data;
        Engine& e = engine();
        write_source("FOO.PAS", "data");
        e.run.options.verify_writes = c.verify_writes;
        e.machine.set_verify(c.verify_before);
        e.run.source_path = MessageText{"C:\\FOO.PAS"};
        e.run.destination_path = MessageText{"B:\\FOO.PAS"};
        ASSERT_EQ(e.machine.find_first("C:\\FOO.PAS", 0, e.run.source_record), dos::error::none);
        e.run.destination_exists = e.machine.find_first("B:\\FOO.PAS", 0, e.run.destination_record) == dos::error::none;
        if (!c.source_exists) std::filesystem::remove(scratch.path_of("c/FOO.PAS"));
        const std::string name = std::to_string(&c - cases);
        EXPECT_EQ(copy_one_file(e.run), c.outcome) << name;
        EXPECT_EQ(e.machine.verify(), c.verify_after) << name;
    }
}

TEST_F(CopyEngine, AFileIsNeverCopiedOntoItself) {
    struct Case {
        const char* source;
        const char* destination;
    };
    scratch.make_directory("c/SUB");
    write_source("LINKED.PAS", "linked");
    std::filesystem::create_hard_link(scratch.path_of("c/LINKED.PAS"), scratch.path_of("b/LINKED.PAS"));
    const Case cases[] = {
        {"C:\\FOO.PAS", "C:\\FOO.PAS"},           // the same text
        {"C:\\FOO.PAS", "D:\\FOO.PAS"},           // another drive letter on the same directory
        {"C:\\FOO.PAS", "C:\\foo.pas"},           // the same name in another case
        {"C:\\FOO.PAS", "C:\\SUB\\..\\FOO.PAS"},  // a parent step
        {"C:\\FOO.PAS", "C:\\.\\FOO.PAS"},        // a current-directory step
        {"C:\\LINKED.PAS", "B:\\LINKED.PAS"},     // a hard link
    };
    for (const Case& c : cases) {
        write_source("FOO.PAS", "precious");
        write_source("LINKED.PAS", "linked");
        Engine& e = engine();
        e.run.options.verify_writes = true;
        EXPECT_EQ(copy(e, c.source, c.destination), CopyOutcome::same_path) << c.destination;
        EXPECT_FALSE(e.machine.verify()) << c.destination;
        EXPECT_EQ(scratch.read_file("c/FOO.PAS"), "precious");
        EXPECT_EQ(scratch.read_file("c/LINKED.PAS"), "linked");
        EXPECT_EQ(scratch.mtime("c/FOO.PAS"), source_time);
    }
}

TEST(RecordError, KeepsTheFirstFailure) {
    CopyState copy;
    record_error(copy, 0);
    EXPECT_EQ(copy.first_error, 0);
    record_error(copy, 29);
    record_error(copy, 0);
    record_error(copy, 5);
    EXPECT_EQ(copy.first_error, 29);
}

}  // namespace
}  // namespace filecopy
