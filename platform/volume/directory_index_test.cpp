// The case-blind index against the real feed of name changes (inotify): the
// listing it keeps after renames, swaps and removals made by the host, and
// by other programs, is the directory's as the host lists it.
#include <fcntl.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/forwarding_host.h"
#include "host/host.h"
#include "volume/host_directory_volume.h"
#include "tests/support/scratch_dir.h"
#include "volume/directory_index.h"

namespace dos {
namespace {

class DirectoryIndexFeed : public ::testing::Test {
protected:
    DirectoryIndexFeed() {
        scratch.make_directory("d");
        directory = scratch.path_of("d");
        scratch.write_file("d/AB.TXT", "old");
        scratch.write_file("d/keep", "k");
    }
    bool watched() {
        std::uint64_t watch = 0;
        if (posix->watch_names(directory, watch) != 0) return false;
        posix->unwatch_names(watch);
        return true;
    }
    // What the index says of `name` in any case, and whether it rules it out.
    std::vector<std::string> matches(const std::string& name) { return index.matches(directory, name); }

    support::ScratchDir scratch;
    std::string directory;
    std::unique_ptr<Host> posix = make_posix_host();
    DirectoryIndex index{*posix};
};

// A commit swaps the copy and the destination in one step: the feed tells it
// as a move of each name onto the other. Both names are there afterwards.
TEST_F(DirectoryIndexFeed, ASwapLeavesBothNamesListed) {
    if (!watched()) GTEST_SKIP() << "the host cannot watch this directory";
    scratch.write_file("d/.AB.TXT?1-1", "new");
    ASSERT_EQ(matches("ab.txt"), std::vector<std::string>{"AB.TXT"});  // the listing is held now
    ASSERT_EQ(posix->rename_exchange(scratch.path_of("d/.AB.TXT?1-1"), scratch.path_of("d/AB.TXT")), 0);
    EXPECT_EQ(matches("ab.txt"), std::vector<std::string>{"AB.TXT"});
    EXPECT_FALSE(index.rules_out(directory, "AB.TXT"));
    EXPECT_FALSE(index.rules_out(directory, "ab.txt"));
    EXPECT_EQ(matches(".ab.txt?1-1"), std::vector<std::string>{".AB.TXT?1-1"});
    // The old file, now under the temporary's name, goes; the name stays.
    ASSERT_EQ(posix->unlink(scratch.path_of("d/.AB.TXT?1-1")), 0);
    EXPECT_EQ(matches(".ab.txt?1-1"), std::vector<std::string>{});
    EXPECT_EQ(matches("AB.TXT"), std::vector<std::string>{"AB.TXT"});
    EXPECT_EQ(scratch.read_file("d/AB.TXT"), "new");
}

// A plain rename, a rename over another name, a removal and a new name,
// made by another program (not through the host): each is told and taken.
TEST_F(DirectoryIndexFeed, RenamesAndRemovalsByOthersAreTaken) {
    if (!watched()) GTEST_SKIP() << "the host cannot watch this directory";
    scratch.write_file("d/x.dat", "x");
    scratch.write_file("d/Y.DAT", "y");
    ASSERT_EQ(matches("AB.TXT"), std::vector<std::string>{"AB.TXT"});
    namespace fs = std::filesystem;
    fs::rename(scratch.path_of("d/x.dat"), scratch.path_of("d/Moved.Dat"));
    fs::rename(scratch.path_of("d/Y.DAT"), scratch.path_of("d/AB.TXT"));  // over AB.TXT
    fs::remove(scratch.path_of("d/keep"));
    scratch.write_file("d/ab.txt", "twin");
    EXPECT_EQ(matches("X.DAT"), std::vector<std::string>{});
    EXPECT_EQ(matches("moved.dat"), std::vector<std::string>{"Moved.Dat"});
    EXPECT_EQ(matches("y.dat"), std::vector<std::string>{});
    EXPECT_EQ(matches("ab.txt"), (std::vector<std::string>{"AB.TXT", "ab.txt"}));
    EXPECT_TRUE(index.rules_out(directory, "KEEP"));
    // A swap made by another program with the system's own call.
    scratch.write_file("d/Swap", "s");
    ASSERT_EQ(::renameat2(AT_FDCWD, scratch.path_of("d/Swap").c_str(), AT_FDCWD, scratch.path_of("d/ab.txt").c_str(),
                          RENAME_EXCHANGE),
              0);
    EXPECT_EQ(matches("AB.TXT"), (std::vector<std::string>{"AB.TXT", "ab.txt"}));
    EXPECT_EQ(matches("swap"), std::vector<std::string>{"Swap"});
}

// A feed that misses the names added (as a feed may lose events before it
// says so): the index is then wrong about them, yet a look-up by the exact
// name asks the host and finds the file.
class AddsLost : public ForwardingHost {
public:
    using ForwardingHost::ForwardingHost;
    int name_changes(std::vector<NameChange>& changes) override {
        const int failure = ForwardingHost::name_changes(changes);
        std::erase_if(changes, [](const NameChange& change) { return change.kind == NameChange::Kind::added; });
        return failure;
    }
};

TEST_F(DirectoryIndexFeed, AnExactNameIsAlwaysAskedOfTheHost) {
    if (!watched()) GTEST_SKIP() << "the host cannot watch this directory";
    AddsLost lossy{*posix};
    HostDirectoryVolume volume{lossy};
    VolumeDirectory d;
    d.path = directory;
    ASSERT_TRUE(volume.find(d, "ab.txt").has_value());  // case-blind: the listing is held now
    scratch.write_file("d/NEW.TXT", "n");
    const std::optional<VolumeEntry> found = volume.find(d, "NEW.TXT");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "NEW.TXT");
}

}  // namespace
}  // namespace dos
