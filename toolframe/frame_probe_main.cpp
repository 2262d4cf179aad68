// A minimal tool on the frame, for the end-to-end tests of the frame alone.
// Options, taken from the left: /Y asks read_yes and writes "yes" or "no"
// with the key; /R writes the non-fatal report of code 5; /D writes the
// current directory text of the current drive; /T writes the transfer size;
// /S is only taken out. Any other option shows the help text. At the end the rest of the tail is
// written between brackets.
#include "toolframe/frame.h"
#include "toolframe/frame_texts.h"

namespace {

const toolframe::MessageText probe_help{"\aProbe: /Y /R /D /T /S\r\n"};

void write_line(toolframe::Frame& frame, toolframe::TextCursor cursor) {
    toolframe::end_text(toolframe::copy_asciiz(toolframe::line_end_text, cursor));
    toolframe::write_text(frame.machine, frame.work.scratch_line);
}

void probe_main(toolframe::Frame& frame) {
    using namespace toolframe;
    MessageText& command = frame.work.command_text;
    read_command_tail(frame.machine, command);
    std::size_t slash = 0;
    while (find_option(command, slash)) {
        if (slash + 1 >= command.length()) show_help_and_exit(frame);
        switch (command.byte(slash + 1)) {
            case 'Y': {
                const YesAnswer answer = read_yes(frame.machine);
                TextCursor cursor = copy_asciiz(answer.yes ? " yes " : " no ", start_of(frame.work.scratch_line));
                write_line(frame, put_char(static_cast<char>(answer.key), cursor));
                break;
            }
            case 'R':
                report_dos_error(frame, 5);
                write_line(frame, start_of(frame.work.scratch_line));
                break;
            case 'D': {
                MessageText directory;
                current_directory_text(frame.machine, 0, directory);
                write_line(frame, put_bytes(directory.view(), start_of(frame.work.scratch_line)));
                break;
            }
            case 'S': break;
            case 'T':
                write_line(frame, format_int32(frame.work.transfer_size, start_of(frame.work.scratch_line)));
                break;
            default: show_help_and_exit(frame);
        }
        blank_option(command, slash);
    }
    trim_blanks(command);
    restore_parameter_blanks(command);
    TextCursor cursor = put_char('[', start_of(frame.work.scratch_line));
    cursor = put_bytes(command.view(), cursor);
    write_line(frame, put_char(']', cursor));
}

const toolframe::ToolDescription probe{toolframe::copy_tool_work_paragraphs, toolframe::TransferBuffer::largest,
                                       &probe_help, probe_main};

}  // namespace

int main(int argc, char** argv) { return toolframe::frame_main(argc, argv, probe); }
