/*
 * Carries a tool from program entry to exit code. frame_main starts the platform's machine and
 * hands it to frame_start, which checks the version, reserves memory, builds the Frame and calls
 * the tool; the tool then uses the helpers here on that same Frame. Ends do not return to their
 * caller: a normal end flushes the console through exit_program, while fatal_dos_error goes
 * straight to the machine's exit, so a failing flush cannot call itself again. The command tail is
 * edited in place, with options blanked before the remaining words are used.
 */
#include "toolframe/frame.h"

#include <cstring>

#include "program/program.h"
#include "toolframe/cause.h"
#include "toolframe/frame_texts.h"

namespace toolframe {

namespace {

// The system's "$"-text service: the text up to its "$", result ignored.
void write_dollar_text(dos::Machine& machine, const char* text) {
    // A text without "$" is written whole.
    const char* end = std::strchr(text, '$');
    const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - text) : std::strlen(text);
    (void)machine.console().write(std::string_view(text, length));
}

// Must run after the work area has been allocated, since it may take all the memory that is left.
void obtain_transfer_buffer(Frame& frame) {
    dos::Machine& machine = frame.machine;
    std::uint32_t largest_free = 0;
    auto block = machine.allocate(transfer_wanted_paragraphs, largest_free);
    std::uint32_t paragraphs = transfer_wanted_paragraphs;
    if (!block.ok()) {
        // The failed request has filled in largest_free. With 63 paragraphs the run ends here;
        // with 100 the second request asks for exactly those 100.
        if (largest_free < transfer_least_paragraphs) fatal_dos_error(machine, block.error);
        paragraphs = largest_free;
        std::uint32_t largest_after = 0;
        block = machine.allocate(paragraphs, largest_after);
        if (!block.ok()) fatal_dos_error(machine, block.error);
    }
    frame.work.transfer_segment = block.value;
    // 4095 paragraphs give 65520 bytes, which still fits 16 bits; 4096 would give 65536 and wrap
    // to 0. The wanted size must therefore not be raised.
    frame.work.transfer_size = static_cast<std::uint16_t>(paragraphs * 16);
    frame.transfer_buffer.assign(frame.work.transfer_size, 0);
}

}  // namespace

int frame_main(int argc, char** argv, const ToolDescription& tool) {
    // Capturing the tool by reference is enough, because the lambda is used while this call is
    // still waiting for the exit code.
    return dos::run_program(argc, argv, [&tool](dos::Machine& machine) { frame_start(machine, tool); });
}

int frame_main(int argc, char** argv, const dos::ProgramInfo& program, const ToolDescription& tool) {
    return dos::run_program(argc, argv, program, [&tool](dos::Machine& machine) { frame_start(machine, tool); });
}

void frame_start(dos::Machine& machine, const ToolDescription& tool) {
    // Comes before any allocation, so a rejected version leaves the memory untouched.
    if (machine.version_major() < 2) {
        write_dollar_text(machine, bad_version_text);
        machine.exit_program(26);
    }

    std::uint32_t largest_free = 0;
    // Only the success of this request matters: it keeps the books of the machine's memory, while
    // the fields themselves live in the Frame below.
    const auto work_block = machine.allocate(tool.work_area_paragraphs, largest_free);
    if (!work_block.ok()) fatal_dos_error(machine, work_block.error);

    Frame frame{machine, tool};
    frame.work.prefix_segment = host_prefix_segment;
    if (tool.transfer == TransferBuffer::largest) obtain_transfer_buffer(frame);

    tool.tool_main(frame);
    exit_program(machine, 0);
}

void exit_program(dos::Machine& machine, std::uint8_t code) {
    // Gathered output may fail only now, so the flush has to precede the exit for its failure to
    // change the code.
    const dos::ErrorCode failure = machine.console().flush();
    if (failure != dos::error::none) fatal_dos_error(machine, failure);
    machine.exit_program(code);
}

void fatal_dos_error(dos::Machine& machine, dos::ErrorCode code, std::string_view dos_path) {
    MessageText line;
    TextCursor cursor = copy_asciiz(error_prefix_text, start_of(line));
    // The code is shown signed: 0x8000 appears as -32768.
    cursor = format_int16(static_cast<std::int16_t>(code), cursor);
    end_text(copy_asciiz(line_end_text, cursor));
    (void)machine.console().write(line.view());
    // A failed console write has its own line already (the program entry
    // tells why standard output failed); a path says what the number is of.
    if (!dos_path.empty()) report_cause(machine, dos_path, code);
    machine.exit_program(5);
}

void report_dos_error(Frame& frame, dos::ErrorCode code) {
    // Overwrites whatever the caller was assembling in scratch_line.
    TextCursor cursor = copy_asciiz(error_suffix_text, start_of(frame.work.scratch_line));
    end_text(format_int16(static_cast<std::int16_t>(code), cursor));
    write_text(frame.machine, frame.work.scratch_line);
}

void show_help_and_exit(Frame& frame) {
    // A tool without a help text still ends with code 0, showing nothing.
    if (frame.tool.help_text != nullptr) write_text(frame.machine, *frame.tool.help_text);
    exit_program(frame.machine, 0);
}

void write_text(dos::Machine& machine, const MessageText& text) {
    if (text.empty()) return;
    const dos::ErrorCode failure = machine.console().write(text.view());
    if (failure != dos::error::none) fatal_dos_error(machine, failure);
}

YesAnswer read_yes(dos::Machine& machine) {
    YesAnswer answer;
    // The key is upper-cased before the search in yes_letters, so that list must hold capitals; a
    // small letter in it could not match.
    answer.key = to_upper(machine.console().read_key_with_echo());
    // Code 0 (the first half of a function key) is never a yes-letter.
    answer.yes = answer.key != 0 && yes_letters.find(static_cast<char>(answer.key)) != std::string_view::npos;
    return answer;
}

void read_command_tail(dos::Machine& machine, MessageText& command_text) {
    TextCursor cursor = start_of(command_text);
    for (const std::string& parameter : machine.parameters()) {
        cursor = put_char(' ', cursor);
        for (const char c : parameter) cursor = put_char(c == ' ' ? parameter_blank : to_upper(c), cursor);
    }
    end_text(cursor);
}

void take_options(Frame& frame, const std::function<void(std::size_t slash_index)>& take_option) {
    MessageText& command = frame.work.command_text;
    std::size_t slash = 0;
    // Blanking the option is what moves the search on: in "B:/S/D" it finds index 2, then 4, then
    // nothing.
    while (find_option(command, slash)) {
        // A slash in last place has no letter, and take_option may read the byte behind it
        // unchecked.
        if (slash + 1 >= command.length()) show_help_and_exit(frame);
        take_option(slash);
        blank_option(command, slash);
    }
}

dos::PackedDate option_date(Frame& frame, std::size_t slash_index) {
    WorkArea& work = frame.work;
    if (!parse_date(work.command_text, slash_index + 1, work.parsed_date)) show_help_and_exit(frame);
    // The work area keeps one date, which the next dated option replaces, so callers take the
    // returned value.
    return work.parsed_date;
}

void restore_parameter_blanks(MessageText& text) {
    for (std::size_t i = 0; i < text.length(); ++i) {
        if (text.byte(i) == parameter_blank) text.at(i) = ' ';
    }
}

bool find_option(const MessageText& command_text, std::size_t& slash_index) {
    const std::size_t found = command_text.view().find('/');
    if (found == std::string_view::npos) return false;
    slash_index = found;
    return true;
}

void blank_option(MessageText& command_text, std::size_t slash_index) {
    command_text.at(slash_index) = ' ';
    // A slash at the very end has no letter to blank.
    if (slash_index + 1 < command_text.length()) command_text.at(slash_index + 1) = ' ';
}

void trim_blanks(MessageText& text) {
    // The result is a view into text itself, so the distance between the two starts is the number
    // of leading blanks.
    const std::string_view kept = dos::trim_blanks(text.view());
    const std::size_t leading = static_cast<std::size_t>(kept.data() - text.view().data());
    if (leading > 0) delete_chars(text, 1, static_cast<std::ptrdiff_t>(leading));
    // For "   *.PAS B:  " three blanks are deleted from the front, leaving 10 characters, and the
    // length is then cut to 8. The view's size stays valid although the characters have moved.
    text.set_length(kept.size());
}

void current_directory_text(dos::Machine& machine, std::uint8_t drive, MessageText& destination) {
    // current_drive counts from 0 but the drive number from 1, so current drive 2 becomes 3 and 64
    // + 3 is "C".
    const unsigned number = drive == 0 ? machine.current_drive() + 1u : drive;
    TextCursor cursor = put_char(static_cast<char>(64 + number), start_of(destination));
    cursor = put_char(':', cursor);
    cursor = put_char('\\', cursor);
    const auto directory = machine.current_directory(static_cast<std::uint8_t>(number));
    if (!directory.ok()) {
        // Two characters without a closing zero, so the length is passed along.
        const char drive_text[] = {static_cast<char>(64 + number), ':'};
        fatal_dos_error(machine, directory.error, std::string_view(drive_text, sizeof drive_text));
    }
    end_text(put_bytes(directory.value, cursor));
}

}  // namespace toolframe
