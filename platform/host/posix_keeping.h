// The POSIX host's calls that keep other programs' work and the user's
// rights: the status of a file with its birth and change times, the hold of
// a file against other runs, a replaced file's access list and attributes,
// the user's own right to write, and the feed of a watched file's changes.
// host_posix.cpp's host answers them through these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace dos {

// Whether every change of the file system of this type (statfs's f_type)
// passes through this kernel, so that inotify hears of all of them.
bool changes_all_seen_here_type(unsigned long type);

// statx (with the birth time where the file system keeps one), or stat
// where the kernel has no statx; relative to `at` as fstatat, an empty
// name with AT_EMPTY_PATH for the descriptor itself. 0 or errno.
int stat_at(int at, const char* name, int flags, HostStat& out);

int posix_hold_file(int fd, std::vector<int>& holds);
int posix_copy_attributes(int from, int to);
int posix_may_write(const std::string& path, bool& allowed);
std::uint32_t posix_new_file_mode();

// A second inotify feed, of files rather than names.
class FileChangeFeed {
public:
    FileChangeFeed() = default;
    ~FileChangeFeed();
    FileChangeFeed(const FileChangeFeed&) = delete;
    FileChangeFeed& operator=(const FileChangeFeed&) = delete;

    int watch(int fd, std::uint64_t& watch);
    bool changed(std::uint64_t watch);
    void unwatch(std::uint64_t watch);

private:
    void drain();
    int fd_ = -2;                         // -2 until first asked for
    std::vector<std::uint64_t> changed_;  // watches told of a change
};

}  // namespace dos
