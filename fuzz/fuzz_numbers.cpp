// The frame's number and date parsers and its decimal formatters.
//
// The whole input is a command text. Each of its first slashes is taken as an
// option: parse_number and parse_date read what stands before it, and each
// is compared with a plain reading of the rules written here (value, success,
// and on success the blanks left where the number or date stood; nothing
// else of the text may change). The first bytes of the input also give
// values for the formatters, which are compared with std::to_string, and for
// the round trips: a number or a valid date, formatted with the frame's
// formatters the way the tools write them, parses back to the same value.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "toolframe/numbers.h"

namespace {

using toolframe::MessageText;

bool digit(char c) { return c >= '0' && c <= '9'; }

// What one of the two models below found. After a failed reading `value` and `text` keep their
// defaults, and check_parsers compares them only after a success.
struct Parsed {
    bool ok = false;
    unsigned value = 0;
    std::string text;  // the text after a successful parse
};

// The digits right before the slash at `slash`, as many as there are.
Parsed reference_number(std::string text, std::size_t slash) {
    Parsed parsed;
    // The test on 0 comes first because text[slash - 1] would otherwise reach in front of the
    // text.
    if (slash == 0 || !digit(text[slash - 1])) return parsed;
    std::size_t start = slash;
    while (start > 0 && digit(text[start - 1])) --start;
    // `start` is the first digit of the run, `first` the first one that counts; one digit is
    // always kept, so "000/" reads as 0. For "A007/" start is 1 and first is 3: the value is 7,
    // and the blanks cover all three digits.
    std::size_t first = start;
    while (first + 1 < slash && text[first] == '0') ++first;  // leading zeros count for nothing
    // Refusing more than five counting digits here keeps the sum below at 99999 or less, so it
    // cannot overflow before it is compared with 65535.
    if (slash - first > 5) return parsed;
    unsigned value = 0;
    for (std::size_t i = first; i < slash; ++i) value = value * 10 + static_cast<unsigned>(text[i] - '0');
    if (value > 65535) return parsed;
    for (std::size_t i = start; i < slash; ++i) text[i] = ' ';
    parsed.ok = true;
    parsed.value = value;
    parsed.text = std::move(text);
    return parsed;
}

// day.month.year right before the slash, read step by step as the rules say.
Parsed reference_date(std::string text, std::size_t slash) {
    Parsed parsed;
    std::size_t start = slash;
    while (start > 0 && (digit(text[start - 1]) || text[start - 1] == '.')) --start;
    // The scan has taken in every digit and dot before the slash, so the whole run must be one
    // date: "7.1.2.1990/" is read from the 7 and fails, although a date stands at its end.
    std::size_t position = start;
    // Reads one number at `position` and moves past it. Two digits are taken together wherever
    // they stand; a single digit counts only with a dot behind it, and that dot is left for dot().
    auto part = [&](unsigned& value) {
        if (position >= text.size() || !digit(text[position])) return false;
        const unsigned first = static_cast<unsigned>(text[position] - '0');
        if (position + 1 < text.size() && digit(text[position + 1])) {
            value = first * 10 + static_cast<unsigned>(text[position + 1] - '0');
            position += 2;
            return true;
        }
        if (position + 1 < text.size() && text[position + 1] == '.') {
            value = first;
            position += 1;
            return true;
        }
        return false;
    };
    auto dot = [&] {
        if (position >= text.size() || text[position] != '.') return false;
        ++position;
        return true;
    };
    unsigned day = 0, month = 0, century = 0, year_in_century = 0;
    // Day and month are tested each on its own, without month lengths, so 31.2.1990 is accepted.
    if (!part(day) || day < 1 || day > 31 || !dot()) return parsed;
    if (!part(month) || month < 1 || month > 12 || !dot()) return parsed;
    // The year is two calls of part with no dot between them: "1989" gives 19 and 89. "1.2.90/"
    // fails, because 90 is taken as the century and the slash follows.
    if (!part(century) || !part(year_in_century)) return parsed;
    const unsigned year = century * 100 + year_in_century;
    // A date that ends before the slash has something left over, as in "1.2.19901/", and is
    // refused.
    if (year < 1980 || year > 2099 || position != slash) return parsed;
    for (std::size_t i = start; i < slash; ++i) text[i] = ' ';
    parsed.ok = true;
    // The day fills bits 0 to 4, the month bits 5 to 8, the years since 1980 the bits from 9 on:
    // 19.12.1989 gives 19 + 384 + 4608 = 5011. 2099 gives 119 years, so the result fits 16 bits.
    parsed.value = day | (month << 5) | ((year - 1980) << 9);
    parsed.text = std::move(text);
    return parsed;
}

// Tries both parsers at up to eight slashes; the bound limits the work, as each round copies the
// whole text several times. The slashes are looked up in the untouched command, so the blanks of
// one round do not reach the next.
void check_parsers(std::string_view command) {
    int slashes = 0;
    for (std::size_t slash = command.find('/'); slash != std::string_view::npos && slashes < 8;
         slash = command.find('/', slash + 1), ++slashes) {
        const std::string whole(command);
        // The parsers get the index behind the slash, the models that of the slash itself. When
        // the slash is the last character, `letter` equals the length of the text.
        const std::size_t letter = slash + 1;

        MessageText number_text(whole);
        std::uint16_t number = 0;
        const bool number_ok = toolframe::parse_number(number_text, letter, number);
        const Parsed number_model = reference_number(whole, slash);
        FUZZ_CHECK(number_ok == number_model.ok, "parse_number: success differs from the rules",
                   fuzz::printable(whole));
        if (number_ok) {
            FUZZ_CHECK(number == number_model.value, "parse_number: value differs from the rules",
                       fuzz::printable(whole));
            FUZZ_CHECK(number_text.view() == number_model.text, "parse_number: blanks differ from the rules",
                       fuzz::printable(whole) + " -> " + fuzz::printable(number_text.view()));
        }

        // The date needs a text of its own: a successful parse_number has already blanked the
        // digits before the slash.
        MessageText date_text(whole);
        dos::PackedDate date = 0;
        const bool date_ok = toolframe::parse_date(date_text, letter, date);
        const Parsed date_model = reference_date(whole, slash);
        FUZZ_CHECK(date_ok == date_model.ok, "parse_date: success differs from the rules", fuzz::printable(whole));
        if (date_ok) {
            FUZZ_CHECK(date == date_model.value, "parse_date: date differs from the rules", fuzz::printable(whole));
            FUZZ_CHECK(date_text.view() == date_model.text, "parse_date: blanks differ from the rules",
                       fuzz::printable(whole) + " -> " + fuzz::printable(date_text.view()));
        }
    }
}

// Cuts the next value off the front of the input, in the host's byte order, and moves `data` and
// `size` past it. If too few bytes are left, the missing ones stay 0, so a short input still gives
// a value for every call.
template <class T>
T take(const std::uint8_t*& data, std::size_t& size) {
    T value{};
    const std::size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

// What a formatter wrote when it starts behind `prefix` in the text.
template <class Format>
std::string formatted(std::string_view prefix, Format format) {
    MessageText text(prefix);
    toolframe::TextCursor cursor{&text, prefix.size()};
    cursor = format(cursor);
    toolframe::end_text(cursor);
    FUZZ_CHECK(text.view().substr(0, prefix.size()) == prefix, "a formatter changed the text in front of it");
    return std::string(text.view().substr(prefix.size()));
}

// The fill goes in front of the sign too: "-5" at width 4 with '0' becomes "00-5". A text that
// reaches the width comes back uncut, and that early return keeps the subtraction from wrapping.
std::string padded_model(const std::string& digits, std::uint16_t width, char fill) {
    if (digits.size() >= width) return digits;
    return std::string(width - digits.size(), fill) + digits;
}

void check_formatters(const std::uint8_t* data, std::size_t size) {
    // The order of these calls decides which input bytes feed which value; reordering them changes
    // what a saved input tests. The width ends up between 0 and 39, beyond the 20 digits of the
    // largest 64-bit number.
    const auto v16 = take<std::int16_t>(data, size);
    const auto v32 = take<std::int32_t>(data, size);
    const auto v64 = take<std::uint64_t>(data, size);
    const auto width = static_cast<std::uint16_t>(take<std::uint8_t>(data, size) % 40);
    const auto zero_fill = (take<std::uint8_t>(data, size) & 1) != 0;
    const char fill = zero_fill ? '0' : ' ';
    const std::string prefix = "X:";

    const std::string s16 = std::to_string(v16), s32 = std::to_string(v32), s64 = std::to_string(v64);
    FUZZ_CHECK(formatted(prefix, [&](auto c) { return toolframe::format_int16(v16, c); }) == s16, "format_int16", s16);
    FUZZ_CHECK(formatted(prefix, [&](auto c) { return toolframe::format_int32(v32, c); }) == s32, "format_int32", s32);
    FUZZ_CHECK(formatted(prefix, [&](auto c) { return toolframe::format_uint64(v64, c); }) == s64, "format_uint64",
               s64);
    FUZZ_CHECK(formatted(prefix,
                         [&](auto c) {
                             return toolframe::format_int16_padded(
                                 v16, width, zero_fill ? toolframe::Fill::zero : toolframe::Fill::blank, c);
                         }) == padded_model(s16, width, fill),
               "format_int16_padded", s16);
    // This formatter takes no fill, so its model pads with blanks whatever zero_fill says.
    FUZZ_CHECK(formatted(prefix, [&](auto c) { return toolframe::format_int32_padded(v32, width, c); }) ==
                   padded_model(s32, width, ' '),
               "format_int32_padded", s32);
    FUZZ_CHECK(formatted(prefix,
                         [&](auto c) {
                             return toolframe::format_uint64_padded(
                                 v64, width, zero_fill ? toolframe::Fill::zero : toolframe::Fill::blank, c);
                         }) == padded_model(s64, width, fill),
               "format_uint64_padded", s64);

    const auto a = static_cast<std::uint16_t>(v64), b = static_cast<std::uint16_t>(v64 >> 16),
               c = static_cast<std::uint16_t>(v64 >> 32);
    // The model multiplies in 64 bits from the first factor on: the product can need 48 bits, and
    // a * b alone would be computed as int and could overflow.
    FUZZ_CHECK(toolframe::multiply_three(a, b, c) == static_cast<std::uint32_t>(std::uint64_t{a} * b * c),
               "multiply_three: not the low 32 bits of the product");

    // The step is 1 to 8, taken from the low three bits of v32, so only some inputs visit every
    // byte value.
    for (int byte = 0; byte < 256; byte += 1 + (v32 & 7)) {
        const auto c8 = static_cast<std::uint8_t>(byte);
        const bool lower = c8 >= 'a' && c8 <= 'z';
        FUZZ_CHECK(toolframe::to_upper(c8) == (lower ? c8 - 32 : c8), "to_upper");
        // 99 is no digit's value, so a digit for which is_digit stores nothing shows up in the
        // value check.
        unsigned value = 99;
        FUZZ_CHECK(toolframe::is_digit(c8, value) == digit(static_cast<char>(c8)), "is_digit");
        if (digit(static_cast<char>(c8))) FUZZ_CHECK(value == static_cast<unsigned>(c8 - '0'), "is_digit value");
        FUZZ_CHECK(toolframe::is_upper(c8) == (c8 >= 'A' && c8 <= 'Z'), "is_upper");
    }

    // Number round trip: the size options take what the frame writes.
    const auto unsigned16 = static_cast<std::uint16_t>(v16);
    // Width 0 writes the bare digits, the other width up to 39 characters with leading zeros,
    // which must not count. The S of "PAS" ends the run of digits.
    for (std::uint16_t field : {std::uint16_t{0}, width}) {
        std::string text =
            "*.PAS" +
            formatted("",
                      [&](auto cur) {
                          return toolframe::format_uint64_padded(unsigned16, field, toolframe::Fill::zero, cur);
                      }) +
            "/G";
        MessageText command(text);
        std::uint16_t back = 0;
        FUZZ_CHECK(toolframe::parse_number(command, text.size() - 1, back) && back == unsigned16,
                   "number round trip: parse_number does not give back the formatted value", text);
    }

    // Date round trip, for every date the parser accepts: day 1-31, month
    // 1-12, year 1980-2099; two-digit parts zero-filled or not.
    const unsigned day = 1 + static_cast<unsigned>(v32 & 0xFF) % 31;
    const unsigned month = 1 + static_cast<unsigned>((v32 >> 8) & 0xFF) % 12;
    const unsigned year = 1980 + static_cast<unsigned>((v32 >> 16) & 0xFFFF) % 120;
    const toolframe::Fill part_fill = zero_fill ? toolframe::Fill::zero : toolframe::Fill::blank;
    // Without zero fill the width is 0, so no blank gets into the date; a blank would end the run
    // of digits and dots that the parser reads.
    const std::uint16_t part_width = zero_fill ? 2 : 0;
    const std::string date_text =
        formatted("",
                  [&](auto cur) {
                      cur = toolframe::format_int16_padded(static_cast<std::int16_t>(day), part_width, part_fill, cur);
                      cur = toolframe::put_char('.', cur);
                      cur =
                          toolframe::format_int16_padded(static_cast<std::int16_t>(month), part_width, part_fill, cur);
                      cur = toolframe::put_char('.', cur);
                      return toolframe::format_int16(static_cast<std::int16_t>(year), cur);
                  }) +
        "/A";
    MessageText command("B:" + date_text);
    dos::PackedDate back = 0;
    FUZZ_CHECK(toolframe::parse_date(command, command.length() - 1, back) && back == dos::pack_date(year, month, day),
               "date round trip: parse_date does not give back the formatted date", date_text);
    // The subtraction leaves out "/A". The drive in front and the option behind must stand
    // unchanged around as many blanks as the date had characters.
    FUZZ_CHECK(command.view() == "B:" + std::string(date_text.size() - 2, ' ') + "/A",
               "date round trip: the date is not blanked", fuzz::printable(command.view()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_parsers(std::string_view(reinterpret_cast<const char*>(data), size));
    check_formatters(data, size);
    return 0;
}
