// SEEKTEXT per line: the insert directive, the match, the shown line and the
// pause keys. This is the hot path of a scan: no allocation and no system
// call per line.
#include <bit>
#include <cstdint>
#include <cstring>

#include "texttools/seektext.h"

namespace texttools {

namespace {

constexpr char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Whether the search text stands in the line at `start` (it fits there).
template <bool CaseBlind>
bool equal_from(std::string_view line, std::size_t start, std::string_view search_text) {
    if constexpr (!CaseBlind) {
        return std::memcmp(line.data() + start, search_text.data(), search_text.size()) == 0;
    } else {
        for (std::size_t i = 0; i < search_text.size(); ++i) {
            if (upper_char(line[start + i]) != search_text[i]) return false;
        }
        return true;
    }
}

// Walks the positions that hold a character in either case. Each case is
// found with memchr, and a case is searched again only once the walk has
// passed its last find, so a line costs about two memchr passes.
class CaseBlindCursor {
public:
    CaseBlindCursor(std::string_view text, char upper)
        : text_(text), upper_(upper), lower_(lower_char(upper)),
          next_upper_(find(upper_, 0)), next_lower_(upper_ == lower_ ? text.size() : find(lower_, 0)) {}

    // The first position at or after `from` that holds the character, or the
    // text's size when there is none.
    std::size_t next(std::size_t from) {
        if (next_upper_ < from) next_upper_ = find(upper_, from);
        if (next_lower_ < from) next_lower_ = find(lower_, from);
        return next_upper_ < next_lower_ ? next_upper_ : next_lower_;
    }

private:
    std::size_t find(char c, std::size_t from) const {
        if (from >= text_.size()) return text_.size();
        const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
    }

    std::string_view text_;
    char upper_, lower_;
    std::size_t next_upper_, next_lower_;
};

bool holds_case_blind(std::string_view line, std::string_view search_text) {
    const std::size_t length = search_text.size();
    if (length > line.size()) return false;
    // A hit must start where the whole search text still fits.
    const std::size_t last_start = line.size() - length;
    CaseBlindCursor cursor(line.substr(0, last_start + 1), search_text[0]);
    for (std::size_t start = cursor.next(0); start <= last_start; start = cursor.next(start + 1)) {
        if (equal_from<true>(line, start, search_text)) return true;
    }
    return false;
}

// Most source lines are short, and a library call per line costs more than
// the search itself. A short line is searched eight starting positions at a
// time: each byte is compared with the first two characters of the search
// text at once, and only the positions where both agree are compared in full.
constexpr std::uint64_t low_bits = 0x0101010101010101ull;
constexpr std::uint64_t high_bits = 0x8080808080808080ull;
constexpr std::size_t short_line = 64;

std::uint64_t load8(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Marks (high bit) every zero byte of the word. A byte right after a zero
// byte may be marked as well: marks are candidates, confirmed one by one.
std::uint64_t zero_marks(std::uint64_t word) { return (word - low_bits) & ~word & high_bits; }

// How a byte is compared with one character of the search text: under
// upper case a letter's two cases both become its lower case by setting bit
// 5, which turns no other byte into that letter; any other character is
// compared as it is.
struct ByteTest {
    std::uint64_t fold, key;
    ByteTest(char c, bool case_blind) {
        const bool letter = case_blind && c >= 'A' && c <= 'Z';
        fold = letter ? low_bits * 0x20 : 0;
        key = low_bits * static_cast<unsigned char>(letter ? c + 32 : c);
    }
    std::uint64_t marks(std::uint64_t word) const { return zero_marks((word | fold) ^ key); }
};

template <bool CaseBlind>
bool holds_in_short_line(std::string_view line, std::string_view search_text) {
    const std::size_t length = search_text.size();
    if (length > line.size()) return false;
    const std::size_t last_start = line.size() - length;
    const ByteTest first(search_text[0], CaseBlind);
    const ByteTest second(length > 1 ? search_text[1] : '\0', CaseBlind);
    std::size_t start = 0;
    // Eight starts from `start` on, and the byte after each start (which
    // lies within the line, as the search text has a second character).
    for (; start + 7 <= last_start; start += 8) {
        std::uint64_t candidates = first.marks(load8(line.data() + start));
        if (length > 1) candidates &= second.marks(load8(line.data() + start + 1));
        while (candidates != 0) {
            const std::size_t at = start + static_cast<std::size_t>(std::countr_zero(candidates)) / 8;
            if (equal_from<CaseBlind>(line, at, search_text)) return true;
            candidates &= candidates - 1;
        }
    }
    for (; start <= last_start; ++start) {
        if (equal_from<CaseBlind>(line, start, search_text)) return true;
    }
    return false;
}

}  // namespace

bool line_holds(std::string_view line, std::string_view search_text, bool upper_case) {
    if (search_text.empty()) return true;
    if constexpr (std::endian::native == std::endian::little) {
        if (line.size() <= short_line) {
            return upper_case ? holds_in_short_line<true>(line, search_text)
                              : holds_in_short_line<false>(line, search_text);
        }
    }
    if (upper_case) return holds_case_blind(line, search_text);
    return line.find(search_text) != std::string_view::npos;
}

bool key_waiting(dos::Machine& machine) { return machine.console().key_waiting(); }

void handle_scan_key(dos::Machine& machine, ScanRun& run) {
    switch (upper_char(static_cast<char>(read_key(machine)))) {
    case 'S':
        run.stop = true;
        break;
    case 'W':
        run.wait_after_hit = true;
        break;
    case 'D':
        run.wait_after_hit = false;
        break;
    default:
        break;
    }
}

void scan_line(dos::Machine& machine, ScanRun& run) {
    run.found = false;
    if (run.line.empty()) return;
    // Most lines cannot be directives: one whose first character after
    // blanks and tabs is no "." is not handed to the directive rules at all.
    std::size_t first = 0;
    while (first < run.line.size() && (run.line[first] == ' ' || run.line[first] == '\t')) ++first;
    if (first == run.line.size() || run.line[first] != '.') {
        // not a directive
    } else if (const std::optional<std::size_t> separator = match_insert_directive(run.line)) {
        open_scan_insert(machine, run, *separator);
        // An opened insert file's directive line is not searched.
        if (run.found) return;
    }
    if (!line_holds(run.line, run.search_text, run.upper_case)) return;
    run.found = true;
    ++run.lines_found;

    std::string& out = run.output;
    out.clear();
    if (!run.at_line_start) out += "\r\n";
    if (run.in_insert) {
        out += 'i';
        out += right_aligned(run.insert_line_number, 5);
    } else {
        out += right_aligned(run.main_line_number, 6);
    }
    out += ": ";
    out += run.line;  // exactly as read: tabs and all
    out += ' ';
    write_console(machine, out);
    run.at_line_start = false;

    if (run.wait_after_hit || key_waiting(machine)) handle_scan_key(machine, run);
}

}  // namespace texttools
