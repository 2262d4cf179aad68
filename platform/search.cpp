// Find first / find next (4Eh, 4Fh): a sorted snapshot of the matching
// entries, kept in the find record's own search.
#include <algorithm>
#include <cerrno>
#include <numeric>

#include "platform/machine_impl.h"

namespace dos {

struct SearchState {
    std::vector<SearchEntry> entries;
    std::size_t next = 0;
};

namespace {

constexpr std::uint8_t searched_bits = attribute::hidden | attribute::system | attribute::directory;

std::uint8_t attribute_of(std::string_view name, const HostStat& status) {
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

SearchEntry entry_of(std::string name, const HostStat& status) {
    SearchEntry entry;
    entry.attribute = status.dos_entry ? status.dos_attributes : attribute_of(name, status);
    entry.packed = status.dos_entry;
    entry.date = status.dos_date;
    entry.time = status.dos_time;
    entry.name = std::move(name);
    entry.mtime = status.mtime;
    entry.size = status.kind == HostFileKind::regular ? status.size : 0;
    entry.identity = {status.device, status.inode};
    return entry;
}

void fill(FindRecord& record, const SearchEntry& entry) {
    record.attribute = entry.attribute;
    if (entry.packed) {
        record.date = entry.date;
        record.time = entry.time;
    } else {
        pack_host_time(entry.mtime, record.date, record.time);
    }
    record.size = entry.size;
    record.name = entry.name;
    record.identity = entry.identity;
}

// Sorts by the name with a-z upper-cased, byte-wise, ties by the exact bytes.
void sort_entries(std::vector<SearchEntry>& entries, std::size_t from) {
    std::size_t count = entries.size() - from;
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::size_t i = from; i < entries.size(); ++i) keys.push_back(upper_ascii(entries[i].name));
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        int by_key = keys[a].compare(keys[b]);
        if (by_key != 0) return by_key < 0;
        return entries[from + a].name < entries[from + b].name;
    });
    keys = {};
    std::vector<SearchEntry> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i = 0; i < from; ++i) sorted.push_back(std::move(entries[i]));
    for (std::size_t i : order) sorted.push_back(std::move(entries[from + i]));
    entries = std::move(sorted);
}

}  // namespace

ErrorCode Machine::find_first(std::string_view pattern, std::uint8_t attributes, FindRecord& record) {
    record.search.reset();
    auto where = impl_->resolve(pattern, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return where.error;
    const ResolvedPath& place = where.value;
    if (place.name.empty()) return error::path_not_found;
    auto state = std::make_shared<SearchState>();
    auto& entries = state->entries;

    // "." and ".." stand for the directory and its parent, but not at a root.
    auto add_dot_entries = [&](std::string_view name) {
        if (place.at_root() || (attributes & attribute::directory) == 0) return;
        for (std::string_view dot : {".", ".."}) {
            if (has_wildcard(name) ? !wildcard_match(name, dot) : name != dot) continue;
            std::vector<std::string> directories = place.directories;
            if (dot == "..") directories.pop_back();
            HostStat status;
            if (impl_->host.status(impl_->directory_host(place.drive, directories), status) == 0) {
                entries.push_back(entry_of(std::string(dot), status));
            }
        }
    };

    if (!has_wildcard(place.name)) {
        // One name: looked up, not listed, so that a look-up per copied file
        // does not read the destination directory again each time.
        if (place.name == "." || place.name == "..") {
            add_dot_entries(place.name);
        } else if (auto found = impl_->find_entry(place.directory_host, place.name)) {
            SearchEntry entry = entry_of(std::move(found->host_name), found->status);
            if (wanted(entry.attribute, attributes)) entries.push_back(std::move(entry));
        }
    } else {
        std::vector<HostEntry> listed;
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
        if (int failure = impl_->host.scan_directory(place.directory_host, wanted_name, listed)) {
            return failure == ENOENT || failure == ENOTDIR ? error::path_not_found
                                                           : dos_error(failure, Direction::reading);
        }
        if (!own_order) add_dot_entries(place.name);
        std::size_t dots = entries.size();
        entries.reserve(dots + listed.size());
        for (auto& found : listed) {
            SearchEntry entry = entry_of(std::move(found.name), found.status);
            if (wanted(entry.attribute, attributes)) entries.push_back(std::move(entry));
        }
        listed = {};
        if (!own_order) sort_entries(entries, dots);
        entries.shrink_to_fit();
    }
    if (entries.empty()) return error::file_not_found;
    fill(record, entries[0]);
    state->next = 1;
    record.search = std::move(state);
    return error::none;
}

ErrorCode Machine::find_next(FindRecord& record) {
    SearchState* state = record.search.get();
    if (state == nullptr) return error::no_more_files;
    if (state->next >= state->entries.size()) {
        record.search.reset();
        return error::no_more_files;
    }
    fill(record, state->entries[state->next++]);
    return error::none;
}

}  // namespace dos
