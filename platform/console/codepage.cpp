#include "console/codepage.h"
#include "console/cp437_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace dos {
namespace {

bool is_utf8_name(std::string_view codeset) {
    auto equal_blind = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char c = a[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c != b[i]) return false;
        }
        return true;
    };
    return equal_blind(codeset, "utf-8") || equal_blind(codeset, "utf8");
}

// Length of the valid UTF-8 sequence that starts at `at`, or 0 when the byte
// there does not start one (overlong forms, surrogates and code points past
// 10FFFFh are not valid).
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

// The code point of the valid sequence of `length` bytes at `at`.
char32_t utf8_code_point(std::string_view bytes, std::size_t at, std::size_t length) {
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    char32_t code = length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<std::uint8_t>(bytes[at + i]) & 0x3Fu);
    return code;
}

struct CodeRange {
    char32_t first, last;
};

bool in_ranges(char32_t code, std::initializer_list<CodeRange> ranges) {
    for (const CodeRange& range : ranges)
        if (code >= range.first && code <= range.last) return true;
    return false;
}

// What terminals give the characters of names: the combining marks and the
// zero-width characters join the character before, the wide East Asian
// characters and the emoji take two columns.
std::size_t character_columns(char32_t code) {
    if (in_ranges(code, {{0x0300, 0x036F},
                         {0x1AB0, 0x1AFF},
                         {0x1DC0, 0x1DFF},
                         {0x200B, 0x200F},
                         {0x20D0, 0x20FF},
                         {0xFE00, 0xFE0F},
                         {0xFE20, 0xFE2F}}))
        return 0;
    if (in_ranges(code, {{0x1100, 0x115F},
                         {0x2E80, 0x303E},
                         {0x3041, 0x33FF},
                         {0x3400, 0x4DBF},
                         {0x4E00, 0x9FFF},
                         {0xA000, 0xA4CF},
                         {0xAC00, 0xD7A3},
                         {0xF900, 0xFAFF},
                         {0xFE30, 0xFE4F},
                         {0xFF00, 0xFF60},
                         {0xFFE0, 0xFFE6},
                         {0x1F300, 0x1F64F},
                         {0x1F900, 0x1F9FF},
                         {0x20000, 0x2FFFD},
                         {0x30000, 0x3FFFD}}))
        return 2;
    return 1;
}

// Calls `take(length, columns)` for each character of `bytes` as a UTF-8
// terminal shows it once appended by append_cp437_as_utf8 (a valid UTF-8
// sequence, or one byte), in order, while it returns true.
template <typename Take>
void for_each_shown_character(std::string_view bytes, Take take) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = static_cast<std::uint8_t>(bytes[i]) < 0x80 ? 0 : utf8_sequence_length(bytes, i);
        const bool more = length == 0 ? take(std::size_t{1}, std::size_t{1})
                                      : take(length, character_columns(utf8_code_point(bytes, i, length)));
        if (!more) return;
        i += length == 0 ? 1 : length;
    }
}

}  // namespace

bool charset_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
    const char* name = nullptr;
    for (const char* candidate : {lc_all, lc_ctype, lang}) {
        if (candidate != nullptr && *candidate != '\0') {
            name = candidate;
            break;
        }
    }
    if (name == nullptr) return false;
    // language_territory.codeset@modifier
    std::string_view locale(name);
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) return false;
    std::string_view codeset = locale.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    return is_utf8_name(codeset);
}

void append_cp437_as_utf8(std::string_view bytes, std::string& out) {
    const auto& table = cp437_upper_half();
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII go across in one piece.
        std::size_t run = i;
        while (run < bytes.size() && static_cast<std::uint8_t>(bytes[run]) < 0x80) ++run;
        out.append(bytes.substr(i, run - i));
        i = run;
        if (i == bytes.size()) break;
        if (std::size_t length = utf8_sequence_length(bytes, i); length != 0) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        const std::string& form = table[static_cast<std::uint8_t>(bytes[i]) - 0x80];
        if (form.empty())
            out.push_back(bytes[i]);
        else
            out.append(form);
        ++i;
    }
}

std::size_t utf8_columns(std::string_view bytes) {
    std::size_t columns = 0;
    for_each_shown_character(bytes, [&](std::size_t, std::size_t character) {
        columns += character;
        return true;
    });
    return columns;
}

std::size_t utf8_length_within(std::string_view bytes, std::size_t columns) {
    std::size_t length = 0;
    std::size_t used = 0;
    for_each_shown_character(bytes, [&](std::size_t character_length, std::size_t character) {
        if (used + character > columns) return false;
        used += character;
        length += character_length;
        return true;
    });
    return length;
}

}  // namespace dos
