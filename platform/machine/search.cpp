// Find first / find next (4Eh, 4Fh): a sorted snapshot of the matching
// entries, kept in the find record's own search.
#include <algorithm>
#include <cerrno>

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

void fill(FindRecord& record, const HostEntry& entry) {
    const HostStat& status = entry.status;
    record.attribute = attribute_of(entry.name, status);
    if (status.dos_entry) {
        record.date = status.dos_date;
        record.time = status.dos_time;
    } else {
        pack_host_time(status.mtime, record.date, record.time);
    }
    record.size = status.kind == HostFileKind::regular ? status.size : 0;
    record.name = entry.name;
    record.identity = {status.device, status.inode};
    record.modified_ns = status.change_stamp_ns;
}

// The order of a search: by the name with a-z upper-cased, byte-wise, ties
// by the exact bytes. The upper-cased names are kept side by side in one
// text, so that sorting a large directory allocates nothing per name.
void sort_found(const std::vector<HostEntry>& listed, std::vector<std::uint32_t>& order, std::size_t from) {
    // Each name's first sixteen bytes, upper-cased and packed so that
    // comparing the numbers compares the bytes: most pairs are told apart
    // by them without touching the names, which lie all over memory.
    struct Key {
        std::uint64_t high;
        std::uint64_t low;
        std::uint32_t index;
    };
    std::vector<Key> keys;
    keys.reserve(order.size() - from);
    for (std::size_t at = from; at < order.size(); ++at) {
        const std::string& name = listed[order[at]].name;
        std::uint64_t packed[2] = {0, 0};
        for (std::size_t i = 0; i < 16 && i < name.size(); ++i) {
            packed[i / 8] |= std::uint64_t{static_cast<unsigned char>(upper_ascii(name[i]))} << (56 - 8 * (i % 8));
        }
        keys.push_back({packed[0], packed[1], order[at]});
    }
    auto after_prefix = [&](const Key& a, const Key& b) {
        // The same first sixteen bytes (or a name that ends within them, the
        // shorter one then holding zeros where the other holds bytes).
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
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        return after_prefix(a, b);
    });
    for (std::size_t at = from; at < order.size(); ++at) order[at] = keys[at - from].index;
}

}  // namespace

ErrorCode Machine::find_first(std::string_view pattern, std::uint8_t attributes, FindRecord& record) {
    record.search.reset();
    auto where = impl_->resolve(pattern, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return where.error;
    const ResolvedPath& place = where.value;
    if (place.name.empty()) return error::path_not_found;
    if (!has_wildcard(place.name) && !is_dot_name(place.name)) {
        // One name: looked up, not listed, so that a look-up per copied file
        // does not read the destination directory again each time. It finds
        // one entry at most, and leaves nothing to search on.
        auto found = impl_->find_entry(place.directory_host, place.name);
        if (!found) return error::file_not_found;
        const HostEntry entry{std::move(found->host_name), std::move(found->status)};
        if (!wanted(attribute_of(entry.name, entry.status), attributes)) return error::file_not_found;
        fill(record, entry);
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
            if (impl_->host.status(impl_->directory_host(place.drive, directories), status) == 0) {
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
        bool own_order = impl_->host.keeps_dos_order(place.directory_host);
        bool hidden_wanted = own_order || (attributes & attribute::hidden) != 0;
        // Names are matched before the entry is examined: only matches cost
        // a look at the disk, and hidden ones need none to be left out.
        auto wanted_name = [&](std::string_view candidate) {
            return (hidden_wanted || candidate[0] != '.') && wildcard_match(name, candidate);
        };
        if (int failure = impl_->host.scan_directory(place.directory_host, wanted_name, entries)) {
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
    fill(record, entries[order[0]]);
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
    fill(record, state->entries[state->order[state->next++]]);
    return error::none;
}

}  // namespace dos
