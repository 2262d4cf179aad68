// The console: standard output for texts, standard input for keys and lines,
// and a status line on standard error. TerminalConsole is the real one
// (termios, CP437 to UTF-8, gathering when output is not a terminal);
// ScriptedConsole feeds keys from a string and records the bytes written,
// for in-process tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dos/dos_types.h"

namespace dos {

// Writes all of `bytes` to the descriptor `fd`, again after an interrupted
// call; async-signal-safe (write(2) only). 0, the errno value of a failed
// write, or -1 for a write that took nothing (a full device).
int write_whole(int fd, std::string_view bytes);

class Console {
public:
    virtual ~Console() = default;

    // Writes the bytes to standard output (40h on handle 1). May gather them
    // when standard output is not a terminal; an error met then (also one of
    // an earlier gathered write) is returned here or by flush().
    virtual ErrorCode write(std::string_view bytes) = 0;
    // Writes out everything gathered.
    virtual ErrorCode flush() = 0;
    // One key, without echo (07h/08h). At the end of input the program ends
    // with exit code 255 (throws ProgramExit).
    virtual std::uint8_t read_key() = 0;
    // Whether a key can be read at once (0Bh); false at the end of input.
    virtual bool key_waiting() = 0;
    // A line typed with the terminal's line editing, without its line end.
    // From a pipe the line is echoed followed by CR LF. End of input: exit 255.
    virtual std::string read_line() = 0;
    // Keeps the terminal in key mode (no canonical input, no echo) until
    // end_key_mode, so that key_waiting sees single keys at once.
    virtual void begin_key_mode() = 0;
    virtual void end_key_mode() = 0;

    // The columns `bytes` take where they are shown, so that a tool lines up
    // host names that are UTF-8: one a byte, as on DOS, unless the console
    // shows its texts as UTF-8.
    virtual std::size_t display_columns(std::string_view bytes) const { return bytes.size(); }

    // The status line: one line of passing news for a person at a terminal
    // (a long copy's progress), on standard error, so that standard output
    // stays as the tools write it. Whether one can be shown: standard error
    // is a terminal.
    virtual bool status_line_available() const { return false; }
    // Shows `text` (code page 437, one line without its end) as the status
    // line in the place of the one shown before, cut to the terminal's width;
    // nothing while the program runs in the background.
    virtual void show_status(std::string_view text) { (void)text; }
    // Erases the status line, if one is shown. Every write to standard output
    // erases it first, so that it never stands among the tool's lines.
    virtual void clear_status() {}

    // One key with echo (01h): the platform checks for break, so byte 03h
    // ends the program with 255; otherwise the key is written and returned.
    std::uint8_t read_key_with_echo();
};

// The process's own standard input and output. One at a time: the terminal
// settings and the gathered output it keeps belong to the process.
std::unique_ptr<Console> make_terminal_console();

// Why the first write of the terminal console to standard output failed, in
// the host's words ("Broken pipe"); empty while every write went through.
std::string standard_output_failure();

// Installs the break handling of the terminal console: Ctrl-C (SIGINT) puts
// the terminal's settings back, writes the gathered output and ends the
// program with exit code 255. SIGTERM, SIGHUP and SIGQUIT put the terminal's
// settings back and then end the program as they usually do. A stop (Ctrl-Z)
// gives the terminal back as it was; key mode returns when the program goes
// on in the foreground.
void install_break_handler();

// For in-process tests: keys come from `input`; its end behaves as the end
// of standard input. Everything written is kept in `output` (raw CP437
// bytes). Line input echoes as from a pipe. `fail_writes_with` makes every
// write fail with that error. With `status_terminal` on, standard error is
// taken for a terminal, and `status_output` keeps what the status line
// writes there, as the terminal console writes it.
class ScriptedConsole : public Console {
public:
    explicit ScriptedConsole(std::string input = {}) : input_(std::move(input)) {}
    std::string output;
    ErrorCode fail_writes_with = error::none;
    bool status_terminal = false;
    std::string status_output;

    ErrorCode write(std::string_view bytes) override;
    ErrorCode flush() override { return error::none; }
    std::uint8_t read_key() override;
    bool key_waiting() override;
    std::string read_line() override;
    void begin_key_mode() override {}
    void end_key_mode() override {}
    bool status_line_available() const override { return status_terminal; }
    void show_status(std::string_view text) override;
    void clear_status() override;

    void feed(std::string_view more) { input_.append(more); }

private:
    void drop_skipped_line_feed();
    std::string input_;
    std::size_t next_ = 0;
    bool skip_line_feed_ = false;
    bool status_shown_ = false;
};

}  // namespace dos
