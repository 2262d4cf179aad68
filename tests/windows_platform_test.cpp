// The Windows parts of the program entry and the code page, in process
// (under Wine in CI): how paths are told and spelled for the machine, the
// program's name, and the code page 437 letters taken from Windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <string_view>

#include "console/codepage.h"
#include "fat/store.h"
#include "host/windows_text.h"
#include "program/host_setup.h"

namespace {

TEST(WindowsEntry, AbsolutePathsHaveADriveAndASeparator) {
    struct Case {
        std::string_view path;
        bool absolute;
    };
    const Case cases[] = {{"C:\\src", true},
                          {"d:/src", true},
                          {"Z:\\", true},
                          {"C:src", false},
                          {"\\src", false},
                          {"/tmp", false},
                          {"src", false},
                          {"", false},
                          // UNC folders, plain and as the long form spells them
                          {"\\\\server\\share", true},
                          {"\\\\server\\share\\dir", true},
                          {"//server/share/dir", true},
                          {"\\\\?\\UNC\\server\\share", true},
                          {"\\\\?\\C:\\src", true},
                          {"\\\\server", false},
                          {"\\\\server\\", false},
                          {"\\\\\\share", false},
                          // disks and volumes by their device paths, a partition's too
                          {"\\\\.\\PhysicalDrive1", true},
                          {"\\\\.\\E:", true},
                          {"\\\\.\\PhysicalDrive1@2", true},
                          // devices and the NT name space are no folders
                          {"\\\\.\\NUL", false},
                          {"\\\\.\\C:\\src", false},
                          {"\\\\.\\", false},
                          {"\\\\?\\", false}};
    for (const Case& c : cases) EXPECT_EQ(dos::is_absolute_host_path(c.path), c.absolute) << c.path;
}

TEST(WindowsEntry, ProgramNameIsTheLastComponentWithoutExe) {
    struct Case {
        std::string_view started_as;
        std::string_view name;
    };
    const Case cases[] = {{"C:\\tools\\ordix-en.exe", "ordix-en"},
                          {"Z:/bin/TRAFIL-DE.EXE", "TRAFIL-DE"},
                          {"seektext", "seektext"},
                          {"bin\\.exe", ".exe"}};
    for (const Case& c : cases) EXPECT_EQ(dos::program_name_from(c.started_as), c.name) << c.started_as;
}

// A folder given in another case and with '\' is spelled as the file system
// has it, with '/', so that the working directory is found below it.
TEST(WindowsEntry, DriveTargetsAreSpelledCanonically) {
    wchar_t temporary[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, temporary), 0u);
    std::wstring folder = std::wstring(temporary) + L"DosTools Entry " + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    std::string narrow(folder.begin(), folder.end());  // the temporary path is ASCII here
    std::string lower = narrow;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);

    std::string canonical, again;
    EXPECT_EQ(dos::canonical_drive_target(narrow, canonical), dos::DriveTarget::found);
    EXPECT_EQ(dos::canonical_drive_target(lower + "\\", again), dos::DriveTarget::found);
    EXPECT_EQ(canonical, again);
    EXPECT_EQ(canonical.find('\\'), std::string::npos) << canonical;
    EXPECT_TRUE(canonical.size() > 3 && canonical[1] == ':' && canonical[2] == '/') << canonical;
    EXPECT_NE(canonical.find("DosTools Entry"), std::string::npos) << canonical;

    std::string missing;
    EXPECT_EQ(dos::canonical_drive_target(narrow + "\\none", missing), dos::DriveTarget::missing);

    // A batch file's spellings of the same folder ("%~dp0\..", "%~dp0.",
    // forward slashes) are worked out before the folder is looked at.
    ASSERT_TRUE(::CreateDirectoryW((folder + L"\\Sub").c_str(), nullptr));
    const std::string spellings[] = {narrow + "\\Sub\\..",
                                     narrow + "\\\\Sub\\..\\.",
                                     narrow + "\\.\\",
                                     lower + "/Sub/../",
                                     lower + "//sub//..//",
                                     "\\\\?\\" + narrow + "\\sub\\..",
                                     narrow + "\\Sub\\..\\..\\" + narrow.substr(narrow.rfind('\\') + 1)};
    for (const std::string& spelling : spellings) {
        std::string spelled;
        EXPECT_EQ(dos::canonical_drive_target(spelling, spelled), dos::DriveTarget::found) << spelling;
        EXPECT_EQ(spelled, canonical) << spelling;
    }
    std::string sub;
    EXPECT_EQ(dos::canonical_drive_target(lower + "\\SUB", sub), dos::DriveTarget::found);
    EXPECT_EQ(sub, canonical + "/Sub");

    // Names that are Windows' devices, or that it would read as another
    // name (trailing dots and blanks), name no folder, even where a folder
    // of that name could be made through "\\?\".
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + folder + L"\\Sub.").c_str(), nullptr));
    const std::string refused[] = {"\\NUL",  "\\nul.txt",  "\\CON\\Sub", "\\COM1",       "\\lpt9.log",
                                   "\\AUX ", "\\Sub.",     "\\Sub ",     "\\Sub..",      "\\Sub\\x.",
                                   "\\S*b",  "\\Sub\\a|b", "\\CONIN$",   "\\COM\xC2\xB9"};
    for (const std::string& tail : refused) {
        std::string spelled;
        EXPECT_EQ(dos::canonical_drive_target(narrow + tail, spelled), dos::DriveTarget::missing)
            << tail << " " << spelled;
    }
    // ... while names that only begin like them are folders like any other.
    for (const wchar_t* name : {L"\\CONSOLE", L"\\NULL.D", L"\\COM10", L"\\.Sub"}) {
        ASSERT_TRUE(::CreateDirectoryW((folder + name).c_str(), nullptr));
        std::string spelled;
        EXPECT_EQ(dos::canonical_drive_target(narrow + std::string(name, name + wcslen(name)), spelled),
                  dos::DriveTarget::found);
        ::RemoveDirectoryW((folder + name).c_str());
    }
    ::RemoveDirectoryW((L"\\\\?\\" + folder + L"\\Sub.").c_str());

    // A disk file's partition N ("DISK@N") is the disk's path with "@N"
    // after it; a folder has no partitions. A device path is kept as given.
    const HANDLE disk = ::CreateFileW((folder + L"\\Disk.img").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    ::CloseHandle(disk);
    std::string partition;
    EXPECT_EQ(dos::canonical_drive_target(lower + "\\DISK.IMG@2", partition), dos::DriveTarget::found);
    EXPECT_EQ(partition, canonical + "/Disk.img@2");
    for (const std::string tail : {"\\Sub@1", "\\Disk.img@", "\\Disk.img@x", "\\none@1"}) {
        std::string spelled;
        EXPECT_EQ(dos::canonical_drive_target(narrow + tail, spelled), dos::DriveTarget::missing) << tail;
    }
    for (const std::string device : {"\\\\.\\PhysicalDrive7", "\\\\.\\PhysicalDrive7@2", "\\\\.\\Q:"}) {
        std::string spelled;
        EXPECT_EQ(dos::canonical_drive_target(device, spelled), dos::DriveTarget::found) << device;
        EXPECT_EQ(spelled, device);
    }
    ::DeleteFileW((folder + L"\\Disk.img").c_str());
    ::RemoveDirectoryW((folder + L"\\Sub").c_str());
    ::RemoveDirectoryW(folder.c_str());
}

TEST(WindowsEntry, DefaultDrivesAreWindowsOwnAtTheirRoots) {
    const auto drives = dos::host_default_drives();
    ASSERT_FALSE(drives.empty());
    for (const auto& [letter, root] : drives) EXPECT_EQ(root, std::string(1, letter) + ":/");
    wchar_t system[MAX_PATH];
    ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    EXPECT_EQ(drives.count(static_cast<char>(system[0])), 1u);
}

// The working directory, entered in another case and through its short
// name, is spelled as the drives' roots are.
TEST(WindowsEntry, WorkingDirectoryIsSpelledAsTheFolderKeepsIt) {
    wchar_t temporary[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, temporary), 0u);
    const std::wstring folder =
        std::wstring(temporary) + L"DosTools Working " + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    std::wstring lower = folder;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(c >= L'A' && c <= L'Z' ? c + 32 : c);
    wchar_t before[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, before), 0u);

    std::string expected, working;
    ASSERT_EQ(dos::canonical_drive_target(std::string(folder.begin(), folder.end()), expected),
              dos::DriveTarget::found);
    ASSERT_TRUE(::SetCurrentDirectoryW(lower.c_str()));
    EXPECT_EQ(dos::host_working_directory(working), 0);
    EXPECT_EQ(working, expected);
    wchar_t short_name[MAX_PATH];
    if (::GetShortPathNameW(folder.c_str(), short_name, MAX_PATH) != 0 && std::wstring(short_name) != folder) {
        ASSERT_TRUE(::SetCurrentDirectoryW(short_name));
        EXPECT_EQ(dos::host_working_directory(working), 0);
        EXPECT_EQ(working, expected) << std::string(short_name, short_name + wcslen(short_name));
    }
    ::SetCurrentDirectoryW(before);
    ::RemoveDirectoryW(folder.c_str());
}

TEST(WindowsEntry, WorkingDirectoryIsCanonical) {
    // The entry takes only absolute targets: "." as Windows gives it whole.
    wchar_t here[MAX_PATH];
    ASSERT_NE(::GetFullPathNameW(L".", MAX_PATH, here, nullptr), 0u);
    const std::wstring dot(here);
    std::string working, canonical;
    ASSERT_EQ(dos::host_working_directory(working), 0);
    ASSERT_EQ(dos::canonical_drive_target(dos::windows::utf8_from_wide(dot), canonical), dos::DriveTarget::found);
    EXPECT_EQ(working, canonical);
}

// Windows' code page 437 gives the letters the POSIX build takes from iconv.
TEST(WindowsCodePage, HighBytesAreTheirCp437Letters) {
    std::string shown;
    dos::append_cp437_as_utf8("\x82\xE1\xB3\xF8 \xC3\xA9", shown);
    EXPECT_EQ(shown, "\xC3\xA9\xC3\x9F\xE2\x94\x82\xC2\xB0 \xC3\xA9");  // é ß │ ° and a valid é kept
}

// A mounted image keeps a second user out, and leaves its bytes free:
// Windows' locks are mandatory, so a lock over the bytes would fail every
// other program's read of the boot sector. Wine does not refuse reads of
// locked bytes, but it refuses a lock over locked bytes, which is what a
// second handle asks for here: a shared lock on the whole image, granted
// only where no lock of another covers it.
TEST(WindowsImageLock, KeepsASecondUserOutAndTheBytesFree) {
    wchar_t temporary[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, temporary), 0u);
    const std::wstring path =
        std::wstring(temporary) + L"dostools-lock-" + std::to_wstring(::GetCurrentProcessId()) + L".img";
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string sector(512 * 8, '\xF6');
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file, sector.data(), static_cast<DWORD>(sector.size()), &written, nullptr));
    ::CloseHandle(file);
    const std::string narrow(path.begin(), path.end());  // the temporary path is ASCII here

    bool writable = false;
    std::string problem;
    auto held = dos::fat::open_file_store(narrow, dos::fat::StoreUse::mount, writable, problem);
    ASSERT_NE(held, nullptr) << problem;
    EXPECT_TRUE(writable);

    auto second = dos::fat::open_file_store(narrow, dos::fat::StoreUse::mount, writable, problem);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(problem, "is in use by another program");

    // Another program's look at the boot sector, and a lock over every byte
    // of the image, as a reader that wants them steady takes it.
    auto look = dos::fat::open_file_store(narrow, dos::fat::StoreUse::look, writable, problem);
    ASSERT_NE(look, nullptr) << problem;
    char boot[512];
    EXPECT_EQ(look->read(0, boot, sizeof boot), 0);
    EXPECT_EQ(boot[0], '\xF6');
    HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    OVERLAPPED start{};
    EXPECT_TRUE(::LockFileEx(reader, LOCKFILE_FAIL_IMMEDIATELY, 0, static_cast<DWORD>(sector.size()), 0, &start))
        << ::GetLastError();
    ::UnlockFileEx(reader, 0, static_cast<DWORD>(sector.size()), 0, &start);
    ::CloseHandle(reader);

    // Once the holder has gone, the next user mounts it.
    held.reset();
    auto next = dos::fat::open_file_store(narrow, dos::fat::StoreUse::mount, writable, problem);
    EXPECT_NE(next, nullptr) << problem;
    next.reset();
    look.reset();
    ::DeleteFileW(path.c_str());
}

}  // namespace
