// The entries of the search: the filters of the options, one fixed-column
// line per listed entry, and the pause after every 22 listed entries.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "dirlist/list_texts.h"
#include "dirlist/ordix.h"
#include "toolframe/frame_texts.h"

namespace dirlist {

namespace {

using toolframe::Fill;

constexpr std::size_t name_columns = 13;
constexpr std::uint16_t byte_count_columns = 11;
constexpr std::uint16_t kbytes_columns = 5;
constexpr std::uint16_t rest_bytes_columns = 4;
constexpr std::string_view column_gap = "   ";
constexpr std::string_view no_kbytes = "      ";
// The widest date (dd.mm.yyyy), time (hh:mm:ss) and attribute letters.
constexpr std::size_t date_size = 10;
constexpr std::size_t time_size = 8;

// The letters of the attribute bits in the order the line shows them.
struct AttributeLetter {
    std::uint8_t bit;
    char letter;
};
constexpr AttributeLetter attribute_letters[] = {
    {dos::attribute::archive, 'A'}, {dos::attribute::directory, 'D'}, {dos::attribute::volume_label, 'V'},
    {dos::attribute::system, 'S'},  {dos::attribute::hidden, 'H'},    {dos::attribute::read_only, 'R'},
};
constexpr std::size_t attributes_size = std::size(attribute_letters);

// A catalogue piece of an entry line, kept in a fixed room so that it is
// copied as one block of the room's size whatever its length: the line has
// room for the overrun, which the next piece overwrites. A longer piece is
// copied by its length.
struct Piece {
    static constexpr std::size_t room = 32;
    std::string_view text;
    std::array<char, room> block{};
    explicit Piece(std::string_view bytes) : text(bytes) {
        std::copy_n(bytes.begin(), std::min(bytes.size(), room), block.begin());
    }
};

// The pieces, measured once: a listing writes them on every line. `widest`
// is the room a line takes beyond its name and the name's padding, whatever
// its numbers.
struct LinePieces {
    Piece size_open;
    Piece kilo;
    Piece bytes;
    Piece directory_field;
    Piece label_field;
    Piece line_end;
    std::size_t widest = 0;
};

const LinePieces& line_pieces() {
    static const LinePieces pieces = [] {
        LinePieces p{Piece(msg_size_open),       Piece(msg_kilo),        Piece(msg_bytes),
                     Piece(msg_directory_field), Piece(msg_label_field), Piece(toolframe::line_end_text)};
        constexpr std::size_t widest_number = 20;  // 2^64 - 1
        const std::size_t size_field = widest_number + p.size_open.text.size() +
                                       std::max(widest_number + p.kilo.text.size(), no_kbytes.size()) + widest_number +
                                       p.bytes.text.size();
        const std::size_t field = std::max({size_field, p.directory_field.text.size(), p.label_field.text.size()});
        p.widest = 1 + field + 3 * column_gap.size() + date_size + time_size + attributes_size +
                   p.line_end.text.size() + Piece::room;
        return p;
    }();
    return pieces;
}

// The line is assembled in place, in room made for its widest form, each
// piece written behind the last: no piece is a text of its own.
char* put(std::string_view bytes, char* out) {
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

char* put(const Piece& piece, char* out) {
    if (piece.text.size() <= Piece::room) {
        std::memcpy(out, piece.block.data(), Piece::room);
    } else {
        std::memcpy(out, piece.text.data(), piece.text.size());
    }
    return out + piece.text.size();
}

char* put_padded(std::uint64_t value, std::uint16_t width, Fill fill, char* out) {
    return toolframe::put_uint64_padded(value, width, fill, out);
}

// The name padded to its column by the columns the console shows it in: a
// UTF-8 host name on a UTF-8 terminal takes fewer columns than bytes.
char* put_name(const std::string& name, const dos::Console& console, char* out) {
    out = put(name, out);
    // A host name longer than the column is written whole; the blank of the
    // next column still separates it from the size.
    const std::size_t shown = console.display_columns(name);
    const std::size_t padding = shown < name_columns ? name_columns - shown : 0;
    // The widest padding and the blank, of which the fields overwrite what
    // this line does not need.
    std::memset(out, ' ', name_columns + 1);
    return out + padding + 1;
}

char* put_size_field(const SplitSize& size, const LinePieces& pieces, char* out) {
    out = put_padded(byte_count(size), byte_count_columns, Fill::blank, out);
    out = put(pieces.size_open, out);
    if (size.kbytes != 0) {
        out = put_padded(size.kbytes, kbytes_columns, Fill::blank, out);
        out = put(pieces.kilo, out);
    } else {
        out = put(no_kbytes, out);
    }
    out = put_padded(size.rest_bytes, rest_bytes_columns, Fill::blank, out);
    return put(pieces.bytes, out);
}

// Day right-aligned in 2, month in 2 with a leading zero, year in 4 (the
// packed years reach 2107 at most). Every field of a packed date and time
// is below 100.
char* put_date(dos::PackedDate date, char* out) {
    using toolframe::put_two_digits;
    out = put_two_digits(date & 0x1Fu, Fill::blank, out);
    *out++ = '.';
    out = put_two_digits((date >> 5) & 0x0Fu, Fill::zero, out);
    *out++ = '.';
    const unsigned year = 1980u + (date >> 9);
    out = put_two_digits(year / 100, Fill::zero, out);
    return put_two_digits(year % 100, Fill::zero, out);
}

// Hour right-aligned in 2, minute and seconds in 2 with a leading zero.
char* put_time(dos::PackedTime time, char* out) {
    using toolframe::put_two_digits;
    out = put_two_digits(time >> 11, Fill::blank, out);
    *out++ = ':';
    out = put_two_digits((time >> 5) & 0x3Fu, Fill::zero, out);
    *out++ = ':';
    return put_two_digits((time & 0x1Fu) * 2u, Fill::zero, out);
}

char* put_attributes(std::uint8_t attribute, char* out) {
    for (const AttributeLetter& a : attribute_letters) *out++ = (attribute & a.bit) != 0 ? a.letter : '.';
    return out;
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
    const LinePieces& pieces = line_pieces();
    add_size(tool.run.listed_size, size);

    toolframe::MessageText& line = tool.frame.work.scratch_line;
    // The name, and padding up to its column even where the name's bytes
    // (UTF-8) outnumber the columns it is shown in.
    char* const first = line.room(0, found.name.size() + name_columns + pieces.widest);
    char* out = put_name(found.name, tool.frame.machine.console(), first);
    if ((found.attribute & dos::attribute::directory) != 0) {
        out = put(pieces.directory_field, out);
    } else if ((found.attribute & dos::attribute::volume_label) != 0) {
        out = put(pieces.label_field, out);
    } else {
        out = put_size_field(size, pieces, out);
    }
    out = put(column_gap, out);
    out = put_date(found.date, out);
    out = put(column_gap, out);
    out = put_time(found.time, out);
    out = put(column_gap, out);
    out = put_attributes(found.attribute, out);
    out = put(pieces.line_end, out);
    line.set_length(static_cast<std::size_t>(out - first));
    toolframe::write_text(tool.frame.machine, line);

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
