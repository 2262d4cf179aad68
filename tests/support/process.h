// Running the real programs: once with all of standard input given at the
// start, or live on pipes or on a pseudo-terminal with keys sent as the test
// goes. Every child runs with LC_ALL=C unless the test sets LC_ALL itself.
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

// A program built into build/bin, and one of the test programs in build/tests.
std::string program_path(std::string_view name);
std::string test_program_path(std::string_view name);

enum class StandardOutput {
    captured,     // a pipe, read into RunResult::out
    closed,       // file descriptor 1 not open
    full,         // /dev/full: every write fails with ENOSPC
    broken_pipe,  // a pipe whose reader is gone: every write fails with EPIPE
    // PtySession only: a pipe of its own (not the terminal), which the test
    // reads and can close while the program runs.
    separate_pipe,
};

struct RunOptions {
    std::string working_directory;  // empty: the test's own
    // Variables set for the child (an empty value sets it empty).
    std::vector<std::pair<std::string, std::string>> environment;
    // RLIMIT_FSIZE in bytes (what `ulimit -f` sets in blocks).
    std::optional<std::uint64_t> file_size_limit;
    StandardOutput standard_output = StandardOutput::captured;
    // PipeSession only: standard error on a pipe of its own, read into
    // LiveSession::errors(), instead of the test's own standard error.
    bool capture_standard_error = false;
    // A program still running after this long is killed (exit_code -1): a
    // hung program fails its test instead of hanging the suite.
    int timeout_ms = 20000;
    // Live sessions: the program stops as it starts, traced by the test,
    // until LiveSession::hold_at_first_read lets it go.
    bool traced = false;
};

// Makes the program stop (SIGSTOP) just before the call that `point`
// names, in the words of tests/support/stop_at.cpp ("pwrite:12",
// "openat:F090.DAT>linkat:1"): the library that does it is preloaded. A
// test waits for the stop (LiveSession::wait_stopped) and then acts, or
// kills the program there.
void stop_at(RunOptions& options, const std::string& point);

struct RunResult {
    std::string out;
    std::string err;
    // The exit code; 128 + the signal when a signal ended the program; -1
    // when it was killed for running too long.
    int exit_code = -1;
};

// Runs the program with `stdin_bytes` as its standard input (a pipe, closed
// after the last byte) and waits for its end.
RunResult run_program(const std::string& path, const std::vector<std::string>& arguments,
                      std::string_view stdin_bytes = {}, const RunOptions& options = {});

// A program running while the test talks to it.
class LiveSession {
public:
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;
    virtual ~LiveSession();  // kills the program if it still runs

    void send(std::string_view keys);
    // Ends standard input (pipes only; on a terminal send the EOF character).
    void close_input();
    // Closes the reading end of the program's standard output (pipes only),
    // so that its next write meets a pipe whose reader is gone.
    void close_output();
    // Reads output until `text` has appeared in everything read so far;
    // false when it has not within the timeout or the program ended first.
    bool wait_for(std::string_view text, int timeout_ms = 5000);
    // Everything read so far (on a terminal: as the terminal shows it, its
    // output processing included).
    const std::string& output() const { return output_; }
    // Waits for the end and reads the rest of the output; exit code as in
    // RunResult.
    int wait_exit(int timeout_ms = 5000);
    pid_t pid() const { return pid_; }
    // With RunOptions::traced: lets the program run up to its first read of
    // the file at `path` (read, pread, readv or copy_file_range), keeps it
    // there, the read not begun, for `hold` of real time, and lets it go on
    // untraced. A point the test chooses inside the program's work, whatever
    // the machine's speed. False when the program ended before or could not
    // be traced.
    bool hold_at_first_read(const std::string& path, std::chrono::milliseconds hold);

    // Waits until the program has stopped (SIGSTOP, as the library
    // tests/support/stop_at.cpp raises it at a chosen call), reading its
    // output meanwhile; false when it ended first or the time ran out.
    bool wait_stopped(int timeout_ms = 5000);
    // Lets a stopped program go on.
    void resume();
    // Standard error as read so far (captured pipes only).
    const std::string& errors() const { return errors_; }

protected:
    LiveSession() = default;
    void start(const std::string& path, const std::vector<std::string>& arguments, const RunOptions& options,
               int child_input, int child_output, int child_terminal, int child_errors = -1);
    bool read_some(int timeout_ms);
    bool reap(bool block);

    pid_t pid_ = -1;
    int input_fd_ = -1;   // to the program's standard input
    int output_fd_ = -1;  // from its standard output (and, on a terminal, standard error)
    int errors_fd_ = -1;  // from its standard error, when captured apart
    int exit_code_ = -1;
    bool exited_ = false;
    std::string output_;
    std::string errors_;
};

// Standard input and output are pipes; standard error goes to the test's
// own, or to a pipe of its own with RunOptions::capture_standard_error.
class PipeSession : public LiveSession {
public:
    PipeSession(const std::string& path, const std::vector<std::string>& arguments, const RunOptions& options = {});
};

// Standard input, output and error are a pseudo-terminal that is the
// program's controlling terminal (so ^C sent as a key raises SIGINT). The
// terminal side stays open here, so its settings can be read after the end.
class PtySession : public LiveSession {
public:
    PtySession(const std::string& path, const std::vector<std::string>& arguments, const RunOptions& options = {});
    ~PtySession() override;

    termios terminal_settings() const;
    // The terminal side, for a test that changes settings as a shell would.
    int terminal_fd() const { return terminal_fd_; }
    bool canonical_with_echo() const;
    // Waits until the program has switched its terminal to key mode (no
    // canonical input, no echo), so that a key sent next is not echoed by a
    // terminal that has not switched yet.
    bool wait_for_key_mode(int timeout_ms = 5000);

    // With StandardOutput::separate_pipe: reads what the program wrote to its
    // standard output (up to `at_least` bytes, or until the timeout), and
    // closes the reading end, so that its next write meets a closed pipe.
    std::string read_standard_output(std::size_t at_least, int timeout_ms = 5000);
    void close_standard_output();

private:
    int terminal_fd_ = -1;
    int standard_output_fd_ = -1;
};

}  // namespace support
