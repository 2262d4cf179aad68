// SWAPTEXT: the run driver and the set-up.
#include "texttools/swaptext.h"

#include <algorithm>

#include "texttools/byte_scan.h"

namespace texttools {

// ---- working copies ----

dos::ErrorCode CopyWriter::create(std::string_view name) {
    buffer_.clear();
    // Always a new file: a link of the copy's name is replaced, not written
    // through.
    dos::Result<dos::FileHandle> created = machine_.create_new(name);
    if (created.ok()) handle_ = created.value;
    return created.error;
}

void CopyWriter::write_line(std::string_view line, std::source_location where) {
    if (buffer_.size() + line.size() + 2 <= buffer_size) {
        buffer_.append(line);
        buffer_.append("\r\n");
        return;
    }
    put(line.data(), line.size(), where);
    put("\r\n", 2, where);
}

void CopyWriter::put(const char* data, std::size_t size, const std::source_location& where) {
    if (buffer_.size() + size > buffer_size) flush(where);
    if (size < buffer_size) {
        buffer_.append(data, size);
        return;
    }
    // A line longer than the buffer goes to the file in one write of its own.
    dos::Result<std::size_t> put = machine_.write(*handle_, data, size);
    if (!put.ok()) runtime_error(machine_, put.error, where);
    if (put.value < size) runtime_error(machine_, 101, where);
}

void CopyWriter::flush(const std::source_location& where) {
    if (buffer_.empty()) return;
    dos::Result<std::size_t> put = machine_.write(*handle_, buffer_.data(), buffer_.size());
    if (!put.ok()) runtime_error(machine_, put.error, where);
    // A short count is a full disk.
    if (put.value < buffer_.size()) runtime_error(machine_, 101, where);
    buffer_.clear();
}

dos::ErrorCode CopyWriter::close(std::source_location where) {
    if (!handle_) return dos::error::none;
    flush(where);
    const dos::FileHandle handle = *handle_;
    handle_.reset();
    return machine_.close(handle);
}

// ---- set-up ----

void setup_replace(ReplaceRun& run) {
    dos::Machine& machine = run.machine;
    run.quit = run.in_insert = run.insert_pending = false;
    run.main_replaced = run.insert_replaced = false;
    run.continue_only = run.whole_words = false;
    run.at_line_start = true;
    run.files_inserted = run.main_line_number = run.replacements = 0;

    std::string command = join_parameters(machine.parameters());

    write_console(machine,
                  "SWAPTEXT   1.0   19-XII-1989\r\n"
                  "Scans a source file for a given string and replaces the found words.\r\n"
                  "Also inserts other ORNA assembler source files (.INS file).\r\n"
                  "Options: /N - no question; /U - upper case; /W - whole word.\r\n"
                  "SWAPTEXT input_file string_to_find new_string [options]\r\n");

    run.dot_countdown = 100;
    run.lines_read = run.items_found = 0;
    run.upper_case = take_option(command, 'U');
    run.no_question = take_option(command, 'N');
    run.whole_words = take_option(command, 'W');

    trim_blanks(command);
    // What the words leave in `command` is the input name; the new text is the
    // whole rest after the search text, blanks between its words included.
    run.search_text = split_at_blank(command);
    run.new_text = split_at_blank(run.search_text);
    restore_blanks(command);
    restore_blanks(run.search_text);
    restore_blanks(run.new_text);
    dos::make_upper_ascii(command);
    run.command_input_name = command;

    if (run.search_text.empty()) {
        do {
            write_console(machine, "String to search/scan: ");
            run.search_text = read_console_line(machine);
        } while (run.search_text.empty());
        do {
            write_console(machine, "Replace it by:         ");
            run.new_text = read_console_line(machine);
        } while (run.new_text.empty());
    }

    if (run.command_input_name.empty()) {
        write_console(machine, "Convert text to upper case   (Y/N) ? ");
        run.upper_case = ask_yes_no(machine);
        write_console(machine, "Whole words only (else part) (Y/N) ? ");
        run.whole_words = ask_yes_no(machine);
        write_console(machine, "Ask at each replacement      (Y/N) ? ");
        run.no_question = !ask_yes_no(machine);
    }

    if (run.upper_case) dos::make_upper_ascii(run.search_text);

    std::string summary = "Search \"" + run.search_text + "\" and replace it by \"" + run.new_text + "\". Options: ";
    summary += run.upper_case ? 'U' : 'L';
    summary += run.whole_words ? 'W' : 'P';
    summary += run.no_question ? 'N' : 'Y';
    summary += "\r\n";
    write_console(machine, summary);

    if (!run.no_question)
        write_console(machine,
                      "Answers: Y=yes, N=no, D=replace and do not ask any more, C=continue\r\n"
                      "         without further replacements, A=abort (no change).\r\n");
}

// ---- the run ----

namespace {

void write_progress_dot(ReplaceRun& run) {
    write_console(run.machine, ".");
    run.dot_countdown = 100;
    run.at_line_start = false;
}

}  // namespace

void take_line(ReplaceRun& run) {
    if (--run.dot_countdown == 0) write_progress_dot(run);

    process_line(run);

    (run.in_insert ? run.insert_copy : run.main_copy).write_line(run.line);
    ++run.lines_read;
    if (run.insert_pending) {
        run.in_insert = true;
        run.insert_pending = false;
    }
    if (run.quit) abort_run(run);
}

void copy_buffered_lines(ReplaceRun& run) {
    // A search text with a line end in it cannot be told from the line ends
    // in the buffer: such a run goes line by line.
    if (run.search_text.find_first_of("\r\n") != std::string::npos) return;
    const bool inside_insert = run.in_insert;
    SourceReader& input = inside_insert ? *run.insert_input : *run.main_input;
    CopyWriter& copy = inside_insert ? run.insert_copy : run.main_copy;
    if (input.at_end()) return;
    const std::string_view lines = input.buffered_lines();
    std::uint64_t& line_number = inside_insert ? run.insert_line_number : run.main_line_number;

    // The lively lines: those that may hold the search text (after the
    // answer C none does), those that may be insert directives, and those
    // whose CR no LF follows (the copy gives them CR LF).
    constexpr std::size_t none = std::string_view::npos;
    HitFinder hits(lines, run.search_text, run.upper_case);
    std::size_t next_hit = run.continue_only ? none : hits.next(0);
    std::size_t next_directive = next_directive_candidate(lines, 0);
    std::size_t next_bare_cr = find_bare_cr(lines, 0);
    std::size_t done = 0;  // what is taken from `lines`
    while (done < lines.size()) {
        const std::size_t lively = std::min({next_hit, next_directive, next_bare_cr});
        const std::size_t quiet_end = lively == none ? lines.size() : line_start(lines, lively);

        // The quiet lines before it are counted, with a dot wherever a
        // hundredth line falls, and copied as they stand.
        const std::string_view quiet_lines = lines.substr(done, quiet_end - done);
        count_quiet_lines(run, line_number, count_byte(quiet_lines, '\r'), [&] {
            write_progress_dot(run);
            return true;
        });
        copy.write_lines(quiet_lines);
        input.take(quiet_lines.size());
        done = quiet_end;
        if (done == lines.size()) return;

        // The lively line goes the ordinary way.
        const LineAt lively_line = line_at(lines, done);
        run.line.assign(lively_line.text);
        input.take(lively_line.next - done);
        done = lively_line.next;
        ++line_number;
        take_line(run);
        if (run.in_insert != inside_insert) return;
        if (next_hit < done) next_hit = run.continue_only ? none : hits.next(done);
        if (next_directive < done) next_directive = next_directive_candidate(lines, done);
        if (next_bare_cr < done) next_bare_cr = find_bare_cr(lines, done);
    }
}

void run_replace(ReplaceRun& run) {
    dos::Machine& machine = run.machine;
    setup_replace(run);
    open_input_and_copy(run);
    if (run.quit) return;

    for (;;) {
        copy_buffered_lines(run);
        if (!run.in_insert && run.main_input->at_end()) break;
        if (run.in_insert) {
            if (run.insert_input->at_end()) {
                end_insert(run);
            } else {
                run.line.assign(run.insert_input->next_line());
                ++run.insert_line_number;
            }
        }
        if (!run.in_insert) {
            // Reached only right after an insert file ended at the main input's end.
            if (run.main_input->at_end()) break;
            run.line.assign(run.main_input->next_line());
            ++run.main_line_number;
        }

        take_line(run);
    }

    std::string statistics = run.at_line_start ? "" : "\r\n";
    statistics += "Lines read:     " + std::to_string(run.lines_read) + "\r\n";
    statistics += "Items found:    " + std::to_string(run.items_found) + "\r\n";
    statistics += "Replacements:   " + std::to_string(run.replacements) + "\r\n";
    statistics += "Files inserted: " + std::to_string(run.files_inserted) + "\r\n";
    write_console(machine, statistics);
    // A console that cannot take the statistics ends the run before any
    // original is replaced.
    flush_console(machine);

    end_input(run);
}

void replace_main(dos::Machine& machine) {
    ReplaceRun run(machine);
    run_replace(run);
    end_text_tool(machine);
}

}  // namespace texttools
