// The POSIX calls that a signal can interrupt before they have done anything
// (EINTR), each made again until it is not: a break, a stop and continue or
// a resize arriving in the middle of a read must not end up as a failed
// read. Internal to the platform's implementations (host, image store, console); the calls stay
// async-signal-safe (the break handler writes through them).
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace dos::posix {

// Calls `call` until its result is not the -1 of an interrupted call.
template <class Call>
auto no_eintr(Call call) -> decltype(call()) {
    decltype(call()) result;
    do result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

// Opening blocks on a FIFO or a slow device, where a signal can break in.
inline int retry_open(const char* path, int flags, mode_t mode = 0) {
    return no_eintr([&] { return ::open(path, flags, mode); });
}

inline int retry_openat(int at, const char* name, int flags, mode_t mode = 0) {
    return no_eintr([&] { return ::openat(at, name, flags, mode); });
}

inline ssize_t retry_read(int fd, void* buffer, std::size_t n) {
    return no_eintr([&] { return ::read(fd, buffer, n); });
}

inline ssize_t retry_pread(int fd, void* buffer, std::size_t n, off_t offset) {
    return no_eintr([&] { return ::pread(fd, buffer, n, offset); });
}

inline ssize_t retry_write(int fd, const void* buffer, std::size_t n) {
    return no_eintr([&] { return ::write(fd, buffer, n); });
}

inline ssize_t retry_pwrite(int fd, const void* buffer, std::size_t n, off_t offset) {
    return no_eintr([&] { return ::pwrite(fd, buffer, n, offset); });
}

// From each file's own position; or, with `to_offset`, to that place of
// `to` (which moves on past what was copied).
inline ssize_t retry_copy_file_range(int from, int to, std::size_t n, off_t* to_offset = nullptr) {
    return no_eintr([&] { return ::copy_file_range(from, nullptr, to, to_offset, n, 0); });
}

}  // namespace dos::posix
