// Names as DOS sees them: case-blind for a-z only, and wildcards.
#include "dos/dos_names.h"

#include <cstring>

namespace dos {

std::string upper_ascii(std::string_view text) {
    std::string upper(text);
    make_upper_ascii(upper);
    return upper;
}

void make_upper_ascii(std::string& text) {
    for (char& c : text) c = upper_ascii(c);
}

// Two searches of the bytes, each looking at many at once: a copy asks
// this of one name per file, and a byte-by-byte loop costs it several
// times more.
bool has_wildcard(std::string_view name) {
    return std::memchr(name.data(), '*', name.size()) != nullptr ||
           std::memchr(name.data(), '?', name.size()) != nullptr;
}

bool is_dot_name(std::string_view name) { return name == "." || name == ".."; }

namespace {

// One part (base or extension) of a name against the same part of a pattern.
// '*' takes any run; '?' takes one character, or nothing once the name part
// is used up (so FOO?.PAS finds FOO.PAS, as on DOS).
bool match_part(std::string_view pattern, std::string_view name) {
    // A lone star takes any part: the common "*.*" then costs nothing per name.
    if (pattern == "*") return true;
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_name = 0;
    for (;;) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
            continue;
        }
        if (n < name.size()) {
            if (p < pattern.size() && (pattern[p] == '?' || upper_ascii(pattern[p]) == upper_ascii(name[n]))) {
                ++p;
                ++n;
                continue;
            }
        } else {
            std::size_t rest = p;
            while (rest < pattern.size() && (pattern[rest] == '*' || pattern[rest] == '?')) ++rest;
            if (rest == pattern.size()) return true;
        }
        if (star == std::string_view::npos || star_name >= name.size()) return false;
        p = star + 1;
        n = ++star_name;
    }
}

// Splits at the last '.'; a '.' in the first place belongs to the base, so
// ".profile" has no extension.
void split_name(std::string_view whole, std::string_view& base, std::string_view& extension) {
    std::size_t dot = whole.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        base = whole;
        extension = {};
    } else {
        base = whole.substr(0, dot);
        extension = whole.substr(dot + 1);
    }
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    std::string_view pattern_base, pattern_extension, name_base, name_extension;
    split_name(pattern, pattern_base, pattern_extension);
    split_name(name, name_base, name_extension);
    return match_part(pattern_base, name_base) && match_part(pattern_extension, name_extension);
}

}  // namespace dos
