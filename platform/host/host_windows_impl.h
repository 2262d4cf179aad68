// The Windows host's class, shared by its two files (host_windows.cpp,
// host_windows_replace.cpp). Internal to the host room; Windows only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/dos_types.h"
#include "host/host_windows.h"

namespace dos::windows {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A temporary's mark after the target's name: DOS allows no ';' in a name.
constexpr char temporary_mark = ';';

// A status from what Windows tells of an entry.
void convert(DWORD attributes, std::uint64_t last_write, std::uint64_t size, DWORD serial, std::uint64_t index,
             HostStat& out);
// The status of an open handle, or of what `path` (a long path) names with
// links followed: 0 or a Win32 error.
unsigned long handle_status(HANDLE handle, HostStat& out);
unsigned long path_status(const std::wstring& path, HostStat& out);
// The entry of `path`'s name itself, a link not followed, as Windows finds
// it (case-blind): its real name, own attributes and reparse tag.
bool own_entry(const std::wstring& path, WIN32_FIND_DATAW& data, unsigned long& failure);
// Gives the open file `handle` the attributes `attributes` (none: a plain
// file's).
bool set_handle_attributes(HANDLE handle, DWORD attributes);

class WindowsHost : public Host {
public:
    explicit WindowsHost(WindowsHostOptions options) : options_(std::move(options)) {}
    ~WindowsHost() override;
    WindowsHost(const WindowsHost&) = delete;
    WindowsHost& operator=(const WindowsHost&) = delete;

    int list_directory(const std::string& dir, std::vector<std::string>& names) override;
    int scan_directory(const std::string& dir, DirectoryScan& scan) override;
    int status(const std::string& path, HostStat& out) override;
    int open_read(const std::string& path, int& fd) override;
    int open_write(const std::string& path, bool truncate, int& fd) override;
    int read(int fd, void* buffer, std::size_t n, std::size_t& got) override;
    int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override;
    int write(int fd, const void* buffer, std::size_t n, std::size_t& put) override;
    int seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) override;
    int sync(int fd) override;
    int close(int fd) override;
    int unlink(const std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int rename_no_replace(const std::string& from, const std::string& to) override;
    int set_mode(const std::string& path, std::uint32_t mode) override;
    int set_mtime(int fd, std::int64_t seconds) override;
    int file_status(int fd, HostStat& out) override;
    int space(const std::string& path, HostSpace& out) override;
    int sync_directory(const std::string& dir) override;
    int is_symbolic_link(const std::string& path, bool& link) override;
    int open_new(const std::string& path, int& fd) override;
    int real_path(const std::string& path, std::string& out) override;
    std::string temporary_name(const std::string& directory, std::string_view target, unsigned number) override;
    bool stale_temporary(const std::string& dir, std::string_view name) override;
    int open_temporary(const std::string& path, int& fd) override;
    int show_temporary(int fd) override;
    int replace_judged(const std::string& from, const std::string& to, const HostStat& judged) override;
    int find_name(const std::string& dir, std::string_view name, std::string& real) override;
    bool own_attributes() override { return true; }

private:
    struct Open {
        HANDLE handle = nullptr;
        bool marked = false;  // shows the archive bit already (or is new)
    };
    HANDLE handle(int fd) const;
    int add_handle(HANDLE opened, bool written);
    int mark_written(int fd);
    int with_handle_that_may(int fd, DWORD access, const std::function<bool(HANDLE)>& act);
    // ReplaceFileW, or the test's stand-in for it.
    bool replace_file(const std::wstring& replaced, const std::wstring& replacement, const std::wstring& backup,
                      unsigned long& error);
    // Where the file system has no ReplaceFileW: the judged file moved
    // aside, checked, and the copy named in its place.
    int replace_by_moves(const std::wstring& from, const std::wstring& to, const std::wstring& backup,
                         const HostStat& judged);

    WindowsHostOptions options_;
    std::vector<Open> handles_;
};

}  // namespace dos::windows
