// The programs end to end on FAT disk images of every kind, judged by the
// real tools: listings as mtools shows them, copies, moves, swaps and
// deletes that fsck.fat finds sound, and the limits of a disk, a root and
// a FAT.
#include "fat/fat_image_testing.h"

namespace {

using namespace image_testing;

// ---------------------------------------------------------------- listings

class ImageKinds : public ImageTest, public ::testing::WithParamInterface<Kind> {
protected:
    // Files, a subdirectory holding a long name and enough entries to take
    // several clusters, hidden, system and read-only files and a label.
    void fill() {
        make_image(GetParam());
        source_file("README.TXT", "read me\r\n", "1995-06-07 13:45:20");
        source_file("PROG.ASM", std::string(2000, 'p'), "2001-02-03 04:05:06");
        source_file("HID.DAT", "h", "1990-01-01 00:00:00");
        source_file("SYS.DAT", "s", "1991-02-02 02:02:02");
        source_file("RO.TXT", "r", "2010-12-31 23:59:58");
        source_file("long file name.text", std::string(700, 'L'), "2020-02-29 12:00:00");
        for (const char* name : {"README.TXT", "PROG.ASM", "HID.DAT", "SYS.DAT", "RO.TXT"}) {
            must("mcopy -m " + in_quotes(scratch.path_of(std::string("c/") + name)) + " x:/");
        }
        must("mmd x:/SUB");
        must("mcopy -m " + in_quotes(scratch.path_of("c/long file name.text")) + " x:/SUB/");
        for (int i = 0; i < 40; ++i) {
            std::string name = numbered("F", 100 + i) + ".TXT";
            source_file(name, std::string(static_cast<std::size_t>(i * 37), 'a' + static_cast<char>(i % 26)),
                        numbered("2005-05-05 05:05:0", i % 10));
            must("mcopy -m " + in_quotes(scratch.path_of("c/" + name)) + " x:/SUB/");
        }
        must("mattrib +h x:/HID.DAT");
        must("mattrib +s x:/SYS.DAT");
        must("mattrib +r x:/RO.TXT");
        must("mlabel x:WORKDISK");
    }
};

TEST_P(ImageKinds, ListingShowsWhatMtoolsShows) {
    fill();
    std::string summary, header;
    std::vector<Listed> root = ordix("A:\\*.*", &summary, &header);
    EXPECT_EQ(root, mdir("/"));
    ASSERT_EQ(root.size(), 6u);
    std::map<std::string, std::string> letters = mattrib_letters(mtools("mattrib x:/*").out);
    for (const Listed& entry : root) {
        if (entry.size == "DIR") {
            EXPECT_EQ(entry.attributes, ".D....") << entry;
        } else {
            EXPECT_EQ(entry.attributes, letters[entry.name]) << entry;
        }
    }
    EXPECT_EQ(letters["HID.DAT"], "A...H.");
    EXPECT_EQ(letters["RO.TXT"], "A....R");
    // Seconds are the entry's own, with no time zone between.
    support::RunResult seconds = run("ordix-en", {"A:\\README.TXT"});
    EXPECT_NE(seconds.out.find(" 7.06.1995   13:45:20"), std::string::npos) << seconds.out;

    // The label from the root directory and the free space from the FAT.
    EXPECT_EQ(header, "MS-DOS 5.0   WORKDISK   drive:\\directory A:");
    EXPECT_EQ(ordix_free(summary), mdir_free()) << summary;

    // A subdirectory: "." and ".." from the directory, then its entries in
    // its own order; the long name is seen by its short name.
    std::vector<Listed> sub = ordix("A:\\SUB\\*.*");
    EXPECT_EQ(sub, mdir("/SUB"));
    ASSERT_EQ(sub.size(), 43u);
    EXPECT_EQ(sub[0].name, ".");
    EXPECT_EQ(sub[1].name, "..");
    EXPECT_EQ(sub[2].name, "LONGFI~1.TEX");
    // Names are found without regard to case, and the search finds the short name.
    std::vector<Listed> one = ordix("a:\\sub\\longfi~1.tex");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "LONGFI~1.TEX");
    EXPECT_EQ(one[0].size, "700");

    // seektext reads inside the image.
    support::RunResult scan = run("seektext", {"A:\\SUB\\F101.TXT", "bbb"});
    EXPECT_EQ(scan.exit_code, 0) << scan.out;
    EXPECT_NE(scan.out.find(std::string(37, 'b')), std::string::npos) << scan.out;
    // Reading changed nothing.
    expect_sound();
}

TEST_P(ImageKinds, CopyMoveSwapAndDeleteKeepTheImageSound) {
    fill();
    must("mmd x:/DEST");
    // trafil copies from the directory drive into the image.
    support::RunResult copied = run("trafil-en", {"C:\\F1*.TXT", "A:\\DEST"});
    EXPECT_EQ(copied.exit_code, 0) << copied.out;
    expect_sound();
    for (int i = 0; i < 40; ++i) {
        std::string name = numbered("F", 100 + i) + ".TXT";
        EXPECT_EQ(mtype("/DEST/" + name), scratch.read_file("c/" + name)) << name;
    }
    EXPECT_EQ(mdir("/DEST").size(), 42u);
    std::vector<Listed> source = mdir("/SUB");
    std::vector<Listed> copy = mdir("/DEST");
    for (std::size_t i = 3; i < source.size(); ++i) EXPECT_EQ(copy[i - 1], source[i]);
    EXPECT_EQ(mattrib_letters(mtools("mattrib x:/DEST/F100.TXT").out)["F100.TXT"], "A.....");

    // A copy over a file with a long name keeps the long name and takes the date.
    source_file("LONGFI~1.TEX", "short now", "1999-09-09 09:09:08");
    ASSERT_EQ(run("trafil-en", {"C:\\LONGFI~1.TEX", "A:\\SUB", "/D"}).exit_code, 0);
    expect_sound();
    EXPECT_EQ(mtype("/SUB/long file name.text"), "short now");
    EXPECT_NE(mtools("mdir x:/SUB").out.find("LONGFI~1 TEX         9 1999-09-09   9:09  long file name.text"),
              std::string::npos);

    // A move inside the image: copied, then the source deleted.
    support::RunResult moved = run("trafil-en", {"A:\\SUB\\F10?.TXT", "A:\\", "/M"});
    EXPECT_EQ(moved.exit_code, 0) << moved.out;
    expect_sound();
    EXPECT_EQ(mdir("/SUB").size(), 33u);
    EXPECT_EQ(mtype("/F105.TXT"), scratch.read_file("c/F105.TXT"));

    // swaptext puts its working copy in the original's place.
    scratch.write_file("c/MAIN.ASM", "; main\r\n\tcall ConOut\r\n\tret\r\n");
    must("mcopy " + in_quotes(scratch.path_of("c/MAIN.ASM")) + " x:/SUB/MAIN.ASM");
    support::RunResult swapped = run("swaptext", {"A:\\SUB\\MAIN", "ConOut", "PutChar", "/N"});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.out;
    expect_sound();
    EXPECT_EQ(mtype("/SUB/MAIN.ASM"), "; main\r\n\tcall PutChar\r\n\tret\r\n");
    EXPECT_EQ(mtools("mdir x:/SUB/MAIN.COP").status, 1);
    EXPECT_EQ(mattrib_letters(mtools("mattrib x:/SUB/MAIN.ASM").out)["MAIN.ASM"], "A.....");

    // ordix deletes a file with a long name: its long-name entries go too
    // (fsck.fat reports any left behind).
    support::RunResult deleted = run("ordix-en", {"A:\\SUB\\LONG*.*", "/D"}, "Y");
    EXPECT_EQ(deleted.exit_code, 0) << deleted.out;
    expect_sound();
    EXPECT_EQ(mtools("mdir x:/SUB").out.find("long file name"), std::string::npos);
    EXPECT_EQ(mdir("/SUB").size(), 33u);
}

INSTANTIATE_TEST_SUITE_P(FatTypes, ImageKinds, ::testing::ValuesIn(kinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

TEST_F(ImageTest, ReadingNeverChangesTheImage) {
    make_image("-F 32 -s 1 IMG 40000");
    scratch.write_file("c/x", "some text\r\n");
    must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/TEXT.ASM");
    // A free-count hint that says "unknown": only a run that writes mends it.
    ASSERT_EQ(
        sh("printf '\\377\\377\\377\\377' | dd of=" + in_quotes(image) + " bs=1 seek=1000 conv=notrunc status=none")
            .status,
        0);
    std::string before = sh("md5sum < " + in_quotes(image)).out;
    EXPECT_EQ(run("ordix-en", {"A:\\*.*"}).exit_code, 0);
    EXPECT_EQ(run("seektext", {"A:\\TEXT", "text"}).exit_code, 0);
    EXPECT_EQ(run("trafil-en", {"A:\\TEXT.ASM", "C:\\"}).exit_code, 0);
    EXPECT_EQ(sh("md5sum < " + in_quotes(image)).out, before);
    EXPECT_EQ(scratch.read_file("c/TEXT.ASM"), "some text\r\n");
}

// ---------------------------------------------------------------- limits

TEST_F(ImageTest, FullDiskLeavesNoPartialCopy) {
    make_image("IMG 360");
    // mkfs.fat -C with its path comes from make_image; only the free space matters here.
    source_file("BIG.DAT", std::string(400 * 1024, 'b'), "2000-01-01 00:00:00");
    source_file("SMALL.DAT", "small", "2000-01-01 00:00:00");
    auto free_bytes = [&] { return std::stol(mdir_free()); };
    long before = free_bytes();
    support::RunResult copied = run("trafil-en", {"C:\\*.DAT", "A:\\"});
    expect_sound();
    EXPECT_EQ(mtools("mdir x:/BIG.DAT").status, 1) << copied.out;
    EXPECT_EQ(mtype("/SMALL.DAT"), "small");
    // Every cluster is free again but the small file's one (of 1024 bytes).
    EXPECT_EQ(before - free_bytes(), 1024);
}

TEST_F(ImageTest, FullFixedRootRefusesNewFiles) {
    // A root of 16 entries; the label takes one.
    make_image("-r 16 IMG 1440");
    must("mlabel x:SMALLROOT");
    for (int i = 0; i < 20; ++i) source_file(numbered("R", i) + ".TXT", "x", "2000-01-01 00:00:00");
    support::RunResult copied = run("trafil-en", {"C:\\R*.TXT", "A:\\"});
    expect_sound();
    EXPECT_EQ(mdir("/").size(), 15u) << copied.out;
    // The refused ones say so on their lines, and their creates failed
    // before a byte of theirs was written or counted.
    EXPECT_EQ(std::count(copied.out.begin(), copied.out.end(), '\a'), 5) << copied.out;
    const std::string summary = "15 file(s) copied (0 Kbytes and 15 bytes)   5 error(s)\r\n";
    ASSERT_GE(copied.out.size(), summary.size());
    EXPECT_EQ(copied.out.substr(copied.out.size() - summary.size()), summary) << copied.out;
}

// What trafil counts is what DOS's create-then-write would have written: a
// name the image cannot hold fails at the create, and a directory entry is
// had (the directory grown) before the data takes a cluster. On a full disk
// a copy over an existing file, written under a temporary, counts nothing
// either. The exact bytes of every line.
TEST_F(ImageTest, TrafilCountsOnlyWhatTheImageTook) {
    make_image("IMG 1440");
    const long free_before = std::stol(mdir_free());
    source_file("A.TXT", std::string(20, 'a'), "2000-01-01 00:00:00");
    source_file("longname.text", std::string(100, 'l'), "2000-01-01 00:00:00");
    support::RunResult named = run("trafil-en", {"C:\\*.*", "A:\\"});
    EXPECT_EQ(named.exit_code, 0);
    EXPECT_EQ(named.out,
              "C:\\A.TXT         -> A:\\A.TXT           copied\r\n"
              "C:\\longname.text  -> A:\\longname.text  \a  error!\r\n"
              "1 file(s) copied (0 Kbytes and 20 bytes)   1 error(s)\r\n");
    expect_sound();
    ASSERT_EQ(mdir("/").size(), 1u);
    EXPECT_EQ(mdir("/")[0].name, "A.TXT");
    EXPECT_EQ(mtype("/A.TXT"), std::string(20, 'a'));
    EXPECT_EQ(std::stol(mdir_free()), free_before - 512);

    // D's one cluster is full and one cluster is left on the disk: the
    // create takes it for D, and the write finds the disk full.
    full_directory("/D");
    fill_disk_but(512);
    std::filesystem::remove(scratch.path_of("c/longname.text"));
    source_file("NEW.DAT", std::string(100, 'n'), "2000-01-01 00:00:00");
    support::RunResult grown = run("trafil-en", {"C:\\NEW.DAT", "A:\\D"});
    EXPECT_EQ(grown.exit_code, 0);
    EXPECT_EQ(grown.out,
              "C:\\NEW.DAT       -> A:\\D\\NEW.DAT       \a  error!\r\n"
              "0 file(s) copied (0 Kbytes and 0 bytes)   1 error(s)\r\n");
    expect_sound();
    EXPECT_EQ(mdir_free(), "0");
    std::vector<Listed> listed = mdir("/D");
    EXPECT_EQ(listed.size(), 16u);
    EXPECT_EQ(ordix("A:\\D\\*.*"), listed);

    // Over an existing file: the temporary's entry is had in D's new
    // cluster, and its data finds the disk full.
    source_file("E1.DAT", std::string(100, 'e'), "2000-01-01 00:00:00");
    support::RunResult replaced = run("trafil-en", {"C:\\E1.DAT", "A:\\D", "/D"});
    EXPECT_EQ(replaced.exit_code, 0);
    EXPECT_EQ(replaced.out,
              "C:\\E1.DAT        -> A:\\D\\E1.DAT        \a  error!\r\n"
              "0 file(s) copied (0 Kbytes and 0 bytes)   1 error(s)\r\n");
    expect_sound();
    EXPECT_EQ(mdir("/D"), listed);
    EXPECT_EQ(mtype("/D/E1.DAT"), "");
    EXPECT_EQ(mdir_free(), "0");
}

TEST_F(ImageTest, DirectoryGrowsPastItsCluster) {
    make_image("IMG 1440");
    must("mmd x:/D");
    for (int i = 0; i < 100; ++i) source_file(numbered("G", i) + ".TXT", std::to_string(i), "2003-03-03 03:03:04");
    ASSERT_EQ(run("trafil-en", {"C:\\G*.TXT", "A:\\D"}).exit_code, 0);
    expect_sound();
    std::vector<Listed> listed = mdir("/D");
    EXPECT_EQ(listed.size(), 102u);
    EXPECT_EQ(ordix("A:\\D\\*.*"), listed);
    EXPECT_EQ(mtype("/D/G99.TXT"), "99");
}

TEST_F(ImageTest, Fat12ChainsAcrossTheFatsPagesStaySound) {
    // 512-byte clusters and a FAT of 6 KB: a file of 3,200 clusters runs over
    // the entry of cluster 2730, whose byte and a half straddle the FAT's
    // first 4 KB and the next, and a second file takes clusters after it.
    make_image("-F 12 -s 1 IMG 2000");
    std::string big;
    for (int i = 0; big.size() < 3200u * 512; ++i) big += numbered("line ", i) + "\r\n";
    big.resize(3200u * 512);
    source_file("BIG.DAT", big, "2004-04-04 04:04:04");
    source_file("NEXT.DAT", std::string(5000, 'n'), "2004-04-04 04:04:06");
    ASSERT_EQ(run("trafil-en", {"C:\\*.DAT", "A:\\"}).exit_code, 0);
    expect_sound();
    EXPECT_EQ(mtype("/BIG.DAT"), big);
    EXPECT_EQ(mtype("/NEXT.DAT"), std::string(5000, 'n'));
    std::string summary;
    ordix("A:\\*.*", &summary);
    EXPECT_EQ(ordix_free(summary), mdir_free()) << summary;
    // Deleting the big file frees its clusters in both FAT copies.
    ASSERT_EQ(run("ordix-en", {"A:\\BIG.DAT", "/D"}, "Y").exit_code, 0);
    expect_sound();
    EXPECT_EQ(mtype("/NEXT.DAT"), std::string(5000, 'n'));
}

TEST_F(ImageTest, CopiesFillScatteredFreeClustersAcrossTheFatsPages) {
    // 512-byte clusters; files of one to three clusters with every other one
    // deleted leave holes of free clusters between taken ones. The copy of a
    // big file from drive C fills the holes, then a run that crosses pages of
    // the FAT (1,024 entries of FAT32, 2,048 of FAT16); small files follow.
    // The kernel's copy and the program's own buffer give the same image.
    for (const char* options : {"-F 16 -s 1 IMG 20000", "-F 32 -s 1 IMG 40000"}) {
        for (const char* fallback : {"", "1"}) {
            SCOPED_TRACE(std::string(options) + " DOS_COPY_FALLBACK=" + fallback);
            copy_fallback = fallback;
            std::remove(image.c_str());
            make_image(options);
            std::string holes;
            for (int i = 0; i < 40; ++i) {
                std::string name = numbered("H", i) + ".DAT";
                scratch.write_file(name, std::string(static_cast<std::size_t>(100 + (i % 3) * 512), 'h'));
                holes += ' ';
                holes += in_quotes(scratch.path_of(name));
            }
            must("mcopy" + holes + " x:/");
            std::string deleted;
            for (int i = 0; i < 40; i += 2) deleted += numbered(" x:/H", i) + ".DAT";
            must("mdel" + deleted);
            std::string big;
            for (int i = 0; big.size() < 4500u * 512 + 77; ++i) big += numbered("line ", i) + "\r\n";
            big.resize(4500u * 512 + 77);
            source_file("BIG.DAT", big, "2006-06-06 06:06:06");
            source_file("ONE.DAT", std::string(512, '1'), "2006-06-06 06:06:08");
            source_file("TWO.DAT", std::string(1000, '2'), "2006-06-06 06:06:10");
            const long before = std::stol(mdir_free());
            support::RunResult copied = run("trafil-en", {"C:\\*.DAT", "A:\\"});
            ASSERT_EQ(copied.exit_code, 0) << copied.out;
            expect_sound();
            EXPECT_EQ(mtype("/BIG.DAT"), big);
            EXPECT_EQ(mtype("/ONE.DAT"), std::string(512, '1'));
            EXPECT_EQ(mtype("/TWO.DAT"), std::string(1000, '2'));
            // Exactly the clusters the copies need are taken.
            EXPECT_EQ(before - std::stol(mdir_free()), (4501 + 1 + 2) * 512L);
            std::string summary;
            ordix("A:\\*.*", &summary);
            EXPECT_EQ(ordix_free(summary), mdir_free()) << summary;
            for (int i = 1; i < 40; i += 2) {
                EXPECT_EQ(mtype(numbered("/H", i) + ".DAT"),
                          std::string(static_cast<std::size_t>(100 + (i % 3) * 512), 'h'));
            }
        }
    }
}

TEST_F(ImageTest, KernelCopiesIntoAFileMixWithWritesAndTakeNothingWhenRefused) {
    make_image("-F 32 -s 1 IMG 40000");
    std::string text;
    for (int i = 0; text.size() < 9000; ++i) text += numbered("text line ", i) + "\r\n";
    scratch.write_file("c/SRC.TXT", text);
    std::string problem;
    std::unique_ptr<dos::Host> directories = dos::make_posix_host();
    dos::HostDirectoryVolume directory_volume{*directories};
    std::unique_ptr<dos::DriveVolumes> drives =
        dos::make_drive_volumes({{'A', image}, {'C', scratch.path_of("c")}}, directory_volume, problem);
    ASSERT_TRUE(drives) << problem;
    dos::Volume& a = drives->volume('A');
    dos::Volume& c = drives->volume('C');
    const dos::VolumeDirectory a_root{{}, image};
    const dos::VolumeDirectory c_root{{}, scratch.path_of("c")};
    dos::DiskSpace before;
    ASSERT_EQ(a.space(image, before), dos::error::none);
    dos::VolumeFile out = -1;
    ASSERT_EQ(a.create(a_root, "DEST.TXT", nullptr, out), dos::error::none);
    // A pipe is no file the kernel copies from: nothing moves, no cluster is
    // taken. (A host directory's open files are the host's descriptors.)
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_EQ(::write(pipe_ends[1], "abc", 3), 3);
    std::size_t moved = 99;
    const int refused = a.copy_in(c, pipe_ends[0], out, 4096, moved);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    EXPECT_TRUE(refused == EINVAL || refused == EXDEV || refused == ENOSYS || refused == EOPNOTSUPP) << refused;
    EXPECT_EQ(moved, 0u);
    dos::DiskSpace space;
    ASSERT_EQ(a.space(image, space), dos::error::none);
    EXPECT_EQ(space.available_clusters, before.available_clusters);
    // 700 bytes written end in the middle of a cluster; the kernel's copy
    // goes on from there, and a write ends the file.
    std::size_t put = 0;
    ASSERT_EQ(a.write(out, text.data(), 700, put), 0);
    ASSERT_EQ(put, 700u);
    const std::optional<dos::VolumeEntry> source = c.find(c_root, "SRC.TXT");
    ASSERT_TRUE(source);
    dos::VolumeFile in = -1;
    ASSERT_EQ(c.open(c_root, *source, in), dos::error::none);
    std::uint64_t position = 0;
    ASSERT_EQ(c.seek(in, 700, SEEK_SET, position), 0);
    std::size_t copied = 0;
    const std::size_t to_copy = text.size() - 700 - 300;
    while (copied < to_copy) {
        ASSERT_EQ(a.copy_in(c, in, out, to_copy - copied, moved), 0);
        ASSERT_NE(moved, 0u);
        copied += moved;
    }
    EXPECT_EQ(copied, to_copy);
    EXPECT_EQ(c.close(in), 0);
    ASSERT_EQ(a.write(out, text.data() + 700 + to_copy, 300, put), 0);
    ASSERT_EQ(a.close(out), 0);
    ASSERT_EQ(a.space(image, space), dos::error::none);
    EXPECT_EQ(before.available_clusters - space.available_clusters, (text.size() + 511) / 512);
    drives.reset();
    expect_sound();
    EXPECT_EQ(mtype("/DEST.TXT"), text);
}

}  // namespace
