// SEEKTEXT per line: the insert directive, the match, the shown line and the
// pause keys. This is the hot path of a scan: no allocation and no system
// call per line, and most lines are only counted, many at a time.
#include <algorithm>
#include <cstring>

#include <string.h>  // memrchr

#include "texttools/byte_scan.h"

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

// Finds the search text again and again, further on in one text each time;
// under upper case every position is searched by one cursor, so that the
// finds together cost about one pass over the text.
class HitFinder {
public:
    static constexpr std::size_t none = std::string_view::npos;

    HitFinder(std::string_view text, std::string_view search_text, bool upper_case)
        : text_(text), search_text_(search_text), upper_case_(upper_case),
          last_start_(search_text.size() <= text.size() ? text.size() - search_text.size() : none),
          cursor_(last_start_ == none || !upper_case ? std::string_view() : text.substr(0, last_start_ + 1),
                  search_text[0]) {}

    // The first hit at or after `from`, or `none`.
    std::size_t next(std::size_t from) {
        if (last_start_ == none || from > last_start_) return none;
        if (!upper_case_) return find_exact(text_, search_text_, from);
        for (std::size_t start = cursor_.next(from); start <= last_start_; start = cursor_.next(start + 1)) {
            if (equal_case_blind(text_, start, search_text_)) return start;
        }
        return none;
    }

private:
    std::string_view text_;
    std::string_view search_text_;
    bool upper_case_;
    std::size_t last_start_;  // the last position where the text still fits
    CaseBlindCursor cursor_;
};

bool holds_case_blind(std::string_view line, std::string_view search_text) {
    return HitFinder(line, search_text, true).next(0) != HitFinder::none;
}

bool blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// The first "." at or after `from` that only blanks and tabs precede on its
// line: the lines that may be insert directives. `lines` begins a line.
std::size_t next_directive_candidate(std::string_view lines, std::size_t from) {
    while (from < lines.size()) {
        const void* dot = std::memchr(lines.data() + from, '.', lines.size() - from);
        if (dot == nullptr) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(dot) - lines.data());
        std::size_t before = at;
        while (before > 0 && blank_or_tab(lines[before - 1])) --before;
        // A line starts after a CR, or after an LF that follows a CR; an LF
        // alone is part of a line.
        if (before == 0 || lines[before - 1] == '\r' ||
            (lines[before - 1] == '\n' && before >= 2 && lines[before - 2] == '\r')) {
            return at;
        }
        from = at + 1;
    }
    return std::string_view::npos;
}

// Where the line that holds position `at` begins (a CR ends each line; an LF
// right after it belongs to that line end). `at` is no such LF.
std::size_t line_start(std::string_view lines, std::size_t at) {
    const void* cr = memrchr(lines.data(), '\r', at);
    if (cr == nullptr) return 0;
    std::size_t start = static_cast<std::size_t>(static_cast<const char*>(cr) - lines.data()) + 1;
    if (start < at && lines[start] == '\n') ++start;
    return start;
}

// The end of the line that begins at `start`: after its CR and the LF that
// may follow it.
std::size_t line_end(std::string_view lines, std::size_t start) {
    const char* cr = static_cast<const char*>(std::memchr(lines.data() + start, '\r', lines.size() - start));
    std::size_t end = static_cast<std::size_t>(cr - lines.data()) + 1;
    if (end < lines.size() && lines[end] == '\n') ++end;
    return end;
}

void write_progress_dot(dos::Machine& machine, ScanRun& run) {
    write_console(machine, ".");
    run.dot_countdown = 100;
    run.at_line_start = false;
    if (key_waiting(machine)) handle_scan_key(machine, run);
}

}  // namespace

bool line_holds(std::string_view line, std::string_view search_text, bool upper_case) {
    if (search_text.empty()) return true;
    if (upper_case) return holds_case_blind(line, search_text);
    return find_exact(line, search_text, 0) != std::string_view::npos;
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

void take_line(dos::Machine& machine, ScanRun& run) {
    if (--run.dot_countdown == 0) write_progress_dot(machine, run);
    scan_line(machine, run);
    ++run.lines_read;
}

void scan_buffered_lines(dos::Machine& machine, ScanRun& run, SourceReader& input) {
    // A search text with a line end in it cannot be told from the line ends
    // in the buffer: such a scan goes line by line.
    if (run.search_text.empty() || run.search_text.find_first_of("\r\n") != std::string::npos) return;
    if (input.at_end()) return;
    const std::string_view lines = input.buffered_lines();
    const bool inside_insert = run.in_insert;
    std::uint64_t& line_number = inside_insert ? run.insert_line_number : run.main_line_number;

    HitFinder hits(lines, run.search_text, run.upper_case);
    std::size_t next_hit = hits.next(0);
    std::size_t next_directive = next_directive_candidate(lines, 0);
    std::size_t done = 0;  // what is taken from `lines`
    while (done < lines.size()) {
        const std::size_t lively = std::min(next_hit, next_directive);
        const std::size_t quiet_end = lively == std::string_view::npos ? lines.size() : line_start(lines, lively);

        // The quiet lines before the next lively one are only counted, with
        // a dot (and its key check) wherever a hundredth line falls.
        const std::uint64_t quiet = count_byte(lines.substr(done, quiet_end - done), '\r');
        for (std::uint64_t counted = 0; counted < quiet;) {
            const auto step = std::min(quiet - counted, static_cast<std::uint64_t>(run.dot_countdown));
            counted += step;
            line_number += step;
            run.lines_read += step;
            run.dot_countdown -= static_cast<int>(step);
            if (run.dot_countdown != 0) continue;
            // The dot belongs to the line just counted. A stop key ends the
            // scan after that line: nothing more is read from the input.
            write_progress_dot(machine, run);
            if (run.stop) return;
        }
        input.take(quiet_end - done);
        done = quiet_end;
        if (done == lines.size()) return;

        // The lively line goes the ordinary way.
        const std::size_t end = line_end(lines, done);
        const std::size_t cr = lines[end - 1] == '\n' ? end - 2 : end - 1;
        run.line = lines.substr(done, cr - done);
        input.take(end - done);
        done = end;
        ++line_number;
        take_line(machine, run);
        if (run.stop || run.in_insert != inside_insert) return;
        if (next_hit < done) next_hit = hits.next(done);
        if (next_directive < done) next_directive = next_directive_candidate(lines, done);
    }
}

}  // namespace texttools
