// SEEKTEXT per line: the insert directive, the match, the shown line and the
// pause keys. This is the hot path of a scan: no allocation and no system
// call per line.
#include <cstring>

#include "texttools/seektext.h"

namespace texttools {

namespace {

constexpr char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Whether the search text (upper case) stands at `start` in the line with
// the line's a-z upper-cased; the text fits there.
bool equal_case_blind(std::string_view line, std::size_t start, std::string_view search_text) {
    for (std::size_t i = 0; i < search_text.size(); ++i) {
        if (upper_char(line[start + i]) != search_text[i]) return false;
    }
    return true;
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
        if (equal_case_blind(line, start, search_text)) return true;
    }
    return false;
}

// The library's substring search walks the line a byte at a time; memchr
// finds the candidates for the first character many bytes at a time.
bool holds_exact(std::string_view line, std::string_view search_text) {
    const std::size_t length = search_text.size();
    if (length > line.size()) return false;
    const char* const data = line.data();
    const char* const last_start = data + (line.size() - length);
    for (const char* at = data; at <= last_start; ++at) {
        at = static_cast<const char*>(std::memchr(at, search_text[0], static_cast<std::size_t>(last_start - at) + 1));
        if (at == nullptr) return false;
        if (std::memcmp(at + 1, search_text.data() + 1, length - 1) == 0) return true;
    }
    return false;
}

}  // namespace

bool line_holds(std::string_view line, std::string_view search_text, bool upper_case) {
    if (search_text.empty()) return true;
    if (upper_case) return holds_case_blind(line, search_text);
    return holds_exact(line, search_text);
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
    if (first < run.line.size() && run.line[first] == '.') {
        if (const std::optional<std::size_t> separator = match_insert_directive(run.line)) {
            open_scan_insert(machine, run, *separator);
            // An opened insert file's directive line is not searched.
            if (run.found) return;
        }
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
