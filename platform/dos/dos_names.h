// Names as DOS sees them: case-blind for a-z only, and wildcards.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// a-z to A-Z; every other byte (80h-FFh included) stays as it is.
constexpr char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
std::string upper_ascii(std::string_view text);

bool has_wildcard(std::string_view name);

// Matches a name against a pattern with the DOS rules (split at the last '.',
// '*' any run, '?' one character or nothing at the end of a part, case-blind
// for a-z).
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace dos
