// A library for LD_PRELOAD, for tests only: it stops the program (SIGSTOP)
// just before one chosen call of the C library, so that a test can act
// while the program stands at that point, and lets the call go on once the
// test sends SIGCONT. The point is chosen by the environment:
//
//   STOP_AT=STEP[>STEP]...        stop at the last step, once every earlier
//                                 step has been met, in that order
//   STEP=CALL[,CALL]...:WHAT
//   WHAT=N                        the Nth of those calls (counted from 1)
//   WHAT=NAME                     a call with a path argument whose last
//                                 component is exactly NAME
//
// for instance STOP_AT=openat:F090.DAT (just before the file is opened),
// STOP_AT=openat:F090.DAT>copy_file_range:1 (its first copy after that),
// STOP_AT=linkat,renameat,renameat2,rename:F090.DAT (whichever gives that
// name first). The program stops once at most; without STOP_AT every call
// goes straight through. The programs often name a file relative to an open
// directory, so a path argument may be the last component alone.
//
// Nothing of the C++ library is used: the library must load into any
// program, the AddressSanitizer builds included.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int most_steps = 4;
constexpr int most_calls = 8;
constexpr size_t longest_word = 255;

struct Step {
    char calls[most_calls][32];
    int call_count;
    long nth;  // 0: by NAME
    char name[longest_word + 1];
    long seen;
};

Step steps[most_steps];
int step_count = 0;
int next_step = 0;
bool read_environment = false;

// Copies text[0, length) into out (of room `room`, a terminating NUL
// included); false when it does not fit or is empty.
bool take_word(const char* text, size_t length, char* out, size_t room) {
    if (length == 0 || length >= room) return false;
    memcpy(out, text, length);
    out[length] = 0;
    return true;
}

bool parse_step(const char* text, size_t length, Step& step) {
    const char* colon = static_cast<const char*>(memchr(text, ':', length));
    if (colon == nullptr) return false;
    const size_t calls_length = static_cast<size_t>(colon - text);
    const char* what = colon + 1;
    const size_t what_length = length - calls_length - 1;
    step = Step{};
    for (size_t start = 0; start < calls_length;) {
        const char* comma = static_cast<const char*>(memchr(text + start, ',', calls_length - start));
        const size_t end = comma != nullptr ? static_cast<size_t>(comma - text) : calls_length;
        if (step.call_count == most_calls ||
            !take_word(text + start, end - start, step.calls[step.call_count], sizeof step.calls[0])) {
            return false;
        }
        ++step.call_count;
        start = end + 1;
    }
    if (!take_word(what, what_length, step.name, sizeof step.name)) return false;
    if (strspn(step.name, "0123456789") == what_length) {
        step.nth = strtol(step.name, nullptr, 10);
        if (step.nth <= 0) return false;
    }
    return step.call_count > 0;
}

// A malformed STOP_AT is a mistake in a test: said on standard error, and
// the program runs without stopping, which fails the test that waits.
void parse_environment() {
    read_environment = true;
    const char* text = getenv("STOP_AT");
    if (text == nullptr || *text == 0) return;
    const size_t length = strlen(text);
    for (size_t start = 0; start <= length;) {
        const char* mark = strchr(text + start, '>');
        const size_t end = mark != nullptr ? static_cast<size_t>(mark - text) : length;
        if (step_count == most_steps || !parse_step(text + start, end - start, steps[step_count])) {
            static const char complaint[] = "stop_at: malformed STOP_AT\n";
            (void)!write(2, complaint, sizeof complaint - 1);
            step_count = 0;
            return;
        }
        ++step_count;
        start = end + 1;
    }
}

bool names_call(const Step& step, const char* call) {
    for (int i = 0; i < step.call_count; ++i) {
        if (strcmp(step.calls[i], call) == 0) return true;
    }
    return false;
}

bool names_file(const Step& step, const char* path) {
    if (path == nullptr) return false;
    const char* slash = strrchr(path, '/');
    return strcmp(slash != nullptr ? slash + 1 : path, step.name) == 0;
}

// Called before every intercepted call, with its path arguments (or null).
void arrive(const char* call, const char* path, const char* other_path = nullptr) {
    const int saved_errno = errno;
    if (!read_environment) parse_environment();
    if (next_step < step_count) {
        Step& step = steps[next_step];
        bool met = false;
        if (names_call(step, call)) {
            met = step.nth > 0 ? ++step.seen == step.nth : names_file(step, path) || names_file(step, other_path);
        }
        if (met && ++next_step == step_count) raise(SIGSTOP);
    }
    errno = saved_errno;
}

// The C library's own function of that name.
template <typename Function>
Function real(Function& slot, const char* name) {
    if (slot == nullptr) slot = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    return slot;
}

// The mode argument is there only when the file may be created.
mode_t mode_argument(int flags, va_list& arguments) {
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenatFunction = int (*)(int, const char*, int, ...);
OpenFunction real_open, real_open64;
OpenatFunction real_openat, real_openat64;
int (*real_linkat)(int, const char*, int, const char*, int);
int (*real_rename)(const char*, const char*);
int (*real_renameat)(int, const char*, int, const char*);
int (*real_renameat2)(int, const char*, int, const char*, unsigned);
int (*real_unlinkat)(int, const char*, int);
ssize_t (*real_copy_file_range)(int, off64_t*, int, off64_t*, size_t, unsigned);
int (*real_fstatat)(int, const char*, struct stat*, int);
int (*real_fstatat64)(int, const char*, struct stat64*, int);
int (*real_futimens)(int, const timespec*);
ssize_t (*real_write)(int, const void*, size_t);
ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
ssize_t (*real_pwrite64)(int, const void*, size_t, off64_t);
int (*real_fsync)(int);
int (*real_fdatasync)(int);

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    arrive("open", path);
    return real(real_open, "open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    arrive("open", path);
    return real(real_open64, "open64")(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    arrive("openat", path);
    return real(real_openat, "openat")(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    arrive("openat", path);
    return real(real_openat64, "openat64")(directory, path, flags, mode);
}

int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) noexcept {
    arrive("linkat", from, to);
    return real(real_linkat, "linkat")(from_directory, from, to_directory, to, flags);
}

int rename(const char* from, const char* to) noexcept {
    arrive("rename", from, to);
    return real(real_rename, "rename")(from, to);
}

int renameat(int from_directory, const char* from, int to_directory, const char* to) noexcept {
    arrive("renameat", from, to);
    return real(real_renameat, "renameat")(from_directory, from, to_directory, to);
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to, unsigned flags) noexcept {
    arrive("renameat2", from, to);
    return real(real_renameat2, "renameat2")(from_directory, from, to_directory, to, flags);
}

int unlinkat(int directory, const char* path, int flags) noexcept {
    arrive("unlinkat", path);
    return real(real_unlinkat, "unlinkat")(directory, path, flags);
}

// The writes and flushes, for a kill at a chosen point of a file's data
// (the console's writes are counted too).
ssize_t write(int fd, const void* buffer, size_t length) {
    arrive("write", nullptr);
    return real(real_write, "write")(fd, buffer, length);
}

ssize_t pwrite(int fd, const void* buffer, size_t length, off_t offset) {
    arrive("pwrite", nullptr);
    return real(real_pwrite, "pwrite")(fd, buffer, length, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t length, off64_t offset) {
    arrive("pwrite", nullptr);
    return real(real_pwrite64, "pwrite64")(fd, buffer, length, offset);
}

int fsync(int fd) {
    arrive("fsync", nullptr);
    return real(real_fsync, "fsync")(fd);
}

int fdatasync(int fd) {
    arrive("fdatasync", nullptr);
    return real(real_fdatasync, "fdatasync")(fd);
}

ssize_t copy_file_range(int from, off64_t* from_offset, int to, off64_t* to_offset, size_t length, unsigned flags) {
    arrive("copy_file_range", nullptr);
    return real(real_copy_file_range, "copy_file_range")(from, from_offset, to, to_offset, length, flags);
}

// fstatat is the name the newer C libraries give the call (the kernel's
// newfstatat); fstatat64 the same on 64-bit hosts.
int fstatat(int directory, const char* path, struct stat* status, int flags) noexcept {
    arrive("fstatat", path);
    return real(real_fstatat, "fstatat")(directory, path, status, flags);
}

int fstatat64(int directory, const char* path, struct stat64* status, int flags) noexcept {
    arrive("fstatat", path);
    return real(real_fstatat64, "fstatat64")(directory, path, status, flags);
}

int futimens(int fd, const timespec times[2]) noexcept {
    arrive("futimens", nullptr);
    return real(real_futimens, "futimens")(fd, times);
}

}  // extern "C"
