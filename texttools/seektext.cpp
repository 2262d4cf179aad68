// SEEKTEXT: the run, its set-up, the main input, the insert files and the
// statistics. The per-line work and the keys are in seektext_scan.cpp.
#include "texttools/seektext.h"

namespace texttools {

namespace {

constexpr std::string_view banner =
    "SEEKTEXT   1.0   24-III-1989\r\n"
    "Scans a ORNA assembler source file for a given string.\r\n"
    "Also inserts other assembler source files (.INS file).\r\n"
    "Enter: \"D\": do not wait, \"S\": stop, \"W\": wait.\r\n"
    "Option: /U - convert to upper case.\r\n"
    "SEEKTEXT input_file string [option]\r\n";

void close_insert(dos::Machine& machine, ScanRun& run) {
    const dos::FileHandle handle = run.insert_input->handle();
    run.insert_input.reset();
    if (machine.close(handle) != dos::error::none) write_console(machine, "Cannot close insert file\r\n");
}

// Keeps the terminal in key mode for the scan, so that key_waiting sees a
// single key at once and the keys D, S and W are not echoed. The platform
// restores the terminal on every other way out as well.
class KeyMode {
public:
    explicit KeyMode(dos::Console& console) : console_(console) { console_.begin_key_mode(); }
    ~KeyMode() { console_.end_key_mode(); }
    KeyMode(const KeyMode&) = delete;
    KeyMode& operator=(const KeyMode&) = delete;

private:
    dos::Console& console_;
};

}  // namespace

std::string with_default_extension(std::string name, std::string_view extension) {
    // Only the last path component decides: a "." in ..\SRC\PROG belongs to
    // a directory, and PROG still gets its extension.
    const std::size_t separator = name.find_last_of("\\/");
    const std::size_t component = separator == std::string::npos ? 0 : separator + 1;
    if (name.find('.', component) == std::string::npos) name += extension;
    return name;
}

void setup_scan(dos::Machine& machine, ScanRun& run) {
    run.stop = false;
    run.in_insert = false;
    run.wait_after_hit = false;
    run.at_line_start = true;
    run.files_inserted = 0;
    run.main_line_number = 0;

    std::string command = join_parameters(machine.parameters());

    run.dot_countdown = 100;
    run.lines_read = 0;
    run.lines_found = 0;
    run.upper_case = false;
    bool question_settled = false;

    if (take_option(command, 'U')) {
        run.upper_case = true;
        question_settled = true;
    }

    trim_blanks(command);
    // Everything after the input name is the search text, blanks included:
    // PROG MOV AX searches for MOV AX.
    run.search_text = split_at_blank(command);
    restore_blanks(run.search_text);
    restore_blanks(command);
    dos::make_upper_ascii(command);
    run.input_name = command;
    run.name_from_command_line = !run.input_name.empty();

    if (!run.search_text.empty()) question_settled = true;
    while (run.search_text.empty()) {
        write_console(machine, "String to search/scan: ");
        run.search_text = read_console_line(machine);
    }
    if (!question_settled) {
        write_console(machine, "Convert text from lower to upper case letters (Y/N) ? ");
        run.upper_case = ask_yes_no(machine);
    }
    if (run.upper_case) dos::make_upper_ascii(run.search_text);
}

void open_scan_input(dos::Machine& machine, ScanRun& run) {
    for (;;) {
        std::string name;
        if (run.name_from_command_line) {
            // Host names are not cut to 80 characters: a longer path reaches
            // the file system whole.
            name = run.input_name;
            run.name_from_command_line = false;
        } else {
            write_console(machine, "Input filename (" + run.default_extension + "): ");
            name = read_console_line(machine);
            if (name.empty()) {
                run.stop = true;
                return;
            }
        }
        run.input_name = with_default_extension(std::move(name), run.default_extension);
        const dos::Result<dos::FileHandle> opened = machine.open(run.input_name);
        if (opened.ok()) {
            run.main_input.emplace(machine, opened.value);
            return;
        }
        write_console(machine, "Cannot open " + run.input_name + "\r\n");
    }
}

void open_scan_insert(dos::Machine& machine, ScanRun& run, std::size_t separator) {
    std::string name = insert_file_name(run.line, separator);
    if (name.empty()) return;
    run.insert_name = std::move(name);

    std::string message = run.at_line_start ? "" : "\r\n";
    if (run.in_insert) {
        message += "Too many insert levels with " + run.insert_name + " ";
    } else if (const dos::Result<dos::FileHandle> opened = machine.open(run.insert_name); !opened.ok()) {
        message += "Cannot insert " + run.insert_name + " \r\n";
    } else {
        message += right_aligned(run.main_line_number, 6) + ": Insert " + run.insert_name + " ";
        run.insert_input.emplace(machine, opened.value);
        run.insert_line_number = 0;
        ++run.files_inserted;
        run.found = true;
        run.in_insert = true;
    }
    write_console(machine, message);
    run.at_line_start = false;
}

void finish_scan(dos::Machine& machine, ScanRun& run) {
    std::string statistics = run.at_line_start ? "\r\n" : "\r\n\r\n";
    statistics += "Lines read:     " + std::to_string(run.lines_read) + "\r\n";
    statistics += "Lines found:    " + std::to_string(run.lines_found) + "\r\n";
    statistics += "Files inserted: " + std::to_string(run.files_inserted) + "\r\n";
    write_console(machine, statistics);

    const dos::FileHandle main_handle = run.main_input->handle();
    run.main_input.reset();
    if (machine.close(main_handle) != dos::error::none) write_console(machine, "Cannot close input file\r\n");
    if (run.in_insert) close_insert(machine, run);
}

namespace {

void scan_run(dos::Machine& machine) {
    write_console(machine, banner);
    ScanRun run;
    setup_scan(machine, run);
    run.default_extension = ".ASM";
    open_scan_input(machine, run);
    if (run.stop) return;

    const KeyMode key_mode(machine.console());
    SourceReader& main_input = *run.main_input;
    if (main_input.at_end()) run.stop = true;
    while (!run.stop) {
        scan_buffered_lines(machine, run, run.in_insert ? *run.insert_input : main_input);
        if (run.stop) break;
        bool insert_ended = false;
        if (run.in_insert) {
            if (run.insert_input->at_end()) {
                run.in_insert = false;
                write_console(machine, " eof");
                run.at_line_start = false;
                close_insert(machine, run);
                insert_ended = true;
            } else {
                run.line = run.insert_input->next_line();
                ++run.insert_line_number;
            }
        }
        if (!run.in_insert) {
            // Only right after an insert file ended can the main input be at
            // its end here: otherwise the test at the end of the last turn
            // (or before the loop) has already found lines left.
            if (insert_ended && main_input.at_end()) break;
            run.line = main_input.next_line();
            ++run.main_line_number;
        }
        take_line(machine, run);
        if (!run.in_insert && main_input.at_end()) run.stop = true;
    }
    finish_scan(machine, run);
}

}  // namespace

void scan_main(dos::Machine& machine) {
    scan_run(machine);
    end_text_tool(machine);
}

}  // namespace texttools
