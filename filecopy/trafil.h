// Trafil: copies every file that matches one source pattern into one
// destination directory, deciding per file by the existence, identity and
// dates of source and destination and by date limits, asking when wanted,
// optionally verifying the writes and deleting the sources (a move). It ends
// with the count of files, Kbytes and bytes copied and of failed copies.
//
// The whole run lives in one CopyRun beside the frame's work area; nothing
// is allocated per file beyond what the texts need to hold host names.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "toolframe/cause.h"
#include "toolframe/frame.h"

namespace filecopy {

using toolframe::MessageText;

// The run's options, all off at start; the letters that set them are those
// of the command line.
struct CopyOptions {
    bool use_before_date = false;  // /B
    dos::PackedDate before_date = 0;
    bool use_after_date = false;  // /A
    dos::PackedDate after_date = 0;
    bool only_if_older = false;       // /S
    bool only_if_present = false;     // /T
    bool skip_existing = false;       // /N
    bool verify_writes = false;       // /V
    bool delete_source = false;       // /M
    bool overwrite_silently = false;  // /D
    bool confirm_each = false;        // /C
    bool only_if_unequal = false;     // /U
};

// The run's totals. On DOS these are 16-bit counts that wrap; the host keeps
// them wide so that a long run never shows a wrapped figure.
struct CopyTotals {
    std::uint64_t files_copied = 0;
    std::uint64_t kbytes_copied = 0;
    std::uint64_t byte_remainder = 0;  // always 0 to 1023
    std::uint64_t failed_copies = 0;
};

enum class CopyOutcome { copied, failed, same_path, into_sources };

// The progress line of the copy in hand: on a terminal's standard error
// only (the console's status line), once the copy has run for a second.
struct CopyProgress {
    bool wanted = false;  // standard error is a terminal
    bool shown = false;
    std::uint64_t done = 0;  // bytes written so far
    std::chrono::steady_clock::time_point started{};
    std::chrono::steady_clock::time_point last_shown{};
};

// State of the one copy in progress, set afresh for every file.
struct CopyState {
    dos::ErrorCode first_error = dos::error::none;
    dos::FileHandle source_handle = -1;
    dos::FileHandle destination_handle = -1;
    bool saved_verify_state = false;
    // What this copy added to the totals so far.
    std::uint64_t bytes_counted = 0;
    // What the cause line says of the first failure: which file it met and
    // what lay behind its number.
    bool failed_at_source = false;
    toolframe::Cause cause = toolframe::Cause::of_error;
};

struct CopyRun {
    explicit CopyRun(toolframe::Frame& frame_in) : frame(frame_in) {}
    CopyRun(const CopyRun&) = delete;
    CopyRun& operator=(const CopyRun&) = delete;

    toolframe::Frame& frame;
    CopyOptions options{};

    MessageText source_argument;
    MessageText destination_argument;
    MessageText source_pattern;
    MessageText source_directory;
    MessageText destination_directory;
    MessageText current_directory;

    dos::FindRecord source_record{};
    dos::FindRecord destination_record{};
    MessageText search_path;

    // The file in hand.
    MessageText file_name;
    MessageText source_path;
    MessageText destination_path;
    MessageText file_line;
    std::size_t status_column = 0;  // where the status words start, in columns as shown
    bool destination_exists = false;
    bool identical = false;
    bool filters_pass = true;
    bool copy_wanted = false;

    // The cause of the file's failure, told once its line is out.
    struct PendingCause {
        bool wanted = false;
        std::string path;
        dos::ErrorCode code = dos::error::none;
        toolframe::Cause cause = toolframe::Cause::of_error;
        dos::Refusal refusal = dos::Refusal::none;
    } pending_cause{};

    // The identities of the files the source pattern matches, sorted: taken
    // at the first destination that exists, so that a destination that is
    // a link to (or another name of) one of them is never written through.
    bool source_identities_taken = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> source_identities;

    CopyTotals totals{};
    CopyState copy{};
    CopyProgress progress{};
    MessageText progress_line;
};

// ---- command line ----

// Takes the options out of the command tail and splits the rest into the
// source and destination arguments. Any error of form ends the program with
// the help text (exit code 0).
void parse_copy_command_line(CopyRun& run);
// Turns the two arguments into source_directory, source_pattern and
// destination_directory. A source drive that does not exist ends the program
// with the fatal report (15, exit code 5).
void resolve_copy_directories(CopyRun& run);

// ---- enumeration and decision ----

void copy_matching_files(CopyRun& run);
// Handles the file now in source_record; true when it was copied.
bool process_source_file(CopyRun& run);
// Appends a status word to file_line, first writing the line out and starting
// a continuation under the first status word when the line would pass
// column 79 (columns as the console shows them).
void add_status_word(CopyRun& run, const MessageText& word);
void print_copy_summary(CopyRun& run);

// ---- copy engine ----

// Copies source_path to destination_path through the transfer buffer and
// gives the copy the date and time of the source's find record. Adds the
// bytes written to the totals. Writes nothing to standard output; on a
// terminal a copy that lasts shows its progress on the status line, erased
// before it returns. destination_exists is what the look-up of the
// destination just before found.
CopyOutcome copy_one_file(CopyRun& run);
// Keeps the first failure of a copy; 0 changes nothing.
void record_error(CopyState& copy, dos::ErrorCode error);

// ---- progress of a long copy ----

// How long a copy runs before its progress is shown, and how often the line
// is renewed after that.
constexpr std::chrono::milliseconds progress_after{1000};
constexpr std::chrono::milliseconds progress_every{250};

// The start of a copy of file_name, whose size is source_record's.
void start_progress(CopyRun& run);
// After each step of the copy that wrote `written` bytes: shows or renews
// the line when it is due.
void advance_progress(CopyRun& run, std::uint64_t written);
// The copy's end: its line, if shown, is erased.
void end_progress(CopyRun& run);
// Assembles in `line` the progress of `done` of `size` bytes after
// `elapsed`: percent, bytes done and in all, rate, time left, the name
// (last, so that a narrow terminal cuts only the name).
void build_progress_line(std::string_view name, std::uint64_t done, std::uint64_t size,
                         std::chrono::milliseconds elapsed, MessageText& line);

// ---- the tool ----

// Trafil's body on the frame: command line, directories, the copies, the
// summary.
void copy_tool_main(toolframe::Frame& frame);
// Trafil as the frame runs it: its work area, the largest transfer buffer,
// the help text of the build's catalogue.
const toolframe::ToolDescription& copy_tool();

}  // namespace filecopy
