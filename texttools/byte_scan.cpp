#include "texttools/byte_scan.h"
#include "texttools/last_byte.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TEXTTOOLS_WIDE_PASS 1
#endif

namespace texttools {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Whether the search text (upper case) stands at `start` in the text with
// the text's a-z upper-cased; the search text fits there.
bool equal_case_blind(std::string_view text, std::size_t start, std::string_view search_text) {
    for (std::size_t i = 0; i < search_text.size(); ++i) {
        if (dos::upper_ascii(text[start + i]) != search_text[i]) return false;
    }
    return true;
}

// The candidates for the first byte in either case, each checked in full:
// the fallback and the tail after the last whole block.
std::size_t find_case_blind_bytewise(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.size() > text.size()) return npos;
    const std::size_t last_start = text.size() - needle.size();
    for (std::size_t at = from; at <= last_start; ++at) {
        if (dos::upper_ascii(text[at]) == needle[0] && equal_case_blind(text, at, needle)) return at;
    }
    return npos;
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

bool directive_start(std::string_view lines, std::size_t dot) {
    std::size_t before = dot;
    while (before > 0 && is_blank_or_tab(lines[before - 1])) --before;
    // A line starts after a CR, or after an LF that follows a CR.
    return before == 0 || lines[before - 1] == '\r' ||
           (lines[before - 1] == '\n' && before >= 2 && lines[before - 2] == '\r');
}

}  // namespace

// The searches one after the other: the fallback, and the tail after the
// last whole block.
static LivelyPlace find_lively_plain(std::string_view lines, std::size_t from, std::string_view needle,
                                     bool upper_case) {
    const std::size_t hit = upper_case ? find_case_blind(lines, needle, from) : find_exact(lines, needle, from);
    const std::size_t at = std::min(hit, next_directive_candidate(lines, from));
    const std::size_t end = at == npos ? lines.size() : at;
    return {at, from < end ? count_byte(lines.substr(from, end - from), '\r') : 0};
}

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

namespace {

// Sixteen bytes at once: where each holds `upper` in either case. A letter
// is found with bit 20h set on both sides, which folds its two cases and no
// other byte onto its lower case; any other byte must be equal.
class CaseBlindByte {
public:
    explicit CaseBlindByte(char upper)
        : fold_(_mm_set1_epi8(upper >= 'A' && upper <= 'Z' ? 0x20 : 0)),
          wanted_(_mm_set1_epi8(upper >= 'A' && upper <= 'Z' ? static_cast<char>(upper | 0x20) : upper)) {}
    __m128i at(const char* bytes) const {
        const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        return _mm_cmpeq_epi8(_mm_or_si128(loaded, fold_), wanted_);
    }

private:
    __m128i fold_;
    __m128i wanted_;
};

}  // namespace

// As find_exact, with both ends of the needle taken in either case; only
// the starts where both fit are compared in full.
std::size_t find_case_blind(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.size() > text.size() || from > text.size() - needle.size()) return npos;
    const std::size_t last = needle.size() - 1;
    const CaseBlindByte first_byte(needle[0]);
    const CaseBlindByte last_byte(needle[last]);
    std::size_t at = from;
    for (; at + last + 16 <= text.size(); at += 16) {
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(first_byte.at(text.data() + at), last_byte.at(text.data() + at + last))));
        while (mask != 0) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
            if (equal_case_blind(text, at + bit, needle)) return at + bit;
            mask &= mask - 1;
        }
    }
    return find_case_blind_bytewise(text, needle, at);
}

namespace {

// Sixteen bytes at once: where each holds the needle's byte, exactly.
class ExactByte {
public:
    explicit ExactByte(char wanted) : wanted_(_mm_set1_epi8(wanted)) {}
    __m128i at(const char* bytes) const {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), wanted_);
    }

private:
    __m128i wanted_;
};

// The pass of find_lively: each block of sixteen bytes is loaded once for
// its CRs, its dots and the needle's first byte (and once more, shifted, for
// the needle's last byte). A block with a possible start of the needle or a
// dot is looked at byte by byte; the others are only counted.
template <class ByteTest>
LivelyPlace find_lively_blocks(std::string_view lines, std::size_t from, std::string_view needle, bool upper_case) {
    const std::size_t last = needle.size() - 1;
    const ByteTest first_byte(needle[0]);
    const ByteTest last_byte(needle[last]);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i dot = _mm_set1_epi8('.');
    const char* text = lines.data();
    std::uint64_t line_ends = 0;
    std::size_t at = from;
    while (at + last + 16 <= lines.size()) {
        // Each lane counts in a byte for at most 255 blocks.
        const std::size_t blocks = std::min<std::size_t>((lines.size() - last - at) / 16, 255);
        __m128i lanes = _mm_setzero_si128();
        std::size_t block = 0;
        for (; block < blocks; ++block, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            const __m128i line_end = _mm_cmpeq_epi8(bytes, cr);
            const __m128i maybe = _mm_or_si128(_mm_cmpeq_epi8(bytes, dot),
                                               _mm_and_si128(first_byte.at(text + at), last_byte.at(text + at + last)));
            if (_mm_movemask_epi8(maybe) != 0) {
                // Byte by byte up to the first lively place, if the block
                // holds one; the CRs before it are counted.
                auto candidates = static_cast<unsigned>(_mm_movemask_epi8(maybe));
                const auto ends = static_cast<unsigned>(_mm_movemask_epi8(line_end));
                while (candidates != 0) {
                    const auto bit = static_cast<unsigned>(__builtin_ctz(candidates));
                    const std::size_t place = at + bit;
                    const bool lively =
                        text[place] == '.' ? directive_start(lines, place)
                                           : (upper_case ? equal_case_blind(lines, place, needle)
                                                         : std::memcmp(text + place + 1, needle.data() + 1, last) == 0);
                    // A dot can also be the needle's start.
                    const bool hit = text[place] == '.' && !lively &&
                                     (upper_case ? equal_case_blind(lines, place, needle)
                                                 : std::memcmp(text + place, needle.data(), needle.size()) == 0);
                    if (lively || hit) {
                        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
                        line_ends += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                                     static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8))) +
                                     static_cast<std::uint64_t>(__builtin_popcount(ends & ((1u << bit) - 1)));
                        return {place, line_ends};
                    }
                    candidates &= candidates - 1;
                }
            }
            lanes = _mm_sub_epi8(lanes, line_end);
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        line_ends += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                     static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        if (blocks == 0) break;
    }
    const LivelyPlace rest = find_lively_plain(lines, at, needle, upper_case);
    return {rest.at, line_ends + rest.line_ends};
}

}  // namespace

#if defined(TEXTTOOLS_WIDE_PASS)

namespace {

// The pass of find_lively_blocks thirty-two bytes at a time, for processors
// that have the wider instructions (chosen once, at the first call). The
// needle's ends are tested as CaseBlindByte does; an exact search folds
// nothing.
__attribute__((target("avx2"))) std::uint64_t sum_lanes(__m256i lanes) {
    const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}

__attribute__((target("avx2"))) LivelyPlace find_lively_wide(std::string_view lines, std::size_t from,
                                                             std::string_view needle, bool upper_case) {
    const std::size_t last = needle.size() - 1;
    const auto letter = [upper_case](char c) { return upper_case && c >= 'A' && c <= 'Z'; };
    const __m256i fold_first = _mm256_set1_epi8(letter(needle[0]) ? 0x20 : 0);
    const __m256i want_first = _mm256_set1_epi8(letter(needle[0]) ? static_cast<char>(needle[0] | 0x20) : needle[0]);
    const __m256i fold_last = _mm256_set1_epi8(letter(needle[last]) ? 0x20 : 0);
    const __m256i want_last =
        _mm256_set1_epi8(letter(needle[last]) ? static_cast<char>(needle[last] | 0x20) : needle[last]);
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i dot = _mm256_set1_epi8('.');
    const char* text = lines.data();
    std::uint64_t line_ends = 0;
    std::size_t at = from;
    while (at + last + 32 <= lines.size()) {
        const std::size_t blocks = std::min<std::size_t>((lines.size() - last - at) / 32, 255);
        __m256i lanes = _mm256_setzero_si256();
        for (std::size_t block = 0; block < blocks; ++block, at += 32) {
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
            const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at + last));
            const __m256i line_end = _mm256_cmpeq_epi8(bytes, cr);
            const __m256i starts = _mm256_cmpeq_epi8(_mm256_or_si256(bytes, fold_first), want_first);
            const __m256i finishes = _mm256_cmpeq_epi8(_mm256_or_si256(ends, fold_last), want_last);
            const __m256i maybe = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, dot), _mm256_and_si256(starts, finishes));
            auto candidates = static_cast<std::uint32_t>(_mm256_movemask_epi8(maybe));
            if (candidates != 0) {
                const auto line_end_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(line_end));
                while (candidates != 0) {
                    const auto bit = static_cast<unsigned>(__builtin_ctz(candidates));
                    const std::size_t place = at + bit;
                    const bool needle_here = upper_case ? equal_case_blind(lines, place, needle)
                                                        : std::memcmp(text + place, needle.data(), needle.size()) == 0;
                    if (needle_here || (text[place] == '.' && directive_start(lines, place))) {
                        const std::uint32_t before = bit == 0 ? 0 : line_end_bits & ((std::uint32_t{1} << bit) - 1);
                        return {place,
                                line_ends + sum_lanes(lanes) + static_cast<std::uint64_t>(__builtin_popcount(before))};
                    }
                    candidates &= candidates - 1;
                }
            }
            lanes = _mm256_sub_epi8(lanes, line_end);
        }
        line_ends += sum_lanes(lanes);
        if (blocks == 0) break;
    }
    const LivelyPlace rest = find_lively_16(lines, at, needle, upper_case);
    return {rest.at, line_ends + rest.line_ends};
}

}  // namespace

#endif

LivelyPlace find_lively_16(std::string_view lines, std::size_t from, std::string_view needle, bool upper_case) {
    if (from >= lines.size()) return {npos, 0};
    return upper_case ? find_lively_blocks<CaseBlindByte>(lines, from, needle, true)
                      : find_lively_blocks<ExactByte>(lines, from, needle, false);
}

LivelyPlace find_lively(std::string_view lines, std::size_t from, std::string_view needle, bool upper_case) {
#if defined(TEXTTOOLS_WIDE_PASS)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        if (from >= lines.size()) return {npos, 0};
        return find_lively_wide(lines, from, needle, upper_case);
    }
#endif
    return find_lively_16(lines, from, needle, upper_case);
}

// Sixteen positions at a time: a CR whose next byte is no LF.
std::size_t find_bare_cr(std::string_view text, std::size_t from) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    std::size_t at = from;
    for (; at + 17 <= text.size(); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + 1));
        const auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(bytes, cr))));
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

std::size_t find_case_blind(std::string_view text, std::string_view needle, std::size_t from) {
    return find_case_blind_bytewise(text, needle, from);
}

LivelyPlace find_lively_16(std::string_view lines, std::size_t from, std::string_view needle, bool upper_case) {
    if (from >= lines.size()) return {npos, 0};
    return find_lively_plain(lines, from, needle, upper_case);
}

LivelyPlace find_lively(std::string_view lines, std::size_t from, std::string_view needle, bool upper_case) {
    return find_lively_16(lines, from, needle, upper_case);
}

std::size_t find_bare_cr(std::string_view text, std::size_t from) { return find_bare_cr_bytewise(text, from); }

#endif

std::size_t next_directive_candidate(std::string_view lines, std::size_t from) {
    while (from < lines.size()) {
        const void* dot = std::memchr(lines.data() + from, '.', lines.size() - from);
        if (dot == nullptr) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(dot) - lines.data());
        if (directive_start(lines, at)) return at;
        from = at + 1;
    }
    return npos;
}

std::size_t line_start(std::string_view lines, std::size_t at) {
    const void* cr = find_last_byte(lines.data(), '\r', at);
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

HitFinder::HitFinder(std::string_view text, std::string_view search_text, bool upper_case)
    : text_(text),
      search_text_(search_text),
      upper_case_(upper_case),
      last_start_(search_text.size() <= text.size() ? text.size() - search_text.size() : none) {}

std::size_t HitFinder::next(std::size_t from) {
    if (last_start_ == none || from > last_start_) return none;
    return upper_case_ ? find_case_blind(text_, search_text_, from) : find_exact(text_, search_text_, from);
}

}  // namespace texttools
