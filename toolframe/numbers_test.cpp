/*
 * Checks the number formatters, the character tests and the option parsers against tables of
 * inputs and expected results. Formatter cases that take a cursor run through one helper, which
 * writes behind a prefix and hands back the text after it. The two functions that write into plain
 * bytes are called directly on a local buffer. Parser cases build a new text for each row, because
 * the parsers blank what they read in place, and a row's value and remaining text are compared
 * only when the parse succeeds.
 */
#include "toolframe/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace toolframe {
namespace {

// Formats behind a prefix so that each case also shows that the field starts
// at the cursor and that the cursor ends where the text ends.
template <class Format>
std::string formatted(Format format) {
    MessageText line;
    // The prefix puts the cursor at 1, so a formatter that wrote from the start of the line would
    // overwrite it and lose its first character to the substr below.
    TextCursor cursor = put_bytes("<", start_of(line));
    cursor = format(cursor);
    end_text(cursor);
    // An EXPECT lets the helper go on and return its text; a fatal ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_EQ(cursor.position, line.length());
    return std::string(line.view().substr(1));
}

TEST(FormatInt16, WritesSignedDecimal) {
    struct Case {
        std::int16_t value;
        const char* expected;
    };
    // The last row is 40000 - 65536 = -25536. The row before it has no positive counterpart in 16
    // bits, so its digits cannot come from a plain 16-bit negation.
    const Case cases[] = {
        {0, "0"},
        {-1, "-1"},
        {7, "7"},
        {100, "100"},
        {32767, "32767"},
        {-32768, "-32768"},
        {static_cast<std::int16_t>(40000), "-25536"},  // an unsigned count taken as signed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatted([&](TextCursor at) { return format_int16(c.value, at); }), c.expected) << c.value;
    }
}

TEST(FormatInt16Padded, RightAlignsWithFillInFront) {
    struct Case {
        std::int16_t value;
        std::uint16_t width;
        Fill fill;
        const char* expected;
    };
    // The minus sign counts towards the width: -42 takes three places, which leaves two blanks in
    // a field of 5, and -32768 fills a field of 6 exactly. Width 0 means no padding.
    const Case cases[] = {
        {42, 5, Fill::blank, "   42"},    {-42, 5, Fill::blank, "  -42"},
        {12345, 3, Fill::blank, "12345"},  // wider than the field: nothing cut
        {7, 2, Fill::zero, "07"},         {59, 2, Fill::zero, "59"},
        {-5, 4, Fill::zero, "00-5"},      {42, 0, Fill::blank, "42"},
        {0, 3, Fill::zero, "000"},        {-32768, 6, Fill::blank, "-32768"},
    };
    // The width goes into the failure message because the value alone does not identify a row: 42
    // occurs with widths 5 and 0.
    for (const Case& c : cases) {
        EXPECT_EQ(formatted([&](TextCursor at) { return format_int16_padded(c.value, c.width, c.fill, at); }),
                  c.expected)
            << c.value << " width " << c.width;
    }
}

TEST(FormatInt32, WritesSignedDecimal) {
    struct Case {
        std::int32_t value;
        const char* expected;
    };
    // The minimum is the edge here, since 2147483648 does not fit in a signed 32-bit value.
    const Case cases[] = {
        {0, "0"},   {65536, "65536"},           {2147483647, "2147483647"},
        {-1, "-1"}, {1000000000, "1000000000"}, {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatted([&](TextCursor at) { return format_int32(c.value, at); }), c.expected) << c.value;
    }
}

TEST(FormatInt32Padded, FillsWithBlanks) {
    struct Case {
        std::int32_t value;
        std::uint16_t width;
        const char* expected;
    };
    const Case cases[] = {
        {123456, 8, "  123456"},
        {-7, 4, "  -7"},
        {2147483647, 5, "2147483647"},
        {0, 0, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatted([&](TextCursor at) { return format_int32_padded(c.value, c.width, at); }), c.expected)
            << c.value;
    }
}

TEST(FormatUint64, ShowsTrueUnsignedValues) {
    struct Case {
        std::uint64_t value;
        std::uint16_t width;
        Fill fill;
        const char* expected;
    };
    // 40000 stays 40000 here, where the 16-bit signed form shows -25536. 4294967296 is 2^32, the
    // first value that needs more than 32 bits, and the maximum has 20 digits.
    const Case cases[] = {
        {0, 0, Fill::blank, "0"},
        {40000, 0, Fill::blank, "40000"},
        {4294967296, 0, Fill::blank, "4294967296"},
        {std::numeric_limits<std::uint64_t>::max(), 0, Fill::blank, "18446744073709551615"},
        {5000000000, 12, Fill::blank, "  5000000000"},
        {5000000000, 6, Fill::blank, "5000000000"},
        {9, 3, Fill::zero, "009"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatted([&](TextCursor at) { return format_uint64_padded(c.value, c.width, c.fill, at); }),
                  c.expected)
            << c.value;
        // A field of width 0 adds no fill, so the unpadded function must give the same text for
        // these rows.
        if (c.width == 0) {
            EXPECT_EQ(formatted([&](TextCursor at) { return format_uint64(c.value, at); }), c.expected);
        }
    }
}

// The digits are counted before they are written, two at a time: each
// change in the count of digits, with a field wider and one narrower.
TEST(PutUint64Padded, EveryCountOfDigitsInPlace) {
    // At the top of each round power is 10^(digits - 1), the smallest number with that many
    // digits.
    std::uint64_t power = 1;
    for (unsigned digits = 1; digits <= 20; ++digits) {
        // The smallest and the largest number of this length, such as 100 and 999 for three
        // digits. For 20 digits the upper end is the 64-bit maximum, because 10^20 - 1 does not
        // fit.
        for (const std::uint64_t value :
             {power, digits == 20 ? std::numeric_limits<std::uint64_t>::max() : power * 10 - 1}) {
            const std::string text = std::to_string(value);
            EXPECT_EQ(decimal_digits(value), text.size()) << value;
            for (const std::uint16_t width : {std::uint16_t{0}, static_cast<std::uint16_t>(digits + 3)}) {
                // The comparison must guard the subtraction, which is unsigned: width 0 less one
                // digit would wrap to a huge count of zeros.
                const std::string expected = std::string(width > digits ? width - digits : 0, '0') + text;
                // One byte more than the field needs; it keeps its '#' unless the function writes
                // too far.
                std::string room(padded_size(value, width) + 1, '#');
                char* end = put_uint64_padded(value, width, Fill::zero, room.data());
                EXPECT_EQ(std::string(room.data(), end), expected) << value << " width " << width;
                EXPECT_EQ(room.back(), '#') << "nothing written behind the field";
            }
        }
        // The last round skips the step because 10^20 would wrap in 64 bits.
        if (digits < 20) power *= 10;
    }
    // Zero needs its own check, as the loop starts at 1.
    EXPECT_EQ(decimal_digits(0), 1u);
}

TEST(PutTwoDigits, FillsOnlyTheTens) {
    struct Case {
        unsigned value;
        Fill fill;
        const char* expected;
    };
    // 9 and 10 lie on either side of the choice between fill and tens digit. For 9 the units come
    // from index 19 of the pair table; for 10 the two digits come from indexes 20 and 21.
    const Case cases[] = {
        {0, Fill::blank, " 0"},  {0, Fill::zero, "00"},  {9, Fill::blank, " 9"},
        {10, Fill::blank, "10"}, {59, Fill::zero, "59"}, {99, Fill::blank, "99"},
    };
    for (const Case& c : cases) {
        char field[2];
        EXPECT_EQ(put_two_digits(c.value, c.fill, field), field + 2);
        // The field has no terminating zero, so the length is given.
        EXPECT_EQ(std::string(field, 2), c.expected) << c.value;
    }
}

TEST(CharacterTests, ToUpperChangesOnlyAsciiLetters) {
    // '`' and '{' are the neighbours of 'a' and 'z', where a range test that is off by one would
    // show. The bytes from 0x80 up must stay as they are.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {'a', 'A'}, {'z', 'Z'},   {'m', 'M'},   {'A', 'A'},   {'0', '0'}, {'`', '`'},
        {'{', '{'}, {0x81, 0x81}, {0x84, 0x84}, {0xE1, 0xE1}, {0, 0},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(to_upper(in), out) << int(in);
}

TEST(CharacterTests, IsDigitGivesTheValue) {
    // -1 marks a character that is no digit; '/' and ':' are the neighbours of '0' and '9'.
    const std::pair<std::uint8_t, int> cases[] = {
        {'0', 0}, {'5', 5}, {'9', 9}, {'/', -1}, {':', -1}, {'A', -1}, {' ', -1},
    };
    for (const auto& [c, expected] : cases) {
        // 99 is no digit's value, so a true result that left value unset would fail below.
        unsigned value = 99;
        const bool digit = is_digit(c, value);
        EXPECT_EQ(digit, expected >= 0) << c;
        if (digit) {
            EXPECT_EQ(value, static_cast<unsigned>(expected)) << c;
        }
    }
}

TEST(CharacterTests, IsUpperOnlyForAToZ) {
    // '@' and '[' are the neighbours of 'A' and 'Z'.
    const std::pair<std::uint8_t, bool> cases[] = {
        {'A', true}, {'Z', true}, {'Q', true}, {'a', false}, {'@', false}, {'[', false}, {0x8E, false},
    };
    for (const auto& [c, expected] : cases) EXPECT_EQ(is_upper(c), expected) << int(c);
}

TEST(MultiplyThree, KeepsTheLow32Bits) {
    EXPECT_EQ(multiply_three(4, 1000, 512), 2048000u);
    // The cube is 2^48 - 3*2^32 + 3*2^16 - 1. The first two terms vanish modulo 2^32, which leaves
    // 3*65536 - 1 = 196607.
    EXPECT_EQ(multiply_three(65535, 65535, 65535), 196607u);  // (2^16-1)^3 mod 2^32
    EXPECT_EQ(multiply_three(0, 65535, 65535), 0u);
}

// The option's letter follows the first "/" of the text.
std::size_t letter_of(const std::string& text) { return text.find('/') + 1; }

TEST(ParseNumber, ReadsDigitsLeftwardsAndBlanksThem) {
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t value;
        const char* after;  // checked on success
    };
    // The limit is on the value, not on the number of digits: 65536 fails while 29 characters of
    // zeros and a final 1 pass. Reading stops at the first character that is no digit, so 5X12
    // gives 12 and keeps the 5.
    const Case cases[] = {
        {"64/G", true, 64, "  /G"},
        {" 64/G", true, 64, "   /G"},
        {"65535/G", true, 65535, "     /G"},
        {"65536/G", false, 0, ""},
        {"100000/G", false, 0, ""},
        {"0/G", true, 0, " /G"},
        {"000000000012/G", true, 12, "            /G"},
        {"00000000000000000000000000001/G", true, 1, "                             /G"},
        {"/G", false, 0, ""},
        {"X/G", false, 0, ""},
        {" /G", false, 0, ""},
        {"*.PAS12/G", true, 12, "*.PAS  /G"},  // the number may touch a word
        {"5X12/L", true, 12, "5X  /L"},
    };
    for (const Case& c : cases) {
        MessageText text{c.text};
        // No row expects 7, so a successful parse that did not set the value would be noticed, for
        // 0 as well.
        std::uint16_t value = 7;
        // For "64/G" the letter index is 3, the slash is at 2 and the number ends at 1.
        EXPECT_EQ(parse_number(text, letter_of(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(text.view(), c.after) << c.text;
        }
    }
}

TEST(ParseDate, AcceptsOnlyWellFormedDates) {
    struct Case {
        const char* text;
        bool ok;
        dos::PackedDate date;
        const char* after;  // checked on success
    };
    // 33 is the packed form of 1 January 1980: year offset 0, month 1 times 32, plus day 1. A
    // letter, colon or blank may stand directly before the day, but a further digit or a dot there
    // makes the date fail.
    const Case cases[] = {
        {"1.1.1980/A", true, 33, "        /A"},
        {"31.12.2099/A", true, dos::pack_date(2099, 12, 31), "          /A"},
        {"12.3.1990/A", true, dos::pack_date(1990, 3, 12), "         /A"},
        {"12.03.1990/A", true, dos::pack_date(1990, 3, 12), "          /A"},
        {"31.02.1990/A", true, dos::pack_date(1990, 2, 31), "          /A"},  // no month-length check
        {"*.PAS12.03.1990/A", true, dos::pack_date(1990, 3, 12), "*.PAS          /A"},
        {"B:1.7.1988/A", true, dos::pack_date(1988, 7, 1), "B:        /A"},
        {"X 1.1.1980/B", true, 33, "X         /B"},
        {"1.1.1979/A", false, 0, ""},
        {"1.1.2100/A", false, 0, ""},
        {"0.1.1990/A", false, 0, ""},
        {"32.1.1990/A", false, 0, ""},
        {"1.0.1990/A", false, 0, ""},
        {"1.13.1990/A", false, 0, ""},
        {"12.03.90/A", false, 0, ""},
        {"1.1.88/A", false, 0, ""},
        {"1.1.198/A", false, 0, ""},
        {"12.03.19900/A", false, 0, ""},
        {".1.1.1990/A", false, 0, ""},
        {"1..1990/A", false, 0, ""},
        {"123.1.1990/A", false, 0, ""},
        {"1.1.1990./A", false, 0, ""},
        {" /A", false, 0, ""},
        {"/A", false, 0, ""},
        {"X/A", false, 0, ""},
    };
    for (const Case& c : cases) {
        MessageText text{c.text};
        dos::PackedDate date = 0xFFFF;
        const bool ok = parse_date(text, letter_of(c.text), date);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(date, c.date) << c.text;
            EXPECT_EQ(text.view(), c.after) << c.text;
        }
    }
}

TEST(ParseDate, ClearsTheParsedDateFirst) {
    MessageText text{" /A"};
    // A nonzero start shows the clearing even though the blank before the slash leaves no date to
    // read.
    dos::PackedDate date = 1234;
    EXPECT_FALSE(parse_date(text, 2, date));
    EXPECT_EQ(date, 0);
}

TEST(ParseDatePart, ReadsOneDigitBeforeADotOrTwoDigits) {
    struct Case {
        const char* text;
        std::size_t position;
        bool ok;
        unsigned value;
        std::size_t after_position;
        const char* after;
    };
    // At most two digits are taken, so "123" gives 12 and leaves the position on the 3. A lone
    // digit at the end of the text fails, since no dot follows it.
    const Case cases[] = {
        {"12.", 0, true, 12, 2, "  ."}, {"1.", 0, true, 1, 1, " ."}, {"123", 0, true, 12, 2, "  3"},
        {"X1.", 1, true, 1, 2, "X ."},  {"1X", 0, false, 0, 0, ""},  {"1", 0, false, 0, 0, ""},
        {"X", 0, false, 0, 0, ""},      {".1", 0, false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        MessageText text{c.text};
        // The parser moves the position it is given, so it gets a copy of the row's constant.
        std::size_t position = c.position;
        unsigned value = 0;
        EXPECT_EQ(parse_date_part(text, position, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(position, c.after_position) << c.text;
            EXPECT_EQ(text.view(), c.after) << c.text;
        }
    }
}

}  // namespace
}  // namespace toolframe
