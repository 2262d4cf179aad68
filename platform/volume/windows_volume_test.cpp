// The folder volume over the Windows host, through the Volume interface as
// the machine calls it, on a scratch folder in Windows' temporary directory.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "host/host.h"
#include "host/host_windows.h"
#include "host/process_ids.h"
#include "host/windows_text.h"
#include "volume/host_directory_volume.h"
#include "volume/listing_order.h"

namespace dos {
namespace {

// A search with mask 0 leaves out hidden and system entries and directories. This mask lets all
// three in, so a hidden temporary left behind shows up in names() and fails the comparison.
constexpr std::uint8_t every_entry = attribute::hidden | attribute::system | attribute::directory;

// The name a temporary of `target` made by the process `proof` would have.
std::string temporary_of(const std::string& target, const ProcessProof& proof, unsigned number) {
    // For X.DAT and number 7 this gives ".X.DAT~dos-", then boot, id space, process id, start and
    // host joined by '-', then "-7". The order of the parts must stay the host's own: the sweep
    // test compares this text with what temporary_name() returns, and builds its dead and foreign
    // names with it.
    return "." + target + "~dos-" + proof.boot + "-" + std::to_string(proof.id_space) + "-" + std::to_string(proof.id) +
           "-" + std::to_string(proof.start) + "-" + proof.host + "-" + std::to_string(number);
}

// Gives each test a scratch folder, a host and a volume of its own. Files are prepared and checked
// through plain Win32 calls (write, read, attributes), so that the volume's work is measured
// against what Windows holds and not against its own account. The helpers are public because some
// tests hand the fixture to plain functions.
class WindowsVolumeTest : public ::testing::Test {
public:
    void SetUp() override {
        wchar_t temporary[MAX_PATH + 1];
        ASSERT_NE(GetTempPathW(MAX_PATH + 1, temporary), 0u);
        // Counts the fixtures of this process, so that with the process number each test has a
        // folder of its own: for process 4242, winvol-4242-0 and then winvol-4242-1.
        // CreateDirectoryW fails on a folder that exists, so a leftover of the same name stops the
        // test instead of mixing its files in.
        static unsigned made = 0;
        // GetTempPathW's answer ends in a backslash, so the folder's name follows it directly.
        plain_root_ = std::wstring(temporary) + L"winvol-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(made++);
        ASSERT_TRUE(CreateDirectoryW(plain_root_.c_str(), nullptr));
        root_.path = windows::utf8_from_wide(plain_root_);
        // The volume is given machine paths, with '/' between the parts. plain_root_ keeps the
        // backslashes, and long_path turns the slashes back where a helper needs a wide path.
        for (char& c : root_.path) {
            if (c == '\\') c = '/';
        }
        host_ = make_windows_host(options_);
        volume_ = std::make_unique<HostDirectoryVolume>(*host_);
    }
    void TearDown() override {
        // The volume was built over *host_, so it goes before the host. The folder is removed
        // last, when neither can use it any more.
        volume_.reset();
        host_.reset();
        remove_tree(windows::long_path(root_.path));
    }

    static void remove_tree(const std::wstring& path) {
        WIN32_FIND_DATAW data;
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                // The listing names the folder itself and its parent too; following them would
                // send the recursion away from the entries below.
                if (name == L"." || name == L"..") continue;
                const std::wstring inner = path + L"\\" + name;
                // DeleteFileW refuses a read-only file, and some tests leave one behind (RO.DAT,
                // LATE.DAT). The directory test below reads the bits the listing gave, so this
                // reset does not disturb it.
                SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    remove_tree(inner);
                } else {
                    DeleteFileW(inner.c_str());
                }
            } while (FindNextFileW(search, &data));
            // The search holds the folder open, and an open handle would keep it from going away,
            // so it is closed before RemoveDirectoryW.
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }

    // The wide \\?\ path of a name below the scratch folder ('/' between).
    std::wstring at(const std::string& name) const { return windows::long_path(root_.path + "/" + name); }
    // Keeps the two forms of a directory in step, the list of names and the joined path: {"sub"}
    // gives the scratch path with "/sub" added, and an empty list gives the scratch folder itself.
    VolumeDirectory folder(const std::vector<std::string>& names) const {
        VolumeDirectory directory{names, root_.path};
        for (const std::string& name : names) directory.path += "/" + name;
        return directory;
    }

    void write(const std::string& name, const std::string& bytes) const {
        // CREATE_ALWAYS makes a missing file and empties an existing one in place, which then
        // stays the same file under the name it had. It fails on an existing hidden or system
        // file, as no such bits are passed here, so a test sets attributes after it writes and not
        // before.
        HANDLE file = CreateFileW(at(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
        DWORD put = 0;
        ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
        CloseHandle(file);
    }
    // Returns at most the first 4096 bytes, enough for the short texts used here. "<missing>"
    // stands for any open that fails, also one refused because somebody has the file open for
    // writing, which FILE_SHARE_READ alone does not admit.
    std::string read(const std::string& name) const {
        HANDLE file = CreateFileW(at(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "<missing>";
        std::string bytes(4096, '\0');
        DWORD got = 0;
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        CloseHandle(file);
        bytes.resize(got);
        return bytes;
    }
    // GetFileAttributesW does not follow a symbolic link, so for a link these are the link's own
    // bits. A missing name gives INVALID_FILE_ATTRIBUTES, in which each bit is set.
    DWORD attributes(const std::string& name) const { return GetFileAttributesW(at(name).c_str()); }
    void set_attributes(const std::string& name, DWORD bits) const {
        ASSERT_TRUE(SetFileAttributesW(at(name).c_str(), bits)) << name;
    }
    // Every name in the folder, hidden ones and temporaries included.
    std::vector<std::string> names(const VolumeDirectory& directory) const {
        Listing listing;
        EXPECT_EQ(volume_->search(directory, "*.*", every_entry, listing), error::none);
        std::vector<std::string> found;
        // Goes through listing.order, which holds the order shown as indexes into listing.entries.
        for (std::uint32_t index : listing.order) found.push_back(listing.entries[index].name);
        return found;
    }
    // Takes the picture of a file that a caller decides on. It is a copy, so what happens to the
    // file afterwards leaves it as it was, and a test can hand it over as the outdated view. A
    // missing file fails the test, but the call goes on with an empty entry.
    VolumeEntry judged(const std::string& name) const {
        auto found = volume_->find(root_, name);
        EXPECT_TRUE(found.has_value()) << name;
        return found.value_or(VolumeEntry{});
    }
    // A replacement of `name` holding `bytes`, not yet committed.
    VolumeFile replacement(const std::string& name, const VolumeEntry* seen, const std::string& bytes) {
        // `seen` is the entry the caller judged, or null when the name was free. The checks are
        // EXPECT and not ASSERT because the method returns a value, and ASSERT works in void
        // functions alone; after a failure the number may still be -1.
        VolumeFile file = -1;
        EXPECT_EQ(volume_->create_replacement(root_, name, seen, file), error::none);
        std::size_t put = 0;
        EXPECT_EQ(volume_->write(file, bytes.data(), bytes.size(), put), 0);
        EXPECT_EQ(put, bytes.size());
        return file;
    }

protected:
    std::wstring plain_root_;  // without the \\?\ prefix, for cmd
    VolumeDirectory root_;
    // Options for the host. SetUp uses them as they stand; a test that sets the replace_file hook
    // must make the host again afterwards, and the volume over it.
    WindowsHostOptions options_;
    std::unique_ptr<Host> host_;
    // Declared after host_, so that it is also destroyed before it.
    std::unique_ptr<Volume> volume_;
};

// Fills one folder with each kind of attribute and checks the same listing four ways: the bits
// shown, the identity against a look-up, the order, and what the mask leaves out.
TEST_F(WindowsVolumeTest, SearchShowsRealAttributesSortedWithDotEntriesFirst) {
    ASSERT_TRUE(CreateDirectoryW(at("sub").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(at("sub/Dir").c_str(), nullptr));
    // Windows keeps A on a new file; Wine shows it on every file.
    const struct {
        const char* name;
        DWORD set;
        // The DOS attribute byte expected, where R is 0x01, H 0x02, S 0x04 and A 0x20. A read-only
        // file with its archive bit thus shows 0x21, and one with all four bits 0x27.
        std::uint8_t shown;
    } files[] = {
        {"b.txt", FILE_ATTRIBUTE_ARCHIVE, 0x20},
        {"A.txt", FILE_ATTRIBUTE_ARCHIVE, 0x20},
        {"_x", FILE_ATTRIBUTE_ARCHIVE, 0x20},
        {"c.TXT", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 0x21},
        {"hid.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, 0x22},
        {"sys.txt", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, 0x24},
        {"attrib.txt", FILE_ATTRIBUTE_ARCHIVE, 0x27},  // given its bits by cmd below
    };
    for (const auto& file : files) {
        write(std::string("sub/") + file.name, "x");
        set_attributes(std::string("sub/") + file.name, file.set);
    }
    // A leading dot means nothing to Windows (Wine, though, may hide such a
    // file itself): shown as Windows tells it.
    write("sub/.dotted", "x");
    // One file given its bits by Windows' own tool.
    const std::wstring target = L" \"" + plain_root_ + L"\\sub\\attrib.txt\"";
    // CreateProcessW may write into its command line, so the text lies in a string of its own and
    // is passed by data(), not as a literal. The '&' signs make one cmd run the three attrib calls
    // in turn.
    std::wstring command = L"cmd.exe /c attrib +h" + target + L" & attrib +s" + target + L" & attrib +r" + target;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // The search must not start before the tool has set its bits.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    const VolumeDirectory sub = folder({"sub"});
    Listing listing;
    ASSERT_EQ(volume_->search(sub, "*.*", every_entry, listing), error::none);
    std::vector<std::string> found;
    for (std::uint32_t index : listing.order) {
        const VolumeEntry& entry = listing.entries[index];
        found.push_back(entry.name);
        for (const auto& file : files) {
            if (entry.name == file.name) {
                EXPECT_EQ(entry.attributes, file.shown) << entry.name;
            }
        }
        if (entry.name == ".dotted") {
            // Compared with what Windows answers now and not with a fixed number, since the hidden
            // bit depends on the system. 0x37 keeps the bits DOS knows (R, H, S, D and A: 1 + 2 +
            // 4 + 0x10 + 0x20) and drops the higher ones that Windows may add.
            EXPECT_EQ(entry.attributes, GetFileAttributesW(at("sub/.dotted").c_str()) & 0x37);
        }
        if (entry.name == "Dir" || entry.name == "." || entry.name == "..") {
            EXPECT_EQ(entry.attributes, attribute::directory) << entry.name;
        }
        if (entry.name == "." || entry.name == "..") continue;
        // A search finds the identity a look-up finds, without opening each file.
        VolumeEntry looked;
        ASSERT_EQ(volume_->find_exact(sub, entry.name, looked), error::none);
        EXPECT_EQ(entry.identity, looked.identity) << entry.name;
        // Two identities left empty would be equal too, so the comparison above proves something
        // only together with this one.
        EXPECT_NE(entry.identity, FileIdentity{}) << entry.name;
        EXPECT_EQ(entry.change_stamp, looked.change_stamp) << entry.name;
    }
    // The order is that of the names with a-z raised to A-Z. "A.txt" comes before "attrib.txt"
    // because '.' is lower than 'T', and "_x" comes last because '_' (0x5F) lies above 'Z' (0x5A);
    // folded to lower case it would come before the letters.
    const std::vector<std::string> expected = {".",     "..",  ".dotted", "A.txt",   "attrib.txt", "b.txt",
                                               "c.TXT", "Dir", "hid.txt", "sys.txt", "_x"};
    EXPECT_EQ(found, expected);
    // The order is sort_by_name's after the dot entries.
    std::vector<std::uint32_t> sorted(listing.order);
    // The copy starts in the order shown, so sorting it once more behind the two dot entries must
    // change nothing.
    sort_by_name(listing.entries, sorted, 2);
    EXPECT_EQ(sorted, listing.order);

    // Without H, S and D in the mask: plain files only, no dot entries.
    Listing plain;
    // hid.txt, sys.txt and attrib.txt match the pattern but carry H or S, which the empty mask
    // does not admit. c.TXT stays: the read-only bit hides nothing.
    ASSERT_EQ(volume_->search(sub, "*.TXT", 0, plain), error::none);
    found.clear();
    for (std::uint32_t index : plain.order) found.push_back(plain.entries[index].name);
    EXPECT_EQ(found, (std::vector<std::string>{"A.txt", "b.txt", "c.TXT"}));
    // No dot entries at the root; a missing folder is 3.
    Listing at_root;
    // The scratch folder holds "sub" and nothing else, so a count of one shows that neither "."
    // nor ".." was added.
    ASSERT_EQ(volume_->search(root_, "*.*", every_entry, at_root), error::none);
    ASSERT_EQ(at_root.order.size(), 1u);
    EXPECT_EQ(at_root.entries[at_root.order[0]].name, "sub");
    EXPECT_EQ(volume_->search(folder({"nope"}), "*.*", 0, at_root), error::path_not_found);
}

// Sets the two look-ups side by side: find() takes a-z in either case and answers with the name on
// the disk, while find_exact() wants each letter as it is stored.
TEST_F(WindowsVolumeTest, LookUpsAreCaseBlindForAToZAndGiveTheRealName) {
    write("MiXed.Txt", "abc");
    // The literal is cut after \x89 because a hex escape takes in each hex digit that follows: the
    // 'c' of "cole" would become part of the number. The other split names here are cut for the
    // same reason.
    write(
        "\xC3\x89"
        "cole.txt",
        "e");  // École.txt
    const struct {
        const char* asked;
        bool found;
        bool exact;
    } cases[] = {
        {"MiXed.Txt", true, true},
        {"mixed.txt", true, false},
        {"MIXED.TXT", true, false},
        {"\xC3\xA9"
         "cole.txt",
         false, false},  // é is not É to DOS
        {"missing.txt", false, false},
    };
    // Both spellings that are found lead to the one file MiXed.Txt, so its name and its three
    // bytes can be checked for either row. The accented row guards against passing on Windows' own
    // case folding, which does take é and É for the same letter.
    for (const auto& c : cases) {
        auto found = volume_->find(root_, c.asked);
        ASSERT_EQ(found.has_value(), c.found) << c.asked;
        if (found) {
            EXPECT_EQ(found->name, "MiXed.Txt");
            EXPECT_EQ(found->size, 3u);
            EXPECT_TRUE(found->is_file());
        }
        VolumeEntry exact;
        EXPECT_EQ(volume_->find_exact(root_, c.asked, exact), c.exact ? error::none : error::file_not_found) << c.asked;
    }
}

TEST_F(WindowsVolumeTest, Utf8NamesRoundTrip) {
    const std::string name =
        "\xC3\x9Cn\xC3\xAF"
        "code.txt";  // Ünïcode.txt
    // The null entry says that the name was free when the copy was decided on, so the commit makes
    // a new file.
    ASSERT_EQ(volume_->commit_replacement(replacement(name, nullptr, "bytes")), error::none);
    // Asks Windows with UTF-16 characters written out here. If the volume's conversion were wrong
    // in the same way both going in and coming out, the checks through the volume would still pass
    // and this one would fail.
    EXPECT_NE(GetFileAttributesW((windows::long_path(root_.path) + L"\\\u00DCn\u00EFcode.txt").c_str()),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(names(root_), std::vector<std::string>{name});
    // Raises the ASCII letters and leaves Ü and ï as they are stored, which is as far as the
    // case-blind match goes.
    auto found = volume_->find(root_,
                               "\xC3\x9CN\xC3\xAF"
                               "CODE.TXT");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, name);
    EXPECT_EQ(read(name), "bytes");
}

// Covers the refusals at both moments: when a copy is begun, and when it is committed after the
// target changed its bits.
TEST_F(WindowsVolumeTest, ReadOnlyFilesAndDirectoriesAreRefusedByTheVolume) {
    write("RO.DAT", "kept");
    set_attributes("RO.DAT", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CreateDirectoryW(at("Dir").c_str(), nullptr));
    VolumeFile file = -1;
    // Asked in lower case, so the refusal must come from the file that Windows finds at the name,
    // RO.DAT, and not from a comparison of spellings.
    EXPECT_EQ(volume_->create_working_copy(root_, "ro.dat", file), error::access_denied);
    EXPECT_EQ(volume_->create_working_copy(root_, "DIR", file), error::access_denied);
    const VolumeEntry read_only = judged("RO.DAT");
    EXPECT_EQ(volume_->create_replacement(root_, "RO.DAT", &read_only, file), error::access_denied);
    // Made read-only after the judgement: the commit refuses.
    write("LATE.DAT", "late");
    const VolumeEntry late = judged("LATE.DAT");
    file = replacement("LATE.DAT", &late, "new");
    // The judged entry says the file can be written, and so it was when the copy began. The
    // refusal below therefore shows that the commit looks at the target's attributes again and
    // does not rely on the entry.
    set_attributes("LATE.DAT", FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(volume_->commit_replacement(file), error::access_denied);
    EXPECT_EQ(read("RO.DAT"), "kept");
    EXPECT_EQ(read("LATE.DAT"), "late");
    // The list holds no temporary: a refused commit clears away its own copy.
    EXPECT_EQ(names(root_), (std::vector<std::string>{"Dir", "LATE.DAT", "RO.DAT"}));
}

TEST_F(WindowsVolumeTest, CommittedReplacementTakesTheJudgedFilesPlaceKeepingItsAttributes) {
    write("DEST.PAS", "old text");
    set_attributes("DEST.PAS", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    const VolumeEntry seen = judged("dest.pas");
    // The name is asked for in lower case, but the file keeps the spelling it has on the disk, as
    // the listing after the commit shows.
    const VolumeFile file = replacement("dest.pas", &seen, "new text, longer");
    // Nothing at the name changes before the commit; the temporary is hidden.
    EXPECT_EQ(read("DEST.PAS"), "old text");
    Listing visible;
    ASSERT_EQ(volume_->search(root_, "*.*", 0, visible), error::none);
    // DEST.PAS is hidden itself, so an empty listing shows that the temporary carries the hidden
    // bit too.
    EXPECT_TRUE(visible.order.empty());
    EXPECT_TRUE(volume_->is_replacement(file));
    ASSERT_EQ(volume_->commit_replacement(file), error::none);
    EXPECT_FALSE(volume_->is_replacement(file));
    EXPECT_EQ(read("DEST.PAS"), "new text, longer");
    EXPECT_EQ(attributes("DEST.PAS"), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});
    EXPECT_EQ(names(root_), std::vector<std::string>{"DEST.PAS"});

    // A new name: a plain file of the name as given.
    ASSERT_EQ(volume_->commit_replacement(replacement("Fresh.Pas", nullptr, "fresh")), error::none);
    EXPECT_EQ(read("Fresh.Pas"), "fresh");
    // The copy was hidden while it was a temporary. For a new name that bit must be gone after the
    // commit, while DEST.PAS above keeps its own hidden bit.
    EXPECT_EQ(attributes("Fresh.Pas"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
    EXPECT_EQ(names(root_), (std::vector<std::string>{"DEST.PAS", "Fresh.Pas"}));
}

// Runs each kind of change at two moments, before the replacement is begun and between its writing
// and its commit. Both must be refused, with the name left as the other program made it.
TEST_F(WindowsVolumeTest, AJudgedFileChangedSinceIsNeverReplaced) {
    const struct {
        const char* what;
        // A plain function pointer, which a lambda without captures turns into; the fixture comes
        // in as the argument.
        void (*change)(WindowsVolumeTest&);
        // What read() must return afterwards. "<missing>" is its answer for a name that is gone.
        std::string left;
    } cases[] = {
        {"rewritten longer", [](WindowsVolumeTest& t) { t.write("DEST.PAS", "changed meanwhile"); },
         "changed meanwhile"},
        {"replaced by another file",
         [](WindowsVolumeTest& t) {
             // Has the same four bytes as DEST.PAS, so size and contents do not give the exchange
             // away. It is made while DEST.PAS still exists and so cannot be given that file's
             // index: the identity differs.
             t.write("OTHER", "same");
             ASSERT_TRUE(DeleteFileW(t.at("DEST.PAS").c_str()));
             ASSERT_TRUE(MoveFileW(t.at("OTHER").c_str(), t.at("DEST.PAS").c_str()));
         },
         "same"},
        {"deleted", [](WindowsVolumeTest& t) { ASSERT_TRUE(DeleteFileW(t.at("DEST.PAS").c_str())); }, "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("DEST.PAS", "same");
        const VolumeEntry seen = judged("DEST.PAS");
        // Changed before the replacement is made: refused at once.
        c.change(*this);
        VolumeFile file = -1;
        // The deleted file gives file_exists as well: the answer means that the name is no longer
        // as judged, not that something is there.
        EXPECT_EQ(volume_->create_replacement(root_, "DEST.PAS", &seen, file), error::file_exists);
        // Changed while it is written: refused at the commit.
        write("DEST.PAS", "same");
        const VolumeEntry again = judged("DEST.PAS");
        file = replacement("DEST.PAS", &again, "copy");
        c.change(*this);
        EXPECT_EQ(volume_->commit_replacement(file), error::file_exists);
        EXPECT_EQ(read("DEST.PAS"), c.left);
        EXPECT_EQ(names(root_),
                  c.left == "<missing>" ? std::vector<std::string>{} : std::vector<std::string>{"DEST.PAS"});
    }
}

TEST_F(WindowsVolumeTest, ANewNameTakenMeanwhileIsNeverOverwritten) {
    // The second program takes the name once in other letter case and once exactly as asked. To
    // Windows both are the same name, so both must stop the commit.
    for (const char* taken_as : {"NEW.PAS", "New.Pas"}) {
        SCOPED_TRACE(taken_as);
        const VolumeFile file = replacement("New.Pas", nullptr, "copy");
        write(taken_as, "other program's");
        EXPECT_EQ(volume_->commit_replacement(file), error::file_exists);
        EXPECT_EQ(read(taken_as), "other program's");
        EXPECT_EQ(names(root_), std::vector<std::string>{taken_as});
        // Frees the name for the next round, whose replacement again expects to find nothing
        // there.
        ASSERT_TRUE(DeleteFileW(at(taken_as).c_str()));
    }
}

TEST_F(WindowsVolumeTest, DiscardLeavesNothing) {
    write("KEEP.PAS", "kept");
    const VolumeEntry seen = judged("KEEP.PAS");
    // Discards once over an existing file and once for a new name. The cast gives both items of
    // the list the same pointer type, without which the loop's list has no type.
    for (const VolumeEntry* judged_entry : {&seen, static_cast<const VolumeEntry*>(nullptr)}) {
        const VolumeFile file = replacement(judged_entry ? "KEEP.PAS" : "GONE.PAS", judged_entry, "copy");
        EXPECT_EQ(volume_->discard_replacement(file), error::none);
        // The first discard ends the number, so a second one is refused and does no harm to the
        // file at the name.
        EXPECT_EQ(volume_->discard_replacement(file), error::invalid_handle);
    }
    EXPECT_EQ(read("KEEP.PAS"), "kept");
    EXPECT_EQ(names(root_), std::vector<std::string>{"KEEP.PAS"});
}

// Puts one hidden temporary of each kind in the folder, asks the host for its verdict on each, and
// then lets the first replacement in this folder set off the sweep. The two whose process is gone
// must vanish; the others stay.
TEST_F(WindowsVolumeTest, TemporariesOfEndedRunsAreSweptAndLiveOnesKept) {
    // A process that has certainly ended, for its number.
    std::wstring command = L"cmd.exe /c exit";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    WaitForSingleObject(process.hProcess, INFINITE);
    FILETIME created{}, ended{}, kernel{}, user{};
    // The creation time can still be read after the process has ended as long as its handle is
    // open, so this comes before CloseHandle.
    ASSERT_TRUE(GetProcessTimes(process.hProcess, &created, &ended, &kernel, &user));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The portable name, with the proof of the process that made it: the
    // ended one's id and creation time, on this boot and host.
    ProcessProof ended_proof = current_process_proof();
    ended_proof.id = process.dwProcessId;
    // Joins the two 32-bit halves of the FILETIME into one number of 100 ns units: a high half of
    // 1 and a low half of 2 give 0x100000002. The start tells the ended process from a later one
    // that is given the same id.
    ended_proof.start = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    const std::string dead = temporary_of("X.DAT", ended_proof, 0);
    // The host's own name: the portable one, its own proof read back.
    const std::string live = host_->temporary_name(root_.path, "X.DAT", 7);
    ProcessProof read_back;
    ASSERT_TRUE(parse_temporary_name(live, read_back));
    // Ties temporary_of() to the host's real layout. Without this check the names built by hand
    // here could be kept or swept merely for having the wrong form.
    EXPECT_EQ(live, temporary_of("X.DAT", current_process_proof(), 7));
    EXPECT_EQ(live.find_first_of("?*:\"<>|\\;"), std::string::npos);
    // The same id, but a start of another process: the id used again.
    ProcessProof reused = current_process_proof();
    // The id is that of this running test, but no running process has that id with this start, so
    // the temporary counts as left behind. A check of the id alone would keep it for as long as
    // the test runs.
    reused.start += 1;
    const std::string reused_id = temporary_of("R.DAT", reused, 0);
    // Another host's, which this one cannot check.
    ProcessProof elsewhere = ended_proof;
    // The id and start are those of the ended process, so the host's name is all that keeps this
    // file: whether a process runs on another host cannot be told from here.
    elsewhere.host += "-other";
    const std::string other_host = temporary_of("H.DAT", elsewhere, 0);
    // The temporaries are hidden, as the host makes them; a user's file of
    // a dead run's temporary name that is not hidden is no temporary.
    const std::string users = temporary_of("NOTES", ended_proof, 1);
    write(dead, "left by a kill");
    set_attributes(dead, FILE_ATTRIBUTE_HIDDEN);
    write(live, "being written");
    set_attributes(live, FILE_ATTRIBUTE_HIDDEN);
    // Has the dot and the "~dos-" mark, but what follows does not read as a process's proof. The
    // mark alone must not be enough to delete a file.
    const std::string look_alike = ".X.DAT~dos-notaboot-0";
    for (const std::string& hidden : {reused_id, other_host, look_alike}) {
        write(hidden, "someone's");
        set_attributes(hidden, FILE_ATTRIBUTE_HIDDEN);
    }
    write(users, "a user's notes");
    // Wine shows every name with a leading dot as hidden, whatever its
    // attributes: there the user's file cannot be told from a temporary.
    const bool dots_forced_hidden = (attributes(users) & FILE_ATTRIBUTE_HIDDEN) != 0;
    if (dots_forced_hidden) {
        ASSERT_TRUE(DeleteFileW(at(users).c_str()));
    }
    // The verdicts are asked for before any replacement is made, while the files are all still
    // there; the sweep below would take the stale ones away.
    EXPECT_TRUE(host_->stale_temporary(root_.path, dead));
    EXPECT_FALSE(host_->stale_temporary(root_.path, live));
    EXPECT_TRUE(host_->stale_temporary(root_.path, reused_id));
    EXPECT_FALSE(host_->stale_temporary(root_.path, other_host));
    EXPECT_FALSE(host_->stale_temporary(root_.path, look_alike));
    if (!dots_forced_hidden) {
        EXPECT_FALSE(host_->stale_temporary(root_.path, users));
    }
    // Beginning this copy is what starts the sweep, being the first one that this volume makes in
    // the folder.
    const VolumeFile file = replacement("Y.DAT", nullptr, "y");
    ASSERT_EQ(volume_->commit_replacement(file), error::none);
    // `dead` and `reused_id` are missing from the list on purpose: they are the two that must be
    // gone.
    std::vector<std::string> kept{other_host, live, look_alike, "Y.DAT"};
    if (!dots_forced_hidden) {
        kept.push_back(users);
        EXPECT_EQ(read(users), "a user's notes");
    }
    // names() gives the order of a DOS listing, so both lists are put in plain byte order before
    // they are compared.
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> left = names(root_);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, kept);
}

// Follows an editor's way of saving: write a working copy beside the original, close it, then let
// it take the original's place. The original's name and attributes stay, and the copy's name goes.
TEST_F(WindowsVolumeTest, WorkingCopyTakesItsOriginalsPlace) {
    write("PROG.ASM", "original");
    set_attributes("PROG.ASM", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    write("prog.cop", "stale copy");
    VolumeFile file = -1;
    // An old copy of that name in other letter case is taken over: its contents go, and its
    // spelling prog.cop stays, as the checks below show.
    ASSERT_EQ(volume_->create_working_copy(root_, "PROG.COP", file), error::none);
    const std::string text = "changed text";
    std::size_t put = 0;
    ASSERT_EQ(volume_->write(file, text.data(), text.size(), put), 0);
    ASSERT_EQ(volume_->close(file), 0);
    EXPECT_EQ(read("prog.cop"), text);
    const VolumeEntry copy = judged("PROG.COP");
    EXPECT_EQ(copy.name, "prog.cop");  // the entry kept its name
    ASSERT_EQ(volume_->replace_file(root_, copy, root_, judged("PROG.ASM")), error::none);
    EXPECT_EQ(read("PROG.ASM"), text);
    EXPECT_EQ(attributes("PROG.ASM"), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE});
    EXPECT_EQ(names(root_), std::vector<std::string>{"PROG.ASM"});
}

TEST_F(WindowsVolumeTest, OpenFoundOpensOnlyTheFileFound) {
    write("FOUND.TXT", "found");
    ASSERT_TRUE(CreateDirectoryW(at("Dir").c_str(), nullptr));
    Listing listing;
    ASSERT_EQ(volume_->search(root_, "*.*", every_entry, listing), error::none);
    ASSERT_EQ(listing.order.size(), 2u);
    // "Dir" sorts before "FOUND.TXT" and the scratch folder lists no dot entries, so the directory
    // is at index 0 and the file at index 1.
    const VolumeEntry directory = listing.entries[listing.order[0]];
    const VolumeEntry found = listing.entries[listing.order[1]];
    VolumeFile file = -1;
    std::uint64_t size = 0;
    ASSERT_EQ(volume_->open_found(root_, "FOUND.TXT", found.identity, file, size), error::none);
    EXPECT_EQ(size, 5u);
    // The bytes: reads, a read at an offset that leaves the position, seeks.
    char bytes[8] = {};
    std::size_t got = 0;
    ASSERT_EQ(volume_->read(file, bytes, 2, got), 0);
    EXPECT_EQ(std::string(bytes, got), "fo");
    // Asks for eight bytes from offset 3 of "found" and gets the two that are left, "nd". The next
    // read goes on from position 2, where the first one ended, and gives "und".
    ASSERT_EQ(volume_->read_at(file, bytes, 8, 3, got), 0);
    EXPECT_EQ(std::string(bytes, got), "nd");
    ASSERT_EQ(volume_->read(file, bytes, 8, got), 0);
    EXPECT_EQ(std::string(bytes, got), "und");
    // At the end of the file a read succeeds with nothing got; it is no error.
    ASSERT_EQ(volume_->read(file, bytes, 8, got), 0);
    EXPECT_EQ(got, 0u);
    std::uint64_t position = 0;
    // Four back from the end of five bytes is position 1.
    ASSERT_EQ(volume_->seek(file, -4, SEEK_END, position), 0);
    EXPECT_EQ(position, 1u);
    FileIdentity identity;
    ASSERT_EQ(volume_->file_identity(file, identity), error::none);
    EXPECT_EQ(identity, found.identity);
    EXPECT_EQ(volume_->close(file), 0);
    // A closed number is refused and not closed a second time.
    EXPECT_EQ(volume_->close(file), EBADF);
    EXPECT_EQ(volume_->open_found(root_, "Dir", directory.identity, file, size), error::access_denied);
    // Gone and replaced by another file of that name (made while the first
    // still exists, so that it cannot get its number): not the file found.
    write("another", "another");
    ASSERT_TRUE(DeleteFileW(at("FOUND.TXT").c_str()));
    ASSERT_TRUE(MoveFileW(at("another").c_str(), at("found.txt").c_str()));
    // The name leads to a file, but its identity is not the one that was found. The caller is told
    // that the file is gone and does not get another file's contents.
    EXPECT_EQ(volume_->open_found(root_, "FOUND.TXT", found.identity, file, size), error::file_not_found);
    ASSERT_TRUE(DeleteFileW(at("found.txt").c_str()));
    EXPECT_EQ(volume_->open_found(root_, "FOUND.TXT", found.identity, file, size), error::file_not_found);
}

TEST_F(WindowsVolumeTest, DatesArePackedInLocalTimeAndClamped) {
    write("DATED.TXT", "d");
    VolumeFile file = -1;
    // Null for the existing entry says that the caller saw nothing at the name. As something is
    // there, the call refuses; with the entry passed, the next call empties the file.
    ASSERT_EQ(volume_->create(root_, "DATED.TXT", nullptr, file), error::access_denied);  // taken: never emptied
    const VolumeEntry existing = judged("DATED.TXT");
    ASSERT_EQ(volume_->create(root_, "DATED.TXT", &existing, file), error::none);
    // The seconds are even because a packed DOS time counts in steps of two, 58 being kept as 29;
    // an odd second would not come back the same. The first and last rows are the ends of the
    // range: the year takes seven bits from 1980, so 1980 + 127 = 2107.
    const struct {
        PackedDate date;
        PackedTime time;
    } dates[] = {
        {pack_date(1980, 1, 1), pack_time(0, 0, 0)},
        {pack_date(1999, 12, 31), pack_time(23, 59, 58)},
        {pack_date(2024, 7, 14), pack_time(12, 30, 44)},  // summer, where the zone has one
        {pack_date(2107, 12, 31), pack_time(23, 59, 58)},
    };
    for (const auto& d : dates) {
        ASSERT_EQ(volume_->set_file_time(file, d.date, d.time), error::none);
        VolumeEntry seen;
        // Looked up by name while the file is still open, so a new time must show without waiting
        // for the close.
        ASSERT_EQ(volume_->find_exact(root_, "DATED.TXT", seen), error::none);
        EXPECT_EQ(seen.date, d.date);
        EXPECT_EQ(seen.time, d.time);
        EXPECT_EQ(seen.size, 0u);  // emptied in place
    }
    ASSERT_EQ(volume_->close(file), 0);
    // Before 1980 and after 2107: the ends of DOS's range.
    const struct {
        WORD year;
        PackedDate date;
        PackedTime time;
    } clamped[] = {{1975, pack_date(1980, 1, 1), pack_time(0, 0, 0)},
                   {2150, pack_date(2107, 12, 31), pack_time(23, 59, 58)}};
    for (const auto& c : clamped) {
        // Set through Win32, since a packed date cannot say 1975 or 2150. The middle of June lies
        // far from both ends of the year, so no time zone can carry the date into another one.
        SYSTEMTIME when{};
        when.wYear = c.year;
        when.wMonth = 6;
        when.wDay = 15;
        FILETIME stamp;
        ASSERT_TRUE(SystemTimeToFileTime(&when, &stamp));
        HANDLE dated =
            CreateFileW(at("DATED.TXT").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(dated, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFileTime(dated, nullptr, nullptr, &stamp));
        CloseHandle(dated);
        const VolumeEntry seen = judged("DATED.TXT");
        EXPECT_EQ(seen.date, c.date) << c.year;
        EXPECT_EQ(seen.time, c.time) << c.year;
    }
}

TEST_F(WindowsVolumeTest, PathsLongerThanMaxPathWork) {
    std::vector<std::string> names;
    // Each folder's name is 60 letters and a digit, 61 characters. With its separator that is 62,
    // and six levels give 372, past the 260 of MAX_PATH wherever the temporary directory lies.
    const std::string long_name(60, 'd');
    std::string relative;
    for (int depth = 0; depth < 6; ++depth) {
        names.push_back(long_name + std::to_string(depth));
        relative += (depth ? "/" : "") + names.back();
        ASSERT_TRUE(CreateDirectoryW(at(relative).c_str(), nullptr)) << GetLastError();
    }
    const VolumeDirectory deep = folder(names);
    ASSERT_GT(deep.path.size() + 20, std::size_t{MAX_PATH});
    VolumeFile file = -1;
    ASSERT_EQ(volume_->create_working_copy(deep, "Deep File.txt", file), error::none);
    std::size_t put = 0;
    ASSERT_EQ(volume_->write(file, "deep", 4, put), 0);
    ASSERT_EQ(volume_->close(file), 0);
    auto found = volume_->find(deep, "DEEP FILE.TXT");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size, 4u);
    Listing listing;
    ASSERT_EQ(volume_->search(deep, "*.TXT", 0, listing), error::none);
    ASSERT_EQ(listing.order.size(), 1u);
    EXPECT_EQ(listing.entries[listing.order[0]].name, "Deep File.txt");
    VolumeEntry parent;
    ASSERT_EQ(volume_->directory_entry(deep, parent), error::none);
    EXPECT_EQ(parent.name, names.back());
    EXPECT_TRUE(parent.is_directory());
    // Moves the file from the deep folder up into the scratch folder under a new name, so the old
    // path is beyond the limit and the new one is short.
    ASSERT_EQ(volume_->rename(deep, *found, folder({}), "Up.txt"), error::none);
    EXPECT_EQ(read("Up.txt"), "deep");
}

TEST_F(WindowsVolumeTest, SpaceAndLabel) {
    DiskSpace space;
    ASSERT_EQ(volume_->space(root_.path, space), error::none);
    EXPECT_GT(space.bytes_per_sector, 0u);
    EXPECT_GT(space.sectors_per_cluster, 0u);
    EXPECT_GT(space.total_clusters, 0u);
    EXPECT_LE(space.available_clusters, space.total_clusters);
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(windows::long_path(root_.path).c_str(), &available, &total, &free));
    // Total clusters are the bytes of the volume divided by the bytes of a cluster: with 512-byte
    // sectors, 8 to a cluster, that is 4096, and 1048576 bytes make 256 clusters. The free space
    // is not compared for equality, since other programs may change it between the two calls.
    EXPECT_EQ(space.total_clusters, total.QuadPart / (space.bytes_per_sector * space.sectors_per_cluster));
    // Both start with values that the call must change, so an answer that leaves them untouched
    // fails the checks below.
    std::string label = "stale";
    bool kept = true;
    ASSERT_EQ(volume_->label(root_.path, label, kept), error::none);
    EXPECT_FALSE(kept);
    EXPECT_EQ(label, "");
}

// A replace that Windows fails half-way, as its documentation tells each
// failure: the old file is found again at its name, the copy is gone, and
// no file that has the name meanwhile is written over.
TEST_F(WindowsVolumeTest, AReplaceThatFailsHalfWayLosesNothing) {
    const struct {
        const char* what;
        unsigned long error;
        bool old_moved_to_backup;  // what Windows did before it failed
    } cases[] = {
        {"1176, both names kept", ERROR_UNABLE_TO_MOVE_REPLACEMENT, false},
        {"1176, the old file under the backup name", ERROR_UNABLE_TO_MOVE_REPLACEMENT, true},
        {"1177, the old file under the backup name", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true},
        {"1175, nothing moved", ERROR_UNABLE_TO_REMOVE_REPLACED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned calls = 0;
        // Stands in for Windows' replace call. It counts the call, does as much of the move as the
        // case says Windows had done, and then reports the failure; the recovery that follows
        // works on real files.
        options_.replace_file = [&](const std::wstring& replaced, const std::wstring&, const std::wstring& backup,
                                    unsigned long& error) {
            ++calls;
            if (c.old_moved_to_backup) {
                EXPECT_TRUE(MoveFileW(replaced.c_str(), backup.c_str()));
            }
            error = c.error;
            return false;
        };
        // The host takes its options when it is made, so the hook counts only for a new host, and
        // the volume must then be made over that one.
        host_ = make_windows_host(options_);
        volume_ = std::make_unique<HostDirectoryVolume>(*host_);
        write("C.TXT", "the old file");
        const VolumeEntry seen = judged("C.TXT");
        EXPECT_EQ(volume_->commit_replacement(replacement("C.TXT", &seen, "the copy")), error::access_denied);
        // The one call shows that the commit did go through the hook, and that it did not try the
        // replace again after the failure.
        EXPECT_EQ(calls, 1u);
        EXPECT_EQ(read("C.TXT"), "the old file");
        // Nothing else is left: no copy, no backup.
        EXPECT_EQ(names(root_), std::vector<std::string>{"C.TXT"});
        ASSERT_TRUE(DeleteFileW(at("C.TXT").c_str()));
    }
}

// A file system without ReplaceFileW: the judged file is moved aside,
// checked where it lies, and the copy takes its name; nothing else is left.
TEST_F(WindowsVolumeTest, WithoutReplaceFileWTheCopyTakesThePlaceThroughCheckedMoves) {
    options_.replace_file = [](const std::wstring&, const std::wstring&, const std::wstring&, unsigned long& error) {
        // This error says that the file system has no such operation, not that the replace went
        // wrong, so the commit turns to moves instead of giving up.
        error = ERROR_NOT_SUPPORTED;
        return false;
    };
    host_ = make_windows_host(options_);
    volume_ = std::make_unique<HostDirectoryVolume>(*host_);
    write("C.TXT", "the old file");
    set_attributes("C.TXT", FILE_ATTRIBUTE_HIDDEN);
    const VolumeEntry seen = judged("C.TXT");
    ASSERT_EQ(volume_->commit_replacement(replacement("C.TXT", &seen, "the copy")), error::none);
    EXPECT_EQ(read("C.TXT"), "the copy");
    // The old file had the hidden bit alone. The copy takes that over and gets the archive bit as
    // a file newly written.
    EXPECT_EQ(attributes("C.TXT"), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE});
    EXPECT_EQ(names(root_), std::vector<std::string>{"C.TXT"});
}

// A file written or replaced shows the archive bit, as DOS sets it.
TEST_F(WindowsVolumeTest, WrittenAndReplacedFilesShowTheArchiveBit) {
    write("OLD.TXT", "old");
    // FILE_ATTRIBUTE_NORMAL clears the other bits, the archive bit among them, so the bit seen
    // afterwards must come from the replacement.
    set_attributes("OLD.TXT", FILE_ATTRIBUTE_NORMAL);
    const VolumeEntry seen = judged("OLD.TXT");
    ASSERT_EQ(volume_->commit_replacement(replacement("OLD.TXT", &seen, "new")), error::none);
    EXPECT_EQ(attributes("OLD.TXT"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
    write("EMPTIED.TXT", "text");
    set_attributes("EMPTIED.TXT", FILE_ATTRIBUTE_NORMAL);
    const VolumeEntry existing = judged("EMPTIED.TXT");
    VolumeFile file = -1;
    ASSERT_EQ(volume_->create(root_, "EMPTIED.TXT", &existing, file), error::none);
    ASSERT_EQ(volume_->close(file), 0);
    EXPECT_EQ(attributes("EMPTIED.TXT"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
    write("WRITTEN.TXT", "text");
    set_attributes("WRITTEN.TXT", FILE_ATTRIBUTE_NORMAL);
    HANDLE open = CreateFileW(at("WRITTEN.TXT").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    CloseHandle(open);
    int fd = -1;
    // This one goes to the host directly, so the archive bit is checked for a file written in
    // place as well as for one replaced or emptied.
    ASSERT_EQ(host_->open_write(root_.path + "/WRITTEN.TXT", false, fd), 0);
    std::size_t put = 0;
    ASSERT_EQ(host_->write(fd, "more", 4, put), 0);
    ASSERT_EQ(host_->close(fd), 0);
    EXPECT_EQ(attributes("WRITTEN.TXT"), DWORD{FILE_ATTRIBUTE_ARCHIVE});
}

// A symbolic link at a destination or an original stays a link: the file
// it leads to takes the copy, as on Linux.
TEST_F(WindowsVolumeTest, ALinkAtTheDestinationLeadsTheCopyToItsTarget) {
    ASSERT_TRUE(CreateDirectoryW(at("real").c_str(), nullptr));
    write("real/TARGET.TXT", "old target");
    // The flag 0 makes a link to a file, not to a directory. The target is given as a full path,
    // so it does not depend on where the link lies.
    if (!CreateSymbolicLinkW(at("LINK.TXT").c_str(), (plain_root_ + L"\\real\\TARGET.TXT").c_str(), 0)) {
        // Read at once, before another call can put its own error in place of this one.
        const unsigned long why = GetLastError();
        GTEST_SKIP() << "no symbolic links here (error " << why << ")";
    }
    // Wine may answer that it made a link and make none (without a
    // symbolic link to follow on its side): nothing to show then.
    if (attributes("LINK.TXT") == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "the link was not made here";
    const VolumeEntry seen = judged("LINK.TXT");
    ASSERT_EQ(volume_->commit_replacement(replacement("LINK.TXT", &seen, "through the link")), error::none);
    EXPECT_EQ(read("real/TARGET.TXT"), "through the link");
    // attributes() looks at the link itself, so the reparse bit shows that the copy did not take
    // the link's place as a plain file.
    EXPECT_NE(attributes("LINK.TXT") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    // The working copy's swap goes into the link's target too.
    write("LINK.COP", "swapped in");
    ASSERT_EQ(volume_->replace_file(root_, judged("LINK.COP"), root_, judged("LINK.TXT")), error::none);
    EXPECT_EQ(read("real/TARGET.TXT"), "swapped in");
    EXPECT_NE(attributes("LINK.TXT") & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    // The dot entries belong to a folder below the root. Apart from them there is the target
    // alone: no temporary was left beside it.
    EXPECT_EQ(names(folder({"real"})), (std::vector<std::string>{".", "..", "TARGET.TXT"}));
}

// A drive's own root, as every drive is without DOS_DRIVES: its entries are
// found, listed and examined as those of any folder.
TEST(WindowsRoot, EntriesOfADrivesRootAreFoundAndListed) {
    wchar_t system[MAX_PATH + 1];
    ASSERT_NE(GetWindowsDirectoryW(system, MAX_PATH + 1), 0u);
    const std::string windows_folder = windows::machine_path(system);  // "C:/windows"
    // Makes sure that something follows the three characters "C:/"; otherwise the name cut off
    // below would be empty.
    ASSERT_GT(windows_folder.size(), 3u);
    const std::string root = windows_folder.substr(0, 3);
    const std::string name = windows_folder.substr(3);
    std::unique_ptr<Host> host = make_windows_host();
    HostDirectoryVolume volume(*host);
    const VolumeDirectory at_root{{}, root};
    // Asked in upper case, so that the name that comes back must be the one on the disk and not an
    // echo of the question.
    auto found = volume.find(at_root, upper_ascii(name));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, name);
    EXPECT_TRUE(found->is_directory());
    Listing listing;
    // The pattern has no wildcards, so it can match one entry at most, whatever else the drive's
    // root holds.
    ASSERT_EQ(volume.search(at_root, upper_ascii(name), attribute::directory, listing), error::none);
    ASSERT_EQ(listing.order.size(), 1u);
    EXPECT_EQ(listing.entries[listing.order[0]].name, name);
    EXPECT_EQ(listing.entries[listing.order[0]].identity, found->identity);
    std::vector<std::string> names;
    ASSERT_EQ(host->list_directory(root, names), 0);
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
}

TEST(WindowsPath, MachinePathsBecomePrefixedWidePaths) {
    const struct {
        const char* given;
        const wchar_t* expected;
    } cases[] = {
        {"C:", L"\\\\?\\C:\\"},
        {"C:/", L"\\\\?\\C:\\"},
        {"D:/src/Sub", L"\\\\?\\D:\\src\\Sub"},
        {"D:\\src\\\\a/./b/../c", L"\\\\?\\D:\\src\\a\\c"},
        {"C:/../..", L"\\\\?\\C:\\"},
        {"//server/share/dir", L"\\\\?\\UNC\\server\\share\\dir"},
        {"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
        {"C:/\xC3\x9C", L"\\\\?\\C:\\\u00DC"},
        {"C:/\xFF", L""},  // no UTF-8
    };
    // The row with \xFF, a byte that occurs nowhere in UTF-8, must give an empty path and not one
    // with a substitute character, which could name another file.
    for (const auto& c : cases) EXPECT_EQ(windows::long_path(c.given), c.expected) << c.given;
}

}  // namespace
}  // namespace dos
