/*
 * Answers repeated look-ups of a path from a small table, asking the inner host only when the path
 * is not there or its answer has aged. The calls below that change something empty the table first
 * and then pass straight to the inner host, returning its result unchanged.
 */
#include "platform/lookup_memo.h"

namespace dos {

int LookupMemoHost::status(const std::string& path, HostStat& out) {
    // Taken before the host is asked, so an answer's age includes the time spent asking.
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < used_; ++i) {
        Answer& answer = answers_[i];
        if (answer.path != path) continue;
        if (now - answer.when <= lifetime) {
            // Failures are remembered too, and leave `out` untouched.
            if (answer.failure == 0) out = answer.status;
            return answer.failure;
        }
        // Asked again into the same slot, so a path never fills two.
        answer.failure = inner_.status(path, answer.status);
        answer.when = now;
        if (answer.failure == 0) out = answer.status;
        return answer.failure;
    }
    // Free slots are filled first; once all are used, they are overwritten in turn, whichever was
    // asked for last.
    std::size_t slot = used_ < slots ? used_++ : next_++ % slots;
    Answer& answer = answers_[slot];
    answer.path = path;
    answer.failure = inner_.status(path, answer.status);
    answer.when = now;
    if (answer.failure == 0) out = answer.status;
    return answer.failure;
}

int LookupMemoHost::open_write(const std::string& path, bool truncate, int& fd) {
    forget();
    return inner_.open_write(path, truncate, fd);
}

int LookupMemoHost::write(int fd, const void* buffer, std::size_t n, std::size_t& put) {
    // The descriptor does not tell which path it belongs to, so no single answer could be picked
    // out. Forgetting does not wait for success, as a failed write may still have put some bytes.
    forget();
    return inner_.write(fd, buffer, n, put);
}

int LookupMemoHost::copy_range(int from, int to, std::size_t n, std::size_t& moved) {
    forget();
    return inner_.copy_range(from, to, n, moved);
}

int LookupMemoHost::open_new(const std::string& path, int& fd) {
    forget();
    return inner_.open_new(path, fd);
}

int LookupMemoHost::set_dos_time(int fd, std::uint16_t date, std::uint16_t time) {
    forget();
    return inner_.set_dos_time(fd, date, time);
}

int LookupMemoHost::unlink(const std::string& path) {
    forget();
    return inner_.unlink(path);
}

int LookupMemoHost::rename(const std::string& from, const std::string& to) {
    forget();
    return inner_.rename(from, to);
}

int LookupMemoHost::set_mode(const std::string& path, std::uint32_t mode) {
    forget();
    return inner_.set_mode(path, mode);
}

int LookupMemoHost::set_mtime(int fd, std::int64_t seconds) {
    forget();
    return inner_.set_mtime(fd, seconds);
}

// A file closed after writing can still change its size on some file
// systems (delayed errors aside, the time of the last write is its own).
int LookupMemoHost::close(int fd) {
    forget();
    return inner_.close(fd);
}

}  // namespace dos
