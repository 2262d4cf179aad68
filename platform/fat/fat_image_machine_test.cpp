// The machine in-process on a FAT disk image: renames and long names,
// write protection, verification and dates, the entries new names take,
// look-ups as the directory changes, copies without a name, full
// directories, and damaged chains.
#include "fat/fat_image_testing.h"

namespace {

using namespace image_testing;

// ---------------------------------------------------------------- the machine on an image

class ImageMachine : public ImageTest {
protected:
    void start() {
        std::string problem;
        drives = dos::make_drive_volumes({{'A', image}}, directory_volume, problem);
        if (!drives) stop_test("the image is no drive: " + problem);
        dos::MachineConfig config;
        config.drives = {{'A', image}};
        config.host_working_directory = scratch.path();
        machine = std::make_unique<dos::Machine>(config, *drives, console);
    }
    void stop() {
        machine.reset();
        drives.reset();
    }

    dos::ScriptedConsole console;
    std::unique_ptr<dos::Host> directories = dos::make_posix_host();
    dos::HostDirectoryVolume directory_volume{*directories};
    std::unique_ptr<dos::DriveVolumes> drives;
    std::unique_ptr<dos::Machine> machine;
};

TEST_F(ImageMachine, RenameKeepsLongNamesConsistent) {
    make_image("IMG 1440");
    scratch.write_file("c/x", "long one");
    must("mmd x:/OTHER");
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " " + in_quotes("x:/A long name.txt"));
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/PLAIN.TXT");
    start();
    // After a miss has listed the directory, a name that the image finds by
    // its 8.3 form ("OTHER." is OTHER) is not ruled out by the listing.
    EXPECT_EQ(machine->identify("A:\\MISSING.TXT").error, dos::error::file_not_found);
    EXPECT_EQ(machine->identify("A:\\OTHER.").error, dos::error::none);
    // A new name that is no 8.3 name is refused, not cut.
    EXPECT_EQ(machine->rename("A:\\PLAIN.TXT", "A:\\TOOLONGNAME.TXT"), dos::error::access_denied);
    EXPECT_EQ(machine->create("A:\\with blank.txt").error, dos::error::access_denied);
    EXPECT_EQ(machine->create("A:\\A.B.C").error, dos::error::access_denied);
    // Within a directory: the long name no longer fits the new short name, so it goes.
    EXPECT_EQ(machine->rename("A:\\ALONGN~1.TXT", "A:\\renamed.txt"), dos::error::none);
    // Between directories of the image.
    EXPECT_EQ(machine->rename("A:\\PLAIN.TXT", "A:\\OTHER\\MOVED.TXT"), dos::error::none);
    EXPECT_EQ(machine->rename("A:\\OTHER\\MOVED.TXT", "A:\\RENAMED.TXT"), dos::error::access_denied);
    stop();
    expect_sound();
    Shell root = mtools("mdir x:/");
    EXPECT_NE(root.out.find("RENAMED  TXT         8"), std::string::npos) << root.out;
    EXPECT_EQ(root.out.find("long name"), std::string::npos) << root.out;
    EXPECT_EQ(root.out.find("PLAIN"), std::string::npos) << root.out;
    EXPECT_EQ(mtype("/OTHER/MOVED.TXT"), "long one");
}

TEST_F(ImageMachine, ReadOnlyImageRefusesWritesWithError19) {
    make_image("IMG 1440");
    scratch.write_file("c/x", "x");
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/OLD.TXT");
    ASSERT_EQ(sh("chmod 0444 " + in_quotes(image)).status, 0);
    start();
    EXPECT_EQ(machine->create("A:\\NEW.TXT").error, dos::error::write_protect);
    EXPECT_EQ(machine->create("A:\\OLD.TXT").error, dos::error::write_protect);
    EXPECT_EQ(machine->remove("A:\\OLD.TXT"), dos::error::write_protect);
    EXPECT_EQ(machine->rename("A:\\OLD.TXT", "A:\\NEW.TXT"), dos::error::write_protect);
    auto file = machine->open("A:\\OLD.TXT");
    ASSERT_TRUE(file.ok());
    char byte = 0;
    EXPECT_EQ(machine->read(file.value, &byte, 1).value, 1u);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(machine->set_file_time(file.value, dos::pack_date(2000, 1, 1), 0), dos::error::write_protect);
}

TEST_F(ImageMachine, WritesVerifyDateAndSetTheArchiveBit) {
    make_image("-F 32 -s 1 IMG 40000");
    scratch.write_file("c/x", "x");
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/OLD.TXT");
    must("mattrib -a +h x:/OLD.TXT");
    start();
    machine->set_verify(true);
    auto file = machine->create("A:\\old.txt");
    ASSERT_TRUE(file.ok());
    std::string bytes(100000, 'q');
    auto written = machine->write(file.value, bytes.data(), bytes.size());
    EXPECT_EQ(written.error, dos::error::none);
    EXPECT_EQ(written.value, bytes.size());
    EXPECT_EQ(machine->set_file_time(file.value, dos::pack_date(2107, 12, 31), dos::pack_time(23, 59, 58)),
              dos::error::none);
    EXPECT_EQ(machine->close(file.value), dos::error::none);
    auto space = machine->disk_free(1);
    ASSERT_TRUE(space.ok());
    EXPECT_EQ(space.value.bytes_per_sector * space.value.sectors_per_cluster, 512u);
    stop();
    expect_sound();
    EXPECT_EQ(mtype("/OLD.TXT"), bytes);
    Shell listed = mtools("mdir -a x:/");
    EXPECT_NE(listed.out.find("OLD      TXT    100000 2107-12-31  23:59"), std::string::npos) << listed.out;
    EXPECT_EQ(mattrib_letters(mtools("mattrib x:/OLD.TXT").out)["OLD.TXT"], "A...H.");
    // The FAT32 free-count hint agrees with the FAT: fsck.fat says nothing.
    Shell checked = sh("fsck.fat -n -v " + in_quotes(image));
    EXPECT_EQ(checked.out.find("Free cluster summary"), std::string::npos) << checked.out;
}

// A new name takes the first free entry in directory order: one freed
// before the others, one freed after more names came, the end last.
TEST_F(ImageMachine, NewNamesTakeTheFirstFreeEntry) {
    make_image("-F 32 -s 1 IMG 40000");
    start();
    auto make = [&](const char* path) {
        auto file = machine->create(path);
        ASSERT_TRUE(file.ok()) << path;
        EXPECT_EQ(machine->write(file.value, path, 6).value, 6u);
        EXPECT_EQ(machine->close(file.value), dos::error::none);
    };
    for (const char* name : {"A:\\A.TXT", "A:\\B.TXT", "A:\\C.TXT"}) make(name);
    EXPECT_EQ(machine->remove("A:\\B.TXT"), dos::error::none);
    make("A:\\D.TXT");
    make("A:\\E.TXT");
    EXPECT_EQ(machine->remove("A:\\A.TXT"), dos::error::none);
    make("A:\\F.TXT");
    make("A:\\G.TXT");
    stop();
    expect_sound();
    Shell listed = mtools("mdir -b x:/");
    EXPECT_EQ(listed.out, "X:/F.TXT\nX:/D.TXT\nX:/C.TXT\nX:/E.TXT\nX:/G.TXT\n");
}

// Look-ups follow every change of a directory within one run: new names past
// a cluster, renames, deletes and a name made again; and in a damaged
// directory that holds one name twice, the first entry is the one found.
TEST_F(ImageMachine, LookUpsFollowTheDirectoryAsItChanges) {
    make_image("IMG 1440");
    scratch.write_file("c/first", "first");
    scratch.write_file("c/second", "second");
    must("mcopy " + in_quotes(scratch.path_of("c/first")) + " x:/DUP1.TXT");
    must("mcopy " + in_quotes(scratch.path_of("c/second")) + " x:/DUP2.TXT");
    // The root directory starts at sector 19; the second entry's name becomes DUP1.
    ASSERT_EQ(sh("printf 1 | dd of=" + in_quotes(image) + " bs=1 seek=" + std::to_string(19 * 512 + 32 + 3) +
                 " conv=notrunc status=none")
                  .status,
              0);
    must("mmd x:/D");
    start();
    auto text_of = [&](const std::string& path) {
        auto file = machine->open(path);
        if (!file.ok()) return std::string("error ") + std::to_string(static_cast<int>(file.error));
        char bytes[16] = {};
        std::size_t got = machine->read(file.value, bytes, sizeof bytes).value;
        EXPECT_EQ(machine->close(file.value), dos::error::none);
        return std::string(bytes, got);
    };
    EXPECT_EQ(text_of("A:\\DUP1.TXT"), "first");
    EXPECT_EQ(machine->rename("A:\\DUP1.TXT", "A:\\ONE.TXT"), dos::error::none);
    EXPECT_EQ(text_of("A:\\DUP1.TXT"), "second");
    EXPECT_EQ(text_of("A:\\ONE.TXT"), "first");

    // 40 names in a directory of 16 entries a cluster.
    for (int i = 0; i < 40; ++i) {
        std::string path = numbered("A:\\D\\N", i) + ".TXT";
        auto file = machine->create(path);
        ASSERT_TRUE(file.ok()) << path;
        std::string text = std::to_string(i);
        EXPECT_EQ(machine->write(file.value, text.data(), text.size()).value, text.size());
        EXPECT_EQ(machine->close(file.value), dos::error::none);
    }
    for (int i = 0; i < 40; i += 7) EXPECT_EQ(text_of(numbered("A:\\D\\n", i) + ".txt"), std::to_string(i));
    EXPECT_EQ(machine->rename("A:\\D\\N5.TXT", "A:\\D\\FIVE.TXT"), dos::error::none);
    EXPECT_EQ(machine->remove("A:\\D\\N6.TXT"), dos::error::none);
    EXPECT_EQ(text_of("A:\\D\\N5.TXT"), "error 2");
    EXPECT_EQ(text_of("A:\\D\\N6.TXT"), "error 2");
    EXPECT_EQ(text_of("A:\\D\\FIVE.TXT"), "5");
    auto again = machine->create("A:\\D\\N6.TXT");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(machine->write(again.value, "six", 3).value, 3u);
    EXPECT_EQ(machine->close(again.value), dos::error::none);
    EXPECT_EQ(text_of("A:\\D\\N6.TXT"), "six");
    EXPECT_EQ(text_of("A:\\D\\N39.TXT"), "39");
    stop();
    Shell listed = mtools("mdir -b x:/D");
    EXPECT_NE(listed.out.find("X:/D/N6.TXT\nX:/D/N7.TXT\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("X:/D/FIVE.TXT\n"), std::string::npos) << listed.out;
    EXPECT_EQ(mtype("/D/N6.TXT"), "six");
}

// A copy to a new name has no entry until it is whole: committed, it gets
// its entry with its date; discarded, its clusters are free again; when the
// name was taken meanwhile, it takes the old file's place instead.
TEST_F(ImageMachine, CopiesWithoutANameAreNamedWholeOrLeaveNothing) {
    make_image("IMG 1440");
    must("mmd x:/D");
    const long free_before = std::stol(mdir_free());
    start();
    auto write_all = [&](dos::FileHandle handle, const std::string& bytes) {
        EXPECT_EQ(machine->write(handle, bytes.data(), bytes.size()).value, bytes.size());
    };
    const std::string kept(3000, 'k');
    auto copy = machine->create_replacement("A:\\D\\NEW.TXT");
    ASSERT_TRUE(copy.ok());
    write_all(copy.value, kept);
    // Nothing shows the copy before its commit.
    dos::FindRecord record;
    EXPECT_EQ(machine->find_first("A:\\D\\*.*", 0x37, record), dos::error::none);
    EXPECT_EQ(record.name, ".");
    EXPECT_EQ(machine->find_next(record), dos::error::none);
    EXPECT_EQ(machine->find_next(record), dos::error::no_more_files);
    EXPECT_EQ(machine->set_file_time(copy.value, dos::pack_date(1999, 9, 9), dos::pack_time(9, 9, 8)),
              dos::error::none);
    EXPECT_EQ(machine->commit_replacement(copy.value), dos::error::none);

    auto dropped = machine->create_replacement("A:\\D\\GONE.TXT");
    ASSERT_TRUE(dropped.ok());
    write_all(dropped.value, std::string(5000, 'g'));
    EXPECT_EQ(machine->discard_replacement(dropped.value), dos::error::none);

    auto late = machine->create_replacement("A:\\D\\RACE.TXT");
    ASSERT_TRUE(late.ok());
    write_all(late.value, "late");
    auto first = machine->create("A:\\D\\RACE.TXT");
    ASSERT_TRUE(first.ok());
    write_all(first.value, "first, and longer");
    EXPECT_EQ(machine->close(first.value), dos::error::none);
    // The name was taken after the copy was judged to go to a new one.
    EXPECT_EQ(machine->commit_replacement(late.value), dos::error::file_exists);
    stop();

    expect_sound();
    EXPECT_EQ(mtype("/D/NEW.TXT"), kept);
    EXPECT_EQ(mtype("/D/RACE.TXT"), "first, and longer");
    Shell listed = mtools("mdir -a x:/D");
    EXPECT_NE(listed.out.find("NEW      TXT      3000 1999-09-09   9:09"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("GONE"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("CPY"), std::string::npos) << listed.out;
    // 512-byte clusters: six for NEW.TXT, one for RACE.TXT.
    EXPECT_EQ(free_before - std::stol(mdir_free()), 7 * 512);
}

// A name that is no 8.3 name fails at the create, as DOS's create fails,
// before anything of the copy is written: no slot, no cluster, no byte of
// the image changes.
TEST_F(ImageMachine, ANameThatIsNo83NameFailsAtTheCreate) {
    make_image("IMG 1440");
    must("mmd x:/D");
    const std::string before = image_digest();
    start();
    for (const char* path : {"A:\\longname.text", "A:\\with blank.txt", "A:\\A.B.C", "A:\\D\\TOOLONGNAME.TXT",
                             "A:\\D\\NAME.TEXT", "A:\\D\\X+Y.TXT"}) {
        EXPECT_EQ(machine->create_replacement(path).error, dos::error::access_denied) << path;
    }
    stop();
    EXPECT_EQ(image_digest(), before);
}

// A directory that has no room for one more entry fails the create: a full
// fixed root, and a full subdirectory on a disk with no cluster to grow it.
TEST_F(ImageMachine, AFullDirectoryFailsAtTheCreate) {
    // A root of 16 entries: the label, D, FILL.DAT and 13 empty files.
    make_image("-r 16 IMG 1440");
    must("mlabel x:SMALLROOT");
    full_directory("/D");
    fill_disk_but(0);
    std::string names;
    for (int i = 1; i <= 13; ++i) {
        names += ' ';
        names += in_quotes(scratch.path_of(numbered("E", i) + ".DAT"));
    }
    must("mcopy" + names + " x:/");
    ASSERT_EQ(mdir("/").size(), 15u);
    const std::string before = image_digest();
    start();
    for (const char* path : {"A:\\NEW.TXT", "A:\\D\\NEW.TXT"}) {
        EXPECT_EQ(machine->create_replacement(path).error, dos::error::access_denied) << path;
    }
    stop();
    EXPECT_EQ(image_digest(), before);
}

// On a disk with one free cluster, a copy into a full directory takes that
// cluster for the directory at the create; its write then finds the disk
// full as DOS's would: a short count and no error.
TEST_F(ImageMachine, ADirectoryGrownAtTheCreateLeavesTheWriteShort) {
    make_image("IMG 1440");
    full_directory("/D");
    fill_disk_but(512);
    start();
    auto copy = machine->create_replacement("A:\\D\\NEW.TXT");
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(machine->disk_free(1).value.available_clusters, 0u);
    auto written = machine->write(copy.value, std::string(100, 'n').data(), 100);
    EXPECT_EQ(written.error, dos::error::none);
    EXPECT_EQ(written.value, 0u);
    EXPECT_EQ(machine->discard_replacement(copy.value), dos::error::none);
    stop();
    expect_sound();
    EXPECT_EQ(mdir("/D").size(), 16u);
    EXPECT_EQ(mdir_free(), "0");
}

// A copy to a new name takes its entry's slot at the create: a full
// directory grows then, before the copy's data takes a cluster. Until the
// commit no search sees the slot; a copy is named in the slot it took, and
// one discarded lets its slot go. What a kill would leave at each step (the
// image's bytes as they stand) passes fsck.fat.
TEST_F(ImageMachine, CopiesTakeTheirEntrysSlotAtTheCreate) {
    make_image("IMG 1440");
    full_directory("/D");
    start();
    auto free_clusters = [&] { return machine->disk_free(1).value.available_clusters; };
    auto names_in_d = [&] {
        std::vector<std::string> names;
        dos::FindRecord record;
        for (auto found = machine->find_first("A:\\D\\*.*", 0x37, record); found == dos::error::none;
             found = machine->find_next(record)) {
            names.push_back(record.name);
        }
        return names;
    };
    auto sound_if_killed_now = [&](const char* when) {
        const std::string left = scratch.path_of("left.img");
        ASSERT_EQ(sh("cp " + in_quotes(image) + " " + in_quotes(left)).status, 0);
        Shell checked = sh("fsck.fat -n " + in_quotes(left));
        EXPECT_EQ(checked.status, 0) << when << "\n" << checked.out;
        EXPECT_EQ(lines_of(checked.out).size(), 2u) << when << "\n" << checked.out;
    };
    const std::vector<std::string> listed = names_in_d();
    ASSERT_EQ(listed.size(), 16u);
    const auto before = free_clusters();

    auto grows = machine->create_replacement("A:\\D\\NEW.TXT");
    ASSERT_TRUE(grows.ok());
    EXPECT_EQ(free_clusters(), before - 1);
    auto second = machine->create_replacement("A:\\D\\TWO.TXT");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(free_clusters(), before - 1);
    sound_if_killed_now("after the creates");
    EXPECT_EQ(machine->write(grows.value, std::string(3000, 'n').data(), 3000).value, 3000u);
    EXPECT_EQ(machine->write(second.value, "two", 3).value, 3u);
    EXPECT_EQ(free_clusters(), before - 1 - 6 - 1);
    EXPECT_EQ(names_in_d(), listed);
    sound_if_killed_now("with the data written");

    EXPECT_EQ(machine->commit_replacement(second.value), dos::error::none);
    EXPECT_EQ(machine->discard_replacement(grows.value), dos::error::none);
    sound_if_killed_now("after a commit and a discard");
    auto third = machine->create_replacement("A:\\D\\THREE.TXT");
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(machine->write(third.value, "three", 5).value, 5u);
    EXPECT_EQ(machine->commit_replacement(third.value), dos::error::none);
    EXPECT_EQ(free_clusters(), before - 3);
    stop();

    expect_sound();
    // THREE.TXT stands in the slot that NEW.TXT held, before TWO.TXT's.
    Shell in_order = mtools("mdir -b x:/D");
    EXPECT_NE(in_order.out.find("X:/D/E14.DAT\nX:/D/THREE.TXT\nX:/D/TWO.TXT\n"), std::string::npos) << in_order.out;
    EXPECT_EQ(mtype("/D/TWO.TXT"), "two");
    EXPECT_EQ(mtype("/D/THREE.TXT"), "three");
    EXPECT_EQ(mdir("/D").size(), 18u);
}

// Cluster c of a FAT12 FAT (both copies) set to v.
void set_fat12(const std::string& image, unsigned c, unsigned v) {
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    for (unsigned copy = 0; copy < 2; ++copy) {
        std::streamoff at = 512 + copy * 9 * 512 + c + c / 2;
        unsigned char two[2];
        file.seekg(at);
        file.read(reinterpret_cast<char*>(two), 2);
        unsigned old = two[0] | two[1] << 8;
        unsigned next = (c & 1) != 0 ? (old & 0x000F) | (v << 4) : (old & 0xF000) | (v & 0xFFF);
        two[0] = static_cast<unsigned char>(next);
        two[1] = static_cast<unsigned char>(next >> 8);
        file.seekp(at);
        file.write(reinterpret_cast<char*>(two), 2);
    }
}

TEST_F(ImageMachine, DamagedChainsGiveReadErrorsOrNotFound) {
    make_image("IMG 1440");
    scratch.write_file("c/x", std::string(2000, 'x'));
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/LOOP.DAT");   // clusters 2..5
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/OUT.DAT");    // clusters 6..9
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/SHORT.DAT");  // clusters 10..13
    must("mmd x:/DIR");                                                    // cluster 14
    set_fat12(image, 3, 2);                                                // LOOP.DAT loops back
    set_fat12(image, 7, 4000);                                             // OUT.DAT leaves the disk
    set_fat12(image, 11, 0xFFF);                                           // SHORT.DAT ends before its size
    set_fat12(image, 14, 14);                                              // DIR never ends
    start();
    std::vector<char> buffer(4096);
    for (const char* name : {"A:\\LOOP.DAT", "A:\\OUT.DAT", "A:\\SHORT.DAT"}) {
        auto file = machine->open(name);
        ASSERT_TRUE(file.ok()) << name;
        auto read = machine->read(file.value, buffer.data(), buffer.size());
        EXPECT_EQ(read.error, dos::error::read_fault) << name;
        EXPECT_LE(read.value, 1024u) << name;
        EXPECT_EQ(machine->close(file.value), dos::error::none) << name;
    }
    dos::FindRecord record;
    EXPECT_EQ(machine->find_first("A:\\DIR\\*.*", 0x37, record), dos::error::read_fault);
    EXPECT_EQ(machine->open("A:\\DIR\\X").error, dos::error::file_not_found);
}

}  // namespace
