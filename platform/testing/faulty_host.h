// A Host that passes every call to another Host but fails the ones a test
// chooses: a full disk after some bytes, a failing read, write, flush, close,
// delete or rename. Faults apply to paths that contain `path_filter` (all
// paths when it is empty); for fd calls, to files opened through this host
// under such a path.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "host/forwarding_host.h"

namespace dos {

struct HostFaults {
    std::string path_filter;
    // Bytes that writes may still put into matching files; past it a write is
    // short (a full disk), or fails with write_errno when that is not 0.
    std::optional<std::uint64_t> write_budget;
    int write_errno = 0;
    int sync_errno = 0;
    int close_errno = 0;       // close of a matching file opened for writing
    int close_read_errno = 0;  // close of a matching file opened for reading
    // read and read_at of a matching file, however it was opened.
    int read_errno = 0;
    int unlink_errno = 0;
    int rename_errno = 0;  // rename (or replace_judged) whose source or target matches
    // read_at of a matching written file hands back its bytes with the first
    // one changed, as a disk that does not keep what was written.
    bool corrupt_read_back = false;
    // copy_range into or out of a matching file fails with this number
    // (after the faults above that also hold for it: the write budget, write
    // and read failures).
    int copy_range_errno = 0;
    // Off: every copy_range answers ENOSYS, as a host without an in-kernel
    // copy, so the bytes go through the caller's buffer.
    bool kernel_copy = true;
    // On: open_unnamed is passed on (the file matching as a file in that
    // directory would), so a copy can be written without a name; off, it
    // answers ENOSYS as a host without unnamed files, and copies take named
    // temporaries.
    bool unnamed_files = false;
    // link_unnamed of a matching file fails with this number.
    int link_errno = 0;
    // Off: watch_names answers ENOSYS, as a host that cannot tell every
    // change of a directory's names.
    bool name_watches = true;
    // Off: rename_exchange answers ENOSYS, as a file system that cannot
    // swap two names.
    bool name_swaps = true;
};

class FaultyHost : public ForwardingHost {
public:
    explicit FaultyHost(Host& inner) : ForwardingHost(inner) {}
    HostFaults faults;
    // Bytes that copy_range has moved, to tell which way a copy went.
    std::uint64_t bytes_moved_in_host = 0;
    // Calls of start_write_back, to tell which files were sent on early.
    std::uint64_t write_backs_started = 0;
    // Calls of status for matching paths, to tell which look-ups reached
    // the host.
    std::uint64_t statuses_asked = 0;

    // The calls with faults or counts; the rest are passed on as they are.
    int status(const std::string& path, HostStat& out) override;
    int open_read(const std::string& path, int& fd) override;
    int open_write(const std::string& path, bool truncate, int& fd) override;
    int read(int fd, void* buffer, std::size_t n, std::size_t& got) override;
    int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override;
    int write(int fd, const void* buffer, std::size_t n, std::size_t& put) override;
    int copy_range(int from, int to, std::size_t n, std::size_t& moved) override;
    int sync(int fd) override;
    int close(int fd) override;
    int unlink(const std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int sync_directory(const std::string& dir) override;
    int open_new(const std::string& path, int& fd) override;
    int open_temporary(const std::string& path, int& fd) override;
    int replace_judged(const std::string& from, const std::string& to, const HostStat& judged) override;
    int open_unnamed(const std::string& directory, int& fd) override;
    int link_unnamed(int fd, const std::string& path) override;
    int start_write_back(int fd) override;
    int rename_no_replace(const std::string& from, const std::string& to) override;
    int rename_exchange(const std::string& a, const std::string& b) override;
    int watch_names(const std::string& dir, std::uint64_t& watch) override;

private:
    bool matches(const std::string& path) const;
    bool matches(int fd) const;
    bool matches_read(int fd) const;
    // Notes a file without a name that the inner host opened (`failure` 0).
    int unnamed_opened(const std::string& directory, int failure, int fd);
    std::map<int, std::string> written_files_;
    // Matching files opened for reading: their reads, flushes and closes can
    // fail too.
    std::map<int, std::string> read_files_;
};

}  // namespace dos
