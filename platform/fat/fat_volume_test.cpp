// The image as a volume, through the Volume interface only, on images made
// by mkfs.fat and filled by mtools, and judged afterwards by fsck.fat -n and
// mtools: searches, look-ups, identities, replacements, the copy from a
// host file, the label and the space.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/dos_types.h"
#include "fat/fat_image.h"
#include "program/drive_map.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell.h"
#include "volume/volume.h"

namespace {

using dos::FileIdentity;
using dos::Listing;
using dos::Volume;
using dos::VolumeDirectory;
using dos::VolumeEntry;
using dos::VolumeFile;
namespace error = dos::error;
namespace attribute = dos::attribute;

using Shell = support::ShellResult;
using support::in_quotes;
Shell sh(const std::string& command) { return support::shell(command); }

// "F" + the number + ".TXT", built in steps: g++ 12 warns falsely (-Wrestrict)
// of the concatenation inlined in one expression.
std::string numbered_name(int number) {
    std::string name = "F";
    name += std::to_string(number);
    name += ".TXT";
    return name;
}

// A count as mdir shows it, its thousands apart ("1 457 664").
std::string in_thousands(std::uint64_t number) {
    // Seven digits such as 1457664 get a space before index 1, where six digits are left, and
    // before index 4, where three are left, giving "1 457 664". The test for index 0 keeps a
    // six-digit number from starting with a space.
    const std::string digits = std::to_string(number);
    std::string shown;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) shown += ' ';
        shown += digits[i];
    }
    return shown;
}

// The image's drive number: the tag the drive map gives images.
constexpr std::uint64_t volume_number = (std::uint64_t{0xFA7} << 48) + 3;

// An empty list names the root, with the path "/image"; at({"SUB", "D"}) gives "/image/SUB/D". The
// loop reads the names from the directory and not from the parameter, which has been moved from by
// then.
VolumeDirectory at(std::vector<std::string> names) {
    VolumeDirectory directory{std::move(names), "/image"};
    for (const std::string& name : directory.names) directory.path += "/" + name;
    return directory;
}

// A test calls make, then open, then works on the volume, and lets go of it with close_volume or
// expect_sound before mtools reads the image. The members are declared in the order they depend on
// each other: image is a path inside scratch, and volume, declared last, is destroyed first, while
// the scratch directory still exists.
class VolumeTest : public ::testing::Test {
protected:
    VolumeTest() : image(scratch.path_of("disk.img")) {
        // Gives the image the drive letter x: for the commands run through mtools(). The fill
        // commands name the image with -i instead and do not need this file. It can be written
        // before the image exists, since it holds just the path.
        scratch.write_file("mtoolsrc", "mtools_skip_check=1\ndrive x: file=\"" + image + "\"\n");
    }

    // `mkfs` is mkfs.fat's options, then the size in kilobytes; `fill` a
    // command of mtools that fills the image made.
    void make(const std::string& mkfs, const std::string& fill = {}) {
        // mkfs.fat wants the image's name between the options and the size, so the string is cut
        // after its last space: "-r 16 1440" becomes "-r 16 " and "1440". With no space, rfind
        // gives npos, and adding 1 wraps to 0, so "1440" is all size and the options are empty.
        const std::size_t size_at = mkfs.rfind(' ') + 1;
        Shell made = sh("mkfs.fat -C " + mkfs.substr(0, size_at) + in_quotes(image) + " " + mkfs.substr(size_at) +
                        (fill.empty() ? "" : " && " + fill));
        // The fill is joined with &&, so the status covers both commands, and a failed fill stops
        // the test here rather than in some later comparison.
        if (made.status != 0) throw std::runtime_error("the image was not made: " + made.out);
    }
    // A host file of drive C, for mcopy and copy_in.
    std::string host_file(const std::string& name, const std::string& bytes) {
        scratch.write_file(name, bytes);
        return scratch.path_of(name);
    }
    Shell mtools(const std::string& command) {
        // The variable is set for this one command, so the mtools configuration of the user who
        // runs the tests plays no part.
        return sh("MTOOLSRC=" + in_quotes(scratch.path_of("mtoolsrc")) + " " + command);
    }
    std::string mtype(const std::string& path) { return mtools("mtype " + in_quotes("x:" + path)).out; }

    Volume& open(bool kernel_copy = true) {
        std::string problem;
        // The assignment destroys an older volume after the new one has been opened, not before. A
        // test that opens the image again must therefore close the volume first, as the loops
        // below do at the end of a round.
        volume = dos::fat::open_fat_volume(image, volume_number, problem, kernel_copy);
        if (!volume) throw std::runtime_error("the image was not opened: " + problem);
        return *volume;
    }
    // The volume lets go of the image (its lock and what it held) before a
    // real tool looks at it.
    void close_volume() { volume.reset(); }

    void expect_sound() {
        // The volume pointer is null from here on. Nothing may be asked of the volume after
        // expect_sound until open() is called again.
        close_volume();
        Shell checked = sh("fsck.fat -n " + in_quotes(image));
        EXPECT_EQ(checked.status, 0) << checked.out;
        // A clean check prints its banner and the summary line only: no lost
        // clusters, no entry on free ones.
        EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 2) << checked.out;
    }

    VolumeEntry must_find(const VolumeDirectory& directory, const std::string& name) {
        std::optional<VolumeEntry> found = volume->find(directory, name);
        // Throws instead of asserting, because the ASSERT macros of googletest return without a
        // value and cannot stand in a function that returns one. The entry comes back as a copy,
        // so it keeps showing the file as it was at this moment; the replacement tests rely on
        // that.
        if (!found) throw std::runtime_error(name + " is not found");
        return *found;
    }

    void write_file(VolumeFile file, const std::string& bytes) {
        // A write may succeed and still be short, so the count is checked as well as the error. A
        // failed ASSERT leaves this helper only; the calling test goes on with the failure
        // recorded.
        std::size_t put = 0;
        ASSERT_EQ(volume->write(file, bytes.data(), bytes.size(), put), 0);
        ASSERT_EQ(put, bytes.size());
    }

    support::ScratchDir scratch;
    std::string image;
    std::unique_ptr<Volume> volume;
};

std::vector<std::string> names_found(const Listing& listing) {
    std::vector<std::string> names;
    // The order of a listing is a list of indices into its entries, so the names must be taken
    // through it and not from the entries directly.
    for (std::uint32_t at : listing.order) names.push_back(listing.entries[at].name);
    return names;
}

// ---------------------------------------------------------------- searches

TEST_F(VolumeTest, SearchKeepsTheDiskOrderAndTheMask) {
    // B.TXT is copied before A.TXT on purpose: a search that sorted by name would give A first and
    // fail the cases below.
    const std::string b = host_file("b.txt", "bbb"), a = host_file("a.txt", "aaaaa"), h = host_file("h.dat", "h");
    make("1440", "mmd -i " + in_quotes(image) + " ::/SUB ::/SUB/D && mcopy -i " + in_quotes(image) + " " +
                     in_quotes(b) + " " + in_quotes(a) + " " + in_quotes(h) + " ::/SUB/ && mattrib -i " +
                     in_quotes(image) + " +h ::/SUB/H.DAT");
    open();
    struct Case {
        std::vector<std::string> directory;
        const char* pattern;
        std::uint8_t mask;
        std::vector<std::string> found;
    };
    // The mask adds hidden, system and directory entries to the ordinary files; it does not filter
    // the ordinary ones out. That is why mask 0 finds B.TXT and A.TXT but not H.DAT. In the case
    // "*" with the directory bit the two files are missing because of the pattern, which has no
    // extension, and not because of the mask.
    const std::uint8_t everything = attribute::hidden | attribute::system | attribute::directory;
    const Case cases[] = {
        {{"SUB"}, "*.*", 0, {"B.TXT", "A.TXT"}},
        {{"SUB"}, "*.*", attribute::hidden, {"B.TXT", "A.TXT", "H.DAT"}},
        {{"SUB"}, "*.*", everything, {".", "..", "D", "B.TXT", "A.TXT", "H.DAT"}},
        {{"SUB"}, "*", attribute::directory, {".", "..", "D"}},
        {{"SUB"}, "?.TXT", everything, {"B.TXT", "A.TXT"}},
        {{"SUB"}, "a*.t?t", 0, {"A.TXT"}},
        {{"SUB"}, ".", everything, {"."}},
        {{"SUB"}, "..", attribute::directory, {".."}},
        {{"SUB"}, "..", 0, {}},
        {{}, "*.*", everything, {"SUB"}},
        {{}, ".", everything, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " mask " + std::to_string(c.mask));
        Listing listing;
        // A search that matches nothing still succeeds and leaves the listing empty, as with ".."
        // under mask 0 (a directory that was not asked for) and "." in the root, which has no dot
        // entries.
        ASSERT_EQ(volume->search(at(c.directory), c.pattern, c.mask, listing), error::none);
        EXPECT_EQ(names_found(listing), c.found);
    }
    // The dot entries of a search for them alone are the directories they
    // stand for.
    Listing dots;
    ASSERT_EQ(volume->search(at({"SUB", "D"}), "..", everything, dots), error::none);
    ASSERT_EQ(dots.order.size(), 1u);
    // ".." inside SUB/D must carry the identity that SUB has when it is found from the root, so
    // the same directory is recognized whichever way it is reached.
    EXPECT_EQ(dots.entries[dots.order[0]].identity, must_find(at({}), "SUB").identity);
    Listing none;
    EXPECT_EQ(volume->search(at({"NOPE"}), "*.*", 0, none), error::path_not_found);
    // A.TXT exists but is a file. Going through it as a directory gives the same error as a
    // missing directory, not file_not_found.
    EXPECT_EQ(volume->search(at({"SUB", "A.TXT"}), "*.*", 0, none), error::path_not_found);
}

TEST_F(VolumeTest, FindIsCaseBlindAndShowsTheEntry) {
    const std::string a = host_file("a.txt", "aaaaa");
    // The seconds are even because FAT stores times in steps of two seconds; an odd value could
    // not come back unchanged. The -m of mcopy below carries this time into the image, which would
    // otherwise get the time of the copy.
    ASSERT_EQ(sh("touch -d '1995-06-07 13:45:10' " + in_quotes(a)).status, 0);
    make("1440", "mmd -i " + in_quotes(image) + " ::/SUB && mcopy -m -i " + in_quotes(image) + " " + in_quotes(a) +
                     " ::/SUB/ && mattrib -i " + in_quotes(image) + " +r +s ::/SUB/A.TXT");
    open();
    struct Case {
        std::vector<std::string> directory;
        const char* name;
        dos::ErrorCode error;
        const char* shown;
    };
    // A missing last name gives file_not_found and a missing directory gives path_not_found.
    // LONGNAME.TEXT does not fit eight plus three characters, yet it counts as a file that is not
    // there and not as a different kind of error.
    const Case cases[] = {
        {{"SUB"}, "a.txt", error::none, "A.TXT"},
        {{"sub"}, "A.Txt", error::none, "A.TXT"},
        {{}, "sub", error::none, "SUB"},
        {{"SUB"}, "B.TXT", error::file_not_found, ""},
        {{"NOPE"}, "A.TXT", error::path_not_found, ""},
        {{"SUB"}, "LONGNAME.TEXT", error::file_not_found, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VolumeEntry entry;
        EXPECT_EQ(volume->find_exact(at(c.directory), c.name, entry), c.error);
        // find and find_exact must agree: the optional is empty for both kinds of error, and only
        // find_exact tells which one it was.
        EXPECT_EQ(volume->find(at(c.directory), c.name).has_value(), c.error == error::none);
        if (c.error == error::none) {
            EXPECT_EQ(entry.name, c.shown);
        }
    }
    const VolumeEntry file = must_find(at({"SUB"}), "a.txt");
    // mattrib set just the read-only and system bits; the archive bit comes from the copy made by
    // mcopy.
    EXPECT_EQ(file.attributes, attribute::read_only | attribute::system | attribute::archive);
    EXPECT_EQ(file.size, 5u);
    EXPECT_EQ(file.date, dos::pack_date(1995, 6, 7));
    EXPECT_EQ(file.time, dos::pack_time(13, 45, 10));
    EXPECT_TRUE(file.is_file());
    VolumeEntry sub, root;
    ASSERT_EQ(volume->directory_entry(at({"SUB"}), sub), error::none);
    EXPECT_EQ(sub.name, "SUB");
    EXPECT_TRUE(sub.is_directory());
    EXPECT_EQ(sub.identity, must_find(at({}), "SUB").identity);
    // The root has no directory entry of its own on a FAT disk, so the volume has to make one up:
    // the directory bit alone, the first date FAT can hold, and an identity that differs from that
    // of its subdirectories.
    ASSERT_EQ(volume->directory_entry(at({}), root), error::none);
    EXPECT_EQ(root.attributes, attribute::directory);
    EXPECT_EQ(root.date, dos::pack_date(1980, 1, 1));
    EXPECT_NE(root.identity, sub.identity);
}

// ---------------------------------------------------------------- identities

TEST_F(VolumeTest, IdentityStaysThroughARenameAndTellsFilesApart) {
    // The first name is too long for eight plus three characters, so mcopy gives it the short name
    // LONGFI~1.TEX and keeps the long one beside it. The rename below has to deal with both.
    const std::string a = host_file("long file name.text", "aaaa"), b = host_file("b.txt", "bb");
    make("1440", "mcopy -i " + in_quotes(image) + " " + in_quotes(a) + " " + in_quotes(b) + " ::/");
    open();
    const VolumeEntry first = must_find(at({}), "LONGFI~1.TEX");
    const VolumeEntry second = must_find(at({}), "B.TXT");
    EXPECT_EQ(first.identity.device, volume_number);
    EXPECT_NE(first.identity, second.identity);
    ASSERT_EQ(volume->rename(at({}), first, at({}), "RENAMED.TXT"), error::none);
    const VolumeEntry renamed = must_find(at({}), "renamed.txt");
    EXPECT_EQ(renamed.identity, first.identity);
    // A rename leaves the change stamp alone as well as the identity, so a caller who judged the
    // file earlier still sees it as unchanged. Replacing the contents does change the stamp, as
    // the replacement test checks.
    EXPECT_EQ(renamed.change_stamp, first.change_stamp);
    EXPECT_FALSE(volume->find(at({}), "LONGFI~1.TEX"));
    // An open file tells the identity of its entry.
    VolumeFile file = -1;
    ASSERT_EQ(volume->open(at({}), renamed, file), error::none);
    FileIdentity opened;
    ASSERT_EQ(volume->file_identity(file, opened), error::none);
    EXPECT_EQ(opened, first.identity);
    EXPECT_EQ(volume->close(file), 0);
    expect_sound();
    // The long name went with the short name it described.
    const std::string listed = mtools("mdir x:/").out;
    // mdir pads the name to eight characters and puts a space before the extension, so the seven
    // letters of RENAMED are followed by two spaces.
    EXPECT_NE(listed.find("RENAMED  TXT"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("long file name"), std::string::npos) << listed;
    EXPECT_EQ(mtype("/RENAMED.TXT"), "aaaa");
}

// ---------------------------------------------------------------- replacements

TEST_F(VolumeTest, ReplacementTakesItsNameOnlyWhileTheDestinationIsAsJudged) {
    enum class Meanwhile { nothing, name_taken, judged_rewritten };
    struct Case {
        const char* what;
        bool judged;          // over the existing file, else for NEW.TXT
        Meanwhile meanwhile;  // what happens between the create and the commit
        bool commit;          // else discarded
        dos::ErrorCode result;
        const char* old_text;  // what the existing file holds afterwards
        const char* new_text;  // what NEW.TXT holds afterwards ("" none)
    };
    // The cases keep pointers into this string through c_str(), so it must outlive them and stay
    // unmodified. Its 3000 bytes need six sectors of 512 bytes where "old text" needs one, so a
    // commit that mixed up the old and the new contents would show in the text or in fsck.
    const std::string copy(3000, 'n');
    // The existing file, with a long name that stays with it.
    const std::string old_name = "OLDFIL~1.TXT";
    // Two refusals stand among the six cases, both with file_exists: the free name was taken, or
    // the judged file was rewritten. In both, what the other writer left stays on the disk and the
    // copy is dropped.
    const Case cases[] = {
        {"new name", false, Meanwhile::nothing, true, error::none, "old text", copy.c_str()},
        {"new name taken since", false, Meanwhile::name_taken, true, error::file_exists, "old text", "other"},
        {"new name discarded", false, Meanwhile::nothing, false, error::none, "old text", ""},
        {"judged file", true, Meanwhile::nothing, true, error::none, copy.c_str(), ""},
        {"judged file rewritten since", true, Meanwhile::judged_rewritten, true, error::file_exists, "rewritten", ""},
        {"judged file discarded", true, Meanwhile::nothing, false, error::none, "old text", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old_file = host_file("old.txt", "old text");
        // mkfs.fat -C does not write over an existing file, so the image of the round before has
        // to go first. expect_sound has already closed the volume that held it.
        ASSERT_EQ(sh("rm -f " + in_quotes(image)).status, 0);
        make("1440", "mcopy -i " + in_quotes(image) + " " + in_quotes(old_file) +
                         " '::/old file with long name.txt' && mattrib -i " + in_quotes(image) + " +h ::/OLDFIL~1.TXT");
        open();
        const VolumeEntry judged = must_find(at({}), old_name);
        VolumeFile file = -1;
        // A null entry says that the name was judged to be free; a pointer says that it was judged
        // to be this very file. The commit compares the disk with that judgement.
        ASSERT_EQ(
            volume->create_replacement(at({}), c.judged ? old_name : "NEW.TXT", c.judged ? &judged : nullptr, file),
            error::none);
        EXPECT_TRUE(volume->is_replacement(file));
        write_file(file, copy);
        // Set after the last write, so that the time found after the commit is this one and not
        // the time of writing.
        ASSERT_EQ(volume->set_file_time(file, dos::pack_date(2001, 2, 3), dos::pack_time(4, 5, 6)), error::none);
        // Nothing at the name changes before the commit.
        EXPECT_FALSE(volume->find(at({}), "NEW.TXT"));
        // The 3000 bytes are already written at this point, yet the old name must still show the
        // size of "old text", which is 8.
        EXPECT_EQ(must_find(at({}), old_name).size, judged.size);
        VolumeFile other = -1;
        if (c.meanwhile == Meanwhile::name_taken) {
            // An open replacement does not reserve its name: this create succeeds. The lower-case
            // name stands for the same NEW.TXT, so the commit must notice it without regard to
            // case.
            ASSERT_EQ(volume->create(at({}), "new.txt", nullptr, other), error::none);
            write_file(other, "other");
            ASSERT_EQ(volume->close(other), 0);
        } else if (c.meanwhile == Meanwhile::judged_rewritten) {
            // The entry is looked up afresh to be written over, while judged stays as it was. The
            // commit has to find that the file no longer matches the older judgement.
            const VolumeEntry now = must_find(at({}), old_name);
            ASSERT_EQ(volume->create(at({}), old_name, &now, other), error::none);
            write_file(other, "rewritten");
            ASSERT_EQ(volume->close(other), 0);
        }
        EXPECT_EQ(c.commit ? volume->commit_replacement(file) : volume->discard_replacement(file), c.result);
        // The replacement is over whatever the outcome, a refused commit included, so a caller
        // must not discard it after a failed commit.
        EXPECT_FALSE(volume->is_replacement(file));
        if (c.judged && c.commit && c.result == error::none) {
            // The judged entry took the copy, keeping its name and its H bit.
            const VolumeEntry replaced = must_find(at({}), old_name);
            EXPECT_EQ(replaced.attributes, attribute::hidden | attribute::archive);
            EXPECT_EQ(replaced.identity, judged.identity);
            // The identity stays because the entry is the same one, but the stamp must differ, or
            // a judgement made before the commit would still seem to hold.
            EXPECT_NE(replaced.change_stamp, judged.change_stamp);
            EXPECT_EQ(replaced.date, dos::pack_date(2001, 2, 3));
            EXPECT_EQ(replaced.time, dos::pack_time(4, 5, 6));
        }
        // For the discarded and the refused cases this is what shows that the clusters of the copy
        // were given back: fsck.fat would report them as lost.
        expect_sound();
        EXPECT_EQ(mtype("/OLDFIL~1.TXT"), c.old_text);
        if (*c.new_text != 0) {
            EXPECT_EQ(mtype("/NEW.TXT"), c.new_text);
        } else {
            EXPECT_NE(mtools("mdir x:/NEW.TXT").status, 0);
        }
        // The long name of the judged file stays with it.
        EXPECT_NE(mtools("mdir -a x:/").out.find("old file with long name.txt"), std::string::npos);
    }
}

TEST_F(VolumeTest, ReplacementIsRefusedWhereDOSWouldRefuseTheCreate) {
    const std::string old_file = host_file("old.txt", "old");
    // A root of 16 entries, one taken by the read-only file.
    make("-r 16 1440", "mcopy -i " + in_quotes(image) + " " + in_quotes(old_file) + " ::/OLD.TXT && mattrib -i " +
                           in_quotes(image) + " +r ::/OLD.TXT");
    open();
    const VolumeEntry judged = must_find(at({}), "OLD.TXT");
    VolumeFile file = -1;
    EXPECT_EQ(volume->create_replacement(at({}), "OLD.TXT", &judged, file), error::access_denied);
    // TOOLONGNAME has eleven letters where eight are allowed. The name is refused and not cut
    // short, so a copy cannot land on another name unnoticed.
    EXPECT_EQ(volume->create_replacement(at({}), "TOOLONGNAME.TXT", nullptr, file), error::access_denied);
    EXPECT_EQ(volume->create_replacement(at({"NOPE"}), "NEW.TXT", nullptr, file), error::path_not_found);
    // A file changed since it was judged is refused at once.
    VolumeEntry stale = judged;
    // The entry on the disk has size 3 and the stale one claims 4, which is enough for the
    // judgement to fail at the create, before a commit is reached.
    stale.size += 1;
    EXPECT_EQ(volume->create_replacement(at({}), "OLD.TXT", &stale, file), error::file_exists);
    // The fixed root fills: each replacement holds a slot until let go.
    std::vector<VolumeFile> held;
    // F0.TXT to F14.TXT take fifteen entries, which with OLD.TXT makes the sixteen of the root.
    // The next create is refused, although no bytes have been written and the disk has room for
    // data.
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(volume->create_replacement(at({}), numbered_name(i), nullptr, file), error::none);
        held.push_back(file);
    }
    EXPECT_EQ(volume->create_replacement(at({}), "LAST.TXT", nullptr, file), error::access_denied);
    for (VolumeFile each : held) EXPECT_EQ(volume->discard_replacement(each), error::none);
    // This works because the discards above gave their entries back. It is committed without a
    // write, so an empty file must also pass fsck.fat.
    ASSERT_EQ(volume->create_replacement(at({}), "LAST.TXT", nullptr, file), error::none);
    EXPECT_EQ(volume->commit_replacement(file), error::none);
    expect_sound();
    EXPECT_EQ(mtype("/LAST.TXT"), "");
    EXPECT_EQ(mtype("/OLD.TXT"), "old");
}

// ---------------------------------------------------------------- bytes

// A volume of one open host file, as a host directory's volume gives it: only
// its descriptor is asked for.
class HostFile : public Volume {
public:
    // Takes over the descriptor and closes it when destroyed. The file number passed to
    // host_descriptor is ignored, so callers may pass any value; the tests pass 0.
    explicit HostFile(int fd) : fd_(fd) {}
    ~HostFile() override { ::close(fd_); }
    int host_descriptor(VolumeFile) override { return fd_; }

    // The remaining methods refuse, which makes the copy test strict: a copy_in that tried to read
    // the source through the Volume interface, and not through the descriptor, would get an error
    // instead of passing.
    std::optional<VolumeEntry> find(const VolumeDirectory&, std::string_view) override { return std::nullopt; }
    dos::ErrorCode find_exact(const VolumeDirectory&, std::string_view, VolumeEntry&) override { return no; }
    dos::ErrorCode directory_entry(const VolumeDirectory&, VolumeEntry&) override { return no; }
    dos::ErrorCode search(const VolumeDirectory&, std::string_view, std::uint8_t, Listing&) override { return no; }
    dos::ErrorCode open(const VolumeDirectory&, const VolumeEntry&, VolumeFile&) override { return no; }
    dos::ErrorCode open_found(const VolumeDirectory&, std::string_view, const FileIdentity&, VolumeFile&,
                              std::uint64_t&) override {
        return no;
    }
    dos::ErrorCode create(const VolumeDirectory&, std::string_view, const VolumeEntry*, VolumeFile&) override {
        return no;
    }
    dos::ErrorCode create_working_copy(const VolumeDirectory&, std::string_view, VolumeFile&) override { return no; }
    dos::ErrorCode create_replacement(const VolumeDirectory&, std::string_view, const VolumeEntry*,
                                      VolumeFile&) override {
        return no;
    }
    dos::ErrorCode commit_replacement(VolumeFile) override { return no; }
    dos::ErrorCode discard_replacement(VolumeFile) override { return no; }
    bool is_replacement(VolumeFile) override { return false; }
    dos::ErrorCode remove(const VolumeDirectory&, const VolumeEntry&) override { return no; }
    dos::ErrorCode rename(const VolumeDirectory&, const VolumeEntry&, const VolumeDirectory&,
                          std::string_view) override {
        return no;
    }
    dos::ErrorCode replace_file(const VolumeDirectory&, const VolumeEntry&, const VolumeDirectory&,
                                const VolumeEntry&) override {
        return no;
    }
    dos::ErrorCode set_file_time(VolumeFile, dos::PackedDate, dos::PackedTime) override { return no; }
    dos::ErrorCode file_identity(VolumeFile, FileIdentity&) override { return no; }
    // The calls that move or flush bytes report an errno value, where 0 is success, and not a
    // dos::ErrorCode, so they refuse with ENOSYS.
    int read(VolumeFile, void*, std::size_t, std::size_t&) override { return ENOSYS; }
    int read_at(VolumeFile, void*, std::size_t, std::uint64_t, std::size_t&) override { return ENOSYS; }
    int write(VolumeFile, const void*, std::size_t, std::size_t&) override { return ENOSYS; }
    int seek(VolumeFile, std::int64_t, int, std::uint64_t&) override { return ENOSYS; }
    int sync(VolumeFile) override { return ENOSYS; }
    int start_write_back(VolumeFile) override { return ENOSYS; }
    int close(VolumeFile) override { return ENOSYS; }
    int copy_range(VolumeFile, VolumeFile, std::size_t, std::size_t&) override { return ENOSYS; }
    dos::ErrorCode label(const std::string&, std::string&, bool&) override { return no; }
    dos::ErrorCode space(const std::string&, dos::DiskSpace&) override { return no; }

private:
    static constexpr dos::ErrorCode no = error::general_failure;
    int fd_;
};

TEST_F(VolumeTest, CopyInTakesAHostFilesBytesByTheKernel) {
    std::string bytes;
    // Seven and 26 have no common factor, so the letters run through the whole alphabet, and i /
    // 1000 shifts the pattern by one letter every thousand bytes: byte 1000 is 'h' where it would
    // be 'g' without the shift. A block that was lost, doubled or put in the wrong place thus
    // shows in the comparison.
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    const std::string source = host_file("big.dat", bytes);
    make("-F 16 20000");
    open();
    HostFile from(::open(source.c_str(), O_RDONLY));
    VolumeFile file = -1;
    ASSERT_EQ(volume->create(at({}), "BIG.DAT", nullptr, file), error::none);
    // Each call goes on where the one before ended and may move fewer bytes than asked. The loop
    // ends on an error or when nothing is moved, which is the end of the source. The 300000 bytes
    // need at least five calls of up to 65536.
    std::size_t total = 0, moved = 0;
    int failure = 0;
    while ((failure = volume->copy_in(from, 0, file, 65536, moved)) == 0 && moved != 0) total += moved;
    ASSERT_EQ(failure, 0);
    EXPECT_EQ(total, bytes.size());
    // A volume without host descriptors cannot be copied from.
    EXPECT_EQ(volume->copy_in(*volume, file, file, 10, moved), ENOSYS);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(volume->close(file), 0);
    EXPECT_EQ(must_find(at({}), "BIG.DAT").size, bytes.size());
    expect_sound();
    EXPECT_EQ(mtype("/BIG.DAT"), bytes);
}

TEST_F(VolumeTest, CopyInStepsAsideWhenTheFallbackIsAsked) {
    const std::string source = host_file("small.dat", "small");
    make("1440");
    // As the program opens it when DOS_COPY_FALLBACK=1 (volume_settings).
    open(dos::volume_settings("1").kernel_copy);
    HostFile from(::open(source.c_str(), O_RDONLY));
    VolumeFile file = -1;
    ASSERT_EQ(volume->create(at({}), "SMALL.DAT", nullptr, file), error::none);
    // Starts at 1 so that the 0 checked afterwards proves that copy_in sets the count even when it
    // refuses.
    std::size_t moved = 1;
    EXPECT_EQ(volume->copy_in(from, 0, file, 10, moved), ENOSYS);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(volume->close(file), 0);
    expect_sound();
}

// ---------------------------------------------------------------- the volume

TEST_F(VolumeTest, LabelAndSpaceAreWhatMtoolsTells) {
    struct Case {
        const char* mkfs;
        const char* label;  // "" none
    };
    // The three formats differ in sector size, cluster size and label, so a value fixed in the
    // code, such as 512 bytes a sector, fails in at least one of them. The quotes around TWO WORDS
    // are for the shell; make cuts at the last space, so the one inside the label does no harm.
    const Case cases[] = {
        {"-n FLOPPY 1440", "FLOPPY"},
        {"-F 16 -s 4 -S 1024 -n 'TWO WORDS' 20000", "TWO WORDS"},
        {"-F 32 -s 1 40000", ""},
    };
    // Takes some clusters, so that the free count must be below the total in the last check of
    // each round.
    const std::string some = host_file("some.dat", std::string(5000, 's'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mkfs);
        ASSERT_EQ(sh("rm -f " + in_quotes(image)).status, 0);
        make(c.mkfs, "mcopy -i " + in_quotes(image) + " " + in_quotes(some) + " ::/");
        // mtools is asked before the volume is opened, since an open volume holds a lock on the
        // image.
        const std::string info = mtools("minfo x:").out;
        const std::string listed = mtools("mdir x:/").out;
        open();
        std::string label;
        // Starts false so that the true checked below has to come from label(). It is expected for
        // the image without a label too, where the text is empty.
        bool kept = false;
        ASSERT_EQ(volume->label("/image", label, kept), error::none);
        EXPECT_TRUE(kept);
        EXPECT_EQ(label, c.label);
        // mdir words the two cases differently: "is " and the label, or "has no label".
        EXPECT_NE(listed.find(*c.label != 0 ? std::string("is ") + c.label : std::string("has no label")),
                  std::string::npos)
            << listed;
        dos::DiskSpace space;
        ASSERT_EQ(volume->space("/image", space), error::none);
        EXPECT_NE(info.find("sector size: " + std::to_string(space.bytes_per_sector) + " bytes\n"), std::string::npos)
            << info;
        EXPECT_NE(info.find("cluster size: " + std::to_string(space.sectors_per_cluster) + " sectors\n"),
                  std::string::npos)
            << info;
        // mdir's free bytes, with its thousands apart.
        const std::string free_bytes =
            in_thousands(space.available_clusters * space.sectors_per_cluster * space.bytes_per_sector);
        EXPECT_NE(listed.find(" " + free_bytes + " bytes free"), std::string::npos) << listed << free_bytes;
        EXPECT_GT(space.total_clusters, space.available_clusters);
        // The next round deletes the image and makes a new one at the same path, so the volume
        // must let go of this one first.
        close_volume();
    }
}

}  // namespace
