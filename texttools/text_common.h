// What SWAPTEXT and SEEKTEXT share: the command-line helpers, key reading,
// the yes/no question, the insert directive rules, console output with the
// run-time error report, and the buffered reader of source lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"

namespace texttools {

// ---- run-time error report ----

// The code location shown in the report: fixed for each failing place in the
// code, so that the same failure always gives the same report.
struct CodeLocation {
    std::uint16_t segment;
    std::uint16_t offset;
};
CodeLocation code_location(const std::source_location& where);

// Writes "Runtime error NNN at SSSS:OOOO." and a line end, ends the program
// with the error number as exit code.
[[noreturn]] void runtime_error(dos::Machine& machine, int code,
                                std::source_location where = std::source_location::current());

// Console output; a failed write ends the tool with the run-time error report.
void write_console(dos::Machine& machine, std::string_view text,
                   std::source_location where = std::source_location::current());
// Writes out what the console has gathered; a failure ends the tool with the
// run-time error report, as any failed console write does.
void flush_console(dos::Machine& machine, std::source_location where = std::source_location::current());
// The end of a run that went well: the console flushed, then exit code 0.
[[noreturn]] void end_text_tool(dos::Machine& machine, std::source_location where = std::source_location::current());
// A console line (prompt answers); an empty std::string when Enter alone.
std::string read_console_line(dos::Machine& machine);

// ---- command line ----

// The command text: the parameters, each followed by one blank. A blank
// inside a parameter (a quoted host argument) is kept as parameter_blank so
// that the word splitting leaves it inside its word; restore_blanks turns it
// back into a blank once the words are taken apart.
constexpr char parameter_blank = dos::parameter_blank;
std::string join_parameters(const std::vector<std::string>& parameters);
void restore_blanks(std::string& text);

// Removes the first "/" + upper-case letter, or failing that the first "/" +
// lower-case letter; true when one was found.
bool take_option(std::string& text, char letter);
// Removes leading and trailing blanks (dos::trim_blanks: blanks only).
void trim_blanks(std::string& text);
// Cuts the text before its first blank and returns what followed, leading
// blanks removed; empty (text unchanged) when there is no blank.
std::string split_at_blank(std::string& text);
// The blank and the tab that may stand around the words of a source line
// (unlike the command line's words, which only blanks separate).
constexpr bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// ---- keys ----

// One key without echo and without line editing.
std::uint8_t read_key(dos::Machine& machine);
// Keys until Y or N (either case); writes the letter and a line end.
bool ask_yes_no(dos::Machine& machine);

// ---- insert directives ----

// Position (from 1) of the separator after ".INS", or none.
std::optional<std::size_t> match_insert_directive(std::string_view line);
// The upper-cased name after the separator, ".ASM" appended when it holds no
// "."; empty when no name follows.
std::string insert_file_name(std::string_view line, std::size_t separator);

// Number right-aligned in `width` columns (wider numbers keep all digits).
std::string right_aligned(std::uint64_t value, int width);

// ---- source lines ----

// Reads the lines of a source file through a large buffer. A line ends at CR
// (an LF right after it is skipped; an LF alone is part of the line); Ctrl-Z
// or the physical end ends the file. Lines are returned whole, however long.
class SourceReader {
public:
    static constexpr std::size_t buffer_size = 1 << 20;

    // `buffer_bytes` (at least 1) is the size of the read buffer; a small one
    // lets a short file cross many buffer ends (the reader's fuzz target).
    SourceReader(dos::Machine& machine, dos::FileHandle handle, std::size_t buffer_bytes = buffer_size);
    // True when no line is left. A failed read ends the tool with the run-time
    // error report.
    bool at_end(std::source_location where = std::source_location::current());
    // The next line; valid until the next call. Call only when !at_end().
    std::string_view next_line(std::source_location where = std::source_location::current());
    dos::FileHandle handle() const { return handle_; }

    // For a caller that takes many lines at once: the whole lines that follow
    // in the buffer, each with its CR (and the LF after it). Some bytes stay
    // in the buffer after them, so at_end() is still false once they are
    // taken. Call only right after at_end() returned false; may be empty.
    std::string_view buffered_lines() const;
    // Takes the next `bytes` of buffered_lines(), which end with a line.
    void take(std::size_t bytes) { begin_ += bytes; }

    // Whether the lines ended at a Ctrl-Z rather than at the physical end.
    bool ended_at_mark() const { return mark_at_ != no_mark; }
    // Hands the bytes from the Ctrl-Z on (the Ctrl-Z included) to `sink`, as
    // they stand, a buffer at a time; for a file whose lines have all been
    // read. A failed read ends the tool with the run-time error report.
    template <class Sink>
    void pass_rest(Sink&& sink, std::source_location where = std::source_location::current()) {
        if (!ended_at_mark()) return;
        sink(std::string_view(buffer_.data() + mark_at_, filled_ - mark_at_));
        while (const std::size_t got = read_more(where)) sink(std::string_view(buffer_.data(), got));
    }

private:
    bool fill(const std::source_location& where);
    std::size_t read_more(const std::source_location& where);
    static constexpr std::size_t no_mark = static_cast<std::size_t>(-1);
    dos::Machine& machine_;
    dos::FileHandle handle_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    bool physical_end_ = false;      // nothing more to read from the file
    bool skip_lf_ = false;           // the last line ended with CR at a buffer end
    std::string long_line_;          // a line that spans buffer refills
    std::size_t mark_at_ = no_mark;  // where the Ctrl-Z stands in the buffer
    std::size_t filled_ = 0;         // bytes the last read put in the buffer
};

}  // namespace texttools
