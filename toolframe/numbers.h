// Decimal formatters, character tests and the parsers of number and date
// options. The formatters write at an assembly cursor and give back the cursor
// behind what they wrote. The parsers read command_text leftwards from an
// option's "/" and blank what they read, so that the rest of the command line
// can be taken apart afterwards; they report failure only, never a message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos_names.h"
#include "dos/dos_types.h"
#include "toolframe/message_text.h"

namespace toolframe {

enum class Fill : char { blank = ' ', zero = '0' };

// Signed decimal, no leading zeros, a minus sign in front of a negative value.
TextCursor format_int16(std::int16_t value, TextCursor cursor);
// Right-aligned in a field of `width`, the fill in front of everything
// written (a minus sign included: -5 zero-filled in 4 reads 00-5). A value
// wider than the field is written whole and the cursor ends behind it.
TextCursor format_int16_padded(std::int16_t value, std::uint16_t width, Fill fill, TextCursor cursor);
TextCursor format_int32(std::int32_t value, TextCursor cursor);
TextCursor format_int32_padded(std::int32_t value, std::uint16_t width, TextCursor cursor);
// Counts and sizes of the host that reach beyond the DOS ranges are shown as
// their true unsigned values, with the padding rules of the signed forms.
TextCursor format_uint64(std::uint64_t value, TextCursor cursor);
TextCursor format_uint64_padded(std::uint64_t value, std::uint16_t width, Fill fill, TextCursor cursor);

// The number of decimal digits of `value` (1 for 0).
unsigned decimal_digits(std::uint64_t value);
// The room format_uint64_padded takes for `value` in a field of `width`.
inline std::size_t padded_size(std::uint64_t value, std::uint16_t width) {
    const unsigned digits = decimal_digits(value);
    return digits > width ? digits : width;
}
// format_uint64_padded into bytes the caller has made room for (at least
// padded_size), for a line assembled in place: gives back the end.
char* put_uint64_padded(std::uint64_t value, std::uint16_t width, Fill fill, char* out);

// "00" to "99", each number's two digits at twice its value.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// A value below 100 in a field of two: the fields of dates and times.
inline char* put_two_digits(unsigned value, Fill fill, char* out) {
    out[0] = value < 10 ? static_cast<char>(fill) : digit_pairs[2 * value];
    out[1] = digit_pairs[2 * value + 1];
    return out + 2;
}

// a-z to A-Z; every other byte (accented letters of code page 437 too) stays
// (dos::upper_ascii, for the key codes and bytes the frame works with).
inline char to_upper(char c) { return dos::upper_ascii(c); }
inline std::uint8_t to_upper(std::uint8_t c) {
    return static_cast<std::uint8_t>(dos::upper_ascii(static_cast<char>(c)));
}
// True for 0-9, with the digit's value in `value`.
bool is_digit(std::uint8_t c, unsigned& value);
// True for A-Z only.
bool is_upper(std::uint8_t c);
// The low 32 bits of the product.
std::uint32_t multiply_three(std::uint16_t a, std::uint16_t b, std::uint16_t c);

// The number written directly before the "/" of an option whose letter is at
// `letter_index` (from 0): one or more digits, leading zeros allowed, at most
// 65535. The digits become blanks; the character before them stays.
bool parse_number(MessageText& command_text, std::size_t letter_index, std::uint16_t& value);
// The date dd.mm.yyyy written directly before the "/" of an option whose
// letter is at `letter_index`: day 1-31 and month 1-12 in one or two digits,
// a year of four digits from 1980 to 2099, ending exactly at the "/". Sets
// `parsed_date` to 0 first and fills it; on success every digit and both dots
// are blanks. The day is not checked against the month's length.
bool parse_date(MessageText& command_text, std::size_t letter_index, dos::PackedDate& parsed_date);
// One or two digits at `position`, blanked; a single digit must be followed by
// a dot, on which the position then stays. Otherwise the position moves
// behind the digits.
bool parse_date_part(MessageText& command_text, std::size_t& position, unsigned& value);

}  // namespace toolframe
