// Trafil's command line: the options, the two arguments, and the directories
// they name.
#include <string_view>

#include "filecopy/copy_texts.h"
#include "filecopy/trafil.h"

namespace filecopy {

using toolframe::MessageText;

namespace {

[[noreturn]] void bad_entry(CopyRun& run) { toolframe::show_help_and_exit(run.frame); }

// A date option: the date written right before its "/".
void take_date(CopyRun& run, std::size_t slash, bool& in_force, dos::PackedDate& date) {
    date = toolframe::option_date(run.frame, slash);
    in_force = true;
}

void take_option(CopyRun& run, std::size_t slash) {
    CopyOptions& options = run.options;
    switch (run.frame.work.command_text.byte(slash + 1)) {
        case 'A': take_date(run, slash, options.use_after_date, options.after_date); break;
        case 'B': take_date(run, slash, options.use_before_date, options.before_date); break;
        case 'C': options.confirm_each = true; break;
        case 'D': options.overwrite_silently = true; break;
        case 'M': options.delete_source = true; break;
        case 'N': options.skip_existing = true; break;
        case 'S': options.only_if_older = true; break;
        case 'T': options.only_if_present = true; break;
        case 'U': options.only_if_unequal = true; break;
        case 'V': options.verify_writes = true; break;
        default: bad_entry(run);
    }
}

void remove_trailing_backslash(MessageText& text) {
    if (!text.empty() && text.byte(text.length() - 1) == '\\') text.set_length(text.length() - 1);
}

// `directory` and `rest` joined with exactly one backslash between them (the
// text of a root directory already ends with one).
void join_directory(const MessageText& directory, std::string_view rest, MessageText& result) {
    toolframe::copy_text(directory, result);
    toolframe::append_path_piece(rest, result);
}

bool names_drive(const MessageText& text) { return text.length() >= 2 && text.byte(1) == ':'; }

}  // namespace

void parse_copy_command_line(CopyRun& run) {
    MessageText& command = run.frame.work.command_text;
    toolframe::read_command_tail(run.frame.machine, command);

    toolframe::take_options(run.frame, [&](std::size_t slash) { take_option(run, slash); });
    toolframe::trim_blanks(command);
    if (command.empty()) bad_entry(run);

    // The destination is the last word; whatever stands before it, inner
    // blanks included, is the source pattern.
    const std::string_view words = command.view();
    const std::size_t last_blank = words.rfind(' ');
    if (last_blank == std::string_view::npos) {
        toolframe::set_text(run.source_argument, words);
        toolframe::current_directory_text(run.frame.machine, 0, run.destination_argument);
    } else {
        toolframe::set_text(run.destination_argument, words.substr(last_blank + 1));
        std::string_view source = words.substr(0, last_blank);
        while (!source.empty() && source.back() == ' ') source.remove_suffix(1);
        toolframe::set_text(run.source_argument, source);
    }
    toolframe::restore_parameter_blanks(run.source_argument);
    toolframe::restore_parameter_blanks(run.destination_argument);
}

void resolve_copy_directories(CopyRun& run) {
    dos::Machine& machine = run.frame.machine;

    // The drive is asked first, so that a drive that does not exist ends the
    // run before anything is shown.
    const MessageText& source = run.source_argument;
    std::uint8_t source_drive = 0;
    if (names_drive(source) && toolframe::is_upper(static_cast<std::uint8_t>(source.byte(0)))) {
        source_drive = static_cast<std::uint8_t>(source.byte(0) - 'A' + 1);
    }
    toolframe::current_directory_text(machine, source_drive, run.current_directory);

    // A backslash in the first place is no separator.
    const std::string_view argument = source.view();
    const std::size_t separator = argument.find_last_of("\\:");
    const std::size_t typed_length = separator == std::string_view::npos || separator == 0 ? 0 : separator + 1;
    const std::string_view typed_directory = argument.substr(0, typed_length);
    toolframe::set_text(run.source_pattern, argument.substr(typed_length));

    if (typed_directory.empty()) {
        // No drive was named, so the text asked above is the current drive's.
        toolframe::copy_text(run.current_directory, run.source_directory);
    } else if (typed_directory.size() >= 2 && typed_directory[1] == ':') {
        toolframe::set_text(run.source_directory, typed_directory);
    } else {
        // A leading backslash does not make the directory absolute: \SUB\ and
        // SUB\ both mean SUB below the current directory.
        std::string_view rest = typed_directory;
        if (rest.front() == '\\') rest.remove_prefix(1);
        join_directory(run.current_directory, rest, run.source_directory);
    }
    remove_trailing_backslash(run.source_directory);

    MessageText& destination = run.destination_directory;
    toolframe::copy_text(run.destination_argument, destination);
    remove_trailing_backslash(destination);
    if (names_drive(destination)) return;  // B: is the root of drive B
    toolframe::current_directory_text(machine, 0, run.current_directory);
    std::string rest(destination.view());
    if (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
    if (rest.empty()) {
        toolframe::copy_text(run.current_directory, destination);
    } else {
        join_directory(run.current_directory, rest, destination);
    }
    remove_trailing_backslash(destination);
}

void copy_tool_main(toolframe::Frame& frame) {
    CopyRun run(frame);
    parse_copy_command_line(run);
    resolve_copy_directories(run);
    copy_matching_files(run);
    print_copy_summary(run);
}

const toolframe::ToolDescription& copy_tool() {
    static const toolframe::ToolDescription tool{toolframe::copy_tool_work_paragraphs,
                                                 toolframe::TransferBuffer::largest, &msg_help, copy_tool_main};
    return tool;
}

}  // namespace filecopy
