// A quick hash of a path for the host's short memories, which look a path
// up among a few remembered ones at every call: the paths of one directory
// have the same length and differ only near their end, so comparing texts
// runs through the whole shared beginning slot after slot, while one hash,
// taken once, tells nearly every slot apart in one comparison. Equal hashes
// are still checked by the texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dos {

inline std::uint64_t path_hash(std::string_view path) {
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = path.size() * multiplier;
    const auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 32;
    };
    const char* at = path.data();
    std::size_t left = path.size();
    // Eight bytes a step; the rest as the last eight bytes of the path,
    // which overlap the step before (the length is in the hash already).
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        mix(word);
    }
    if (left > 0) {
        std::uint64_t word = 0;
        if (path.size() >= 8) {
            std::memcpy(&word, path.data() + path.size() - 8, 8);
        } else {
            for (std::size_t i = 0; i < left; ++i) word |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
        }
        mix(word);
    }
    return hash;
}

}  // namespace dos
