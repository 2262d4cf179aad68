/*
 * Answers case-blind look-ups from listings held in memory, each tied to the change stamp, device
 * and inode of its directory. matches goes through current_listing, which reads the directory
 * again when one of these differs; rules_out consults a held listing and never reads a directory.
 * added and removed edit the held names and then take the new stamp, so they belong after the
 * change on the host.
 */
#include "platform/directory_index.h"

#include <algorithm>

#include "platform/machine_impl.h"

namespace dos {

// FNV-1a over the upper-cased bytes.
std::size_t DirectoryIndex::CaseBlindHash::operator()(std::string_view name) const {
    std::uint64_t hash = 14695981039346656037ULL;
    for (char c : name) {
        // Must fold case just as CaseBlindEqual does: "Foo" and "FOO" need one hash to be found in
        // one equal_range.
        hash ^= static_cast<unsigned char>(upper_ascii(c));
        hash *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
}

bool DirectoryIndex::CaseBlindEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    }
    return true;
}

DirectoryIndex::Listing* DirectoryIndex::known(const std::string& directory) {
    if (last_listing_ != nullptr && last_directory_ == directory) return last_listing_;
    auto found = listings_.find(directory);
    if (found == listings_.end()) return nullptr;
    last_directory_ = directory;
    last_listing_ = &found->second;
    return last_listing_;
}

void DirectoryIndex::erase(const std::string& directory) {
    // last_listing_ points into listings_. Adding other directories does not move an
    // unordered_map's elements, but erasing this one destroys it, so the shortcut is dropped
    // first.
    if (last_directory_ == directory) last_listing_ = nullptr;
    listings_.erase(directory);
}

bool DirectoryIndex::stamp_holds(const Listing& listing, const HostStat& status) {
    return listing.change_stamp_ns == status.change_stamp_ns && listing.device == status.device &&
           listing.inode == status.inode;
}

DirectoryIndex::Listing* DirectoryIndex::current_listing(const std::string& directory) {
    HostStat status;
    if (host_.status(directory, status) != 0 || status.kind != HostFileKind::directory) {
        erase(directory);
        return nullptr;
    }
    Listing* held = known(directory);
    if (held != nullptr && stamp_holds(*held, status)) return held;
    // The names are read after the status was taken: a change during the reading that moves the
    // stamp leaves the older one in the listing, and the next look-up reads again.
    std::vector<std::string> names;
    if (host_.list_directory(directory, names) != 0) {
        erase(directory);
        return nullptr;
    }
    Listing listing;
    listing.change_stamp_ns = status.change_stamp_ns;
    listing.device = status.device;
    listing.inode = status.inode;
    listing.names.reserve(names.size());
    for (auto& name : names) listing.names.insert(std::move(name));
    Listing& kept = listings_[directory] = std::move(listing);
    last_directory_ = directory;
    last_listing_ = &kept;
    return &kept;
}

std::vector<std::string> DirectoryIndex::matches(const std::string& directory, std::string_view name) {
    Listing* listing = current_listing(directory);
    if (listing == nullptr) return {};
    auto [first, last] = listing->names.equal_range(name);
    // The host's directory order means nothing to a user: the order of a
    // listing does.
    std::vector<std::string> names(first, last);
    std::sort(names.begin(), names.end());
    return names;
}

bool DirectoryIndex::rules_out(const std::string& directory, std::string_view name) {
    if (name.empty() || is_dot_name(name)) return false;
    const Listing* listing = known(directory);
    if (listing == nullptr || !host_.lists_every_name(directory)) return false;
    HostStat status;
    if (host_.status(directory, status) != 0 || status.kind != HostFileKind::directory ||
        !stamp_holds(*listing, status)) {
        return false;
    }
    return listing->names.find(name) == listing->names.end();
}

void DirectoryIndex::forget(const std::string& directory) { erase(directory); }

// The directory's new stamp is taken after the layer's own change, so that
// the change does not make the next look-up read the whole directory again.
void DirectoryIndex::note_own_change(const std::string& directory, Listing& listing) {
    HostStat status;
    if (host_.status(directory, status) != 0) {
        // This destroys `listing` itself, so nothing may touch it afterwards.
        erase(directory);
        return;
    }
    // Device and inode stay as they were read: if another directory now stands at this path,
    // stamp_holds still fails.
    listing.change_stamp_ns = status.change_stamp_ns;
}

void DirectoryIndex::added(const std::string& directory, const std::string& name) {
    Listing* listing = known(directory);
    if (listing == nullptr) return;
    auto [first, last] = listing->names.equal_range(name);
    // The multiset would take the same spelling twice, so an exact match is looked for first;
    // "foo" beside "FOO" is still an entry of its own.
    if (std::find(first, last, name) == last) listing->names.insert(name);
    note_own_change(directory, *listing);
}

void DirectoryIndex::removed(const std::string& directory, const std::string& name) {
    Listing* listing = known(directory);
    if (listing == nullptr) return;
    auto [first, last] = listing->names.equal_range(name);
    // Only the exact spelling goes: with "foo" and "FOO" held, removing "foo" leaves "FOO" to be
    // found.
    auto exact = std::find(first, last, name);
    if (exact != last) listing->names.erase(exact);
    note_own_change(directory, *listing);
}

}  // namespace dos
