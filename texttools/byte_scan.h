// Whole-buffer searches for the text tools: they let a tool take the many
// lines that need nothing but counting and copying in bulk, straight in the
// read buffer, and look at sixteen bytes at a time where the processor
// allows it. Lines here end with CR; an LF right after a CR belongs to that
// line end, an LF alone is part of a line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "texttools/text_common.h"

namespace texttools {

// How many bytes of `text` are `byte`.
std::size_t count_byte(std::string_view text, char byte);

// The first position at or after `from` where `needle` (not empty) stands
// in `text` exactly, or std::string_view::npos.
std::size_t find_exact(std::string_view text, std::string_view needle, std::size_t from);

// The first position at or after `from` where `needle` (not empty, upper
// case) stands in `text` with the text's a-z upper-cased, or npos.
std::size_t find_case_blind(std::string_view text, std::string_view needle, std::size_t from);

// The first CR at or after `from` that no LF follows, or npos.
std::size_t find_bare_cr(std::string_view text, std::size_t from);

// The first "." at or after `from` that only blanks and tabs precede on its
// line: the lines that may be insert directives. `lines` begins a line.
std::size_t next_directive_candidate(std::string_view lines, std::size_t from);

// The first lively place at or after `from` in `lines` (which begins a
// line), for a scan that only counts the lines before it: where `needle`
// (not empty, without CR or LF) stands (exactly, or under `upper_case` with
// the text's a-z upper-cased; the needle is upper case then), or a
// directive candidate as next_directive_candidate finds it, whichever comes
// first; npos when there is neither. `line_ends` counts the CRs from `from`
// up to that place (to the end when there is none). One pass over the text.
struct LivelyPlace {
    std::size_t at;
    std::uint64_t line_ends;
};
LivelyPlace find_lively(std::string_view lines, std::size_t from, std::string_view needle, bool upper_case);
// The same, sixteen bytes at a time whatever the processor offers beyond
// (find_lively takes thirty-two at a time where it can); for the tests.
LivelyPlace find_lively_16(std::string_view lines, std::size_t from, std::string_view needle, bool upper_case);

// Where the line that holds position `at` begins. `at` is no LF that
// belongs to a line end.
std::size_t line_start(std::string_view lines, std::size_t at);
// The line that begins at `start` (its CR is in `lines`): its text without
// the line end, and where the next line begins, after the CR and the LF that
// may follow it.
struct LineAt {
    std::string_view text;
    std::size_t next;
};
LineAt line_at(std::string_view lines, std::size_t start);

// Counts `count` lines that need nothing but counting into `line_number`
// and the run's `lines_read`, with the run's progress dot where a hundredth
// line falls: `dot` is called for that line (it resets `dot_countdown`) and
// answers whether to go on. False when a dot said stop.
template <class Run, class Dot>
bool count_quiet_lines(Run& run, std::uint64_t& line_number, std::uint64_t count, Dot dot) {
    while (count > 0) {
        const std::uint64_t step = std::min(count, static_cast<std::uint64_t>(run.dot_countdown));
        count -= step;
        line_number += step;
        run.lines_read += step;
        run.dot_countdown -= static_cast<int>(step);
        if (run.dot_countdown == 0 && !dot()) return false;
    }
    return true;
}

// Finds the search text again and again, further on in one text each time:
// exactly, or under `upper_case` with the text's a-z upper-cased (the
// search text is upper case already). Each find goes on from where it is
// asked to, so the finds together cost about one pass over the text.
class HitFinder {
public:
    static constexpr std::size_t none = std::string_view::npos;

    // `search_text` is not empty and outlives the finder.
    HitFinder(std::string_view text, std::string_view search_text, bool upper_case);
    // The first hit at or after `from`, or `none`.
    std::size_t next(std::size_t from);

private:
    std::string_view text_;
    std::string_view search_text_;
    bool upper_case_;
    std::size_t last_start_;  // the last position where the text still fits
};

}  // namespace texttools
