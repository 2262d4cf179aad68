// Names and command words as DOS sees them: a-z is the only case there is,
// the blank (32) alone separates words, '*' and '?' are wildcards. Both tool
// families and the machine use these, so that a name is upper-cased, a word
// trimmed and a pattern matched the same way everywhere.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// a-z to A-Z; every other byte (80h-FFh included) stays as it is.
constexpr char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
std::string upper_ascii(std::string_view text);
// The same, on the text in place.
void make_upper_ascii(std::string& text);

// The blank of the command words. A TAB is an ordinary character there.
constexpr bool is_blank(char c) { return c == ' '; }
// `text` without the blanks before and after it.
constexpr std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool has_wildcard(std::string_view name);
// "." or "..".
bool is_dot_name(std::string_view name);
// Matches a name against a pattern with the DOS rules (split at the last '.',
// '*' any run, '?' one character or nothing at the end of a part, case-blind
// for a-z).
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace dos
