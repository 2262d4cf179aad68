// The listing run: volume label, first search, the two header lines, the
// entries, and the summary line; and the kilobyte-and-bytes form of sizes.
#include <limits>
#include <string>
#include <string_view>

#include "dirlist/list_texts.h"
#include "dirlist/ordix.h"
#include "toolframe/frame_texts.h"

namespace dirlist {

namespace {

using toolframe::TextCursor;

constexpr std::uint64_t kilobyte = 1024;

TextCursor put_number(std::uint64_t value, TextCursor cursor) { return toolframe::format_uint64(value, cursor); }

// A label is shown up to its first blank.
std::string drive_name_of_label(std::string_view label) {
    // The three blanks part the name from the version number in front of it. A label without a
    // blank is taken whole, since substr runs to the end when find gives npos. A label that begins
    // with a blank leaves just the three blanks.
    std::string name = "   ";
    name.append(label.substr(0, label.find(' ')));
    return name;
}

// Capacity and free space of the search drive. The drive has just been
// searched, so the service does not fail on it; should it fail all the same
// (the drive gone in between), both are shown as 0.
void read_disk_space(ListTool& tool) {
    const auto space = tool.frame.machine.disk_free(tool.search.search_drive);
    if (!space.ok()) {
        // A size of 0 stays usable afterwards: capacity_percent divides by 1 when the disk has no
        // whole kilobytes.
        tool.run.disk_size = SplitSize{};
        tool.run.disk_free = SplitSize{};
        return;
    }
    // The host's counts are wide enough that no capacity wraps.
    const dos::DiskSpace& disk = space.value;
    tool.run.disk_size = split_size(disk.sectors_per_cluster * disk.total_clusters * disk.bytes_per_sector);
    tool.run.disk_free = split_size(disk.sectors_per_cluster * disk.available_clusters * disk.bytes_per_sector);
}

}  // namespace

// The cursor must point into the scratch line of the same tool, because the text is ended there
// and that line is then written.
void write_scratch_line(ListTool& tool, TextCursor end) {
    toolframe::end_text(end);
    toolframe::write_text(tool.frame.machine, tool.frame.work.scratch_line);
}

// The rest is at most 1023, so the cast to 16 bits loses nothing. 3000 bytes become 2 kilobytes
// and 952 bytes.
SplitSize split_size(std::uint64_t byte_count) {
    return SplitSize{byte_count / kilobyte, static_cast<std::uint16_t>(byte_count % kilobyte)};
}

std::uint64_t byte_count(const SplitSize& size) { return kilobyte * size.kbytes + size.rest_bytes; }

// Writes the bytes, then the same size split up, and leaves both the end mark and the closing
// bracket to the caller: 1500 gives "1500 [1k476". Below 1024 bytes the kilobyte part is dropped,
// so 500 gives "500 [500".
TextCursor size_text(const SplitSize& size, TextCursor cursor) {
    cursor = put_number(byte_count(size), cursor);
    cursor = toolframe::copy_asciiz(msg_size_open, cursor);
    if (size.kbytes != 0) {
        cursor = put_number(size.kbytes, cursor);
        cursor = toolframe::copy_asciiz(msg_kilo, cursor);
    }
    return put_number(size.rest_bytes, cursor);
}

// Rounds down and ignores the rest bytes on both sides: 16000k of 20810k is 76.
std::uint64_t capacity_percent(const SplitSize& listed, const SplitSize& disk) {
    const std::uint64_t divisor = disk.kbytes == 0 ? 1 : disk.kbytes;
    // kbytes x 100 / divisor, without letting the product wrap on huge totals.
    const std::uint64_t whole = listed.kbytes / divisor;
    // When part exceeds the limit, the divisor does too, as part is smaller than it; so divisor /
    // 100 cannot be 0 in the second form. That form trades a little precision for not wrapping.
    const std::uint64_t part = listed.kbytes % divisor;
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 100;
    const std::uint64_t part_percent = part <= limit ? part * 100 / divisor : part / (divisor / 100);
    return whole * 100 + part_percent;
}

// The search comes before the header, so a pattern without a match gives the "not found" line and
// no header. The first match waits in tool.found while the header is written, and the entries
// follow.
void run_listing(ListTool& tool) {
    dos::Machine& machine = tool.frame.machine;
    ListRun& run = tool.run;

    // This stands unless the volume label can be read; a failing label call does not stop the
    // listing.
    run.drive_name = msg_no_name;
    const auto label = machine.volume_label(tool.search.search_drive);
    if (label.ok()) run.drive_name = drive_name_of_label(label.value);

    const toolframe::MessageText& pattern = search_pattern(tool);
    if (machine.find_first(pattern.view(), search_attributes, tool.found) != dos::error::none) {
        TextCursor cursor = toolframe::put_bytes(pattern.view(), toolframe::start_of(tool.frame.work.scratch_line));
        write_scratch_line(tool, toolframe::put_bytes(msg_not_found.view(), cursor));
        return;
    }
    write_list_header(tool);
    list_entries(tool);
}

// Besides writing two lines, this sets the disk sizes for the summary and today's date for the /T
// filter, so it has to run before the entries. Both lines are built in the same scratch line,
// hence the first is written out before the second is begun.
void write_list_header(ListTool& tool) {
    dos::Machine& machine = tool.frame.machine;
    ListRun& run = tool.run;

    TextCursor cursor = toolframe::copy_asciiz(msg_system_name, toolframe::start_of(tool.frame.work.scratch_line));
    cursor = put_number(machine.version_major(), cursor);
    cursor = toolframe::put_char('.', cursor);
    cursor = put_number(machine.version_minor(), cursor);
    cursor = toolframe::put_bytes(run.drive_name, cursor);
    cursor = toolframe::copy_asciiz(msg_directory_caption, cursor);
    cursor = toolframe::put_bytes(tool.search.search_directory.view(), cursor);
    write_scratch_line(tool, toolframe::put_bytes(msg_crlf.view(), cursor));

    read_disk_space(tool);
    cursor = size_text(run.disk_size, toolframe::start_of(tool.frame.work.scratch_line));
    cursor = toolframe::copy_asciiz(msg_bytes_comma, cursor);
    cursor = toolframe::copy_asciiz(machine.verify() ? msg_verify_on : msg_verify_off, cursor);
    cursor = toolframe::copy_asciiz(msg_verify_tail, cursor);

    const dos::DosDate date = machine.date();
    // Packed as in directory entries, so that it compares directly with a file's date: 14.12.1989
    // is 9 * 512 + 12 * 32 + 14 = 5006.
    run.today = static_cast<dos::PackedDate>((date.year - 1980) * 512 + date.month * 32 + date.day);
    cursor = put_number(date.day, cursor);
    cursor = toolframe::put_char('.', cursor);
    cursor = put_number(date.month, cursor);
    cursor = toolframe::put_char('.', cursor);
    cursor = put_number(date.year, cursor);
    cursor = toolframe::copy_asciiz(msg_at, cursor);

    const dos::DosTime time = machine.time();
    cursor = put_number(time.hour, cursor);
    cursor = toolframe::put_char(':', cursor);
    // Minutes get a leading zero, the hour does not: 9:05.
    cursor = toolframe::format_uint64_padded(time.minute, 2, toolframe::Fill::zero, cursor);
    write_scratch_line(tool, toolframe::copy_asciiz(toolframe::line_end_text, cursor));
}

void write_list_summary(ListTool& tool) {
    const ListRun& run = tool.run;
    TextCursor cursor = toolframe::format_uint64_padded(run.listed_count, 4, toolframe::Fill::blank,
                                                        toolframe::start_of(tool.frame.work.scratch_line));
    cursor = toolframe::copy_asciiz(msg_files, cursor);
    // With nothing listed the line ends after the count, and neither percentage nor free space is
    // shown.
    if (run.listed_count != 0) {
        cursor = size_text(run.listed_size, cursor);
        cursor = toolframe::copy_asciiz(msg_bytes_paren, cursor);
        cursor = put_number(capacity_percent(run.listed_size, run.disk_size), cursor);
        cursor = toolframe::copy_asciiz(msg_percent_close, cursor);
        cursor = size_text(run.disk_free, cursor);
        cursor = toolframe::copy_asciiz(msg_bytes_free, cursor);
    }
    write_scratch_line(tool, toolframe::copy_asciiz(toolframe::line_end_text, cursor));
}

}  // namespace dirlist
