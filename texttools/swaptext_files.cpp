// SWAPTEXT: the source files, their working copies and the insert files.
#include <array>

#include "texttools/swaptext.h"

namespace texttools {

namespace {

// Where the last path component of a DOS name starts.
std::size_t last_component(std::string_view name) {
    const std::size_t separator = name.find_last_of("\\/");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

// The name without the extension of its last component: cut before the
// first "." of that component.
std::string_view base_name(std::string_view name) {
    const std::size_t dot = name.find('.', last_component(name));
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

void close_input(ReplaceRun& run, std::optional<SourceReader>& input, std::string_view failure) {
    if (!input) return;
    const dos::ErrorCode error = run.machine.close(input->handle());
    input.reset();
    if (error != dos::error::none) write_console(run.machine, failure);
}

// A changed file keeps what the line rules did not read: its copy ends with
// the original's bytes from the Ctrl-Z on, as they stand.
void keep_rest(std::optional<SourceReader>& input, CopyWriter& copy, bool replaced) {
    if (!replaced || !input || !copy.is_open()) return;
    input->pass_rest([&copy](std::string_view bytes) { copy.write_lines(bytes); });
}

// The files a working copy must never empty: those the run has open.
bool in_use(ReplaceRun& run, const dos::FileIdentity& identity) {
    std::array<std::optional<dos::FileHandle>, 4> open_files{};
    if (run.main_input) open_files[0] = run.main_input->handle();
    if (run.main_copy.is_open()) open_files[1] = run.main_copy.handle();
    if (run.insert_input) open_files[2] = run.insert_input->handle();
    if (run.insert_copy.is_open()) open_files[3] = run.insert_copy.handle();
    for (const std::optional<dos::FileHandle>& handle : open_files) {
        if (!handle) continue;
        dos::Result<dos::FileIdentity> open_identity = run.machine.identify(*handle);
        if (open_identity.ok() && open_identity.value == identity) return true;
    }
    return false;
}

// The working copy's name for `name`: normally the base name with ".COP".
// When that file is one the run has open (an insert PROG.INC beside the main
// input PROG.ASM, whose copy is PROG.COP; an insert file that itself ends in
// .COP), the copy takes the first of PROG.CO1, PROG.CO2, ... PROG.CO999 that
// does not exist, so that no file still being read or written is emptied and
// no file of the user's is overwritten. Empty when no name is free.
std::string free_copy_name(ReplaceRun& run, std::string_view name) {
    const std::string cop = working_copy_name(name);
    dos::Result<dos::FileIdentity> existing = run.machine.identify(cop);
    if (!existing.ok() || !in_use(run, existing.value)) return cop;
    const std::string base(base_name(name));
    for (int number = 1; number <= 999; ++number) {
        std::string candidate = base + ".CO" + std::to_string(number);
        if (!run.machine.identify(candidate).ok()) return candidate;
    }
    return {};
}

// Closes a working copy and puts it in its original's place when something
// was replaced there, or deletes it when nothing was. A copy whose close
// failed may be incomplete: the original is kept and the copy stays.
void finish_copy(ReplaceRun& run, CopyWriter& copy, const std::string& copy_name, const std::string& original,
                 const dos::FindRecord& read, bool replaced, std::string_view close_failure) {
    if (!copy.is_open()) return;
    const bool closed = copy.close() == dos::error::none;
    if (!closed) write_console(run.machine, close_failure);
    if (replaced) {
        if (!closed) return;
        // An original that cannot be deleted (read-only, or gone) is not
        // reported: it stays as it was and the changed text stays in the
        // copy. Any other failure of the swap (the copy could not be flushed
        // or renamed) is a failed renaming: the run-time error report, with
        // the original still untouched.
        // An original that another program changed or replaced since it was
        // read (a save from an editor) is kept the same way, and one line on
        // standard error says where the changed text is.
        const dos::ErrorCode error = run.machine.replace_file(copy_name, original, read);
        if (error == dos::error::file_exists || error == dos::error::file_not_found) {
            run.machine.report(original + " changed since it was read: the changed text stays in " + copy_name);
        } else if (error != dos::error::none && error != dos::error::access_denied) {
            runtime_error(run.machine, error);
        }
    } else if (dos::ErrorCode error = run.machine.remove(copy_name); error != dos::error::none) {
        runtime_error(run.machine, error);
    }
}

}  // namespace

std::string working_copy_name(std::string_view name) { return std::string(base_name(name)) + ".COP"; }

std::string input_file_name(std::string_view name) { return std::string(base_name(name)) + ".ASM"; }

void open_input_and_copy(ReplaceRun& run) {
    dos::Machine& machine = run.machine;
    for (;;) {
        std::string name;
        if (!run.command_input_name.empty()) {
            name = std::move(run.command_input_name);
            run.command_input_name.clear();
        } else {
            write_console(machine, "Input filename (.ASM): ");
            name = read_console_line(machine);
            if (name.empty()) {
                run.quit = true;
                return;
            }
        }
        name = input_file_name(name);
        dos::Result<dos::FileHandle> opened = machine.open(name);
        if (opened.ok()) {
            // Another run working on the same source would swap its own copy
            // over this one's work, or this one's over its: the second run
            // stops before it writes anything.
            if (machine.hold(opened.value) == dos::error::access_denied) {
                (void)machine.close(opened.value);
                throw dos::SetupFailure(name + ": another run is working on it; nothing changed");
            }
            dos::Result<dos::FindRecord> read = machine.read_state(opened.value);
            run.main_read = read.ok() ? read.value : dos::FindRecord{};
            run.main_input.emplace(machine, opened.value);
            run.input_name = name;
            break;
        }
        write_console(machine, "Cannot open " + name + "\r\n");
    }

    run.main_copy_name = free_copy_name(run, run.input_name);
    if (run.main_copy_name.empty() || run.main_copy.create(run.main_copy_name) != dos::error::none) {
        if (run.main_copy_name.empty()) run.main_copy_name = working_copy_name(run.input_name);
        write_console(machine, "Cannot create " + run.main_copy_name + "\r\n");
        const dos::ErrorCode error = machine.close(run.main_input->handle());
        run.main_input.reset();
        if (error != dos::error::none) runtime_error(machine, error);
        end_text_tool(machine);
    }
}

void end_insert(ReplaceRun& run) {
    run.in_insert = false;
    run.insert_pending = false;
    write_console(run.machine, " eof\r\n");
    run.at_line_start = true;
    keep_rest(run.insert_input, run.insert_copy, run.insert_replaced);
    close_input(run, run.insert_input, "Cannot close insert file\r\n");
    finish_copy(run, run.insert_copy, run.insert_copy_name, run.insert_name, run.insert_read, run.insert_replaced,
                "Cannot close copy of insert file\r\n");
    run.insert_replaced = false;
}

void end_input(ReplaceRun& run) {
    if (run.in_insert) end_insert(run);
    keep_rest(run.main_input, run.main_copy, run.main_replaced);
    close_input(run, run.main_input, "Cannot close input file\r\n");
    finish_copy(run, run.main_copy, run.main_copy_name, run.input_name, run.main_read, run.main_replaced,
                "Cannot close copy of input file\r\n");
    run.main_replaced = false;
}

void abort_run(ReplaceRun& run) {
    run.main_replaced = false;
    run.insert_replaced = false;
    end_input(run);
    end_text_tool(run.machine);
}

void check_insert_directive(ReplaceRun& run) {
    dos::Machine& machine = run.machine;
    const std::optional<std::size_t> separator = match_insert_directive(run.line);
    if (!separator) return;
    const std::string name = insert_file_name(run.line, *separator);
    if (name.empty()) return;
    if (!run.at_line_start) write_console(machine, "\r\n");
    run.at_line_start = false;

    if (run.in_insert) {
        write_console(machine, "Too many insert levels with " + name + " ");
        return;
    }

    dos::Result<dos::FileHandle> opened = machine.open(name);
    if (opened.ok()) {
        // The main input or its working copy, reached under any name, is
        // refused like a file that cannot be opened: reading one of them as
        // an insert file would mix its lines into its own copy.
        dos::Result<dos::FileIdentity> identity = machine.identify(opened.value);
        if (identity.ok() && in_use(run, identity.value)) {
            (void)machine.close(opened.value);
            opened.error = dos::error::access_denied;
        } else if (machine.hold(opened.value) == dos::error::access_denied) {
            // Another run works on it: refused like a file that cannot be
            // inserted, so that neither run's swap takes the other's work.
            (void)machine.close(opened.value);
            opened.error = dos::error::access_denied;
        } else {
            dos::Result<dos::FindRecord> read = machine.read_state(opened.value);
            run.insert_read = read.ok() ? read.value : dos::FindRecord{};
        }
    }
    if (!opened.ok()) {
        write_console(machine, "Cannot insert " + name + " ");
        return;
    }

    run.insert_name = name;
    run.insert_replaced = false;
    run.insert_input.emplace(machine, opened.value);
    run.insert_copy_name = free_copy_name(run, name);
    if (run.insert_copy_name.empty() || run.insert_copy.create(run.insert_copy_name) != dos::error::none) {
        if (run.insert_copy_name.empty()) run.insert_copy_name = working_copy_name(name);
        write_console(machine, "Cannot create " + run.insert_copy_name + "\r\n");
        close_input(run, run.insert_input, "Cannot close insert file\r\n");
        abort_run(run);
    }
    write_console(machine, right_aligned(run.main_line_number, 6) + ": Insert " + run.insert_name + " ");
    run.insert_line_number = 0;
    ++run.files_inserted;
    run.found = true;
    run.insert_pending = true;
}

}  // namespace texttools
