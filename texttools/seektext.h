// SEEKTEXT: scans an ORNA assembler source, and the insert files it names,
// for a string and shows every line that holds it with its line number. The
// keys D, S and W let the user run on, stop, or wait after each shown line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/machine.h"
#include "texttools/text_common.h"

namespace texttools {

// The state of the one scan of the program.
struct ScanRun {
    // The line being scanned: a view into the reader's buffer, valid until
    // the next line is read from the same file.
    std::string_view line;
    std::string search_text;  // never empty after set-up; upper-cased under /U
    std::string input_name;
    std::string insert_name;
    std::string default_extension = ".ASM";

    bool upper_case = false;
    bool stop = false;
    bool in_insert = false;
    bool wait_after_hit = false;
    // True only until the first dot, " eof", insert message or shown line:
    // every later message, shown line and the statistics start on a new line.
    bool at_line_start = true;
    bool found = false;

    // Wide counters: a large source shows its true figures.
    std::uint64_t lines_read = 0;
    std::uint64_t lines_found = 0;
    std::uint64_t files_inserted = 0;
    std::uint64_t main_line_number = 0;
    std::uint64_t insert_line_number = 0;
    int dot_countdown = 100;

    // The command line named the input: open_scan_input takes input_name
    // once before it asks at the console.
    bool name_from_command_line = false;

    std::optional<SourceReader> main_input;
    std::optional<SourceReader> insert_input;

    // A shown line is assembled here and written in one piece; kept across
    // lines so that showing a line allocates nothing once it has grown.
    std::string output;
};

// The program's entry: banner, set-up, the scan and the statistics.
void scan_main(dos::Machine& machine);

// Command line, string prompt and upper-case question.
void setup_scan(dos::Machine& machine, ScanRun& run);
// Opens the main input, asking at the console until a file opens; sets stop
// when the name is left empty.
void open_scan_input(dos::Machine& machine, ScanRun& run);
// Opens the insert file named on a directive line (one level deep).
void open_scan_insert(dos::Machine& machine, ScanRun& run, std::size_t separator);
// Statistics, then the files are closed.
void finish_scan(dos::Machine& machine, ScanRun& run);

// Per line: the insert directive, the match, the shown line and the keys.
void scan_line(dos::Machine& machine, ScanRun& run);
// A line read into `line` (its number already counted): the progress dot
// every hundred lines, then scan_line, then the count of lines read.
void take_line(dos::Machine& machine, ScanRun& run);
// Takes the whole lines that `input` holds in its buffer, the same way as
// line by line, but counts the lines that can neither hold the search text
// nor be an insert directive in bulk. Returns at the buffer's last lines,
// when an insert file was opened, or when the scan is to stop.
void scan_buffered_lines(dos::Machine& machine, ScanRun& run, SourceReader& input);
// Reads one key (waiting for it) and acts on D, S or W.
void handle_scan_key(dos::Machine& machine, ScanRun& run);
// Whether a key can be read at once, without consuming it.
bool key_waiting(dos::Machine& machine);

// Whether `line` holds `search_text`: exactly, or under `upper_case` with the
// line's a-z upper-cased (`search_text` is then upper case already).
bool line_holds(std::string_view line, std::string_view search_text, bool upper_case);

// The main input's name as given, with the default extension appended when
// its last path component holds no ".".
std::string with_default_extension(std::string name, std::string_view extension);

}  // namespace texttools
