// The search over the source pattern, the decision for each file found, its
// line on the console, and the summary.
#include <algorithm>

#include "filecopy/copy_texts.h"
#include "filecopy/trafil.h"
#include "toolframe/frame_texts.h"

namespace filecopy {

using toolframe::MessageText;
using toolframe::TextCursor;

namespace {

// Status lines wrap before they would pass this column.
constexpr std::size_t last_column = 79;
// File names line up in a column this wide; host names longer than 8.3 keep
// at least the gap the longest DOS name gets.
constexpr std::size_t name_column = 14;
constexpr std::size_t least_gap = 2;

// Attribute 0: ordinary files, read-only and archived ones included; never
// hidden or system files, directories or the volume label.
constexpr std::uint8_t plain_files = 0;

TextCursor put_text(const MessageText& text, TextCursor cursor) { return toolframe::put_bytes(text.view(), cursor); }

void build_path(const MessageText& directory, const MessageText& name, MessageText& path) {
    TextCursor cursor = put_text(directory, toolframe::start_of(path));
    cursor = toolframe::put_char('\\', cursor);
    toolframe::end_text(put_text(name, cursor));
}

void write_text(CopyRun& run, const MessageText& text) { toolframe::write_text(run.frame.machine, text); }

// Columns as the console shows them: a UTF-8 host name on a UTF-8 terminal
// takes fewer columns than bytes, and the line must still line up.
std::size_t shown_columns(CopyRun& run, const MessageText& text) {
    return run.frame.machine.console().display_columns(text.view());
}

// Step 1 of a file: its paths and the start of its line; nothing is written.
void build_file_line(CopyRun& run) {
    toolframe::end_text(toolframe::put_bytes(run.source_record.name, toolframe::start_of(run.file_name)));
    const std::size_t name_length = shown_columns(run, run.file_name);
    const std::size_t gap = name_length + least_gap <= name_column ? name_column - name_length : least_gap;
    build_path(run.destination_directory, run.file_name, run.destination_path);
    build_path(run.source_directory, run.file_name, run.source_path);

    TextCursor cursor = put_text(run.source_path, toolframe::start_of(run.file_line));
    for (std::size_t i = 0; i < gap; ++i) cursor = toolframe::put_char(' ', cursor);
    cursor = toolframe::put_bytes("-> ", cursor);
    cursor = put_text(run.destination_path, cursor);
    for (std::size_t i = 0; i < gap; ++i) cursor = toolframe::put_char(' ', cursor);
    toolframe::end_text(cursor);
    run.status_column = shown_columns(run, run.file_line);
}

// A found host name that a DOS path cannot say: a backslash would make the
// path name another file, a wildcard would make the destination look-up a
// pattern that judges another file. Such a file is not copied.
bool sayable_by_path(const std::string& name) {
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '\\' || c == '?' || c == '*'; });
}

bool same_entry(const dos::FindRecord& a, const dos::FindRecord& b) {
    return a.attribute == b.attribute && a.time == b.time && a.date == b.date && a.size == b.size;
}

// /S: one word for how the destination's date and time stand to the
// source's; only an older destination lets the copy go on.
void compare_dates(CopyRun& run) {
    const dos::FindRecord& source = run.source_record;
    const dos::FindRecord& destination = run.destination_record;
    if (destination.date > source.date || (destination.date == source.date && destination.time > source.time)) {
        add_status_word(run, msg_younger);
        run.filters_pass = false;
    } else if (destination.date == source.date && destination.time == source.time) {
        add_status_word(run, msg_same_date);
        run.filters_pass = false;
    } else {
        add_status_word(run, msg_older);
    }
}

// /B copies files dated strictly before its day, /A strictly after; both
// may refuse the same file.
void apply_date_filters(CopyRun& run) {
    const CopyOptions& options = run.options;
    const dos::PackedDate date = run.source_record.date;
    if (options.use_before_date && date >= options.before_date) {
        add_status_word(run, msg_not_before);
        run.filters_pass = false;
    }
    if (options.use_after_date && date <= options.after_date) {
        add_status_word(run, msg_not_after);
        run.filters_pass = false;
    }
}

void ask_copy(CopyRun& run) {
    toolframe::append_text(msg_copy_question, run.file_line);
    write_text(run, run.file_line);
    if (toolframe::read_yes(run.frame.machine).yes) {
        run.copy_wanted = true;
        write_text(run, msg_crlf);
        toolframe::fill_text(run.file_line, run.status_column, ' ');
    } else {
        // The line goes on after the echoed key.
        toolframe::fill_text(run.file_line, 1, ' ');
    }
}

// Steps 2 to 7 of a file: the lookup, the words, the question. Sets
// copy_wanted.
void decide_copy(CopyRun& run) {
    const CopyOptions& options = run.options;
    run.destination_exists = run.frame.machine.find_first(run.destination_path.view(), plain_files,
                                                          run.destination_record) == dos::error::none;
    run.destination_record.search.reset();  // one lookup, not a search to go on with
    run.copy_wanted = false;
    run.filters_pass = true;
    run.identical = false;

    if (!run.destination_exists) {
        if (options.only_if_present) {
            add_status_word(run, msg_no_destination);
            return;
        }
    } else {
        run.identical = same_entry(run.source_record, run.destination_record);
        if (run.identical) add_status_word(run, msg_identical);
        if (options.only_if_unequal && run.identical) return;
        if (options.skip_existing) {
            add_status_word(run, msg_destination_present);
            return;
        }
        if (options.only_if_older) compare_dates(run);
    }

    apply_date_filters(run);
    if (!run.filters_pass) return;

    if (options.confirm_each || (run.destination_exists && !options.overwrite_silently)) {
        ask_copy(run);
    } else {
        run.copy_wanted = true;
    }
}

// The cause of the file's failure goes out after its line, so that on a
// terminal it stands under the line it explains.
void note_cause(CopyRun& run, std::string_view path, dos::ErrorCode code,
                toolframe::Cause cause = toolframe::Cause::of_error) {
    run.pending_cause.wanted = true;
    run.pending_cause.path.assign(path);
    run.pending_cause.code = code;
    run.pending_cause.cause = cause;
    run.pending_cause.refusal = dos::last_refusal();
}

void report_pending_cause(CopyRun& run) {
    if (!run.pending_cause.wanted) return;
    run.pending_cause.wanted = false;
    dos::note_refusal(run.pending_cause.refusal);
    toolframe::report_cause(run.frame.machine, run.pending_cause.path, run.pending_cause.code, run.pending_cause.cause);
}

// Step 8 of a file: the copy and, for a move, the deletion of the source.
bool copy_and_report(CopyRun& run) {
    const CopyOutcome outcome = copy_one_file(run);
    if (outcome == CopyOutcome::copied) {
        add_status_word(run, msg_copied);
        if (run.options.delete_source) {
            // The file that was found and copied, or none: never a file that
            // took its name in the meantime.
            const dos::ErrorCode failure = run.frame.machine.remove_found(run.source_path.view(), run.source_record);
            if (failure == dos::error::file_exists) {
                // Written or changed since it was found (a logger's new
                // lines): it stays, and its line ends with the error word.
                add_status_word(run, msg_error);
                ++run.totals.failed_copies;
                note_cause(run, run.source_path.view(), failure);
            } else {
                const bool deleted = failure == dos::error::none;
                add_status_word(run, deleted ? msg_source_deleted : msg_cannot_delete_source);
                if (!deleted) note_cause(run, run.source_path.view(), failure);
            }
        }
        return true;
    }
    if (outcome == CopyOutcome::same_path) add_status_word(run, msg_same_path);
    add_status_word(run, msg_error);
    if (outcome == CopyOutcome::same_path) {
        note_cause(run, run.source_path.view(), dos::error::none, toolframe::Cause::same_file);
    } else if (outcome == CopyOutcome::into_sources) {
        note_cause(run, run.destination_path.view(), dos::error::none, toolframe::Cause::link_into_sources);
    } else {
        const CopyState& copy = run.copy;
        // 80 from a copy is always a destination that is no longer as judged,
        // whether the create or the commit found it so.
        const toolframe::Cause cause =
            copy.first_error == dos::error::file_exists ? toolframe::Cause::destination_changed : copy.cause;
        note_cause(run, copy.failed_at_source ? run.source_path.view() : run.destination_path.view(), copy.first_error,
                   cause);
    }
    ++run.totals.failed_copies;
    return false;
}

// A finished line goes out with its line end in one write: on a terminal
// each write is a call of the host.
void write_line(CopyRun& run) {
    toolframe::append_text(msg_crlf, run.file_line);
    write_text(run, run.file_line);
}

}  // namespace

void add_status_word(CopyRun& run, const MessageText& word) {
    if (shown_columns(run, run.file_line) + shown_columns(run, word) > last_column) {
        write_line(run);
        toolframe::fill_text(run.file_line, run.status_column, ' ');
    }
    toolframe::append_text(word, run.file_line);
}

bool process_source_file(CopyRun& run) {
    build_file_line(run);
    bool copied = false;
    dos::clear_refusal();
    if (!sayable_by_path(run.source_record.name)) {
        // Its line shows the failure, and it counts as one.
        add_status_word(run, msg_error);
        ++run.totals.failed_copies;
        note_cause(run, run.source_path.view(), dos::error::none, toolframe::Cause::not_sayable);
    } else {
        decide_copy(run);
        copied = run.copy_wanted && copy_and_report(run);
    }
    write_line(run);
    report_pending_cause(run);
    return copied;
}

void copy_matching_files(CopyRun& run) {
    dos::Machine& machine = run.frame.machine;
    build_path(run.source_directory, run.source_pattern, run.search_path);
    if (machine.find_first(run.search_path.view(), plain_files, run.source_record) != dos::error::none) {
        write_text(run, run.search_path);
        write_text(run, msg_not_found);
        return;
    }
    do {
        if (process_source_file(run)) ++run.totals.files_copied;
    } while (machine.find_next(run.source_record) == dos::error::none);
}

void print_copy_summary(CopyRun& run) {
    const CopyTotals& totals = run.totals;
    MessageText& line = run.frame.work.scratch_line;
    TextCursor cursor = toolframe::format_uint64(totals.files_copied, toolframe::start_of(line));
    cursor = put_text(msg_files_copied, cursor);
    cursor = toolframe::format_uint64(totals.kbytes_copied, cursor);
    cursor = put_text(msg_kbytes_and, cursor);
    cursor = toolframe::format_uint64(totals.byte_remainder, cursor);
    cursor = put_text(msg_bytes_close, cursor);
    if (totals.failed_copies != 0) {
        cursor = toolframe::format_uint64(totals.failed_copies, cursor);
        cursor = toolframe::copy_asciiz(toolframe::error_suffix_text, cursor);
    } else {
        cursor = toolframe::copy_asciiz(toolframe::line_end_text, cursor);
    }
    toolframe::end_text(cursor);
    write_text(run, line);
}

}  // namespace filecopy
