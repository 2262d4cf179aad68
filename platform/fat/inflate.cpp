// A deflate decoder: stored, fixed-code and dynamic-code blocks, with
// canonical Huffman codes decoded a bit at a time (the clusters are small).
#include "fat/inflate.h"

#include <array>

namespace dos::fat {
namespace {

// Turns a raw deflate stream into a buffer of known size, block by block, and reports damage by
// returning false. inflate_raw reads each block's header and hands it to stored, fixed or dynamic;
// the last two supply a pair of code tables to codes, which writes the literals and copies. One
// Reader and one Writer pass through all blocks, so bit position and earlier output carry over.
// Reader::failed stays set once input runs out, which lets callers take several values before they
// test it.
constexpr int most_bits = 15;

struct Reader {
    const std::uint8_t* in;
    std::size_t size;
    std::size_t at = 0;
    std::uint32_t bits = 0;
    int count = 0;
    bool failed = false;

    // Bits come lowest first, and whole bytes are fetched only as needed, so fewer than 8 bits
    // remain afterwards. With 3 bits left holding 5, take(5) on a next byte of 0x16 forms 5 +
    // (0x16 << 3) = 181, returns 21 and keeps 5 in 6 bits. A need of 0 returns 0 and reads
    // nothing.
    int take(int need) {
        std::uint32_t value = bits;
        while (count < need) {
            if (at == size) {
                failed = true;
                return 0;
            }
            value |= std::uint32_t{in[at++]} << count;
            count += 8;
        }
        bits = value >> need;
        count -= need;
        return static_cast<int>(value & ((1u << need) - 1));
    }
};

// counts[len] is the number of codes of that length; symbols lists the coded symbols by length,
// then by value. Canonical codes follow from these two alone, so no code is stored.
struct Huffman {
    std::array<short, most_bits + 1> counts{};
    std::array<short, 320> symbols{};
};

// A code from its lengths; false when over-subscribed. An incomplete code
// is allowed only as deflate allows it (a single distance code).
bool build(Huffman& h, const short* lengths, int n) {
    h.counts.fill(0);
    for (int s = 0; s < n; ++s) h.counts[static_cast<std::size_t>(lengths[s])]++;
    // With no symbol coded at all, decode finds no match at any length and returns -1; a block of
    // literals alone can thus still pass with no distance code.
    if (h.counts[0] == n) return true;
    int left = 1;
    for (int len = 1; len <= most_bits; ++len) {
        // left is the number of codes still free at this length: each free prefix splits into two.
        // Three codes of length 1 give 2 - 3 = -1, too many.
        left <<= 1;
        left -= h.counts[static_cast<std::size_t>(len)];
        if (left < 0) return false;
    }
    // offsets[len] is where symbols of that length begin. Lengths {2, 1, 2} give offsets 0 and 1
    // for lengths 1 and 2, and symbols {1, 0, 2}.
    std::array<short, most_bits + 1> offsets{};
    for (int len = 1; len < most_bits; ++len) {
        offsets[static_cast<std::size_t>(len + 1)] =
            static_cast<short>(offsets[static_cast<std::size_t>(len)] + h.counts[static_cast<std::size_t>(len)]);
    }
    for (int s = 0; s < n; ++s) {
        if (lengths[s] != 0)
            h.symbols[static_cast<std::size_t>(offsets[static_cast<std::size_t>(lengths[s])]++)] =
                static_cast<short>(s);
    }
    return true;
}

// first is the lowest code of the current length and index its place in symbols. With symbols {1,
// 0, 2} from lengths {2, 1, 2}, the bits 1, 1 miss at length 1; at length 2 code is 3, first 2 and
// index 1, so symbols[2] = 2 is returned. Returns -1 when input ends or no code fits.
int decode(Reader& r, const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= most_bits; ++len) {
        code |= r.take(1);
        if (r.failed) return -1;
        const int count = h.counts[static_cast<std::size_t>(len)];
        if (code - count < first) return h.symbols[static_cast<std::size_t>(index + (code - first))];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

constexpr std::array<short, 29> length_base = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<short, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<short, 30> distance_base = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                 33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<short, 30> distance_extra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct Writer {
    std::uint8_t* out;
    std::size_t size;
    std::size_t at = 0;
};

// Runs until the end-of-block symbol, 256; a true result says nothing about whether the output is
// full.
bool codes(Reader& r, Writer& w, const Huffman& lengths, const Huffman& distances) {
    while (true) {
        const int symbol = decode(r, lengths);
        if (symbol < 0) return false;
        if (symbol < 256) {
            if (w.at == w.size) return false;
            w.out[w.at++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        if (symbol == 256) return true;
        const int l = symbol - 257;
        // The fixed code also has symbols 286 and 287, which would index past the length tables.
        if (l >= 29) return false;
        // Symbol 266 gives l = 9, so base 13 and one extra bit: a length of 13 or 14. Missing
        // input yields 0 here and is caught by the test of r.failed before the copy.
        const std::size_t length = static_cast<std::size_t>(length_base[static_cast<std::size_t>(l)] +
                                                            r.take(length_extra[static_cast<std::size_t>(l)]));
        const int d = decode(r, distances);
        if (d < 0 || d >= 30) return false;
        const std::size_t distance = static_cast<std::size_t>(distance_base[static_cast<std::size_t>(d)] +
                                                              r.take(distance_extra[static_cast<std::size_t>(d)]));
        if (r.failed || distance > w.at || length > w.size - w.at) return false;
        // The copy must go forward byte by byte, since source and target may overlap: distance 1
        // with length 5 repeats the last byte five times.
        for (std::size_t i = 0; i < length; ++i, ++w.at) w.out[w.at] = w.out[w.at - distance];
    }
}

bool stored(Reader& r, Writer& w) {
    // Stored data begins at a byte boundary. The Reader never holds a whole unread byte, so
    // dropping its bits loses only the rest of the current one.
    r.bits = 0;
    r.count = 0;
    if (r.size - r.at < 4) return false;
    const unsigned length = r.in[r.at] | r.in[r.at + 1] << 8;
    const unsigned complement = r.in[r.at + 2] | r.in[r.at + 3] << 8;
    r.at += 4;
    // The mask is needed because ~ also sets the upper bits of the unsigned. A length of 5 is
    // stored as 05 00 FA FF.
    if (length != (~complement & 0xFFFF) || r.size - r.at < length || w.size - w.at < length) return false;
    for (unsigned i = 0; i < length; ++i) w.out[w.at++] = r.in[r.at++];
    return true;
}

bool fixed(Reader& r, Writer& w) {
    // Built once, at the first fixed block, and shared by later calls. The 30 distance codes leave
    // two 5-bit patterns unused, for which decode returns -1.
    static const std::array<Huffman, 2> tables = [] {
        std::array<Huffman, 2> t{};
        std::array<short, 288> lengths{};
        for (int s = 0; s < 288; ++s)
            lengths[static_cast<std::size_t>(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        build(t[0], lengths.data(), 288);
        std::array<short, 30> distances{};
        distances.fill(5);
        build(t[1], distances.data(), 30);
        return t;
    }();
    return codes(r, w, tables[0], tables[1]);
}

bool dynamic(Reader& r, Writer& w) {
    static constexpr std::array<std::uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
    const int literal_count = r.take(5) + 257;
    const int distance_count = r.take(5) + 1;
    const int code_count = r.take(4) + 4;
    if (r.failed || literal_count > 286 || distance_count > 30) return false;
    // Serves twice: first for the 19 lengths of the code-length code, then, once that is built,
    // for the literal and distance lengths, at most 286 + 30 = 316.
    std::array<short, 320> lengths{};
    for (int i = 0; i < code_count; ++i) lengths[order[static_cast<std::size_t>(i)]] = static_cast<short>(r.take(3));
    Huffman code_lengths, literals, distances;
    if (r.failed || !build(code_lengths, lengths.data(), 19)) return false;
    int at = 0;
    // Both sets of lengths are read as one run, so a repeat may cross from the literals into the
    // distances.
    while (at < literal_count + distance_count) {
        int symbol = decode(r, code_lengths);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[static_cast<std::size_t>(at++)] = static_cast<short>(symbol);
            continue;
        }
        short value = 0;
        int repeat = 0;
        if (symbol == 16) {
            if (at == 0) return false;
            value = lengths[static_cast<std::size_t>(at - 1)];
            repeat = 3 + r.take(2);
        } else if (symbol == 17) {
            repeat = 3 + r.take(3);
        } else {
            repeat = 11 + r.take(7);
        }
        if (r.failed || at + repeat > literal_count + distance_count) return false;
        while (repeat-- > 0) lengths[static_cast<std::size_t>(at++)] = value;
    }
    // Without a code for symbol 256 the block could never end. The index is always filled, as
    // literal_count is at least 257.
    if (lengths[256] == 0) return false;
    if (!build(literals, lengths.data(), literal_count)) return false;
    if (!build(distances, lengths.data() + literal_count, distance_count)) return false;
    return codes(r, w, literals, distances);
}

}  // namespace

bool inflate_raw(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t out_size) {
    Reader r{in, in_size};
    Writer w{out, out_size};
    int last = 0;
    do {
        last = r.take(1);
        const int type = r.take(2);
        if (r.failed) return false;
        bool sound = false;
        if (type == 0)
            sound = stored(r, w);
        else if (type == 1)
            sound = fixed(r, w);
        else if (type == 2)
            sound = dynamic(r, w);
        // Type 3 matches no branch and so ends here with sound still false.
        if (!sound || r.failed) return false;
        // A cluster's stream may stop once the cluster is full.
        if (w.at == w.size) return true;
    } while (last == 0);
    // Reached only when the last block left the output short.
    return w.at == w.size;
}

}  // namespace dos::fat
