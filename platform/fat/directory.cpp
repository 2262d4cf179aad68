// The name index of a directory held in memory.
#include "fat/directory.h"

#include <cstring>

namespace dos::fat {

void Directory::make_names() const {
    names.clear();
    names_twice = false;
    for (std::size_t i = 0; i < count() && !is_end(entry(i)); ++i) {
        if (has_dos_name(entry(i)) && !names.try_emplace(name_key(entry(i) + entry_field::name), i).second)
            names_twice = true;
    }
    names_made = true;
}

void Directory::set_entry(std::size_t index, const std::uint8_t* raw) {
    std::uint8_t* at = bytes.data() + index * entry_size;
    const bool was_end = is_end(at);
    if (names_made && has_dos_name(at)) names.erase(name_key(at + entry_field::name));
    std::memcpy(at, raw, entry_size);
    if (!names_made) return;
    // A new end mark hides what follows it, a filled end shows what followed
    // it: both are rare, and the names are made again.
    bool end_moved = is_end(raw) || (was_end && index + 1 < count() && !is_end(entry(index + 1)));
    if (end_moved || names_twice) {
        names_made = false;
        return;
    }
    if (has_dos_name(at) && !names.try_emplace(name_key(at + entry_field::name), index).second) names_twice = true;
}

}  // namespace dos::fat
