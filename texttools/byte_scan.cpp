#include "texttools/byte_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <string.h>  // memrchr

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace texttools {

namespace {

constexpr std::size_t npos = std::string_view::npos;

constexpr char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// Whether the search text (upper case) stands at `start` in the text with
// the text's a-z upper-cased; the search text fits there.
bool equal_case_blind(std::string_view text, std::size_t start, std::string_view search_text) {
    for (std::size_t i = 0; i < search_text.size(); ++i) {
        if (upper_char(text[start + i]) != search_text[i]) return false;
    }
    return true;
}

std::size_t find_bare_cr_bytewise(std::string_view text, std::size_t from) {
    for (; from < text.size(); ++from) {
        const void* cr = std::memchr(text.data() + from, '\r', text.size() - from);
        if (cr == nullptr) return npos;
        from = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
        if (from + 1 == text.size() || text[from + 1] != '\n') return from;
    }
    return npos;
}

// The candidates for the first byte, each checked in full: the fallback and
// the tail after the last whole block.
std::size_t find_exact_bytewise(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.size() > text.size()) return npos;
    const std::size_t last_start = text.size() - needle.size();
    for (std::size_t at = from; at <= last_start; ++at) {
        const void* hit = std::memchr(text.data() + at, needle[0], last_start - at + 1);
        if (hit == nullptr) return npos;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (std::memcmp(text.data() + at + 1, needle.data() + 1, needle.size() - 1) == 0) return at;
    }
    return npos;
}

}  // namespace

#if defined(__SSE2__)

std::size_t count_byte(std::string_view text, char byte) {
    const char* at = text.data();
    std::size_t left = text.size();
    std::size_t count = 0;
    const __m128i wanted = _mm_set1_epi8(byte);
    // Each lane counts in a byte for at most 255 blocks, then the lanes are
    // summed into `count`.
    while (left >= 16) {
        const std::size_t blocks = std::min<std::size_t>(left / 16, 255);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t block = 0; block < blocks; ++block, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, wanted));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        left -= blocks * 16;
    }
    return count + static_cast<std::size_t>(std::count(at, at + left, byte));
}

// Sixteen starts at a time are tested for the needle's first and last byte
// together; only the starts where both fit are compared in full.
std::size_t find_exact(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.size() > text.size() || from > text.size() - needle.size()) return npos;
    const std::size_t last = needle.size() - 1;
    const __m128i first_byte = _mm_set1_epi8(needle[0]);
    const __m128i last_byte = _mm_set1_epi8(needle[last]);
    std::size_t at = from;
    for (; at + last + 16 <= text.size(); at += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + last));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first_byte), _mm_cmpeq_epi8(ends, last_byte))));
        while (mask != 0) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(text.data() + at + bit + 1, needle.data() + 1, last) == 0) return at + bit;
            mask &= mask - 1;
        }
    }
    return find_exact_bytewise(text, needle, at);
}

// Sixteen positions at a time: a CR whose next byte is no LF.
std::size_t find_bare_cr(std::string_view text, std::size_t from) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    std::size_t at = from;
    for (; at + 17 <= text.size(); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + 1));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(bytes, cr))));
        if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return find_bare_cr_bytewise(text, at);
}

#else

std::size_t count_byte(std::string_view text, char byte) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), byte));
}

std::size_t find_exact(std::string_view text, std::string_view needle, std::size_t from) {
    return find_exact_bytewise(text, needle, from);
}

std::size_t find_bare_cr(std::string_view text, std::size_t from) { return find_bare_cr_bytewise(text, from); }

#endif

std::size_t next_directive_candidate(std::string_view lines, std::size_t from) {
    while (from < lines.size()) {
        const void* dot = std::memchr(lines.data() + from, '.', lines.size() - from);
        if (dot == nullptr) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(dot) - lines.data());
        std::size_t before = at;
        while (before > 0 && blank_or_tab(lines[before - 1])) --before;
        // A line starts after a CR, or after an LF that follows a CR.
        if (before == 0 || lines[before - 1] == '\r' ||
            (lines[before - 1] == '\n' && before >= 2 && lines[before - 2] == '\r')) {
            return at;
        }
        from = at + 1;
    }
    return npos;
}

std::size_t line_start(std::string_view lines, std::size_t at) {
    const void* cr = memrchr(lines.data(), '\r', at);
    if (cr == nullptr) return 0;
    std::size_t start = static_cast<std::size_t>(static_cast<const char*>(cr) - lines.data()) + 1;
    if (start < at && lines[start] == '\n') ++start;
    return start;
}

LineAt line_at(std::string_view lines, std::size_t start) {
    const char* cr = static_cast<const char*>(std::memchr(lines.data() + start, '\r', lines.size() - start));
    const auto cr_at = static_cast<std::size_t>(cr - lines.data());
    std::size_t next = cr_at + 1;
    if (next < lines.size() && lines[next] == '\n') ++next;
    return {lines.substr(start, cr_at - start), next};
}

CaseBlindCursor::CaseBlindCursor(std::string_view text, char upper)
    : text_(text), upper_(upper), lower_(lower_char(upper)), next_upper_(find(upper_, 0)),
      next_lower_(upper_ == lower_ ? text.size() : find(lower_, 0)) {}

HitFinder::HitFinder(std::string_view text, std::string_view search_text, bool upper_case)
    : text_(text), search_text_(search_text), upper_case_(upper_case),
      last_start_(search_text.size() <= text.size() ? text.size() - search_text.size() : none),
      cursor_(last_start_ == none || !upper_case ? std::string_view() : text.substr(0, last_start_ + 1),
              search_text[0]) {}

std::size_t HitFinder::next(std::size_t from) {
    if (last_start_ == none || from > last_start_) return none;
    if (!upper_case_) return find_exact(text_, search_text_, from);
    for (std::size_t start = cursor_.next(from); start <= last_start_; start = cursor_.next(start + 1)) {
        if (equal_case_blind(text_, start, search_text_)) return start;
    }
    return none;
}

}  // namespace texttools
