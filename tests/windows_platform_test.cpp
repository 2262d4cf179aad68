// The Windows parts of the program entry and the code page, in process
// (under Wine in CI): how paths are told and spelled for the machine, the
// program's name, and the code page 437 letters taken from Windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <string_view>

#include "console/codepage.h"
#include "program/host_setup.h"

namespace {

TEST(WindowsEntry, AbsolutePathsHaveADriveAndASeparator) {
    struct Case {
        std::string_view path;
        bool absolute;
    };
    const Case cases[] = {{"C:\\src", true}, {"d:/src", true}, {"Z:\\", true}, {"C:src", false},
                          {"\\src", false},  {"/tmp", false},  {"src", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(dos::is_absolute_host_path(c.path), c.absolute) << c.path;
}

TEST(WindowsEntry, ProgramNameIsTheLastComponentWithoutExe) {
    struct Case {
        std::string_view started_as;
        std::string_view name;
    };
    const Case cases[] = {{"C:\\tools\\ordix-en.exe", "ordix-en"}, {"Z:/bin/TRAFIL-DE.EXE", "TRAFIL-DE"},
                          {"seektext", "seektext"}, {"bin\\.exe", ".exe"}};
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

TEST(WindowsEntry, WorkingDirectoryIsCanonical) {
    std::string working, canonical;
    ASSERT_EQ(dos::host_working_directory(working), 0);
    ASSERT_EQ(dos::canonical_drive_target(".", canonical), dos::DriveTarget::found);
    EXPECT_EQ(working, canonical);
}

// Windows' code page 437 gives the letters the POSIX build takes from iconv.
TEST(WindowsCodePage, HighBytesAreTheirCp437Letters) {
    std::string shown;
    dos::append_cp437_as_utf8("\x82\xE1\xB3\xF8 \xC3\xA9", shown);
    EXPECT_EQ(shown, "\xC3\xA9\xC3\x9F\xE2\x94\x82\xC2\xB0 \xC3\xA9");  // é ß │ ° and a valid é kept
}

}  // namespace
