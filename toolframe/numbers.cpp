#include "toolframe/numbers.h"

namespace toolframe {

namespace {

// Digits of an unsigned magnitude, highest first, without leading zeros.
TextCursor put_magnitude(std::uint64_t magnitude, TextCursor cursor) {
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) cursor = put_char(digits[--count], cursor);
    return cursor;
}

TextCursor put_signed(std::int64_t value, TextCursor cursor) {
    if (value < 0) {
        cursor = put_char('-', cursor);
        return put_magnitude(static_cast<std::uint64_t>(-(value + 1)) + 1, cursor);
    }
    return put_magnitude(static_cast<std::uint64_t>(value), cursor);
}

// Moves what was written between `field` and `written` to the end of a field
// of `width` and fills the front. A text as wide as the field or wider stays.
TextCursor pad_field(TextCursor field, TextCursor written, std::uint16_t width, char fill) {
    const std::size_t used = written.position - field.position;
    if (width <= used) return written;
    const std::size_t shift = width - used;
    MessageText& text = *field.text;
    text.at(field.position + width - 1);  // room for the whole field
    for (std::size_t i = used; i > 0; --i) {
        text.at(field.position + shift + i - 1) = text.at(field.position + i - 1);
    }
    for (std::size_t i = 0; i < shift; ++i) text.at(field.position + i) = fill;
    return TextCursor{field.text, field.position + width};
}

}  // namespace

TextCursor format_int16(std::int16_t value, TextCursor cursor) { return put_signed(value, cursor); }

TextCursor format_int16_padded(std::int16_t value, std::uint16_t width, Fill fill, TextCursor cursor) {
    return pad_field(cursor, format_int16(value, cursor), width, static_cast<char>(fill));
}

TextCursor format_int32(std::int32_t value, TextCursor cursor) { return put_signed(value, cursor); }

TextCursor format_int32_padded(std::int32_t value, std::uint16_t width, TextCursor cursor) {
    return pad_field(cursor, format_int32(value, cursor), width, ' ');
}

TextCursor format_uint64(std::uint64_t value, TextCursor cursor) { return put_magnitude(value, cursor); }

TextCursor format_uint64_padded(std::uint64_t value, std::uint16_t width, Fill fill, TextCursor cursor) {
    return pad_field(cursor, format_uint64(value, cursor), width, static_cast<char>(fill));
}

std::uint8_t to_upper(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - ('a' - 'A')) : c;
}

bool is_digit(std::uint8_t c, unsigned& value) {
    if (c < '0' || c > '9') return false;
    value = static_cast<unsigned>(c - '0');
    return true;
}

bool is_upper(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }

std::uint32_t multiply_three(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return static_cast<std::uint32_t>(std::uint64_t{a} * b * c);
}

namespace {

bool digit_at(const MessageText& text, std::size_t index, unsigned& value) {
    return index < text.length() && is_digit(static_cast<std::uint8_t>(text.byte(index)), value);
}

}  // namespace

bool parse_number(MessageText& command_text, std::size_t letter_index, std::uint16_t& value) {
    if (letter_index < 2) return false;  // the "/" is the first character
    std::size_t index = letter_index - 2;
    unsigned digit = 0;
    if (!digit_at(command_text, index, digit)) return false;
    std::uint32_t total = digit;
    command_text.at(index) = ' ';
    // Once the power passes 10000 only zeros can follow; it stops growing
    // there, so that any number of leading zeros is read without overflow.
    std::uint32_t power = 10;
    bool power_beyond = false;
    while (index > 0 && digit_at(command_text, index - 1, digit)) {
        --index;
        if (digit != 0) {
            if (power_beyond) return false;
            total += digit * power;
            if (total > 65535) return false;
        }
        command_text.at(index) = ' ';
        if (power == 100000) {
            power_beyond = true;
        } else {
            power *= 10;
        }
    }
    value = static_cast<std::uint16_t>(total);
    return true;
}

bool parse_date_part(MessageText& command_text, std::size_t& position, unsigned& value) {
    unsigned first = 0;
    if (!digit_at(command_text, position, first)) return false;
    command_text.at(position) = ' ';
    unsigned second = 0;
    if (digit_at(command_text, position + 1, second)) {
        command_text.at(position + 1) = ' ';
        value = first * 10 + second;
        position += 2;
        return true;
    }
    if (position + 1 < command_text.length() && command_text.byte(position + 1) == '.') {
        value = first;
        ++position;
        return true;
    }
    return false;
}

bool parse_date(MessageText& command_text, std::size_t letter_index, dos::PackedDate& parsed_date) {
    parsed_date = 0;
    if (letter_index < 1) return false;
    const std::size_t slash = letter_index - 1;
    std::size_t start = slash;
    unsigned digit = 0;
    while (start > 0 && (digit_at(command_text, start - 1, digit) || command_text.byte(start - 1) == '.')) {
        --start;
    }

    std::size_t position = start;
    auto take_dot = [&] {
        if (position >= command_text.length() || command_text.byte(position) != '.') return false;
        command_text.at(position++) = ' ';
        return true;
    };

    unsigned day = 0;
    if (!parse_date_part(command_text, position, day) || day < 1 || day > 31) return false;
    parsed_date = static_cast<dos::PackedDate>(parsed_date + day);
    if (!take_dot()) return false;

    unsigned month = 0;
    if (!parse_date_part(command_text, position, month) || month < 1 || month > 12) return false;
    parsed_date = static_cast<dos::PackedDate>(parsed_date + (month << 5));
    if (!take_dot()) return false;

    unsigned century = 0;
    unsigned year_in_century = 0;
    if (!parse_date_part(command_text, position, century)) return false;
    if (!parse_date_part(command_text, position, year_in_century)) return false;
    const unsigned year = century * 100 + year_in_century;
    if (year < 1980 || year > 2099) return false;
    parsed_date = static_cast<dos::PackedDate>(parsed_date + ((year - 1980) << 9));

    return position == slash;
}

}  // namespace toolframe
