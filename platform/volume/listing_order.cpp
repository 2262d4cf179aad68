// The order in which a search shows a host directory's entries, whose own
// order (readdir's) means nothing to a reader.
#include "volume/listing_order.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "dos/dos_names.h"

namespace dos {
namespace {

// A name's first sixteen bytes, a-z upper-cased, as two numbers whose order
// is the bytes' order (a name shorter than that holds zeros behind it).
struct SortKey {
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t index;
};

// Eight bytes as a big-endian number, a-z upper-cased all at once: a byte
// is a lower-case letter when its low seven bits reach 'a' but pass no
// further than 'z' and its top bit is clear; such a byte loses 0x20.
std::uint64_t upper_key_word(const unsigned char* bytes) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | bytes[i];
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t tops = ones * 0x80;
    const std::uint64_t low_bits = word & ~tops;
    const std::uint64_t from_a = low_bits + ones * (0x80 - 'a');
    const std::uint64_t past_z = low_bits + ones * (0x80 - 'z' - 1);
    const std::uint64_t lower = from_a & ~past_z & ~word & tops;
    return word ^ (lower >> 2);
}

SortKey sort_key(const std::string& name, std::uint32_t index) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), sizeof bytes));
    return {upper_key_word(bytes), upper_key_word(bytes + 8), index};
}

// Orders keys by (high, low), eleven bits at a time from the lowest, each
// pass stable: a pass costs a count and a move per key, where a comparing
// sort costs a comparison, hard to predict, per key and level. Bits that
// all keys share need no pass.
void radix_sort(std::vector<SortKey>& keys) {
    constexpr int digit_bits = 11;
    constexpr int passes_per_word = (64 + digit_bits - 1) / digit_bits;
    constexpr int passes = 2 * passes_per_word;
    constexpr std::size_t digits = std::size_t{1} << digit_bits;
    std::vector<std::array<std::uint32_t, digits>> counts(passes);
    auto digit_of = [](const SortKey& key, int pass) {
        const std::uint64_t word = pass < passes_per_word ? key.low : key.high;
        return static_cast<std::size_t>(word >> (digit_bits * (pass % passes_per_word)) & (digits - 1));
    };
    for (const SortKey& key : keys) {
        for (int pass = 0; pass < passes; ++pass) ++counts[pass][digit_of(key, pass)];
    }
    std::vector<SortKey> moved(keys.size());
    for (int pass = 0; pass < passes; ++pass) {
        std::array<std::uint32_t, digits>& at = counts[pass];
        if (at[digit_of(keys.front(), pass)] == keys.size()) continue;
        std::uint32_t start = 0;
        for (std::uint32_t& count : at) start += std::exchange(count, start);
        for (const SortKey& key : keys) moved[at[digit_of(key, pass)]++] = key;
        keys.swap(moved);
    }
}

// Most names are told apart by their first sixteen
// bytes, sorted as numbers without touching the names, which lie all over
// memory; names that share them are then ordered by the rest.
}  // namespace

void sort_by_name(const std::vector<VolumeEntry>& listed, std::vector<std::uint32_t>& order, std::size_t from) {
    if (order.size() - from < 2) return;
    std::vector<SortKey> keys;
    keys.reserve(order.size() - from);
    for (std::size_t at = from; at < order.size(); ++at) keys.push_back(sort_key(listed[order[at]].name, order[at]));
    // A radix sort's counts cost more than a few hundred names do to compare.
    constexpr std::size_t few = 256;
    if (keys.size() < few) {
        std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
            return a.high != b.high ? a.high < b.high : a.low < b.low;
        });
    } else {
        radix_sort(keys);
    }
    auto after_prefix = [&](const SortKey& a, const SortKey& b) {
        const std::string& x = listed[a.index].name;
        const std::string& y = listed[b.index].name;
        const std::size_t common = std::min(x.size(), y.size());
        for (std::size_t i = 16; i < common; ++i) {
            const char cx = upper_ascii(x[i]);
            const char cy = upper_ascii(y[i]);
            if (cx != cy) return static_cast<unsigned char>(cx) < static_cast<unsigned char>(cy);
        }
        if (x.size() != y.size()) return x.size() < y.size();
        return x < y;
    };
    auto same_prefix = [](const SortKey& a, const SortKey& b) { return a.high == b.high && a.low == b.low; };
    for (auto run = keys.begin(); run != keys.end();) {
        auto run_end = run + 1;
        while (run_end != keys.end() && same_prefix(*run, *run_end)) ++run_end;
        if (run_end - run > 1) std::sort(run, run_end, after_prefix);
        run = run_end;
    }
    for (std::size_t at = from; at < order.size(); ++at) order[at] = keys[at - from].index;
}

}  // namespace dos
