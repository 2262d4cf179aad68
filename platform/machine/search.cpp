// Find first / find next (4Eh, 4Fh): a snapshot of the matching entries in
// the order the volume shows them, kept in the find record's own search.
#include <utility>

#include "machine/machine_impl.h"

namespace dos {

// What the volume found, in the order it found it.
struct SearchState {
    Listing listing;
    std::size_t next = 0;
};

namespace {

// The record of an entry; its name is copied or moved in.
template <typename Entry>
void fill(FindRecord& record, Entry&& entry) {
    record.attribute = entry.attributes;
    record.date = entry.date;
    record.time = entry.time;
    record.size = entry.size;
    record.identity = entry.identity;
    record.modified_ns = entry.change_stamp;
    record.status_changed_ns = entry.status_change;
    record.name = std::forward<Entry>(entry).name;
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
        if (!found || !search_wants(found->attributes, attributes)) return error::file_not_found;
        fill(record, std::move(*found));
        return error::none;
    }
    auto state = std::make_shared<SearchState>();
    if (ErrorCode failure = impl_->volume(place.drive).search(place.directory(), last, attributes, state->listing)) {
        return failure;
    }
    const Listing& listing = state->listing;
    if (listing.order.empty()) return error::file_not_found;
    fill(record, listing.entries[listing.order[0]]);
    state->next = 1;
    record.search = std::move(state);
    return error::none;
}

ErrorCode Machine::find_next(FindRecord& record) {
    SearchState* state = record.search.get();
    if (state == nullptr) return error::no_more_files;
    const Listing& listing = state->listing;
    if (state->next >= listing.order.size()) {
        record.search.reset();
        return error::no_more_files;
    }
    // The order jumps about the listing, which lies in the volume's order:
    // the entry a few steps on is fetched into the cache while this one is
    // read.
    constexpr std::size_t ahead = 4;
    if (state->next + ahead < listing.order.size()) {
        __builtin_prefetch(&listing.entries[listing.order[state->next + ahead]]);
    }
    fill(record, listing.entries[listing.order[state->next++]]);
    return error::none;
}

}  // namespace dos
