// The terminal console on Windows: keys from the console without echo
// (ReadConsoleInputW), code page 437 texts shown right on a console
// (WriteConsoleW in UTF-16), bytes written unchanged when standard output is
// redirected, and Ctrl-C and Ctrl-Break ending the program with 255 with the
// console's modes put back (SetConsoleCtrlHandler).
#include "console/console.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "console/codepage.h"
#include "host/windows_text.h"

namespace dos {
namespace {

constexpr std::size_t gather_capacity = 64 * 1024;
constexpr std::size_t input_capacity = 64 * 1024;
// Used when the console does not tell its width.
constexpr std::size_t assumed_console_columns = 80;

HANDLE standard_handle(DWORD which) { return ::GetStdHandle(which); }

bool is_console(HANDLE handle, DWORD& mode) { return handle != nullptr && ::GetConsoleMode(handle, &mode) != 0; }

// The text as the console shows it, in UTF-16: valid UTF-8 (a host name)
// as what it spells, every other byte 80h-FFh as its code page 437 letter,
// as the POSIX console shows its texts in a UTF-8 locale.
std::wstring shown_on_console(std::string_view bytes) {
    std::string text;
    append_cp437_as_utf8(bytes, text);
    return windows::wide_from_utf8(text);
}

// 0, the errno value of a failed write, or -1 for a write that took nothing.
int write_bytes(HANDLE handle, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD put = 0;
        if (!::WriteFile(handle, bytes.data() + done, asked, &put, nullptr))
            return windows::errno_from_windows(::GetLastError());
        if (put == 0) return -1;
        done += put;
    }
    return 0;
}

int write_console(HANDLE handle, std::wstring_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 16 * 1024));
        DWORD put = 0;
        if (!::WriteConsoleW(handle, text.data() + done, asked, &put, nullptr))
            return windows::errno_from_windows(::GetLastError());
        if (put == 0) return -1;
        done += put;
    }
    return 0;
}

// What the break handler needs, kept where its thread may read it: the
// gathered output (bytes [start, end) not yet written) and the input mode
// to put back. The main flow publishes each change with one store.
char gathered[gather_capacity];
std::atomic<std::size_t> gathered_start{0};
std::atomic<std::size_t> gathered_end{0};
DWORD original_input_mode = 0;
std::atomic<bool> input_mode_changed{false};
// The status line's width while one stands on standard error (0: none).
std::atomic<std::size_t> status_line_width{0};

void restore_input_mode_now() {
    if (input_mode_changed.exchange(false)) ::SetConsoleMode(standard_handle(STD_INPUT_HANDLE), original_input_mode);
}

void write_gathered_now() {
    const std::size_t start = gathered_start.load();
    const std::size_t end = gathered_end.load();
    if (start < end) (void)write_bytes(standard_handle(STD_OUTPUT_HANDLE), std::string_view(gathered + start, end - start));
}

// The status line is erased by writing blanks over it: the console needs
// no escape sequences for that.
void erase_status_now() {
    const std::size_t width = status_line_width.exchange(0);
    if (width == 0) return;
    const std::wstring blank = L"\r" + std::wstring(width, L' ') + L"\r";
    (void)write_console(standard_handle(STD_ERROR_HANDLE), blank);
}

// Ctrl-C and Ctrl-Break end the program as a break does on POSIX: console
// restored, gathered output written, exit code 255. The handler runs on a
// thread of its own; the process ends there without running anything else.
BOOL WINAPI on_console_event(DWORD event) {
    restore_input_mode_now();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        erase_status_now();
        write_gathered_now();
        ::TerminateProcess(::GetCurrentProcess(), 255);
        return TRUE;
    }
    return FALSE;  // closing the console, logging off: the usual end
}

// The errno value of the first write to standard output that failed (0
// while none has; -1 for a write that took nothing without a reason).
int output_failure = 0;

ErrorCode console_write_error(int host_error) {
    if (output_failure == 0) output_failure = host_error;
    switch (host_error) {
    case EBADF:
        return error::invalid_handle;
    case EACCES:
    case EPERM:
        return error::access_denied;
    case EIO:
    case ENOSPC:
    case EFBIG:
    case EPIPE:
        return error::write_fault;
    default:
        return error::general_failure;
    }
}

class TerminalConsole final : public Console {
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
        return output_is_console_ ? utf8_columns(bytes) : bytes.size();
    }
    bool status_line_available() const override { return error_is_console_; }
    void show_status(std::string_view text) override;
    void clear_status() override { erase_status_now(); }

private:
    enum class InputMode { original, key };

    void set_input_mode(InputMode mode);
    ErrorCode write_all(std::string_view bytes);
    ErrorCode write_gathered();
    void keep_error(ErrorCode error);
    void before_read();
    bool fill_input();
    bool console_key(bool wait, std::uint8_t& key);
    void drop_skipped_line_feed();
    bool input_available() const { return input_start_ < input_end_; }
    [[noreturn]] void end_of_input();

    HANDLE input_ = standard_handle(STD_INPUT_HANDLE);
    HANDLE output_ = standard_handle(STD_OUTPUT_HANDLE);
    HANDLE error_ = standard_handle(STD_ERROR_HANDLE);
    bool input_is_console_ = false;
    bool output_is_console_ = false;
    bool error_is_console_ = false;
    bool first_write_done_ = false;
    bool key_mode_ = false;
    InputMode mode_ = InputMode::original;
    ErrorCode pending_error_ = error::none;

    // A key held down repeats: the rest of a record's repeat count.
    std::uint8_t repeated_key_ = 0;
    unsigned repeats_left_ = 0;

    std::unique_ptr<char[]> buffer_;
    std::size_t input_start_ = 0;
    std::size_t input_end_ = 0;
    bool input_ended_ = false;
    bool skip_line_feed_ = false;
};

TerminalConsole::TerminalConsole() : buffer_(new char[input_capacity]) {
    DWORD mode = 0;
    input_is_console_ = is_console(input_, original_input_mode);
    output_is_console_ = is_console(output_, mode);
    error_is_console_ = is_console(error_, mode);
}

TerminalConsole::~TerminalConsole() {
    clear_status();
    set_input_mode(InputMode::original);
    write_gathered();
}

void TerminalConsole::set_input_mode(InputMode mode) {
    if (!input_is_console_ || mode == mode_) return;
    if (mode == InputMode::original) {
        restore_input_mode_now();
    } else {
        // Ctrl-C stays processed: it still raises the break. Marked first, so
        // that a break arriving in between still restores.
        input_mode_changed.store(true);
        ::SetConsoleMode(input_, original_input_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    }
    mode_ = mode;
}

ErrorCode TerminalConsole::write_all(std::string_view bytes) {
    const int failure = output_is_console_ ? write_console(output_, shown_on_console(bytes)) : write_bytes(output_, bytes);
    return failure == 0 ? error::none : console_write_error(failure);
}

ErrorCode TerminalConsole::write_gathered() {
    const std::size_t start = gathered_start.load();
    const std::size_t end = gathered_end.load();
    ErrorCode result = error::none;
    if (start < end) {
        const int failure = write_bytes(output_, std::string_view(gathered + start, end - start));
        if (failure != 0) result = console_write_error(failure);
    }
    // End first: the break handler then sees nothing left at every moment.
    gathered_end.store(0);
    gathered_start.store(0);
    return result;
}

void TerminalConsole::keep_error(ErrorCode error) {
    if (error != error::none && pending_error_ == error::none) pending_error_ = error;
}

ErrorCode TerminalConsole::write(std::string_view bytes) {
    clear_status();
    ErrorCode result = std::exchange(pending_error_, error::none);
    auto note = [&result](ErrorCode error) {
        if (result == error::none) result = error;
    };
    // The first text goes out at once even when output is gathered, so that
    // an output that takes nothing at all fails the tool's first write.
    if (output_is_console_ || !first_write_done_) {
        first_write_done_ = true;
        note(write_all(bytes));
        return result;
    }
    if (gathered_end.load() + bytes.size() > gather_capacity) note(write_gathered());
    if (bytes.size() >= gather_capacity) {
        note(write_all(bytes));
    } else {
        const std::size_t at = gathered_end.load();
        std::memcpy(gathered + at, bytes.data(), bytes.size());
        gathered_end.store(at + bytes.size());
    }
    return result;
}

ErrorCode TerminalConsole::flush() {
    ErrorCode result = std::exchange(pending_error_, error::none);
    const ErrorCode error = write_gathered();
    return result != error::none ? result : error;
}

void TerminalConsole::before_read() { keep_error(write_gathered()); }

bool TerminalConsole::fill_input() {
    if (input_ended_) return false;
    input_start_ = input_end_ = 0;
    DWORD got = 0;
    if (::ReadFile(input_, buffer_.get(), static_cast<DWORD>(input_capacity), &got, nullptr) && got > 0) {
        input_end_ = got;
        return true;
    }
    // End of input; a pipe whose writer has gone (ERROR_BROKEN_PIPE) ends it.
    input_ended_ = true;
    return false;
}

// The next key typed at the console as a code page 437 byte: key presses
// with a character only (Shift alone, a key's release or a mouse move are
// no keys). Without `wait`, false when none is there yet.
bool TerminalConsole::console_key(bool wait, std::uint8_t& key) {
    if (repeats_left_ > 0) {
        --repeats_left_;
        key = repeated_key_;
        return true;
    }
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (!wait && (!::PeekConsoleInputW(input_, &record, 1, &count) || count == 0)) return false;
        if (!::ReadConsoleInputW(input_, &record, 1, &count)) end_of_input();
        if (count == 0 || record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& press = record.Event.KeyEvent;
        if (!press.bKeyDown || press.uChar.UnicodeChar == 0) continue;
        char byte = '?';
        const wchar_t character = press.uChar.UnicodeChar;
        ::WideCharToMultiByte(437, 0, &character, 1, &byte, 1, nullptr, nullptr);
        key = static_cast<std::uint8_t>(byte);
        if (press.wRepeatCount > 1) {
            repeated_key_ = key;
            repeats_left_ = press.wRepeatCount - 1u;
        }
        return true;
    }
}

void TerminalConsole::drop_skipped_line_feed() {
    if (skip_line_feed_ && input_available()) {
        if (buffer_[input_start_] == '\n') ++input_start_;
        skip_line_feed_ = false;
    }
}

void TerminalConsole::end_of_input() {
    set_input_mode(InputMode::original);
    write_gathered();
    throw ProgramExit{255};
}

std::uint8_t TerminalConsole::read_key() {
    before_read();
    if (input_is_console_) {
        set_input_mode(InputMode::key);
        std::uint8_t key = 0;
        console_key(true, key);
        set_input_mode(key_mode_ ? InputMode::key : InputMode::original);
        return key;
    }
    for (;;) {
        drop_skipped_line_feed();
        if (input_available()) break;
        if (!fill_input()) end_of_input();
    }
    return static_cast<std::uint8_t>(buffer_[input_start_++]);
}

bool TerminalConsole::key_waiting() {
    if (input_is_console_) {
        std::uint8_t key = 0;
        if (!console_key(false, key)) return false;
        // Kept for the read that follows.
        repeated_key_ = key;
        ++repeats_left_;
        return true;
    }
    drop_skipped_line_feed();
    if (input_available()) return true;
    if (input_ended_) return false;
    // A pipe says how much waits in it; a file or a device reads at once.
    if (::GetFileType(input_) == FILE_TYPE_PIPE) {
        DWORD waiting = 0;
        if (::PeekNamedPipe(input_, nullptr, 0, nullptr, &waiting, nullptr) && waiting == 0) return false;
    }
    if (!fill_input()) return false;
    drop_skipped_line_feed();
    return input_available();
}

std::string TerminalConsole::read_line() {
    before_read();
    if (input_is_console_) {
        // The console's own line editing and echo. The line is taken as
        // UTF-8, as host names are.
        set_input_mode(InputMode::original);
        std::wstring line;
        wchar_t chunk[512];
        for (;;) {
            DWORD got = 0;
            if (!::ReadConsoleW(input_, chunk, 512, &got, nullptr) || got == 0) {
                if (line.empty()) end_of_input();
                break;
            }
            line.append(chunk, got);
            if (line.find(L'\n') != std::wstring::npos) break;
        }
        line = line.substr(0, line.find_first_of(L"\r\n"));
        set_input_mode(key_mode_ ? InputMode::key : InputMode::original);
        return windows::utf8_from_wide(line);
    }
    std::string line;
    bool took_any = false;
    for (;;) {
        drop_skipped_line_feed();
        if (!input_available()) {
            if (fill_input()) continue;
            if (!took_any) end_of_input();
            break;  // a last line without a line end
        }
        const char* from = buffer_.get() + input_start_;
        const std::size_t count = input_end_ - input_start_;
        std::size_t length = 0;
        while (length < count && from[length] != '\r' && from[length] != '\n') ++length;
        line.append(from, length);
        took_any = true;
        input_start_ += length;
        if (length < count) {
            skip_line_feed_ = buffer_[input_start_] == '\r';
            ++input_start_;
            break;
        }
    }
    // From a pipe the transcript shows the line as if it had been typed.
    keep_error(write(line + "\r\n"));
    return line;
}

void TerminalConsole::show_status(std::string_view text) {
    if (!error_is_console_) return;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::size_t width = assumed_console_columns;
    if (::GetConsoleScreenBufferInfo(error_, &info) && info.srWindow.Right > info.srWindow.Left)
        width = static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    // One column short of the width, so that the console never wraps it.
    const std::size_t room = width - 1;
    text = text.substr(0, utf8_length_within(text, room));
    std::wstring line = L"\r" + shown_on_console(text);
    const std::size_t shown = utf8_columns(text);
    // Blanks over what a longer line before left standing.
    const std::size_t before = status_line_width.load();
    if (before > shown) line.append(before - shown, L' ');
    line += L'\r';
    status_line_width.store(std::max(before, shown));
    (void)write_console(error_, line);
}

void TerminalConsole::begin_key_mode() {
    key_mode_ = true;
    set_input_mode(InputMode::key);
}

void TerminalConsole::end_key_mode() {
    key_mode_ = false;
    set_input_mode(InputMode::original);
}

}  // namespace

int write_whole(int fd, std::string_view bytes) {
    HANDLE handle = standard_handle(fd == 2 ? STD_ERROR_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (is_console(handle, mode)) return write_console(handle, shown_on_console(bytes));
    return write_bytes(handle, bytes);
}

std::string standard_output_failure() {
    if (output_failure == 0) return {};
    if (output_failure < 0) return "nothing could be written";
    return std::strerror(output_failure);
}

std::unique_ptr<Console> make_terminal_console() { return std::make_unique<TerminalConsole>(); }

void install_break_handler() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace dos
