// SWAPTEXT: replaces a string in an assembler source and in the insert files
// it pulls in, asking at each hit, through working copies that take the
// originals' places only where something was replaced.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "texttools/text_common.h"

namespace texttools {

// A working copy being written. Lines are gathered in a large buffer and
// handed to the file in big writes; any failure of those writes (a short
// count is a full disk) ends the tool with the run-time error report, so a
// copy that was closed without a report holds every line.
class CopyWriter {
public:
    static constexpr std::size_t buffer_size = 512 * 1024;

    explicit CopyWriter(dos::Machine& machine) : machine_(machine) { buffer_.reserve(buffer_size); }
    // Creates (or empties) the file; 0 or the DOS error.
    [[nodiscard]] dos::ErrorCode create(std::string_view name);
    bool is_open() const { return handle_.has_value(); }
    dos::FileHandle handle() const { return *handle_; }
    // Appends the line and CR LF.
    void write_line(std::string_view line, std::source_location where = std::source_location::current());
    // Appends whole lines that end with CR LF already, as they stand.
    void write_lines(std::string_view lines, std::source_location where = std::source_location::current()) {
        put(lines.data(), lines.size(), where);
    }
    // Writes out what is gathered, then closes; 0 or the error of the close.
    [[nodiscard]] dos::ErrorCode close(std::source_location where = std::source_location::current());

private:
    void put(const char* data, std::size_t size, const std::source_location& where);
    void flush(const std::source_location& where);
    dos::Machine& machine_;
    std::optional<dos::FileHandle> handle_;
    std::string buffer_;
};

// The state of one run, one instance for the whole program. Counters are
// 64 bits wide and shown as their true values; lines are kept whole.
struct ReplaceRun {
    explicit ReplaceRun(dos::Machine& m) : machine(m), main_copy(m), insert_copy(m) {}

    dos::Machine& machine;

    std::string line;             // the line being worked on
    std::size_t line_length = 0;  // kept in step with `line`
    std::string search_text;      // never empty after the set-up
    std::string new_text;
    std::string input_name;   // main input as opened, ending in ".ASM"
    std::string insert_name;  // the insert file that is open

    bool upper_case = false;
    bool whole_words = false;
    bool no_question = false;
    bool continue_only = false;
    bool quit = false;
    bool found = false;
    bool in_insert = false;
    bool insert_pending = false;
    bool main_replaced = false;
    bool insert_replaced = false;
    bool at_line_start = true;

    std::uint64_t lines_read = 0;
    std::uint64_t items_found = 0;
    std::uint64_t replacements = 0;
    std::uint64_t files_inserted = 0;
    std::uint64_t main_line_number = 0;
    std::uint64_t insert_line_number = 0;
    int dot_countdown = 100;

    // The input name from the command line, taken once by open_input_and_copy.
    std::string command_input_name;

    // The files of the run and the names of the working copies.
    std::optional<SourceReader> main_input;
    std::optional<SourceReader> insert_input;
    CopyWriter main_copy;
    CopyWriter insert_copy;
    std::string main_copy_name;
    std::string insert_copy_name;
    // Each original as it was when opened: its swap takes its place only
    // while it is still so.
    dos::FindRecord main_read;
    dos::FindRecord insert_read;
};

// Program entry: one run, then exit code 0.
void replace_main(dos::Machine& machine);
// One run: set-up, files, the line loop, statistics and the swap.
void run_replace(ReplaceRun& run);

// Banner, command line, prompts and summary.
void setup_replace(ReplaceRun& run);

// A line read into `line` (its number already counted): the progress dot
// every hundred lines, the dialogue, the line into the working copy, and the
// start of an insert file that the line named.
void take_line(ReplaceRun& run);
// Takes the whole lines that the open input holds in its buffer, the same
// way as line by line, but the lines that can neither hold the search text
// nor be an insert directive, and end with CR LF, are counted and copied as
// they stand, many at a time. Returns at the buffer's last lines or when an
// insert file starts.
void copy_buffered_lines(ReplaceRun& run);

// Opens the main input (asking for its name as needed) and creates its
// working copy; sets `quit` when the name is left empty.
void open_input_and_copy(ReplaceRun& run);
// The name cut before the first "." of its last component, with ".COP".
std::string working_copy_name(std::string_view name);
// The main input's name: an extension in the last component is replaced by
// ".ASM", and ".ASM" is appended where there is none.
std::string input_file_name(std::string_view name);
void end_insert(ReplaceRun& run);
void end_input(ReplaceRun& run);
[[noreturn]] void abort_run(ReplaceRun& run);

// The match and replace dialogue on `line`.
void process_line(ReplaceRun& run);
// Goes through `line` with tabs expanded; writes it (and a blank) when
// `write` is set. Returns the console column of `hit_start` (from 1).
std::size_t show_line(ReplaceRun& run, bool write, std::size_t hit_start);

// Follows an insert directive on `line` (main input only).
void check_insert_directive(ReplaceRun& run);

}  // namespace texttools
