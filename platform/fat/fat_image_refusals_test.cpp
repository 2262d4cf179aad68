// What an image refuses and what it survives, end to end: read-only and
// locked images, one image under two letters, a current directory inside
// one, malformed images; damage at random, and writers killed before each
// of their writes.
#include "fat/fat_image_testing.h"

namespace {

using namespace image_testing;

// ---------------------------------------------------------------- refusals

TEST_F(ImageTest, ReadOnlyImageIsAWriteProtectedDrive) {
    make_image("IMG 1440");
    source_file("A.TXT", "a", "2000-01-01 00:00:00");
    must("mcopy " + in_quotes(scratch.path_of("c/A.TXT")) + " x:/OLD.TXT");
    ASSERT_EQ(sh("chmod 0444 " + in_quotes(image)).status, 0);
    std::string before = sh("md5sum < " + in_quotes(image)).out;
    support::RunResult copied = run("trafil-en", {"C:\\A.TXT", "A:\\"});
    EXPECT_NE(copied.out.find("1 error(s)"), std::string::npos) << copied.out;
    support::RunResult deleted = run("ordix-en", {"A:\\OLD.TXT", "/D"}, "Y");
    EXPECT_EQ(ordix("A:\\*.*").size(), 1u) << deleted.out;
    EXPECT_EQ(sh("md5sum < " + in_quotes(image)).out, before);
}

// A program opens and locks an image when it first uses the drive. While
// ordix waits at a page pause on A:, runs that never touch A: go as if A:
// were not mapped at all; a run that touches A: ends there, with what it
// wrote so far written, one line on standard error, exit code 2 and its
// terminal restored.
TEST_F(ImageTest, ALockedImageStopsOnlyTheProgramsThatUseIt) {
    make_image("IMG 1440");
    std::string names;
    for (int i = 0; i < 25; ++i) {
        const std::string name = numbered("F", 10 + i) + ".TXT";
        scratch.write_file(name, "x");
        // In two steps, as in full_directory: g++ 12 warns falsely
        // (-Wrestrict) of the concatenation inlined in one expression.
        names += ' ';
        names += in_quotes(scratch.path_of(name));
    }
    must("mcopy" + names + " x:/");
    scratch.write_file("c/MAIN.ASM", "\tcall Read\r\n\tret\r\n");
    scratch.write_file("c/USES.ASM", "\tcall Read\r\n\t.INS A:\\F10.TXT\r\n\tret\r\n");
    scratch.make_directory("c/SAVE");
    const std::string with_image = "C=" + scratch.path_of("c") + ";A=" + image;
    auto options_for = [&](const std::string& drives) {
        support::RunOptions options;
        options.working_directory = scratch.path_of("c");
        options.environment = {{"DOS_DRIVES", drives}, {"DOS_PAUSE", "always"}};
        return options;
    };
    support::PtySession holder(support::program_path("ordix-en"), {"A:\\*.*"}, options_for(with_image));
    ASSERT_TRUE(holder.wait_for("press a key..."));

    // The header's clock and the host's free space may move between two
    // runs; every other line must be the same.
    auto steady_lines = [](const std::string& out) {
        std::string kept;
        for (const std::string& line : lines_of(out)) {
            if (line.find("] bytes, without") == std::string::npos && line.find("bytes free") == std::string::npos) {
                kept += line + "\n";
            }
        }
        return kept;
    };
    struct Untouched {
        const char* program;
        std::vector<std::string> arguments;
    };
    const Untouched runs[] = {
        {"ordix-en", {}},
        {"ordix-en", {"C:\\*.ASM"}},
        {"seektext", {"MAIN", "Read"}},
        {"swaptext", {"MAIN", "Read", "Read", "/N"}},
        {"trafil-en", {"*.ASM", "SAVE"}},
    };
    for (const Untouched& untouched : runs) {
        std::remove(scratch.path_of("c/SAVE/MAIN.ASM").c_str());
        std::remove(scratch.path_of("c/SAVE/USES.ASM").c_str());
        const std::string program = support::program_path(untouched.program);
        const support::RunResult alone =
            support::run_program(program, untouched.arguments, {}, options_for("C=" + scratch.path_of("c")));
        std::remove(scratch.path_of("c/SAVE/MAIN.ASM").c_str());
        std::remove(scratch.path_of("c/SAVE/USES.ASM").c_str());
        const support::RunResult beside =
            support::run_program(program, untouched.arguments, {}, options_for(with_image));
        EXPECT_EQ(beside.exit_code, 0) << untouched.program << beside.err;
        EXPECT_EQ(beside.err, "") << untouched.program;
        EXPECT_EQ(alone.exit_code, 0) << untouched.program << alone.err;
        EXPECT_EQ(steady_lines(beside.out), steady_lines(alone.out)) << untouched.program;
    }
    EXPECT_EQ(scratch.read_file("c/SAVE/MAIN.ASM"), "\tcall Read\r\n\tret\r\n");

    const std::string in_use = "DOS_DRIVES: entry \"A=" + image + "\" is in use by another program";
    // The listing's empty first line goes out before A: is first used.
    const support::RunResult listing =
        support::run_program(support::program_path("ordix-en"), {"A:\\*.*"}, {}, options_for(with_image));
    EXPECT_EQ(listing.exit_code, 2);
    EXPECT_EQ(listing.out, "\r\n");
    EXPECT_EQ(listing.err, "ordix-en: " + in_use + "\n");
    // seektext meets A: at an insert line, halfway through its scan with the
    // terminal in key mode: the hit before it is shown, the terminal given
    // back as it was.
    support::PtySession scan(support::program_path("seektext"), {"USES", "Read"}, options_for(with_image));
    EXPECT_EQ(scan.wait_exit(), 2);
    EXPECT_NE(scan.output().find("     1: \tcall Read"), std::string::npos) << scan.output();
    EXPECT_NE(scan.output().find("seektext: " + in_use), std::string::npos) << scan.output();
    EXPECT_EQ(scan.output().find("Lines read"), std::string::npos) << scan.output();
    EXPECT_TRUE(scan.canonical_with_echo());

    // The holder goes on and ends; then A: is free for the next program.
    holder.send(" ");
    EXPECT_EQ(holder.wait_exit(), 0) << holder.output();
    EXPECT_NE(holder.output().find("F34.TXT"), std::string::npos) << holder.output();
    EXPECT_EQ(run("ordix-en", {"A:\\*.*"}).exit_code, 0);
}

// One image file under two letters (by the same path, or by another name of
// the same file) is a slip in the drive map, told as such at start.
TEST_F(ImageTest, OneImageUnderTwoLettersIsRefusedAtStart) {
    make_image("IMG 1440");
    const std::string other_name = scratch.path_of("same.img");
    ASSERT_EQ(::link(image.c_str(), other_name.c_str()), 0);
    for (const std::string& second : {image, other_name}) {
        support::RunOptions options;
        options.working_directory = scratch.path_of("c");
        options.environment = {{"DOS_DRIVES", "C=" + scratch.path_of("c") + ";A=" + image + ";B=" + second}};
        const support::RunResult refused =
            support::run_program(support::program_path("ordix-en"), {"C:\\*.*"}, {}, options);
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "ordix-en: DOS_DRIVES: entries \"A=" + image + "\" and \"B=" + second +
                                   "\" map one disk image to two drives\n");
    }
}

// DOS_CURRENT makes an image drive the current drive: a source's insert
// files are found beside it in the image, not in the directory the program
// was started from, and the tools show the image's directory as current.
TEST_F(ImageTest, CurrentDirectoryInsideAnImage) {
    make_image("IMG 1440");
    scratch.write_file("MAIN.ASM", "\t.INS io.inc\r\n\tcall GetKey\r\n");
    scratch.write_file("IO.INC", "GetKey:\tin al,60h\r\n\tret\r\n");
    must("mmd x:/SRC");
    must("mcopy " + in_quotes(scratch.path_of("MAIN.ASM")) + " " + in_quotes(scratch.path_of("IO.INC")) + " x:/SRC/");
    // The directory the program starts in has an IO.INC of its own.
    const std::string host_insert = "GetKey:\t; the host's own\r\n";
    scratch.write_file("c/IO.INC", host_insert);
    support::RunOptions options;
    options.working_directory = scratch.path_of("c");
    options.environment = {{"DOS_DRIVES", "C=" + scratch.path_of("c") + ";A=" + image}, {"DOS_CURRENT", "a:\\src"}};
    auto in_image = [&](const char* program, const std::vector<std::string>& arguments) {
        return support::run_program(support::program_path(program), arguments, {}, options);
    };

    const support::RunResult swapped = in_image("swaptext", {"MAIN", "GetKey", "ReadKey", "/N"});
    EXPECT_EQ(swapped.exit_code, 0) << swapped.out << swapped.err;
    EXPECT_EQ(mtype("/SRC/MAIN.ASM"), "\t.INS io.inc\r\n\tcall ReadKey\r\n");
    EXPECT_EQ(mtype("/SRC/IO.INC"), "ReadKey:\tin al,60h\r\n\tret\r\n");
    EXPECT_EQ(scratch.read_file("c/IO.INC"), host_insert);
    expect_sound();

    const support::RunResult scanned = in_image("seektext", {"MAIN", "ReadKey"});
    EXPECT_EQ(scanned.exit_code, 0);
    EXPECT_NE(scanned.out.find("i    1: ReadKey:\tin al,60h"), std::string::npos) << scanned.out;
    EXPECT_NE(scanned.out.find("Lines found:    2"), std::string::npos) << scanned.out;

    const support::RunResult listed = in_image("ordix-en", {});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(lines_of(listed.out).at(1), "MS-DOS 5.0   no name   drive:\\directory A:\\SRC") << listed.out;
    // A single word copies into the current directory: here, into the image.
    scratch.write_file("c/NEW.ASM", "new\r\n");
    const support::RunResult copied = in_image("trafil-en", {"C:\\NEW.ASM"});
    EXPECT_NE(copied.out.find("C:\\NEW.ASM       -> A:\\SRC\\NEW.ASM         copied"), std::string::npos) << copied.out;
    EXPECT_EQ(mtype("/SRC/NEW.ASM"), "new\r\n");
    expect_sound();
}

TEST_F(ImageTest, MalformedImagesEndTheProgramAtStart) {
    struct Case {
        const char* damage;
        const char* why;
        const char* partition = "";
    };
    const Case cases[] = {
        {"head -c 100000 /dev/urandom | tr '\\353\\351' xx > IMG", "is not a FAT image"},
        {"truncate -s 700000 IMG", "is truncated"},
        {"printf '\\000\\000' | dd of=IMG bs=1 seek=11 conv=notrunc status=none",
         "has a damaged boot sector (bad sector size)"},
        {"printf '\\000' | dd of=IMG bs=1 seek=13 conv=notrunc status=none",
         "has a damaged boot sector (bad cluster size)"},
        // The kernel's driver and mtools refuse a media byte it does not know.
        {"printf '\\022' | dd of=IMG bs=1 seek=21 conv=notrunc status=none",
         "has a damaged boot sector (bad media byte 12h)"},
        {"printf '\\000' | dd of=IMG bs=1 seek=16 conv=notrunc status=none", "has a damaged boot sector (no FAT)"},
        {"printf '\\001\\000' | dd of=IMG bs=1 seek=17 conv=notrunc status=none",
         "has a damaged boot sector (bad number of root directory entries)"},
        {"head -c 200 /dev/zero > IMG", "is too short to be a FAT image"},
        // A boot loader's jump before a partition table whose FAT partition
        // holds no file system.
        {"rm IMG && truncate -s 2M IMG && printf 'start=2048, type=6\\n' | sfdisk -q IMG && "
         "printf '\\353\\143\\220' | dd of=IMG conv=notrunc status=none",
         "is not a FAT image (its FAT partition 1 holds no FAT file system)"},
        // The same with a boot sector there whose media byte is wrong.
        {"rm IMG && truncate -s 2M IMG && printf 'start=2048, type=6\\n' | sfdisk -q IMG && "
         "mkfs.fat --offset 2048 IMG 1024 >/dev/null && printf '\\022' | dd of=IMG bs=1 seek=1048597 conv=notrunc "
         "status=none",
         "is not a FAT image (its FAT partition 1 has a damaged boot sector: bad media byte 12h)"},
        {"rm IMG && truncate -s 2M IMG && printf 'start=2048, type=6\\n' | sfdisk -q IMG", "has no partition 2", "@2"},
        {"rm IMG && truncate -s 2M IMG && printf 'start=2048, type=7\\n' | sfdisk -q IMG",
         "is not a FAT image (its partition table holds no FAT partition)"},
    };
    for (const Case& c : cases) {
        make_image("IMG 1440");
        std::string command = c.damage;
        for (std::size_t at; (at = command.find("IMG")) != std::string::npos;) command.replace(at, 3, in_quotes(image));
        ASSERT_EQ(sh(command).status, 0) << command;
        std::string before = sh("md5sum < " + in_quotes(image)).out;
        const std::string whole = image;
        image += c.partition;
        support::RunResult refused = run("ordix-en", {"C:\\*.*"});
        image = whole;
        EXPECT_EQ(refused.exit_code, 2) << c.damage;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.rfind("ordix-en: DOS_DRIVES: entry \"A=" + image + c.partition + "\" " + c.why, 0), 0u)
            << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_EQ(sh("md5sum < " + in_quotes(image)).out, before);
        std::remove(image.c_str());
    }
}

// ---------------------------------------------------------------- damaged images at random

std::vector<std::uint8_t> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ImageTest, RandomDamageNeverCrashesOrHangs) {
    std::vector<std::vector<std::uint8_t>> samples;
    for (const char* mkfs : {"IMG 360", "-F 16 IMG 20000", "-F 32 -s 1 IMG 34000"}) {
        std::remove(image.c_str());
        make_image(mkfs);
        scratch.write_file("c/x", std::string(3000, 'x'));
        must("mmd x:/SUB");
        must("mcopy " + in_quotes(scratch.path_of("c/x")) + " x:/SUB/ONE.DAT");
        must("mcopy " + in_quotes(scratch.path_of("c/x")) + " " + in_quotes("x:/A long name.txt"));
        std::vector<std::uint8_t> whole = bytes_of(image);
        EXPECT_EQ(dos::fat::probe_image_bytes(whole.data(), whole.size()), 0);
        // The metadata lies in the first part; damage is aimed there.
        whole.resize(std::min<std::size_t>(whole.size(), 2 << 20));
        samples.push_back(std::move(whole));
    }
    std::mt19937 random(20261216);
    int mounted = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> bytes = samples[static_cast<std::size_t>(round) % samples.size()];
        std::size_t area = std::min<std::size_t>(bytes.size(), round % 2 == 0 ? 4096 : 400 * 1024);
        int changes = 1 + static_cast<int>(random() % 16);
        for (int i = 0; i < changes; ++i) bytes[random() % area] = static_cast<std::uint8_t>(random());
        if (round % 7 == 0) bytes.resize(random() % bytes.size());
        if (dos::fat::probe_image_bytes(bytes.data(), bytes.size()) == 0) ++mounted;
    }
    // Most damage misses the boot sector: the reader got past it and read on.
    EXPECT_GT(mounted, 50);
}

// ---------------------------------------------------------------- killed writers

// fsck.fat -n may find lost clusters (and a free count that counted them),
// nothing else.
// What a check may find after a kill: clusters taken and not yet in any
// entry, and, when the kill came between the writes of the FAT's copies, a
// second copy behind the first, which the check takes from the first.
void expect_at_most_lost_clusters(const Shell& checked, const std::string& when) {
    for (const std::string& line : lines_of(checked.out)) {
        if (line.rfind("fsck.fat", 0) == 0 || line.find(" files, ") != std::string::npos) continue;
        bool lost =
            line.find("unused clusters") != std::string::npos || line.find("lost cluster") != std::string::npos ||
            line.find("Free cluster summary") != std::string::npos || line.find("Reclaimed") != std::string::npos ||
            line.find("Leaving filesystem unchanged") != std::string::npos ||
            line.find("Perform changes") != std::string::npos || line.rfind("  ", 0) == 0 ||
            line.find("Auto-correcting") != std::string::npos || line.empty() ||
            line == "FATs differ but appear to be intact.";
        EXPECT_TRUE(lost) << when << ": " << line << "\n" << checked.out;
    }
}

// Each writer is stopped just before one of its writes to the image (a
// copy's bytes by the kernel, a write of data, a FAT sector or a directory
// entry, a flush), every one in turn, and killed there: the image keeps
// every file whole, old or new, and at worst loses clusters.
TEST_F(ImageTest, KilledWritersLeaveAtMostLostClusters) {
    std::string old_text, new_text;
    for (int i = 0; i < 3000; ++i) old_text += numbered("\tmov ax, OldName  ; line ", i) + "\r\n";
    new_text = old_text;
    for (std::size_t at; (at = new_text.find("OldName")) != std::string::npos;) new_text.replace(at, 7, "NewName");
    std::string old_data(300 * 1024, 'o'), new_data(300 * 1024, 'n');
    for (int i = 0; i < 4; ++i) scratch.write_file(numbered("c/D", i) + ".DAT", new_data);
    scratch.write_file("c/SRC.ASM", old_text);
    make_image("-F 16 IMG 20000");
    for (int i = 0; i < 4; ++i) {
        scratch.write_file("old", old_data);
        must("mcopy " + in_quotes(scratch.path_of("old")) + numbered(" x:/D", i) + ".DAT");
    }
    must("mcopy " + in_quotes(scratch.path_of("c/SRC.ASM")) + " x:/SRC.ASM");
    const std::vector<std::uint8_t> fresh = bytes_of(image);
    // The copy of four files over old ones makes fewer than 46 such calls,
    // the swap of a working copy fewer than 12; a point past the last lets
    // the program end.
    struct Writer {
        bool swap;
        int calls;
    };
    for (const Writer writer : {Writer{false, 46}, Writer{true, 12}}) {
        int stops = 0;
        for (int call = 1; call <= writer.calls; ++call) {
            const std::string when = (writer.swap ? "swaptext, write " : "trafil, write ") + std::to_string(call);
            {
                std::ofstream out(image, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(fresh.data()), static_cast<std::streamsize>(fresh.size()));
            }
            support::RunOptions options;
            options.working_directory = scratch.path_of("c");
            options.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("c") + ";A=" + image});
            support::stop_at(options, "pwrite,copy_file_range,fsync,fdatasync:" + std::to_string(call));
            const std::vector<std::string> arguments =
                writer.swap ? std::vector<std::string>{"A:\\SRC", "OldName", "NewName", "/N"}
                            : std::vector<std::string>{"C:\\D*.DAT", "A:\\"};
            support::PipeSession session(support::program_path(writer.swap ? "swaptext" : "trafil-en"), arguments,
                                         options);
            // Each file over an old one waits for its yes.
            if (!writer.swap) session.send("yyyy");
            const bool stopped = session.wait_stopped();
            if (stopped) ::kill(session.pid(), SIGKILL);
            session.wait_exit();
            stops += stopped ? 1 : 0;
            // Past its last write, the program has done all its work.
            const bool done = call == writer.calls;
            EXPECT_FALSE(done && stopped) << when;
            expect_at_most_lost_clusters(fsck(), when);
            if (writer.swap) {
                const std::string now = mtype("/SRC.ASM");
                EXPECT_TRUE(now == old_text || now == new_text) << when << ": size " << now.size();
                if (done) {
                    EXPECT_EQ(now, new_text);
                }
            } else {
                for (int i = 0; i < 4; ++i) {
                    const std::string now = mtype(numbered("/D", i) + ".DAT");
                    EXPECT_TRUE(now == old_data || now == new_data) << when << ": file " << i;
                    if (done) {
                        EXPECT_EQ(now, new_data) << when << ": file " << i;
                    }
                }
            }
        }
        // Every write of the run was a point of a kill.
        EXPECT_GE(stops, writer.swap ? 8 : 30);
    }
}

}  // namespace
