// Find first / find next (4Eh, 4Fh): a sorted snapshot of the matching
// entries, kept in the find record's own search.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "machine/machine_impl.h"

namespace dos {

// The entries as the host listed them (the dot entries after them) and the
// order in which the search finds them: a large directory is kept once,
// never copied into another list.
struct SearchState {
    std::vector<HostEntry> entries;
    std::vector<std::uint32_t> order;
    std::size_t next = 0;
};

namespace {

constexpr std::uint8_t searched_bits = attribute::hidden | attribute::system | attribute::directory;

std::uint8_t attribute_of(std::string_view name, const HostStat& status) {
    // An entry of a disk image carries its own bits.
    if (status.dos_entry) return status.dos_attributes;
    std::uint8_t bits = 0;
    switch (status.kind) {
        case HostFileKind::directory: bits = attribute::directory; break;
        case HostFileKind::regular: bits = attribute::archive; break;
        case HostFileKind::other: bits = attribute::system; break;
    }
    if ((status.mode & 0200) == 0) bits |= attribute::read_only;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") bits |= attribute::hidden;
    return bits;
}

// Plain files are always found; hidden, system and directory entries only
// when the mask asks for them.
bool wanted(std::uint8_t bits, std::uint8_t mask) { return (bits & searched_bits & ~mask) == 0; }

// The record of an entry; `name` is the entry's, copied or moved in.
template <typename Name>
void fill(FindRecord& record, Name&& name, const HostStat& status) {
    record.attribute = attribute_of(name, status);
    if (status.dos_entry) {
        record.date = status.dos_date;
        record.time = status.dos_time;
    } else {
        pack_host_time(status.mtime, record.date, record.time);
    }
    record.size = status.kind == HostFileKind::regular ? status.size : 0;
    record.name = std::forward<Name>(name);
    record.identity = {status.device, status.inode};
    record.modified_ns = status.change_stamp_ns;
}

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

// The order of a search: by the name with a-z upper-cased, byte-wise, ties
// by the exact bytes. Most names are told apart by their first sixteen
// bytes, sorted as numbers without touching the names, which lie all over
// memory; names that share them are then ordered by the rest.
void sort_found(const std::vector<HostEntry>& listed, std::vector<std::uint32_t>& order, std::size_t from) {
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

}  // namespace

ErrorCode Machine::find_first(std::string_view pattern, std::uint8_t attributes, FindRecord& record) {
    record.search.reset();
    auto where = impl_->resolve(pattern, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return where.error;
    const ResolvedPath& place = where.value;
    if (place.name.empty()) return error::path_not_found;
    const std::string& last = place.name;
    if (!has_wildcard(last) && !is_dot_name(last)) {
        // One name: looked up, not listed, so that a look-up per copied file
        // does not read the destination directory again each time. It finds
        // one entry at most, and leaves nothing to search on: the entry's
        // name goes straight into the record.
        auto found = impl_->find_entry(place, last);
        if (!found) return error::file_not_found;
        if (!wanted(attribute_of(found->host_name, found->status), attributes)) return error::file_not_found;
        fill(record, std::move(found->host_name), found->status);
        return error::none;
    }
    auto state = std::make_shared<SearchState>();
    auto& entries = state->entries;
    auto& order = state->order;
    auto add = [&](std::string name, const HostStat& status) {
        if (!wanted(attribute_of(name, status), attributes)) return;
        order.push_back(static_cast<std::uint32_t>(entries.size()));
        entries.push_back({std::move(name), status});
    };

    // "." and ".." stand for the directory and its parent, but not at a root.
    std::vector<HostEntry> dot_entries;
    auto find_dot_entries = [&](std::string_view name) {
        if (place.at_root() || (attributes & attribute::directory) == 0) return;
        for (std::string_view dot : {".", ".."}) {
            if (has_wildcard(name) ? !wildcard_match(name, dot) : name != dot) continue;
            std::vector<std::string> directories = place.directories;
            if (dot == "..") directories.pop_back();
            HostStat status;
            if (impl_->host(place.drive).status(impl_->directory_host(place.drive, directories), status) == 0) {
                dot_entries.push_back({std::string(dot), status});
            }
        }
    };

    if (is_dot_name(place.name)) {
        find_dot_entries(place.name);
        for (auto& dot : dot_entries) add(std::move(dot.name), dot.status);
    } else {
        const std::string& name = place.name;
        // A disk image gives its entries in its own order, "." and ".." among
        // them, and tells hidden ones by their attribute.
        bool own_order = impl_->host(place.drive).keeps_dos_order(place.directory_host);
        bool hidden_wanted = own_order || (attributes & attribute::hidden) != 0;
        // Names are matched before the entry is examined: only matches cost
        // a look at the disk, and hidden ones need none to be left out.
        // "*.*", a lone star for the base and for the extension, takes every
        // name: the usual listing matches nothing name by name.
        const bool every_name = name == "*.*";
        auto wanted_name = [&](std::string_view candidate) {
            return (hidden_wanted || candidate[0] != '.') && (every_name || wildcard_match(name, candidate));
        };
        if (int failure = impl_->host(place.drive).scan_directory(place.directory_host, wanted_name, entries)) {
            return failure == ENOENT || failure == ENOTDIR ? error::path_not_found
                                                           : dos_error(failure, Direction::reading);
        }
        // A disk image lists "." and ".." itself and is not sorted.
        if (!own_order) find_dot_entries(place.name);
        // The dot entries first, then the listed ones that the mask wants,
        // sorted.
        const auto listed = static_cast<std::uint32_t>(entries.size());
        order.reserve(listed + dot_entries.size());
        for (auto& dot : dot_entries) add(std::move(dot.name), dot.status);
        const std::size_t dots = order.size();
        for (std::uint32_t i = 0; i < listed; ++i) {
            if (wanted(attribute_of(entries[i].name, entries[i].status), attributes)) order.push_back(i);
        }
        if (!own_order) sort_found(entries, order, dots);
    }
    if (order.empty()) return error::file_not_found;
    fill(record, entries[order[0]].name, entries[order[0]].status);
    state->next = 1;
    record.search = std::move(state);
    return error::none;
}
ErrorCode Machine::find_next(FindRecord& record) {
    SearchState* state = record.search.get();
    if (state == nullptr) return error::no_more_files;
    if (state->next >= state->order.size()) {
        record.search.reset();
        return error::no_more_files;
    }
    // The order jumps about the listing, which lies in the host's order: the
    // entry a few steps on is fetched into the cache while this one is read.
    constexpr std::size_t ahead = 4;
    if (state->next + ahead < state->order.size()) {
        __builtin_prefetch(&state->entries[state->order[state->next + ahead]]);
    }
    const HostEntry& entry = state->entries[state->order[state->next++]];
    fill(record, entry.name, entry.status);
    return error::none;
}

}  // namespace dos
