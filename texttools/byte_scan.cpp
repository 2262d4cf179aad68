#include "texttools/byte_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace texttools {

namespace {

constexpr std::size_t npos = std::string_view::npos;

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

#else

std::size_t count_byte(std::string_view text, char byte) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), byte));
}

std::size_t find_exact(std::string_view text, std::string_view needle, std::size_t from) {
    return find_exact_bytewise(text, needle, from);
}

#endif

}  // namespace texttools
