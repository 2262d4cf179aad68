/*
 * Starts programs as child processes for the tests, either in one go with all input given
 * beforehand or as a live session that a test feeds and watches step by step. Both ways prepare
 * arguments and environment before fork, wire the standard descriptors to pipes or a
 * pseudo-terminal, and end in exec_child. A session takes in output only while one of its waiting
 * calls runs, and it keeps the exit status once it has it, because waitpid delivers that only
 * once. hold_at_first_read has to come before the other waits, since it consumes the stop at the
 * exec.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace support {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// A write to a program that has already ended must fail, not kill the test.
void ignore_broken_pipes() {
    // The initialiser of a static runs once per process, so repeated calls leave the signal's
    // setting alone.
    static const bool done = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever"; a deadline that has
// passed makes it return at once.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// An exit with 3 gives 3, and an end by SIGKILL (9) gives 128 + 9 = 137, as a shell reports it.
int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Everything the child needs, prepared before fork: after it only
// async-signal-safe calls are made.
struct ChildPlan {
    std::vector<std::string> argument_texts;
    // These pointers lead into argument_texts, as those of envp lead into environment_texts, so
    // the texts must neither change nor move while the plan is in use.
    std::vector<char*> argv;
    std::vector<std::string> environment_texts;
    std::vector<char*> envp;

    ChildPlan(const std::string& path, const std::vector<std::string>& arguments, const RunOptions& options) {
        argument_texts.push_back(path);
        argument_texts.insert(argument_texts.end(), arguments.begin(), arguments.end());
        // Taken only once the vector is complete: a later push_back could move the strings and
        // leave the pointers dangling.
        for (auto& text : argument_texts) argv.push_back(text.data());
        argv.push_back(nullptr);

        // Tells which inherited variables to drop, so that no name stands twice in the child's
        // environment. For "PATH=/bin" the name compared is "PATH". An inherited LC_ALL is dropped
        // even when the options do not set one, since a value for it is added below.
        auto overridden = [&](std::string_view entry) {
            const std::string_view name = entry.substr(0, entry.find('='));
            if (name == "LC_ALL") return true;
            for (const auto& [key, value] : options.environment)
                if (key == name) return true;
            return false;
        };
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (!overridden(*entry)) environment_texts.emplace_back(*entry);
        bool sets_locale = false;
        for (const auto& [key, value] : options.environment) {
            environment_texts.push_back(key + "=" + value);
            sets_locale = sets_locale || key == "LC_ALL";
        }
        // Without a locale chosen by the test the program runs in "C", so its output does not
        // depend on the locale of whoever runs the tests.
        if (!sets_locale) environment_texts.emplace_back("LC_ALL=C");
        for (auto& text : environment_texts) envp.push_back(text.data());
        envp.push_back(nullptr);
    }
};

// In the child, after fork: the standard descriptors are set; the rest.
[[noreturn]] void exec_child(const std::string& path, const ChildPlan& plan, const RunOptions& options) {
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    // A blocked signal stays blocked through fork and exec, just as an ignored one stays ignored,
    // so the program would inherit the mask of the test.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A step of the preparation that fails ends the child with 126 and a failed exec with 127; the
    // test sees them as ordinary exit codes.
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) _exit(126);
    if (options.file_size_limit) {
        // Soft and hard limit are the same, so an unprivileged program cannot raise its limit
        // again.
        rlimit limit{static_cast<rlim_t>(*options.file_size_limit), static_cast<rlim_t>(*options.file_size_limit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // Stopped at the exec until the test, its tracer, lets it go.
    if (options.traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    ::execve(path.c_str(), plan.argv.data(), plan.envp.data());
    // Reached only when execve fails. _exit leaves out the exit handlers and the buffered output
    // that the child has copied from the test.
    _exit(127);
}

// In the child: standard output that fails as the test chose.
void redirect_failing_output(StandardOutput output, int full) {
    switch (output) {
        case StandardOutput::closed: ::close(1); break;
        case StandardOutput::full: ::dup2(full, 1); break;
        case StandardOutput::broken_pipe: {
            // Made without O_CLOEXEC, so both original ends are closed by hand. With no reader
            // left, a write to descriptor 1 raises SIGPIPE, or fails with EPIPE where the program
            // ignores that signal.
            int ends[2];
            if (::pipe(ends) != 0) _exit(126);
            ::close(ends[0]);
            ::dup2(ends[1], 1);
            ::close(ends[1]);
            break;
        }
        default: break;
    }
}

// A write may take only part of the bytes, so the loop goes on with the rest. An interrupted call
// is repeated; any other failure throws.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("write to program");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string program_path(std::string_view name) { return std::string(DOSTOOLS_BIN_DIR) + "/" + std::string(name); }

std::string test_program_path(std::string_view name) {
    return std::string(DOSTOOLS_TEST_BIN_DIR) + "/" + std::string(name);
}

void stop_at(RunOptions& options, const std::string& point) {
    // The options' variables replace inherited ones of the same name, which is why the
    // ASAN_OPTIONS of the test's own environment are carried over into the new value below.
    options.environment.push_back({"STOP_AT", point});
    options.environment.push_back({"LD_PRELOAD", test_program_path("libstop_at.so")});
    // The library comes before the sanitizer's run-time, which would
    // otherwise refuse to start.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment.push_back(
        {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"});
}

// Collects until both output pipes reach their end, which also needs any process that inherited
// them to close them. On a timeout the program is killed, the exit code is -1 and the output read
// so far is still returned.
RunResult run_program(const std::string& path, const std::vector<std::string>& arguments, std::string_view stdin_bytes,
                      const RunOptions& options) {
    ignore_broken_pipes();
    const ChildPlan plan(path, arguments, options);
    // O_CLOEXEC keeps the original descriptors out of the program: if it held the writing end of
    // its own input, it would never see the end of that input. The copies dup2 makes on 0, 1 and 2
    // do not carry the flag and stay open.
    int input[2], output[2], errors[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0)
        fail("pipe");
    // Opened before fork, so that a failure is thrown in the test and not hidden in the child's
    // exit code.
    const int full = options.standard_output == StandardOutput::full ? ::open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
    if (options.standard_output == StandardOutput::full && full < 0) fail("open /dev/full");

    // The keys are in the pipe before the program starts (as far as the
    // pipe holds them), so that its first look for a waiting key finds
    // them however late this process would have come to write them.
    ::fcntl(input[1], F_SETFL, O_NONBLOCK);
    if (!stdin_bytes.empty()) {
        const ssize_t n = ::write(input[1], stdin_bytes.data(), stdin_bytes.size());
        if (n > 0) stdin_bytes.remove_prefix(static_cast<std::size_t>(n));
    }

    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        ::dup2(input[0], 0);
        if (options.standard_output == StandardOutput::captured ||
            options.standard_output == StandardOutput::separate_pipe) {
            ::dup2(output[1], 1);
        } else {
            redirect_failing_output(options.standard_output, full);
        }
        ::dup2(errors[1], 2);
        exec_child(path, plan, options);
    }
    ::close(input[0]);
    ::close(output[1]);
    ::close(errors[1]);
    if (full >= 0) ::close(full);

    RunResult result;
    int to_child = input[1];
    // All keys are already in the pipe; closing this end lets the program read them and then find
    // the end of its input.
    if (stdin_bytes.empty()) {
        ::close(to_child);
        to_child = -1;
    }
    int from_out = output[0], from_err = errors[0];
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.timeout_ms);
    bool timed_out = false;
    while (from_out >= 0 || from_err >= 0) {
        pollfd fds[3];
        nfds_t count = 0;
        // Tells what each entry of fds is: 0 the program's input, 1 its output, 2 its errors.
        // Closed descriptors are left out, so the position alone does not say.
        int which[3];
        auto watch = [&](int fd, short events, int tag) {
            if (fd < 0) return;
            fds[count] = {fd, events, 0};
            which[count++] = tag;
        };
        watch(from_out, POLLIN, 1);
        watch(from_err, POLLIN, 2);
        watch(to_child, POLLOUT, 0);
        const int ready = ::poll(fds, count, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timed_out = true;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // A hang-up counts as an event too: the read below then gives the remaining bytes or
            // 0, and 0 closes the descriptor.
            if (fds[i].revents == 0) continue;
            if (which[i] == 0) {
                const ssize_t n = ::write(to_child, stdin_bytes.data(), stdin_bytes.size());
                if (n > 0) stdin_bytes.remove_prefix(static_cast<std::size_t>(n));
                // A full pipe (EAGAIN) or an interruption keeps the rest for the next round. Any
                // other error, such as EPIPE from a program that no longer reads, drops the rest.
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || stdin_bytes.empty()) {
                    ::close(to_child);
                    to_child = -1;
                }
                continue;
            }
            // A reference, so that setting it to -1 below takes the descriptor out of the next
            // round and in the end stops the loop.
            int& fd = which[i] == 1 ? from_out : from_err;
            std::string& sink = which[i] == 1 ? result.out : result.err;
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                sink.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    // Closed before the wait, so that a program that has shut both outputs but still reads gets
    // the end of its input.
    for (int fd : {to_child, from_out, from_err})
        if (fd >= 0) ::close(fd);
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = timed_out ? -1 : decode_status(status);
    return result;
}

// ---- live sessions ----

LiveSession::~LiveSession() {
    // A program still running when its session goes is killed and then waited for, so that it
    // stays behind neither running nor as a zombie.
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (input_fd_ >= 0) ::close(input_fd_);
    // On a pseudo-terminal both members hold the same descriptor, which must be closed only once.
    if (output_fd_ >= 0 && output_fd_ != input_fd_) ::close(output_fd_);
    if (errors_fd_ >= 0) ::close(errors_fd_);
}

// With a terminal, child_input is not used and child_output is optional; without one, both must be
// valid. A child_errors of -1 leaves standard error where it is. The caller closes its own copies
// of the child's ends afterwards.
void LiveSession::start(const std::string& path, const std::vector<std::string>& arguments, const RunOptions& options,
                        int child_input, int child_output, int child_terminal, int child_errors) {
    ignore_broken_pipes();
    const ChildPlan plan(path, arguments, options);
    pid_ = ::fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
        if (child_terminal >= 0) {
            // Starts a new session with this as its controlling terminal and puts it on
            // descriptors 0, 1 and 2; a separate output pipe can therefore replace 1 only after
            // this call.
            if (::login_tty(child_terminal) != 0) _exit(126);
            if (child_output >= 0) ::dup2(child_output, 1);
        } else {
            ::dup2(child_input, 0);
            ::dup2(child_output, 1);
        }
        if (child_errors >= 0) ::dup2(child_errors, 2);
        exec_child(path, plan, options);
    }
}

namespace {

// The file a descriptor of a process stands for.
std::string descriptor_target(pid_t pid, std::uint64_t fd) {
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    // readlink writes no ending zero, hence the length. A failure gives an empty text, which never
    // equals the absolute path it is compared with.
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The descriptor a system call reads from, for the calls that read a file.
std::optional<std::uint64_t> read_source(const __ptrace_syscall_info& call) {
    switch (call.entry.nr) {
        case SYS_read:
        case SYS_pread64:
        case SYS_readv:
        case SYS_preadv:
        case SYS_preadv2:
        case SYS_copy_file_range: return call.entry.args[0];
        // sendfile names its destination first and its source second, unlike the calls above.
        case SYS_sendfile: return call.entry.args[1];
        default: return std::nullopt;
    }
}

}  // namespace

// Lets the program run from one system call to the next until it is about to read `path`, keeps it
// stopped there for `hold`, then lets it go. The session must have been started with `traced`.
// False means that it was not held and released, for instance because it ended without reading the
// file.
bool LiveSession::hold_at_first_read(const std::string& path, std::chrono::milliseconds hold) {
    // The links in /proc show resolved paths, so the wanted path is resolved as well; the file
    // must therefore exist by now.
    char canonical[PATH_MAX];
    if (::realpath(path.c_str(), canonical) == nullptr) return false;
    int status = 0;
    // The stop at the exec.
    if (::waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) return false;
    ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    int signal_to_pass = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, signal_to_pass) != 0) return false;
        if (::waitpid(pid_, &status, 0) != pid_) return false;
        if (!WIFSTOPPED(status)) {
            exited_ = true;
            exit_code_ = decode_status(status);
            return false;
        }
        // A system call stops with SIGTRAP | 0x80, a further exec (a
        // program that starts itself anew) with an event; any other stop is
        // a signal sent to the program, which goes on to it.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // The bits from 16 up hold the number of a ptrace event, whose SIGTRAP is meant for
            // the tracer alone. For a plain signal they are zero: a SIGINT is handed on as 2 at
            // the next resume.
            signal_to_pass = (status >> 16) != 0 ? 0 : WSTOPSIG(status);
            continue;
        }
        // Otherwise a signal already handed on would be delivered again at the next resume.
        signal_to_pass = 0;
        __ptrace_syscall_info call{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof call, &call) <= 0) return false;
        // Each call stops on entry and again on return; only the entry carries the arguments, and
        // there nothing has been read yet.
        if (call.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        const std::optional<std::uint64_t> fd = read_source(call);
        if (fd && descriptor_target(pid_, *fd) == canonical) break;
    }
    // Real time passes while the program waits here, as it would on a slow
    // disk.
    std::this_thread::sleep_for(hold);
    // Detaching also sets the program running again; from here on it is an ordinary child for the
    // other waits.
    return ::ptrace(PTRACE_DETACH, pid_, nullptr, 0) == 0;
}

void LiveSession::send(std::string_view keys) { write_all(input_fd_, keys); }

void LiveSession::close_input() {
    // On a pseudo-terminal this does nothing, because the one descriptor also carries the output.
    if (input_fd_ >= 0 && input_fd_ != output_fd_) {
        ::close(input_fd_);
        input_fd_ = -1;
    }
}

void LiveSession::close_output() {
    if (output_fd_ >= 0 && output_fd_ != input_fd_) {
        ::close(output_fd_);
        output_fd_ = -1;
    }
}

// True when it read something. Standard error's pipe is closed at its end,
// so that a program that closed it is not polled again and again.
bool LiveSession::read_some(int timeout_ms) {
    pollfd fds[2];
    nfds_t count = 0;
    if (output_fd_ >= 0) fds[count++] = {output_fd_, POLLIN, 0};
    if (errors_fd_ >= 0) fds[count++] = {errors_fd_, POLLIN, 0};
    if (count == 0 || ::poll(fds, count, timeout_ms) <= 0) return false;
    bool got = false;
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        const bool errors = fds[i].fd == errors_fd_;
        char buffer[65536];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            (errors ? errors_ : output_).append(buffer, static_cast<std::size_t>(n));
            got = true;
        } else if (errors && (n == 0 || errno != EINTR)) {
            ::close(errors_fd_);
            errors_fd_ = -1;
        }
    }
    return got;
}

bool LiveSession::reap(bool block) {
    // After the status has been collected the process id may belong to another process, so it is
    // not waited for again.
    if (exited_) return true;
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (got != pid_) return false;
    exited_ = true;
    exit_code_ = decode_status(status);
    return true;
}

// Searches everything gathered since the start, so a text that came before the call matches at
// once and one split over two reads is still found.
bool LiveSession::wait_for(std::string_view text, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (output_.find(text) != std::string::npos) return true;
        const int left = remaining_ms(deadline);
        if (left == 0) return false;
        // Short slices, so that a program that ended is noticed.
        if (!read_some(left < 50 ? left : 50) && reap(false)) {
            // The program has ended, but its last output may still lie in the pipe; it is emptied
            // before the final look.
            while (read_some(0)) {
            }
            return output_.find(text) != std::string::npos;
        }
    }
}

// Reads while it waits, since a program blocked on a full pipe would never end. At the deadline
// the program is killed and reaped and the result is -1, not the 137 its status would give.
int LiveSession::wait_exit(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!reap(false)) {
        if (remaining_ms(deadline) == 0) {
            ::kill(pid_, SIGKILL);
            reap(true);
            return -1;
        }
        read_some(20);
    }
    while (read_some(0)) {
    }
    return exit_code_;
}

bool LiveSession::wait_stopped(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!exited_) {
        int status = 0;
        // WUNTRACED makes waitpid report a stopped child too. A stop leaves the session alive, to
        // be continued with resume(); an end is recorded here, since its status cannot be fetched
        // again.
        const pid_t got = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (got == pid_ && WIFSTOPPED(status)) return true;
        if (got == pid_) {
            exited_ = true;
            exit_code_ = decode_status(status);
            break;
        }
        if (remaining_ms(deadline) == 0) return false;
        // Short slices, so that the stop is noticed soon; the output is
        // read meanwhile, so that the program never waits on a full pipe.
        read_some(10);
    }
    while (read_some(0)) {
    }
    return false;
}

void LiveSession::resume() {
    if (pid_ > 0 && !exited_) ::kill(pid_, SIGCONT);
}

PipeSession::PipeSession(const std::string& path, const std::vector<std::string>& arguments,
                         const RunOptions& options) {
    // These stay -1 unless standard error is to be captured; the program then writes to the
    // standard error of the test.
    int input[2], output[2], errors[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) fail("pipe");
    if (options.capture_standard_error && ::pipe2(errors, O_CLOEXEC) != 0) fail("pipe");
    start(path, arguments, options, input[0], output[1], -1, errors[1]);
    ::close(input[0]);
    ::close(output[1]);
    if (errors[1] >= 0) ::close(errors[1]);
    input_fd_ = input[1];
    output_fd_ = output[0];
    errors_fd_ = errors[0];
}

PtySession::PtySession(const std::string& path, const std::vector<std::string>& arguments, const RunOptions& options) {
    int controller = -1, terminal = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&controller, &terminal, nullptr, nullptr, &size) != 0) fail("openpty");
    ::fcntl(controller, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    // Used only for a separate standard output; keys and standard error stay on the terminal, and
    // output_ then holds only what appears there.
    int output[2] = {-1, -1};
    if (options.standard_output == StandardOutput::separate_pipe && ::pipe2(output, O_CLOEXEC) != 0) fail("pipe");
    start(path, arguments, options, -1, output[1], terminal, -1);
    if (output[1] >= 0) ::close(output[1]);
    standard_output_fd_ = output[0];
    input_fd_ = output_fd_ = controller;
    // Kept open so that the settings can be read at any time, and so that the controller sees no
    // hang-up when the program closes its side.
    terminal_fd_ = terminal;
}

// Returns once `at_least` bytes are there, at the deadline or at the end of the pipe. The result
// can be longer, as a read takes what is waiting, or shorter, so the caller has to check it.
std::string PtySession::read_standard_output(std::size_t at_least, int timeout_ms) {
    std::string bytes;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (standard_output_fd_ >= 0 && bytes.size() < at_least) {
        pollfd poll_output{standard_output_fd_, POLLIN, 0};
        if (::poll(&poll_output, 1, remaining_ms(deadline)) <= 0) break;
        char buffer[65536];
        const ssize_t n = ::read(standard_output_fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

void PtySession::close_standard_output() {
    if (standard_output_fd_ >= 0) ::close(standard_output_fd_);
    // The -1 makes a second call harmless, such as the one from the destructor after a test has
    // closed the pipe itself.
    standard_output_fd_ = -1;
}

PtySession::~PtySession() {
    // This runs before the destructor of LiveSession, so the program may still be running while
    // these descriptors close.
    if (terminal_fd_ >= 0) ::close(terminal_fd_);
    close_standard_output();
}

termios PtySession::terminal_settings() const {
    termios settings{};
    if (::tcgetattr(terminal_fd_, &settings) != 0) fail("tcgetattr");
    return settings;
}

bool PtySession::canonical_with_echo() const {
    const termios settings = terminal_settings();
    return (settings.c_lflag & ICANON) != 0 && (settings.c_lflag & ECHO) != 0;
}

// Waits until line mode and echo are both off; keys sent sooner could be echoed or held back until
// a line end. With only echo off, neither this nor canonical_with_echo() is true.
bool PtySession::wait_for_key_mode(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const termios settings = terminal_settings();
        if ((settings.c_lflag & (ICANON | ECHO)) == 0) return true;
        if (remaining_ms(deadline) == 0) return false;
        read_some(10);
    }
}

}  // namespace support
