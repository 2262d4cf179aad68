#include "platform/directory_index.h"

#include <algorithm>

#include "platform/machine_impl.h"

namespace dos {

DirectoryIndex::Listing* DirectoryIndex::known(const std::string& directory) {
    if (last_listing_ != nullptr && last_directory_ == directory) return last_listing_;
    auto found = listings_.find(directory);
    if (found == listings_.end()) return nullptr;
    last_directory_ = directory;
    last_listing_ = &found->second;
    return last_listing_;
}

void DirectoryIndex::erase(const std::string& directory) {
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
    std::vector<std::string> names;
    if (host_.list_directory(directory, names) != 0) {
        erase(directory);
        return nullptr;
    }
    Listing listing;
    listing.change_stamp_ns = status.change_stamp_ns;
    listing.device = status.device;
    listing.inode = status.inode;
    listing.by_key.reserve(names.size());
    for (auto& name : names) listing.by_key[upper_ascii(name)].push_back(std::move(name));
    Listing& kept = listings_[directory] = std::move(listing);
    last_directory_ = directory;
    last_listing_ = &kept;
    return &kept;
}

std::vector<std::string> DirectoryIndex::matches(const std::string& directory, std::string_view name) {
    Listing* listing = current_listing(directory);
    if (listing == nullptr) return {};
    auto hit = listing->by_key.find(upper_ascii(name));
    if (hit == listing->by_key.end()) return {};
    // The host's directory order means nothing to a user: the order of a
    // listing does.
    std::vector<std::string> names = hit->second;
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
    return listing->by_key.find(upper_ascii(name)) == listing->by_key.end();
}

void DirectoryIndex::forget(const std::string& directory) { erase(directory); }

// The directory's new stamp is taken after the layer's own change, so that
// the change does not make the next look-up read the whole directory again.
void DirectoryIndex::note_own_change(const std::string& directory, Listing& listing) {
    HostStat status;
    if (host_.status(directory, status) != 0) {
        erase(directory);
        return;
    }
    listing.change_stamp_ns = status.change_stamp_ns;
}

void DirectoryIndex::added(const std::string& directory, const std::string& name) {
    Listing* listing = known(directory);
    if (listing == nullptr) return;
    auto& names = listing->by_key[upper_ascii(name)];
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    note_own_change(directory, *listing);
}

void DirectoryIndex::removed(const std::string& directory, const std::string& name) {
    Listing* listing = known(directory);
    if (listing == nullptr) return;
    auto key = listing->by_key.find(upper_ascii(name));
    if (key != listing->by_key.end()) {
        std::erase(key->second, name);
        if (key->second.empty()) listing->by_key.erase(key);
    }
    note_own_change(directory, *listing);
}

}  // namespace dos
