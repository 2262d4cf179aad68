#include "platform/codepage.h"

#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>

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

// The UTF-8 forms of CP437 80h-FFh. Taken from the C library's converter so
// that no table of our own can drift from the standard mapping; should the
// converter be missing, the entries stay empty and the bytes pass unchanged,
// as in a locale that is not UTF-8.
const std::array<std::string, 128>& cp437_upper_half() {
    static const std::array<std::string, 128> table = [] {
        std::array<std::string, 128> result;
        iconv_t converter = iconv_open("UTF-8", "CP437");
        if (converter == reinterpret_cast<iconv_t>(-1)) return result;
        for (int i = 0; i < 128; ++i) {
            char in = static_cast<char>(0x80 + i);
            char out[8];
            char* in_ptr = &in;
            char* out_ptr = out;
            std::size_t in_left = 1;
            std::size_t out_left = sizeof out;
            if (iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1))
                result[static_cast<std::size_t>(i)].assign(out, static_cast<std::size_t>(out_ptr - out));
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
        iconv_close(converter);
        return result;
    }();
    return table;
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

}  // namespace dos
