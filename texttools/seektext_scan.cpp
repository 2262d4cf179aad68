// SEEKTEXT per line: the insert directive, the match, the shown line and the
// pause keys. This is the hot path of a scan: no allocation and no system
// call per line, and most lines are only counted, many at a time.
#include <algorithm>

#include "texttools/byte_scan.h"
#include "texttools/seektext.h"

namespace texttools {

namespace {

void write_progress_dot(dos::Machine& machine, ScanRun& run) {
    write_console(machine, ".");
    run.dot_countdown = 100;
    run.at_line_start = false;
    if (key_waiting(machine)) handle_scan_key(machine, run);
}

}  // namespace

bool line_holds(std::string_view line, std::string_view search_text, bool upper_case) {
    if (search_text.empty()) return true;
    return HitFinder(line, search_text, upper_case).next(0) != HitFinder::none;
}

bool key_waiting(dos::Machine& machine) { return machine.console().key_waiting(); }

void handle_scan_key(dos::Machine& machine, ScanRun& run) {
    switch (dos::upper_ascii(static_cast<char>(read_key(machine)))) {
        case 'S': run.stop = true; break;
        case 'W': run.wait_after_hit = true; break;
        case 'D': run.wait_after_hit = false; break;
        default: break;
    }
}

void scan_line(dos::Machine& machine, ScanRun& run) {
    run.found = false;
    if (run.line.empty()) return;
    // Most lines cannot be directives: one whose first character after
    // blanks and tabs is no "." is not handed to the directive rules at all.
    std::size_t first = 0;
    while (first < run.line.size() && is_blank_or_tab(run.line[first])) ++first;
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

    std::size_t done = 0;  // what is taken from `lines`
    while (done < lines.size()) {
        // One pass finds the next line that may hold the search text or be
        // a directive, and counts the quiet lines before it.
        const LivelyPlace lively = find_lively(lines, done, run.search_text, run.upper_case);
        const std::size_t quiet_end = lively.at == std::string_view::npos ? lines.size() : line_start(lines, lively.at);

        // The quiet lines before the next lively one are only counted, with
        // a dot (and its key check) wherever a hundredth line falls.
        // A stop key at a dot ends the scan after the line counted last:
        // nothing more is read from the input.
        const bool go_on = count_quiet_lines(run, line_number, lively.line_ends, [&] {
            write_progress_dot(machine, run);
            return !run.stop;
        });
        if (!go_on) return;
        input.take(quiet_end - done);
        done = quiet_end;
        if (done == lines.size()) return;

        // The lively line goes the ordinary way.
        const LineAt lively_line = line_at(lines, done);
        run.line = lively_line.text;
        input.take(lively_line.next - done);
        done = lively_line.next;
        ++line_number;
        take_line(machine, run);
        if (run.stop || run.in_insert != inside_insert) return;
    }
}

}  // namespace texttools
