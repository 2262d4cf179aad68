// The tool frame of the file tools: program start and end, the work area,
// the fatal and non-fatal reports of failed system calls, console output,
// the yes key, the command tail and the current-directory text.
//
// A tool describes itself in a ToolDescription and calls frame_main from its
// main. The frame checks the system version, obtains and clears the work
// area (and, when asked, the transfer buffer), runs the tool's tool_main and
// ends with exit code 0. The only other ends are the version message (26),
// the fatal report (5), the help text (0) and the platform's break (255).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "program/program.h"
#include "toolframe/message_text.h"
#include "toolframe/numbers.h"

namespace toolframe {

// Work area sizes in paragraphs (16 bytes), as each tool asks the system.
constexpr std::uint16_t copy_tool_work_paragraphs = 101;
constexpr std::uint16_t list_tool_work_paragraphs = 92;
// The copy tool's transfer buffer: 4095 paragraphs when free, else the
// largest free block if it holds at least 64.
constexpr std::uint16_t transfer_wanted_paragraphs = 4095;
constexpr std::uint16_t transfer_least_paragraphs = 64;
// The program image, with its prefix at its start, lies at the foot of the
// machine's memory bookkeeping. The host hands the command tail over through
// the machine (read_command_tail), not through the prefix.
constexpr std::uint16_t host_prefix_segment = 0;

// The frame's fields of the work area. Everything in it is zero (empty) when
// tool_main starts, apart from prefix_segment and the transfer fields. A tool
// keeps its own record beside it in tool_main, value-initialised, so that it
// too starts zero and lives for the whole run.
struct WorkArea {
    std::uint16_t prefix_segment = 0;
    std::uint16_t transfer_segment = 0;
    std::uint16_t transfer_size = 0;  // bytes: 1024 to 65520
    MessageText command_text;         // the command tail, upper-cased
    dos::PackedDate parsed_date = 0;  // what parse_date fills
    MessageText scratch_line;         // where output lines are assembled
};

enum class TransferBuffer { none, largest };

struct Frame;

struct ToolDescription {
    std::uint16_t work_area_paragraphs = 0;
    TransferBuffer transfer = TransferBuffer::none;
    // Shown by show_help_and_exit for every command-line error.
    const MessageText* help_text = nullptr;
    std::function<void(Frame&)> tool_main;
};

// What tool_main works with: the machine, the work area and, for a tool that
// asked for it, the transfer buffer of work.transfer_size bytes.
struct Frame {
    dos::Machine& machine;
    const ToolDescription& tool;
    WorkArea work{};
    std::vector<std::uint8_t> transfer_buffer{};
};

// The program entry: builds the real machine and runs frame_start on it.
// Returns the exit code for main.
int frame_main(int argc, char** argv, const ToolDescription& tool);
// The same, with the name and usage a lone --help or --version shows.
int frame_main(int argc, char** argv, const dos::ProgramInfo& program, const ToolDescription& tool);
// The start-up on a given machine, then tool_main, then the end with exit
// code 0. Never returns: every end goes through the machine's exit (run it
// with dos::run_tool).
[[noreturn]] void frame_start(dos::Machine& machine, const ToolDescription& tool);

// Writes out what the console gathered and ends the program with `code`. A
// failure of that last write is a failed console write: the fatal report and
// exit code 5, so that a lost output never ends as a success.
[[noreturn]] void exit_program(dos::Machine& machine, std::uint8_t code);
// The fatal report: error_prefix_text, the code as a signed 16-bit number,
// line_end_text, in one write whose own failure is ignored (a failing console
// must not lead back into the report); then, for a failure met at
// `dos_path`, its cause; then exit code 5. Needs no work area.
[[noreturn]] void fatal_dos_error(dos::Machine& machine, dos::ErrorCode code, std::string_view dos_path = {});
// The non-fatal report, assembled in scratch_line: error_suffix_text, then the
// code as a signed 16-bit number and no line end (the caller ends the line).
void report_dos_error(Frame& frame, dos::ErrorCode code);
// The tool's help text, then exit code 0.
[[noreturn]] void show_help_and_exit(Frame& frame);

// One console write of the whole text; nothing for an empty text. A failed
// write ends the program with the fatal report.
void write_text(dos::Machine& machine, const MessageText& text);

struct YesAnswer {
    bool yes = false;
    std::uint8_t key = 0;  // upper-cased
};
// One key with echo; yes when it is one of the build's yes-letters. The key
// is handed back upper-cased either way, for the callers' own letters.
YesAnswer read_yes(dos::Machine& machine);

// ---- command tail ----

// A blank inside one host parameter (a quoted argument such as "B:\MY DIR")
// stands as this byte in command_text, so that the tools' word splitting
// keeps the parameter one word; restore_parameter_blanks turns it back into
// a blank once a word is taken out.
constexpr char parameter_blank = dos::parameter_blank;
// The command tail (each parameter preceded by one blank, not cut), every
// byte through to_upper, into `command_text`.
void read_command_tail(dos::Machine& machine, MessageText& command_text);
void restore_parameter_blanks(MessageText& text);
// Index (from 0) of the first "/" from the left; false when there is none.
// Options are taken from left to right by searching again from the start.
bool find_option(const MessageText& command_text, std::size_t& slash_index);
// Overwrites the "/" at `slash_index` and its letter with two blanks; the rest
// of the text keeps its place.
void blank_option(MessageText& command_text, std::size_t slash_index);
// The option scan of both file tools: each "/" of the work area's
// command_text, from the left, is handed to `take_option` (its index), then
// blanked with its letter, until none is left. A "/" that ends the text is
// an error of form: the help text.
void take_options(Frame& frame, const std::function<void(std::size_t slash_index)>& take_option);
// The date written right before the option's "/" (parse_date; its
// characters are blanked); without one, the help text.
dos::PackedDate option_date(Frame& frame, std::size_t slash_index);
// Removes leading blanks with delete_chars and trailing ones by shortening.
// Only the blank (32) counts (dos::trim_blanks); a TAB is an ordinary
// character.
void trim_blanks(MessageText& text);

// ---- current directory ----

// Fills `destination` with the drive's path text: letter, ":", "\", and the
// directory below the root (C:\ at the root, C:\WORK\SUB below it). Drive 0
// is the current drive, 1 = A. A drive the system rejects ends the program
// with the fatal report of its code (15 for a drive that does not exist).
void current_directory_text(dos::Machine& machine, std::uint8_t drive, MessageText& destination);

}  // namespace toolframe
