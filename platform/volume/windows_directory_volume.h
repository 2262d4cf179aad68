// The volume of every drive mapped to a Windows folder or drive: Windows'
// own files in DOS terms, through the wide Win32 calls alone. Attributes are
// the file's real R, H, S, A and D bits; dates are the last-write time in
// local time, packed; names are UTF-8 to the machine and UTF-16 to Windows;
// look-ups are Windows' own case-blind ones, kept to what DOS calls the same
// name (a-z in either case); searches are shown sorted by name. Every path
// is given to Windows with the \\?\ prefix, so that no MAX_PATH limit holds.
//
// A file's identity is its volume's serial number and its file index, as
// GetFileInformationByHandle tells them. A search reads the folder through
// a handle of it (GetFileInformationByHandleEx), whose listing gives each
// entry's file index beside its name: what a search finds carries the
// identity that a look-up or an open file gives, without an open of each
// file (FindFirstFileExW's listing has no index). Links are followed, as a
// look-up follows them.
//
// Copies are written beside their destination as hidden temporaries and
// take its place only when whole, and only while it is as judged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "volume/volume.h"

namespace dos {

// The volume of every drive mapped to a Windows folder or drive.
std::unique_ptr<Volume> make_windows_directory_volume();

// What a Windows entry says of itself, as GetFileInformationByHandle or a
// directory listing tells it.
struct WindowsStatus {
    std::uint32_t attributes = 0;     // FILE_ATTRIBUTE_* bits
    std::uint64_t last_write = 0;     // 100 ns units since 1601 (UTC)
    std::uint64_t size = 0;
    std::uint32_t volume_serial = 0;
    std::uint64_t file_index = 0;
};

class WindowsDirectoryVolume : public Volume {
public:
    WindowsDirectoryVolume() = default;
    ~WindowsDirectoryVolume() override;
    WindowsDirectoryVolume(const WindowsDirectoryVolume&) = delete;
    WindowsDirectoryVolume& operator=(const WindowsDirectoryVolume&) = delete;

    std::optional<VolumeEntry> find(const VolumeDirectory& directory, std::string_view name) override;
    ErrorCode find_exact(const VolumeDirectory& directory, std::string_view name, VolumeEntry& out) override;
    ErrorCode directory_entry(const VolumeDirectory& directory, VolumeEntry& out) override;
    ErrorCode search(const VolumeDirectory& directory, std::string_view pattern, std::uint8_t mask,
                     Listing& out) override;

    ErrorCode open(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) override;
    ErrorCode open_found(const VolumeDirectory& directory, std::string_view name, const FileIdentity& identity,
                         VolumeFile& file, std::uint64_t& size) override;
    ErrorCode create(const VolumeDirectory& directory, std::string_view name, const VolumeEntry* existing,
                     VolumeFile& file) override;
    ErrorCode create_working_copy(const VolumeDirectory& directory, std::string_view name,
                                  VolumeFile& file) override;
    ErrorCode create_replacement(const VolumeDirectory& directory, std::string_view name,
                                 const VolumeEntry* judged, VolumeFile& file) override;
    ErrorCode commit_replacement(VolumeFile file) override;
    ErrorCode discard_replacement(VolumeFile file) override;
    bool is_replacement(VolumeFile file) override;
    ErrorCode remove(const VolumeDirectory& directory, const VolumeEntry& entry) override;
    ErrorCode rename(const VolumeDirectory& from, const VolumeEntry& entry, const VolumeDirectory& to,
                     std::string_view name) override;
    ErrorCode replace_file(const VolumeDirectory& copy_directory, const VolumeEntry& copy,
                           const VolumeDirectory& original_directory, const VolumeEntry& original) override;
    ErrorCode set_file_time(VolumeFile file, PackedDate date, PackedTime time) override;
    ErrorCode file_identity(VolumeFile file, FileIdentity& identity) override;

    int read(VolumeFile file, void* buffer, std::size_t n, std::size_t& got) override;
    int read_at(VolumeFile file, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override;
    int write(VolumeFile file, const void* buffer, std::size_t n, std::size_t& put) override;
    int seek(VolumeFile file, std::int64_t offset, int whence, std::uint64_t& position) override;
    int sync(VolumeFile file) override;
    int start_write_back(VolumeFile file) override;
    int close(VolumeFile file) override;
    int copy_range(VolumeFile from, VolumeFile to, std::size_t n, std::size_t& moved) override;

    ErrorCode label(const std::string& root, std::string& out, bool& kept) override;
    ErrorCode space(const std::string& root, DiskSpace& out) override;

private:
    // A copy that takes the name `target_name` in `directory` (wide, with
    // its \\?\ prefix) only when committed: until then a hidden temporary
    // of a name no DOS path says.
    struct Replacement {
        VolumeFile file = -1;
        void* handle = nullptr;
        std::wstring directory;
        std::wstring target_name;
        std::wstring temporary_path;
        // What the decision saw at the target: nothing, or this file, which
        // the commit replaces only while it is still the same.
        bool judged_present = false;
        WindowsStatus judged;
    };

    // The open file's handle, or null when `file` is none of ours.
    void* handle(VolumeFile file) const;
    VolumeFile add_handle(void* handle);
    // Removes the temporaries that runs no longer running left in the
    // directory, once a run, before the run's first copy into it.
    void sweep_temporaries(const std::wstring& directory);
    // Takes the replacement `file` out of the open files: false when it is
    // none.
    bool take_replacement(VolumeFile file, Replacement& out);

    std::vector<void*> handles_;
    std::vector<Replacement> replacements_;
    std::vector<std::wstring> swept_directories_;
};

// The wide \\?\ path of a machine path ("C:", "D:/src/name", a UNC path),
// '/' and '\' both separators; "." and ".." taken away. Empty when the path
// is no valid UTF-8.
std::wstring windows_path(std::string_view path);
// `directory` (as windows_path gives it) joined with the UTF-8 `name`.
std::wstring windows_join(const std::wstring& directory, std::string_view name);
std::wstring windows_join(const std::wstring& directory, const std::wstring& name);
std::wstring wide_text(std::string_view utf8);
std::string utf8_text(std::wstring_view wide);

// The status of the file or directory at `path` (links followed): 0 or a
// Win32 error.
unsigned long windows_status(const std::wstring& path, WindowsStatus& status);
// An entry in DOS terms: `name` with what its status says.
VolumeEntry windows_entry(std::string name, const WindowsStatus& status);
// A Win32 error as a DOS error number, and as an errno value.
ErrorCode windows_dos_error(unsigned long failure, bool writing);
int windows_errno(unsigned long failure);

// The temporary that stands for `target` while its copy is written: a
// leading '.' and a ';' (which no DOS name holds), the process number and
// `number`.
std::wstring windows_temporary_name(std::wstring_view target, unsigned number);
// Whether `name` is such a temporary of a process that no longer runs.
bool windows_stale_temporary(std::wstring_view name);

}  // namespace dos
