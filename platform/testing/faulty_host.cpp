/*
 * Stands between the program and an inner host, handing calls on to it but failing, shortening or
 * corrupting chosen ones as `faults` says. Calls that take a path are judged by the path filter.
 * Calls that take a descriptor are judged by two maps, which successful opens of matching paths
 * fill and close empties, so a descriptor keeps the judgement made when it was opened even if the
 * filter changes later. A few features can be switched off for all files alike, and some calls are
 * counted as they pass.
 */
#include "testing/faulty_host.h"

#include <algorithm>
#include <cerrno>

namespace dos {

// An empty filter matches every path; otherwise the text may stand anywhere in the path, so "out"
// also matches "/tmp/out/a".
bool FaultyHost::matches(const std::string& path) const {
    return faults.path_filter.empty() || path.find(faults.path_filter) != std::string::npos;
}

bool FaultyHost::matches(int fd) const { return written_files_.count(fd) != 0; }

bool FaultyHost::matches_read(int fd) const { return read_files_.count(fd) != 0; }

int FaultyHost::status(const std::string& path, HostStat& out) {
    // Counted before the inner host is asked, so a look-up that fails counts too.
    if (matches(path)) ++statuses_asked;
    return inner().status(path, out);
}

int FaultyHost::open_read(const std::string& path, int& fd) {
    int failure = inner().open_read(path, fd);
    // Recorded only after success, since a failed open leaves no descriptor to judge.
    if (failure == 0 && matches(path)) read_files_[fd] = path;
    return failure;
}

int FaultyHost::open_write(const std::string& path, bool truncate, int& fd) {
    int failure = inner().open_write(path, truncate, fd);
    if (failure == 0 && matches(path)) written_files_[fd] = path;
    return failure;
}

int FaultyHost::read(int fd, void* buffer, std::size_t n, std::size_t& got) {
    // Zeroed first, so that an injected failure never leaves the caller an old count.
    got = 0;
    if ((matches(fd) || matches_read(fd)) && faults.read_errno != 0) return faults.read_errno;
    return inner().read(fd, buffer, n, got);
}

int FaultyHost::read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) {
    got = 0;
    if ((matches(fd) || matches_read(fd)) && faults.read_errno != 0) return faults.read_errno;
    int failure = inner().read_at(fd, buffer, n, offset, got);
    // Only descriptors opened for writing are corrupted, so a source read through open_read stays
    // intact. The first byte of the caller's buffer is inverted (0x41 becomes 0xBE); the stored
    // file is not touched.
    if (failure == 0 && got > 0 && faults.corrupt_read_back && matches(fd)) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        bytes[0] = static_cast<unsigned char>(bytes[0] ^ 0xFF);
    }
    return failure;
}

int FaultyHost::write(int fd, const void* buffer, std::size_t n, std::size_t& put) {
    put = 0;
    if (!matches(fd)) return inner().write(fd, buffer, n, put);
    // Without a budget, write_errno fails the first write. With one, it waits until the budget is
    // spent: of 10 bytes, a write of 8 passes whole, the next 8 are cut to 2, and the third
    // returns write_errno.
    if (!faults.write_budget) {
        if (faults.write_errno != 0) return faults.write_errno;
        return inner().write(fd, buffer, n, put);
    }
    std::uint64_t& budget = *faults.write_budget;
    if (budget == 0) return faults.write_errno;  // 0: a short write of nothing
    // Compared in 64 bits, so that a budget larger than size_t is not cut off before the minimum
    // is taken.
    std::size_t allowed = static_cast<std::size_t>(std::min<std::uint64_t>(n, budget));
    int failure = inner().write(fd, buffer, allowed, put);
    // Charged with what the inner host took, not with what it was allowed.
    budget -= put;
    return failure;
}

// The faults of a write and of a read hold for an in-host copy as well; a
// full disk shows as the host shows it there: a short count, then ENOSPC.
int FaultyHost::copy_range(int from, int to, std::size_t n, std::size_t& moved) {
    moved = 0;
    // Tested before any matching: the switch stands for a host without the call, whatever the
    // files.
    if (!faults.kernel_copy) return ENOSYS;
    const bool reading = matches(from) || matches_read(from);
    const bool writing = matches(to);
    if (reading && faults.read_errno != 0) return faults.read_errno;
    if (writing && !faults.write_budget && faults.write_errno != 0) return faults.write_errno;
    if ((reading || writing) && faults.copy_range_errno != 0) return faults.copy_range_errno;
    std::size_t allowed = n;
    if (writing && faults.write_budget) {
        std::uint64_t& budget = *faults.write_budget;
        // Unlike write, this never reports success with nothing moved, which a caller would take
        // for the end of the source.
        if (budget == 0) return faults.write_errno != 0 ? faults.write_errno : ENOSPC;
        allowed = static_cast<std::size_t>(std::min<std::uint64_t>(n, budget));
    }
    int failure = inner().copy_range(from, to, allowed, moved);
    if (writing && faults.write_budget) *faults.write_budget -= moved;
    bytes_moved_in_host += moved;
    return failure;
}

int FaultyHost::sync(int fd) {
    if ((matches(fd) || matches_read(fd)) && faults.sync_errno != 0) return faults.sync_errno;
    return inner().sync(fd);
}

int FaultyHost::close(int fd) {
    // Both answers are taken before the entries are erased. The erasing comes before the inner
    // close, after which the same number may be given to another file.
    const bool written = matches(fd);
    const bool read = matches_read(fd);
    written_files_.erase(fd);
    read_files_.erase(fd);
    // The descriptor is released either way, as close(2) does on an error.
    int failure = inner().close(fd);
    // A real failure of the inner close wins over an injected one, and the written file's error
    // over the read file's.
    if (failure == 0 && written && faults.close_errno != 0) return faults.close_errno;
    if (failure == 0 && read && faults.close_read_errno != 0) return faults.close_read_errno;
    return failure;
}

int FaultyHost::unlink(const std::string& path) {
    // The inner host is not called, so the file is still there after an injected failure.
    if (matches(path) && faults.unlink_errno != 0) return faults.unlink_errno;
    return inner().unlink(path);
}

int FaultyHost::rename(const std::string& from, const std::string& to) {
    // One matching name is enough, be it the source or the destination.
    if ((matches(from) || matches(to)) && faults.rename_errno != 0) return faults.rename_errno;
    return inner().rename(from, to);
}

int FaultyHost::sync_directory(const std::string& dir) {
    if (matches(dir) && faults.sync_errno != 0) return faults.sync_errno;
    return inner().sync_directory(dir);
}

// A file created anew is written like any other: the same faults apply.
int FaultyHost::open_new(const std::string& path, int& fd) {
    int failure = inner().open_new(path, fd);
    if (failure == 0 && matches(path)) written_files_[fd] = path;
    return failure;
}

int FaultyHost::open_temporary(const std::string& path, int& fd) {
    int failure = inner().open_temporary(path, fd);
    if (failure == 0 && matches(path)) written_files_[fd] = path;
    return failure;
}

int FaultyHost::replace_judged(const std::string& from, const std::string& to, const HostStat& judged) {
    if ((matches(from) || matches(to)) && faults.rename_errno != 0) return faults.rename_errno;
    return inner().replace_judged(from, to, judged);
}

int FaultyHost::open_unnamed(const std::string& directory, int& fd) {
    fd = -1;
    if (!faults.unnamed_files) return ENOSYS;
    const int failure = inner().open_unnamed(directory, fd);
    return unnamed_opened(directory, failure, fd);
}

// Matched as a file in that directory would be.
int FaultyHost::unnamed_opened(const std::string& directory, int failure, int fd) {
    // The slash lets a filter such as "out/" match the directory "/tmp/out". The file has no name
    // yet, so a filter on its later name does not match here.
    const std::string inside = directory.empty() || directory.back() == '/' ? directory : directory + '/';
    if (failure == 0 && matches(inside)) written_files_[fd] = inside;
    return failure;
}

int FaultyHost::link_unnamed(int fd, const std::string& path) {
    // Judged by the descriptor, hence by the directory it was opened in; `path` plays no part.
    if (matches(fd) && faults.link_errno != 0) return faults.link_errno;
    return inner().link_unnamed(fd, path);
}

int FaultyHost::start_write_back(int fd) {
    // Counts every request, whether or not the file matches.
    ++write_backs_started;
    return inner().start_write_back(fd);
}

// Renames fail as rename does.
int FaultyHost::rename_no_replace(const std::string& from, const std::string& to) {
    if ((matches(from) || matches(to)) && faults.rename_errno != 0) return faults.rename_errno;
    return inner().rename_no_replace(from, to);
}

int FaultyHost::rename_exchange(const std::string& a, const std::string& b) {
    if (!faults.name_swaps) return ENOSYS;
    if ((matches(a) || matches(b)) && faults.rename_errno != 0) return faults.rename_errno;
    return inner().rename_exchange(a, b);
}

int FaultyHost::watch_names(const std::string& dir, std::uint64_t& watch) {
    if (!faults.name_watches) return ENOSYS;
    return inner().watch_names(dir, watch);
}

}  // namespace dos
