// What every console shares (the key read with echo) and the scripted
// console of the in-process tests.
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/status_line.h"

namespace dos {

std::uint8_t Console::read_key_with_echo() {
    const std::uint8_t key = read_key();
    if (key == 0x03) {
        // The break key, seen by the platform's check: the same end as Ctrl-C.
        flush();
        throw ProgramExit{255};
    }
    const char echo = static_cast<char>(key);
    // 01h has no error to report; a broken output fails the next write.
    write(std::string_view(&echo, 1));
    return key;
}

// ---- ScriptedConsole ----

ErrorCode ScriptedConsole::write(std::string_view bytes) {
    clear_status();
    if (fail_writes_with != error::none) return fail_writes_with;
    output.append(bytes);
    return error::none;
}

void ScriptedConsole::show_status(std::string_view text) {
    if (!status_terminal) return;
    status_output.append(status_line_start).append(text).append(status_line_end);
    status_shown_ = true;
}

void ScriptedConsole::clear_status() {
    if (!std::exchange(status_shown_, false)) return;
    status_output.append(status_line_erase);
}

void ScriptedConsole::drop_skipped_line_feed() {
    if (skip_line_feed_ && next_ < input_.size()) {
        if (input_[next_] == '\n') ++next_;
        skip_line_feed_ = false;
    }
}

std::uint8_t ScriptedConsole::read_key() {
    drop_skipped_line_feed();
    if (next_ >= input_.size()) throw ProgramExit{255};
    return static_cast<std::uint8_t>(input_[next_++]);
}

bool ScriptedConsole::key_waiting() {
    drop_skipped_line_feed();
    return next_ < input_.size();
}

std::string ScriptedConsole::read_line() {
    drop_skipped_line_feed();
    if (next_ >= input_.size()) throw ProgramExit{255};
    const std::size_t end = input_.find_first_of("\r\n", next_);
    std::string line = input_.substr(next_, end == std::string::npos ? std::string::npos : end - next_);
    if (end == std::string::npos) {
        next_ = input_.size();
    } else {
        skip_line_feed_ = input_[end] == '\r';
        next_ = end + 1;
    }
    write(line + "\r\n");
    return line;
}

}  // namespace dos
