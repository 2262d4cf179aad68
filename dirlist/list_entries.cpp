// The entries of the search: the filters of the options, one fixed-column
// line per listed entry, and the pause after every 22 listed entries.
#include <string>
#include <string_view>

#include "dirlist/list_texts.h"
#include "dirlist/ordix.h"
#include "toolframe/frame_texts.h"

namespace dirlist {

namespace {

using toolframe::Fill;
using toolframe::TextCursor;

constexpr std::size_t name_columns = 13;
constexpr std::uint16_t byte_count_columns = 11;
constexpr std::uint16_t kbytes_columns = 5;
constexpr std::uint16_t rest_bytes_columns = 4;
constexpr char column_gap[] = "   ";

// The letters of the attribute bits in the order the line shows them.
struct AttributeLetter {
    std::uint8_t bit;
    char letter;
};
constexpr AttributeLetter attribute_letters[] = {
    {dos::attribute::archive, 'A'}, {dos::attribute::directory, 'D'}, {dos::attribute::volume_label, 'V'},
    {dos::attribute::system, 'S'},  {dos::attribute::hidden, 'H'},    {dos::attribute::read_only, 'R'},
};

TextCursor put_padded(std::uint64_t value, std::uint16_t width, Fill fill, TextCursor cursor) {
    return toolframe::format_uint64_padded(value, width, fill, cursor);
}

// The name padded to its column by the columns the console shows it in: a
// UTF-8 host name on a UTF-8 terminal takes fewer columns than bytes.
TextCursor put_name(const std::string& name, const dos::Console& console, TextCursor cursor) {
    cursor = toolframe::put_bytes(name, cursor);
    // A host name longer than the column is written whole; the blank of the
    // next column still separates it from the size.
    for (std::size_t shown = console.display_columns(name); shown < name_columns; ++shown)
        cursor = toolframe::put_char(' ', cursor);
    return toolframe::put_char(' ', cursor);
}

TextCursor put_size_field(const SplitSize& size, TextCursor cursor) {
    cursor = put_padded(byte_count(size), byte_count_columns, Fill::blank, cursor);
    cursor = toolframe::copy_asciiz(msg_size_open, cursor);
    if (size.kbytes != 0) {
        cursor = put_padded(size.kbytes, kbytes_columns, Fill::blank, cursor);
        cursor = toolframe::copy_asciiz(msg_kilo, cursor);
    } else {
        cursor = toolframe::put_bytes("      ", cursor);
    }
    cursor = put_padded(size.rest_bytes, rest_bytes_columns, Fill::blank, cursor);
    return toolframe::copy_asciiz(msg_bytes, cursor);
}

// Day right-aligned in 2, month in 2 with a leading zero, year in 4.
TextCursor put_date(dos::PackedDate date, TextCursor cursor) {
    cursor = put_padded(date & 0x1F, 2, Fill::blank, cursor);
    cursor = toolframe::put_char('.', cursor);
    cursor = put_padded((date >> 5) & 0x0F, 2, Fill::zero, cursor);
    cursor = toolframe::put_char('.', cursor);
    return put_padded(1980u + (date >> 9), 4, Fill::zero, cursor);
}

// Hour right-aligned in 2, minute and seconds in 2 with a leading zero.
TextCursor put_time(dos::PackedTime time, TextCursor cursor) {
    cursor = put_padded(time >> 11, 2, Fill::blank, cursor);
    cursor = toolframe::put_char(':', cursor);
    cursor = put_padded((time >> 5) & 0x3F, 2, Fill::zero, cursor);
    cursor = toolframe::put_char(':', cursor);
    return put_padded((time & 0x1F) * 2u, 2, Fill::zero, cursor);
}

TextCursor put_attributes(std::uint8_t attribute, TextCursor cursor) {
    for (const AttributeLetter& a : attribute_letters) {
        cursor = toolframe::put_char((attribute & a.bit) != 0 ? a.letter : '.', cursor);
    }
    return cursor;
}

// After a full page: a key goes on, a quit letter ends the listing.
void pause_page(ListTool& tool) {
    dos::Machine& machine = tool.frame.machine;
    toolframe::write_text(machine, toolframe::press_key_text);
    const auto key = static_cast<char>(toolframe::to_upper(machine.console().read_key_with_echo()));
    if (key != '\0' && quit_letters.find(key) != std::string_view::npos) tool.run.quit_requested = true;
    toolframe::write_text(machine, msg_crlf);
}

}  // namespace

void add_size(SplitSize& total, const SplitSize& size) {
    unsigned rest = static_cast<unsigned>(total.rest_bytes) + size.rest_bytes;
    std::uint64_t carry = 0;
    if (rest >= 1024) {
        rest -= 1024;
        carry = 1;
    }
    total.rest_bytes = static_cast<std::uint16_t>(rest);
    total.kbytes += size.kbytes + carry;
}

bool entry_passes_filters(const ListTool& tool) {
    const ListOptions& options = tool.options;
    const dos::PackedDate date = tool.found.date;
    const std::uint64_t kbytes = split_size(tool.found.size).kbytes;
    if (options.use_before_date && !(date < options.before_date)) return false;
    if (options.use_after_date && !(date > options.after_date)) return false;
    if (options.today_only && date != tool.run.today) return false;
    if (options.use_greater_kbytes && !(kbytes > options.greater_kbytes)) return false;
    if (options.use_lower_kbytes && !(kbytes < options.lower_kbytes)) return false;
    return true;
}

void write_entry_line(ListTool& tool) {
    const dos::FindRecord& found = tool.found;
    const SplitSize size = split_size(found.size);

    TextCursor cursor =
        put_name(found.name, tool.frame.machine.console(), toolframe::start_of(tool.frame.work.scratch_line));
    add_size(tool.run.listed_size, size);
    if ((found.attribute & dos::attribute::directory) != 0) {
        cursor = toolframe::copy_asciiz(msg_directory_field, cursor);
    } else if ((found.attribute & dos::attribute::volume_label) != 0) {
        cursor = toolframe::copy_asciiz(msg_label_field, cursor);
    } else {
        cursor = put_size_field(size, cursor);
    }
    cursor = toolframe::copy_asciiz(column_gap, cursor);
    cursor = put_date(found.date, cursor);
    cursor = toolframe::copy_asciiz(column_gap, cursor);
    cursor = put_time(found.time, cursor);
    cursor = toolframe::copy_asciiz(column_gap, cursor);
    cursor = put_attributes(found.attribute, cursor);
    write_scratch_line(tool, toolframe::copy_asciiz(toolframe::line_end_text, cursor));

    confirm_delete(tool);
}

void list_entries(ListTool& tool) {
    for (;;) {
        if (entry_passes_filters(tool)) {
            write_entry_line(tool);
            ++tool.run.listed_count;
            // Under /D every file asks its own question, so no page pauses;
            // nor when nobody reads a screen (output to a pipe or a file).
            if (tool.run.listed_count % entries_per_page == 0 && !tool.options.delete_listed &&
                tool.frame.machine.page_pause()) {
                pause_page(tool);
            }
        }
        if (tool.run.quit_requested) return;
        if (tool.frame.machine.find_next(tool.found) != dos::error::none) return;
    }
}

}  // namespace dirlist
