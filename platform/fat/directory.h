// A directory as the image host holds it: its bytes read whole, the
// clusters they came from, and an index of the names in it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fat/directory_entry.h"

namespace dos::fat {

struct Directory {
    bool fixed_root = false;
    std::vector<std::uint32_t> clusters;
    std::vector<std::uint8_t> bytes;
    // Every entry before this one is in use (neither free nor the end), so
    // that finding a free slot does not walk a large directory from its
    // start for every new name.
    std::size_t in_use_below = 0;
    // Where each name stands, made at the first look-up and kept current as
    // entries change, so that copying many files into one directory does not
    // walk it from its start for every name. A directory that holds a name
    // twice (a damaged one) is walked instead: the first entry must win.
    mutable std::unordered_map<std::string, std::size_t> names;
    mutable bool names_made = false;
    mutable bool names_twice = false;
    // Slots held for copies without a name (see ImageCore::hold_slot): each
    // reads as a deleted entry, and no other name takes it.
    std::vector<std::size_t> held;

    std::size_t count() const { return bytes.size() / entry_size; }
    bool holds(std::size_t index) const { return std::find(held.begin(), held.end(), index) != held.end(); }
    // The raw 32 bytes of slot i.
    const std::uint8_t* entry(std::size_t i) const { return bytes.data() + i * entry_size; }
    DirectoryEntry decoded(std::size_t i) const { return DirectoryEntry::decode(entry(i)); }

    void make_names() const;
    // Puts an entry's 32 bytes in place, keeping the names current.
    void set_entry(std::size_t index, const std::uint8_t* raw);
};

}  // namespace dos::fat
