// How the consoles draw the status line on standard error. Internal to the
// console room.
#pragma once

#include <string_view>

namespace dos {

// The status line goes to the start of the terminal's line and erases what
// stands behind it there (ECMA-48 "erase in line", which every terminal in
// use knows, Windows' console among them), so that a shorter line leaves nothing of a longer one.
constexpr std::string_view status_line_start = "\r";
constexpr std::string_view status_line_end = "\x1b[K";
constexpr std::string_view status_line_erase = "\r\x1b[K";

}  // namespace dos
