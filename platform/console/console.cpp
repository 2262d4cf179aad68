// The terminal console on POSIX: termios, signals, poll.
#include "console/console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "console/codepage.h"
#include "console/console_streams.h"
#include "console/status_line.h"
#include "host/posix_calls.h"

namespace dos {

int write_whole(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = posix::retry_write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            return n < 0 ? errno : -1;
        }
    }
    return 0;
}

namespace {

// What the break handler needs besides the gathered output, kept where a
// signal handler may read it: the terminal settings to put back.
termios original_terminal;
termios applied_terminal;  // what the console set, while terminal_changed
std::atomic<bool> terminal_changed{false};
// Whether a status line stands on standard error (a terminal), which a
// break erases before the program ends.
std::atomic<bool> status_line_shown{false};

// Used when the terminal does not tell its width.
constexpr std::size_t assumed_terminal_columns = 80;

void restore_terminal_now() {
    if (terminal_changed.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &original_terminal);
        terminal_changed.store(false);
    }
}

// Async-signal-safe: write(2) only.
void write_gathered_now() {
    const std::size_t start = gathered_start.load();
    const std::size_t end = gathered_end.load();
    if (start < end) (void)write_whole(STDOUT_FILENO, std::string_view(gathered + start, end - start));
}

// Async-signal-safe: write(2) only. Failures are ignored: the status line
// is a courtesy to the person watching, never a reason to stop.
void write_to_standard_error_now(std::string_view bytes) { (void)write_whole(STDERR_FILENO, bytes); }

extern "C" void on_break(int) {
    if (status_line_shown.load()) write_to_standard_error_now(status_line_erase);
    restore_terminal_now();
    write_gathered_now();
    _exit(255);
}

// Termination by another signal keeps its usual meaning; only the terminal
// is put back first, so that a shell is not left without echo.
extern "C" void on_termination(int signal_number) {
    restore_terminal_now();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Only while the program owns the terminal: settings put there from the
// background would be the shell's.
void reapply_terminal_now() {
    if (terminal_changed.load() && tcgetpgrp(STDIN_FILENO) == getpgrp())
        tcsetattr(STDIN_FILENO, TCSANOW, &applied_terminal);
}

void install_stop_handler();

// Ctrl-Z in key mode: the shell gets its terminal back as it was, and the
// key mode returns when the program goes on in the foreground.
extern "C" void on_stop(int) {
    const int saved_errno = errno;
    const bool changed = terminal_changed.load();
    if (changed) tcsetattr(STDIN_FILENO, TCSANOW, &original_terminal);
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);  // stopped here until continued
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    install_stop_handler();
    if (changed) reapply_terminal_now();
    errno = saved_errno;
}

// Continued after a stop that could not be caught: the shell may have
// changed the terminal meanwhile.
extern "C" void on_continue(int) {
    const int saved_errno = errno;
    reapply_terminal_now();
    errno = saved_errno;
}

void install_stop_handler() {
    struct sigaction action {};
    sigfillset(&action.sa_mask);
    action.sa_handler = on_stop;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
}

class TerminalConsole final : public Console, private GatheringOutput, private BufferedInput {
public:
    TerminalConsole();
    ~TerminalConsole() override;

    ErrorCode write(std::string_view bytes) override;
    ErrorCode flush() override;
    std::uint8_t read_key() override;
    bool key_waiting() override;
    std::string read_line() override;
    void begin_key_mode() override;
    void end_key_mode() override;
    std::size_t display_columns(std::string_view bytes) const override {
        return convert_to_utf8_ ? utf8_columns(bytes) : bytes.size();
    }
    bool status_line_available() const override { return error_is_terminal_; }
    void show_status(std::string_view text) override;
    void clear_status() override;

private:
    enum class TerminalMode { original, key, line };

    void set_terminal_mode(TerminalMode mode);
    TerminalMode resting_mode() const { return key_mode_ ? TerminalMode::key : TerminalMode::original; }
    // Whatever was gathered goes out before the program waits for input.
    void before_read() { keep_error(write_gathered()); }
    [[noreturn]] void end_of_input();

    // Writes all of `bytes`; a write that takes nothing (a full device)
    // counts as failed, since the console has no short count to give back.
    ErrorCode write_straight(std::string_view bytes) override {
        const int failure = write_whole(STDOUT_FILENO, bytes);
        return failure == 0 ? error::none : console_write_error(failure);
    }
    int write_some(const char* bytes, std::size_t n, std::size_t& put) override {
        const ssize_t written = posix::retry_write(STDOUT_FILENO, bytes, n);
        put = written > 0 ? static_cast<std::size_t>(written) : 0;
        return written > 0 ? 0 : written < 0 ? errno : -1;
    }
    // A read error (a terminal hung up) ends input as its end does.
    bool read_some(char* buffer, std::size_t n, std::size_t& got) override {
        const ssize_t read = posix::retry_read(STDIN_FILENO, buffer, n);
        got = read > 0 ? static_cast<std::size_t>(read) : 0;
        return read > 0;
    }

    bool input_is_terminal_ = false;
    bool output_is_terminal_ = false;
    bool error_is_terminal_ = false;
    bool convert_to_utf8_ = false;
    bool key_mode_ = false;
    TerminalMode mode_ = TerminalMode::original;
    std::string converted_;
};

TerminalConsole::TerminalConsole() {
    input_is_terminal_ = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &original_terminal) == 0;
    output_is_terminal_ = isatty(STDOUT_FILENO) == 1;
    error_is_terminal_ = isatty(STDERR_FILENO) == 1;
    convert_to_utf8_ = charset_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

TerminalConsole::~TerminalConsole() {
    clear_status();
    set_terminal_mode(TerminalMode::original);
    write_gathered();
}

void TerminalConsole::set_terminal_mode(TerminalMode mode) {
    if (!input_is_terminal_ || mode == mode_) return;
    termios settings = original_terminal;
    if (mode == TerminalMode::key) {
        // ISIG stays on: Ctrl-C still raises the break.
        settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
    } else if (mode == TerminalMode::line) {
        settings.c_lflag |= ICANON | ECHO;
    }
    if (mode == TerminalMode::original) {
        restore_terminal_now();
    } else {
        // Marked first, so that a break arriving in between still restores.
        applied_terminal = settings;
        terminal_changed.store(true);
        tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    }
    mode_ = mode;
}

ErrorCode TerminalConsole::write(std::string_view bytes) {
    clear_status();
    std::string_view text = bytes;
    if (convert_to_utf8_) {
        converted_.clear();
        append_cp437_as_utf8(bytes, converted_);
        text = converted_;
    }
    return put(text, output_is_terminal_);
}

ErrorCode TerminalConsole::flush() { return GatheringOutput::flush(); }

void TerminalConsole::end_of_input() {
    set_terminal_mode(TerminalMode::original);
    write_gathered();
    throw ProgramExit{255};
}

std::uint8_t TerminalConsole::read_key() {
    before_read();
    set_terminal_mode(TerminalMode::key);
    while (!available()) {
        if (!fill()) end_of_input();
    }
    const std::uint8_t key = take();
    set_terminal_mode(resting_mode());
    return key;
}

bool TerminalConsole::key_waiting() {
    if (available()) return true;
    if (ended()) return false;
    pollfd poll_input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&poll_input, 1, 0) <= 0 || poll_input.revents == 0) return false;
    return fill() && available();
}

std::string TerminalConsole::read_line() {
    before_read();
    set_terminal_mode(TerminalMode::line);
    std::string line;
    if (!take_line(line)) end_of_input();
    set_terminal_mode(resting_mode());
    // The terminal echoes what is typed; from a pipe the transcript shows the
    // line as if it had been typed.
    if (!input_is_terminal_) keep_error(write(line + "\r\n"));
    return line;
}

void TerminalConsole::show_status(std::string_view text) {
    // A program sent to the background keeps quiet: its line would stand in
    // the middle of what the person types at the shell.
    if (!error_is_terminal_ || tcgetpgrp(STDERR_FILENO) != getpgrp()) return;
    // One column short of the width, so that the terminal never wraps it
    // onto a line of its own that the erase could not reach.
    winsize size{};
    const std::size_t width =
        ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col != 0 ? size.ws_col : assumed_terminal_columns;
    const std::size_t room = width - 1;
    text = text.substr(0, convert_to_utf8_ ? utf8_length_within(text, room) : std::min(text.size(), room));
    std::string line(status_line_start);
    if (convert_to_utf8_) {
        append_cp437_as_utf8(text, line);
    } else {
        line.append(text);
    }
    line.append(status_line_end);
    status_line_shown.store(true);
    write_to_standard_error_now(line);
}

void TerminalConsole::clear_status() {
    if (!status_line_shown.exchange(false)) return;
    write_to_standard_error_now(status_line_erase);
}

void TerminalConsole::begin_key_mode() {
    key_mode_ = true;
    set_terminal_mode(TerminalMode::key);
}

void TerminalConsole::end_key_mode() {
    key_mode_ = false;
    set_terminal_mode(TerminalMode::original);
}

}  // namespace

std::unique_ptr<Console> make_terminal_console() { return std::make_unique<TerminalConsole>(); }

void install_break_handler() {
    struct sigaction action {};
    sigfillset(&action.sa_mask);
    action.sa_handler = on_break;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = on_termination;
    action.sa_flags = SA_RESETHAND;
    for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal_number, &action, nullptr);
    install_stop_handler();
    action.sa_handler = on_continue;
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, nullptr);
}

}  // namespace dos
