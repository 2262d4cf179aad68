/*
 * Writes numbers as decimal text at an assembly cursor, and reads numbers and dates back out of a
 * command text. Signed values are first made in a NumberText and then copied, while unsigned ones
 * are measured and written straight into the text's buffer. The readers take the index of the
 * letter behind a slash and work on the characters in front of that slash. They blank what they
 * accept as they go, so a false return can leave the command text partly blanked.
 */
#include "toolframe/numbers.h"

#include <algorithm>
#include <bit>

namespace toolframe {

namespace {

// A signed number's text, made in a room of its own and then written whole:
// a sign for a negative value, then the digits, highest first, without
// leading zeros.
class NumberText {
public:
    // The lowest 64-bit value has no positive counterpart, so 1 is added before the sign is turned
    // and again after the change to unsigned. For -5 that is -(-4) = 4, then 5.
    explicit NumberText(std::int64_t value) {
        if (value < 0) {
            put_magnitude(static_cast<std::uint64_t>(-(value + 1)) + 1);
            bytes_[--first_] = '-';
        } else {
            put_magnitude(static_cast<std::uint64_t>(value));
        }
    }
    // Points into this object, so it must be used before the NumberText goes away; the callers
    // below do so within one expression.
    std::string_view view() const { return std::string_view(bytes_ + first_, sizeof bytes_ - first_); }

private:
    // Fills the room from its end towards the front. The loop runs at least once, so 0 gives "0"
    // and the text is never empty.
    void put_magnitude(std::uint64_t magnitude) {
        do {
            bytes_[--first_] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
    }
    // The longest text is a sign and 19 digits, which fits.
    char bytes_[21];
    std::size_t first_ = sizeof bytes_;
};

// The text at the end of a field of `width`, the front filled. A text as
// wide as the field or wider stays as it is.
TextCursor put_field(std::string_view text, std::uint16_t width, char fill, TextCursor cursor) {
    // Never 0, as room() requires, because a number's text has at least one digit.
    const std::size_t size = std::max<std::size_t>(width, text.size());
    char* field = cursor.text->room(cursor.position, size);
    const std::size_t filled = size - text.size();
    std::fill_n(field, filled, fill);
    std::copy(text.begin(), text.end(), field + filled);
    cursor.position += size;
    return cursor;
}

}  // namespace

TextCursor format_int16(std::int16_t value, TextCursor cursor) {
    return put_bytes(NumberText(std::int64_t{value}).view(), cursor);
}

TextCursor format_int16_padded(std::int16_t value, std::uint16_t width, Fill fill, TextCursor cursor) {
    // The fill goes in front of the sign: -5 in a width of 4 with blanks gives two blanks and then
    // "-5".
    return put_field(NumberText(std::int64_t{value}).view(), width, static_cast<char>(fill), cursor);
}

TextCursor format_int32(std::int32_t value, TextCursor cursor) {
    return put_bytes(NumberText(std::int64_t{value}).view(), cursor);
}

TextCursor format_int32_padded(std::int32_t value, std::uint16_t width, TextCursor cursor) {
    return put_field(NumberText(std::int64_t{value}).view(), width, ' ', cursor);
}

TextCursor format_uint64(std::uint64_t value, TextCursor cursor) {
    // With a width of 0 no fill is written, so which one is passed does not matter.
    return format_uint64_padded(value, 0, Fill::blank, cursor);
}

// Counts and sizes fill most fields of a listing line, so an unsigned
// number is written in place, two digits at a time, with no text of its own.
TextCursor format_uint64_padded(std::uint64_t value, std::uint16_t width, Fill fill, TextCursor cursor) {
    // The size must match what put_uint64_padded writes, the larger of the width and the digit
    // count, because that function works on a bare pointer and cannot grow the buffer.
    const std::size_t size = padded_size(value, width);
    put_uint64_padded(value, width, fill, cursor.text->room(cursor.position, size));
    cursor.position += size;
    return cursor;
}

// From the number's bits: 1233 / 4096 is just above log10(2), so the
// guess is the count of digits of the lowest number of that many bits, and
// the number has one more when it reaches the next power of ten.
unsigned decimal_digits(std::uint64_t value) {
    static constexpr std::uint64_t powers[] = {1,
                                               10,
                                               100,
                                               1000,
                                               10000,
                                               100000,
                                               1000000,
                                               10000000,
                                               100000000,
                                               1000000000,
                                               10000000000,
                                               100000000000,
                                               1000000000000,
                                               10000000000000,
                                               100000000000000,
                                               1000000000000000,
                                               10000000000000000,
                                               100000000000000000,
                                               1000000000000000000,
                                               10000000000000000000u};
    // 999 and 1000 both have 10 bits, and 12330 >> 12 guesses 3; only 1000 reaches powers[3] and
    // gets 4 digits. Setting the lowest bit makes 0 count as one digit and changes no other
    // result, since the powers above 1 are even. At 64 bits the guess is 19, the last index of the
    // table.
    const unsigned guess = static_cast<unsigned>(std::bit_width(value | 1) * 1233) >> 12;
    return guess + ((value | 1) >= powers[guess] ? 1 : 0);
}

char* put_uint64_padded(std::uint64_t value, std::uint16_t width, Fill fill, char* out) {
    const char* const pairs = digit_pairs;
    const unsigned digits = decimal_digits(value);
    for (unsigned filled = digits; filled < width; ++filled) *out++ = static_cast<char>(fill);
    // The digits are written backwards from here: 12345 puts down 45, then 23, then the single 1,
    // and ends exactly where the fill stopped.
    char* const end = out + digits;
    char* at = end;
    while (value >= 100) {
        const auto pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        *--at = pairs[pair + 1];
        *--at = pairs[pair];
    }
    if (value >= 10) {
        const auto pair = static_cast<unsigned>(value) * 2;
        *--at = pairs[pair + 1];
        *--at = pairs[pair];
    } else {
        *--at = static_cast<char>('0' + value);
    }
    return end;
}

// Leaves value as it was when the character is no digit.
bool is_digit(std::uint8_t c, unsigned& value) {
    if (c < '0' || c > '9') return false;
    value = static_cast<unsigned>(c - '0');
    return true;
}

bool is_upper(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }

std::uint32_t multiply_three(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    // Widening the first factor makes the whole product 64 bits wide, which three 16-bit factors
    // cannot overflow. The result is its low 32 bits: 32768 * 32768 * 4 gives 0.
    return static_cast<std::uint32_t>(std::uint64_t{a} * b * c);
}

namespace {

// Bounded by the text's length, since byte() alone would also return old bytes behind it.
bool digit_at(const MessageText& text, std::size_t index, unsigned& value) {
    return index < text.length() && is_digit(static_cast<std::uint8_t>(text.byte(index)), value);
}

}  // namespace

// Reads from the last digit to the first: for "123/X" the letter's index is 4, the reading starts
// at index 2, and the total goes 3, 23, 123. It stops at the first character that is no digit. On
// failure value is unchanged, but digits already read stay blanked.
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
            // Tested after each addition, so the total stays far inside 32 bits; 70000 is refused
            // at its 7.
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

// Takes one or two digits and leaves position on the character behind them. A single digit counts
// only with a dot next, so "7." gives 7 and stops on the dot. On failure position and value keep
// their old contents.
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

// Reads day.month.year in front of the slash and packs the day from bit 0, the month from bit 5
// and the years since 1980 from bit 9: 24.12.1991 gives 24 + 384 + 5632 = 6040. The parts are
// added as they are read, so after a false return parsed_date may hold some of them.
bool parse_date(MessageText& command_text, std::size_t letter_index, dos::PackedDate& parsed_date) {
    parsed_date = 0;
    if (letter_index < 1) return false;
    const std::size_t slash = letter_index - 1;
    std::size_t start = slash;
    unsigned digit = 0;
    // Only finds where the run of digits and dots begins; its form is checked by the forward pass
    // below.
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
    // The year is read as two pairs with no dot taken between them, so it needs four digits: for
    // "91" the second pair would start at the slash and fail.
    if (!parse_date_part(command_text, position, century)) return false;
    if (!parse_date_part(command_text, position, year_in_century)) return false;
    const unsigned year = century * 100 + year_in_century;
    if (year < 1980 || year > 2099) return false;
    parsed_date = static_cast<dos::PackedDate>(parsed_date + ((year - 1980) << 9));

    // Refuses characters left over between the year and the slash, as in 1.1.19911.
    return position == slash;
}

}  // namespace toolframe
