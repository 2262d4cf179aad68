// SWAPTEXT: finding the hits in a line, showing them and asking what to do.
#include <string>

#include "texttools/swaptext.h"

namespace texttools {

namespace {

// Folding the case first lets one range test cover both cases. Everything else, such as a comma, a
// blank or a tab, counts as a word boundary.
bool is_word_char(char c) {
    c = dos::upper_ascii(c);
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_answer_key(char c) { return c == 'A' || c == 'C' || c == 'D' || c == 'N' || c == 'Y'; }

// The caller must keep index plus the search length within the line. With upper_case set only the
// line is folded, so search_text must already be in upper case or its lower-case letters would
// never match.
bool matches_at(const ReplaceRun& run, std::size_t index) {
    const std::string& search = run.search_text;
    if (!run.upper_case) return run.line.compare(index, search.size(), search) == 0;
    for (std::size_t i = 0; i < search.size(); ++i)
        if (dos::upper_ascii(run.line[index + i]) != search[i]) return false;
    return true;
}

// The first hit at `start` or after (positions from 1), or 0 when none.
std::size_t find_hit(const ReplaceRun& run, std::size_t start) {
    const std::size_t length = run.line_length;
    const std::size_t size = run.search_text.size();
    // Adding on the left keeps the unsigned arithmetic from wrapping when the search text is
    // longer than the line.
    for (std::size_t index = start - 1; index + size <= length; ++index) {
        if (!run.upper_case) {
            // Exact comparison: let the library skip to the next candidate.
            index = std::string_view(run.line).substr(0, length).find(run.search_text, index);
            if (index == std::string_view::npos) return 0;
        } else if (!matches_at(run, index)) {
            continue;
        }
        // Only the characters just outside the hit are tested. A refused hit resumes one character
        // further on: OLD in "OLDER OLD" fails at index 0 because of the E and is then returned as
        // position 7.
        if (run.whole_words) {
            const std::size_t after = index + size;
            if (after < length && is_word_char(run.line[after])) continue;
            if (index > 0 && is_word_char(run.line[index - 1])) continue;
        }
        return index + 1;
    }
    return 0;
}

}  // namespace

std::size_t show_line(ReplaceRun& run, bool write, std::size_t hit_start) {
    std::size_t column = 1;
    std::size_t marker_column = 1;
    std::string shown;
    for (std::size_t i = 1; i <= run.line_length; ++i) {
        if (i == hit_start) marker_column = column;
        const char c = run.line[i - 1];
        if (c == '\t') {
            // Tab stops lie every 8 columns: from column 12 the width is 8 - 11 % 8 = 5, which
            // leads to column 17.
            const std::size_t width = 8 - (column - 1) % 8;
            if (write) shown.append(width, ' ');
            column += width;
        } else {
            if (write) shown += c;
            ++column;
        }
    }
    if (write) {
        shown += ' ';
        write_console(run.machine, shown);
    }
    run.at_line_start = false;
    return marker_column;
}

void process_line(ReplaceRun& run) {
    dos::Machine& machine = run.machine;
    run.line_length = run.line.size();
    run.found = false;
    if (run.line_length == 0) return;

    check_insert_directive(run);
    // The check sets found only when it opened an insert file, and that line is then not searched.
    // A refused directive leaves it false and is searched like other lines.
    if (run.found) return;
    // After answer C later lines are no longer searched or counted, yet insert files are still
    // followed because the directive check comes first.
    if (run.continue_only) return;

    std::size_t start = 1;
    for (;;) {
        const std::size_t hit = find_hit(run, start);
        if (hit == 0) return;
        run.found = true;
        ++run.items_found;
        write_console(machine, run.at_line_start ? "\r\n" : "\r\n\r\n");

        if (!run.no_question) {
            const std::size_t column = show_line(run, false, hit);
            std::string field;
            if (run.in_insert)
                field.append("i").append(right_aligned(run.insert_line_number, 5));
            else
                field = right_aligned(run.main_line_number, 6);
            std::string marker;
            // Right of column 40 the question goes before the marker: with a six-character field
            // it takes 31 columns, so a hit at column 45 gets 13 blanks before the v.
            if (column > 40) {
                marker.append("[").append(field).append("] Replace (Y/N/D/C/A) ? ");
                // The text before the blanks normally fills columns 1 to 31;
                // a wider line number takes blanks away so that "v" still
                // stands above the hit.
                if (marker.size() < column - 1) marker.append(column - 1 - marker.size(), ' ');
                marker += "v\r\n";
            } else {
                marker.assign(column - 1, ' ');
                marker.append("v [").append(field).append("] Replace (Y/N/D/C/A) ?\r\n");
            }
            write_console(machine, marker);
        }

        show_line(run, true, hit);

        char answer;
        if (run.no_question) {
            write_console(machine, "\r\n");
            // N applies when C was answered earlier on this same line: its remaining hits are
            // still counted and shown, but not replaced.
            answer = run.continue_only ? 'N' : 'Y';
        } else {
            do {
                answer = dos::upper_ascii(static_cast<char>(read_key(machine)));
            } while (!is_answer_key(answer));
            write_console(machine, std::string{answer, '\r', '\n'});
            run.at_line_start = true;
            run.quit = answer == 'A';
            if (answer == 'D') {
                run.no_question = true;
                answer = 'Y';
            } else if (answer == 'C') {
                run.no_question = true;
                run.continue_only = true;
            }
        }

        if (answer == 'Y') {
            run.line.replace(hit - 1, run.search_text.size(), run.new_text);
            run.line_length = run.line.size();
            (run.in_insert ? run.insert_replaced : run.main_replaced) = true;
            ++run.replacements;
            show_line(run, true, 0);
            write_console(machine, "\r\n");
            run.at_line_start = true;
            // Searching resumes behind the new text. Replacing OLD by OLDER at position 1 goes on
            // at 6; otherwise the new text would be hit again without end.
            start = hit + run.new_text.size();
        } else {
            start = hit + run.search_text.size();
        }
        if (answer == 'A' || start > run.line_length) return;
    }
}

}  // namespace texttools
