// Ordix, the directory list tool: its records and its operations.
//
// A run reads the options and the search text from the command tail
// (read_list_command), turns the search text into an absolute pattern with
// its drive and directory (normalise_pattern), writes an empty line, the
// header, one fixed-column line per entry that passes the filters, with a
// pause every 22 entries or a delete question per file under /D, and ends
// with the summary line. All state lives in ListTool, which tool_main keeps
// for the whole run beside the frame's work area.
//
// Sizes are kept as whole kilobytes and the bytes beyond them (SplitSize).
// On DOS the kilobytes are 16 bits; the host's files and disks are far
// larger, so here they are wide and shown as their true values: no count
// wraps and a field grows when its number is wider than its columns.
#pragma once

#include <cstdint>
#include <string>

#include "dos/dos_types.h"
#include "toolframe/frame.h"

namespace dirlist {

struct ListOptions {
    bool use_before_date = false;
    dos::PackedDate before_date = 0;
    bool use_after_date = false;
    dos::PackedDate after_date = 0;
    bool today_only = false;
    bool use_greater_kbytes = false;
    std::uint16_t greater_kbytes = 0;
    bool use_lower_kbytes = false;
    std::uint16_t lower_kbytes = 0;
    bool delete_listed = false;
};

// The search pattern itself is held in the frame's command_text, which holds
// the tail, then the raw pattern, and at last the absolute pattern.
struct SearchSpec {
    std::uint8_t search_drive = 0;  // 1 = A
    // The pattern's characters before its last backslash: "C:" for a root,
    // "C:\DOS" for a directory.
    toolframe::MessageText search_directory;
};

struct SplitSize {
    std::uint64_t kbytes = 0;      // whole kilobytes of 1024 bytes
    std::uint16_t rest_bytes = 0;  // 0-1023
};

struct ListRun {
    std::uint64_t listed_count = 0;
    SplitSize listed_size;
    SplitSize disk_size;
    SplitSize disk_free;
    dos::PackedDate today = 0;
    bool quit_requested = false;
    // What the header shows for the volume label.
    std::string drive_name;
};

constexpr std::uint8_t search_attributes = 0x37;  // all but the volume label
constexpr std::uint64_t entries_per_page = 22;

struct ListTool {
    toolframe::Frame& frame;
    ListOptions options{};
    SearchSpec search{};
    ListRun run{};
    dos::FindRecord found{};               // the entry of the current search step
    toolframe::MessageText delete_path{};  // built for each delete question
};

// The tool's main routine on the frame.
void list_main(toolframe::Frame& frame);
// What frame_main and frame_start need to run the tool.
const toolframe::ToolDescription& list_tool();

// ---- command line ----
// Fills ListOptions and leaves the raw search text, blanks trimmed, in
// command_text. A bad command line ends with the help text.
void read_list_command(ListTool& tool);
// Turns the raw search text into the absolute pattern (in command_text), its
// drive and its directory.
void normalise_pattern(ListTool& tool);
inline const toolframe::MessageText& search_pattern(const ListTool& tool) { return tool.frame.work.command_text; }

// Ends scratch_line at the cursor and writes it in one piece.
void write_scratch_line(ListTool& tool, toolframe::TextCursor end);

// ---- header and summary ----
SplitSize split_size(std::uint64_t byte_count);
std::uint64_t byte_count(const SplitSize& size);
// The byte count, " [", the kilobytes and "k" when there are any, the rest
// bytes; the caller writes the closing bracket text.
toolframe::TextCursor size_text(const SplitSize& size, toolframe::TextCursor cursor);
// The share of the drive's capacity, in whole percent, from whole kilobytes.
std::uint64_t capacity_percent(const SplitSize& listed, const SplitSize& disk);
void run_listing(ListTool& tool);
void write_list_header(ListTool& tool);
void write_list_summary(ListTool& tool);

// ---- entries ----
void list_entries(ListTool& tool);
bool entry_passes_filters(const ListTool& tool);
void write_entry_line(ListTool& tool);
// Adds an entry's size to a total, carrying whole kilobytes out of the bytes.
void add_size(SplitSize& total, const SplitSize& size);

// ---- delete with confirmation ----
void confirm_delete(ListTool& tool);

}  // namespace dirlist
