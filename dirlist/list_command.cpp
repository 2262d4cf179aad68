// The command line: options out of the tail, then the search text made into
// an absolute pattern with its drive and directory.
#include <cstddef>
#include <string_view>

#include "dirlist/ordix.h"

namespace dirlist {

namespace {

using toolframe::MessageText;

char last_char(const MessageText& text) { return text.empty() ? '\0' : text.byte(text.length() - 1); }

// The number of kilobytes written directly in front of the option's "/".
std::uint16_t number_option(ListTool& tool, std::size_t letter_index) {
    std::uint16_t value = 0;
    if (!toolframe::parse_number(tool.frame.work.command_text, letter_index, value)) {
        toolframe::show_help_and_exit(tool.frame);
    }
    return value;
}

void take_option(ListTool& tool, std::size_t slash_index) {
    ListOptions& options = tool.options;
    const std::size_t letter_index = slash_index + 1;
    switch (tool.frame.work.command_text.byte(letter_index)) {
        case 'A':
            options.after_date = toolframe::option_date(tool.frame, slash_index);
            options.use_after_date = true;
            break;
        case 'B':
            options.before_date = toolframe::option_date(tool.frame, slash_index);
            options.use_before_date = true;
            break;
        case 'D': options.delete_listed = true; break;
        case 'G':
            options.greater_kbytes = number_option(tool, letter_index);
            options.use_greater_kbytes = true;
            break;
        case 'L':
            options.lower_kbytes = number_option(tool, letter_index);
            options.use_lower_kbytes = true;
            break;
        case 'T': options.today_only = true; break;
        default: toolframe::show_help_and_exit(tool.frame);
    }
}

// The drive letter and colon in front of a text that names none.
void put_current_drive(ListTool& tool) {
    MessageText& text = tool.frame.work.command_text;
    MessageText& completed = tool.frame.work.scratch_line;
    toolframe::TextCursor cursor =
        toolframe::put_char(static_cast<char>('A' + tool.search.search_drive - 1), toolframe::start_of(completed));
    toolframe::end_text(toolframe::put_char(':', cursor));
    toolframe::append_text(text, completed);
    toolframe::copy_text(completed, text);
}

// A relative path goes behind the drive's current directory.
void make_absolute(ListTool& tool) {
    MessageText& text = tool.frame.work.command_text;
    if (text.length() >= 3 && text.byte(2) == '\\') return;
    MessageText& completed = tool.frame.work.scratch_line;
    toolframe::current_directory_text(tool.frame.machine, tool.search.search_drive, completed);
    toolframe::append_path_piece(text.view().substr(2), completed);
    toolframe::copy_text(completed, text);
}

// A pattern that names no files is made into one: a name with a wildcard
// gets "*.*" in place of what follows its first asterisk, unless a point
// stands beside that asterisk; a name without asterisk and point is a
// directory, whose entries are all listed.
//
// The asterisk is looked for behind the drive and colon: a "*" typed as the
// drive is a character that names no drive, as "1" does, and cutting the
// text before it would leave a pattern with neither drive nor directory, so
// that the current directory would be listed under a directory of "*.*".
void complete_pattern(MessageText& text) {
    const std::string_view view = text.view();
    const std::size_t asterisk = view.find('*', 2);
    if (asterisk != std::string_view::npos) {
        const bool point_after = asterisk + 1 < view.size() && view[asterisk + 1] == '.';
        const bool point_before = asterisk > 0 && view[asterisk - 1] == '.';
        if (point_after || point_before) return;
        text.set_length(asterisk);
        toolframe::append_bytes("*.*", text);
        return;
    }
    if (view.find('.') != std::string_view::npos) return;
    toolframe::append_path_piece("*.*", text);
}

}  // namespace

void read_list_command(ListTool& tool) {
    MessageText& command = tool.frame.work.command_text;
    toolframe::read_command_tail(tool.frame.machine, command);
    toolframe::take_options(tool.frame, [&](std::size_t slash) { take_option(tool, slash); });
    toolframe::trim_blanks(command);
    toolframe::restore_parameter_blanks(command);
}

void normalise_pattern(ListTool& tool) {
    MessageText& text = tool.frame.work.command_text;
    SearchSpec& search = tool.search;

    if (text.length() >= 2 && text.byte(1) == ':') {
        const auto letter = static_cast<std::uint8_t>(text.byte(0));
        // Any other character stands for drive A; the search then fails on it.
        search.search_drive = toolframe::is_upper(letter) ? static_cast<std::uint8_t>(letter - 'A' + 1) : 1;
    } else {
        search.search_drive = static_cast<std::uint8_t>(tool.frame.machine.current_drive() + 1);
        put_current_drive(tool);
    }

    make_absolute(tool);

    // A directory typed with a closing backslash; a root keeps its own.
    if (text.length() >= 2 && last_char(text) == '\\' && text.byte(text.length() - 2) != ':') {
        text.set_length(text.length() - 1);
    }

    complete_pattern(text);

    // make_absolute left a backslash behind the drive, so there is always one.
    const std::size_t last_backslash = text.view().rfind('\\');
    toolframe::copy_text(MessageText(text.view().substr(0, last_backslash)), search.search_directory);
}

}  // namespace dirlist
