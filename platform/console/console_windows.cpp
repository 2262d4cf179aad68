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
#include "console/console_streams.h"
#include "host/windows_text.h"

namespace dos {
namespace {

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

// What the break handler needs besides the gathered output, kept where its
// thread may read it: the input mode to put back. The main flow publishes
// each change with one store.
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
    if (start < end)
        (void)write_bytes(standard_handle(STD_OUTPUT_HANDLE), std::string_view(gathered + start, end - start));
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
        return output_is_console_ ? utf8_columns(bytes) : bytes.size();
    }
    bool status_line_available() const override { return error_is_console_; }
    void show_status(std::string_view text) override;
    void clear_status() override { erase_status_now(); }

private:
    enum class InputMode { original, key };

    void set_input_mode(InputMode mode);
    // Whatever was gathered goes out before the program waits for input.
    void before_read() { keep_error(write_gathered()); }
    bool console_key(bool wait, std::uint8_t& key);
    [[noreturn]] void end_of_input();

    ErrorCode write_straight(std::string_view bytes) override {
        const int failure =
            output_is_console_ ? write_console(output_, shown_on_console(bytes)) : write_bytes(output_, bytes);
        return failure == 0 ? error::none : console_write_error(failure);
    }
    int write_some(const char* bytes, std::size_t n, std::size_t& put) override {
        DWORD written = 0;
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        if (!::WriteFile(output_, bytes, asked, &written, nullptr)) {
            put = 0;
            return windows::errno_from_windows(::GetLastError());
        }
        put = written;
        return written > 0 ? 0 : -1;
    }
    // End of input; a pipe whose writer has gone (ERROR_BROKEN_PIPE) ends it.
    bool read_some(char* buffer, std::size_t n, std::size_t& got) override {
        DWORD read = 0;
        const bool took = ::ReadFile(input_, buffer, static_cast<DWORD>(n), &read, nullptr) != 0;
        got = read;
        return took && read > 0;
    }

    HANDLE input_ = standard_handle(STD_INPUT_HANDLE);
    HANDLE output_ = standard_handle(STD_OUTPUT_HANDLE);
    HANDLE error_ = standard_handle(STD_ERROR_HANDLE);
    bool input_is_console_ = false;
    bool output_is_console_ = false;
    bool error_is_console_ = false;
    bool key_mode_ = false;
    InputMode mode_ = InputMode::original;

    // A key held down repeats: the rest of a record's repeat count.
    std::uint8_t repeated_key_ = 0;
    unsigned repeats_left_ = 0;
};

TerminalConsole::TerminalConsole() {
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

ErrorCode TerminalConsole::write(std::string_view bytes) {
    clear_status();
    return put(bytes, output_is_console_);
}

ErrorCode TerminalConsole::flush() { return GatheringOutput::flush(); }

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
    while (!available()) {
        if (!fill()) end_of_input();
    }
    return take();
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
    if (available()) return true;
    if (ended()) return false;
    // A pipe says how much waits in it; a file or a device reads at once.
    if (::GetFileType(input_) == FILE_TYPE_PIPE) {
        DWORD waiting = 0;
        if (::PeekNamedPipe(input_, nullptr, 0, nullptr, &waiting, nullptr) && waiting == 0) return false;
    }
    return fill() && available();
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
    if (!take_line(line)) end_of_input();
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

std::unique_ptr<Console> make_terminal_console() { return std::make_unique<TerminalConsole>(); }

void install_break_handler() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace dos
