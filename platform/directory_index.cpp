#include "platform/directory_index.h"

#include <algorithm>

#include "platform/machine_impl.h"

namespace dos {

DirectoryIndex::Listing* DirectoryIndex::current_listing(const std::string& directory) {
    HostStat status;
    if (host_.status(directory, status) != 0 || status.kind != HostFileKind::directory) {
        listings_.erase(directory);
        return nullptr;
    }
    auto known = listings_.find(directory);
    if (known != listings_.end() && known->second.change_stamp_ns == status.change_stamp_ns &&
        known->second.device == status.device && known->second.inode == status.inode) {
        return &known->second;
    }
    std::vector<std::string> names;
    if (host_.list_directory(directory, names) != 0) {
        listings_.erase(directory);
        return nullptr;
    }
    Listing listing;
    listing.change_stamp_ns = status.change_stamp_ns;
    listing.device = status.device;
    listing.inode = status.inode;
    listing.by_key.reserve(names.size());
    for (auto& name : names) listing.by_key[upper_ascii(name)].push_back(std::move(name));
    return &(listings_[directory] = std::move(listing));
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

void DirectoryIndex::forget(const std::string& directory) { listings_.erase(directory); }

// The directory's new stamp is taken after the layer's own change, so that
// the change does not make the next look-up read the whole directory again.
void DirectoryIndex::note_own_change(const std::string& directory, Listing& listing) {
    HostStat status;
    if (host_.status(directory, status) != 0) {
        listings_.erase(directory);
        return;
    }
    listing.change_stamp_ns = status.change_stamp_ns;
}

void DirectoryIndex::added(const std::string& directory, const std::string& name) {
    auto known = listings_.find(directory);
    if (known == listings_.end()) return;
    auto& names = known->second.by_key[upper_ascii(name)];
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    note_own_change(directory, known->second);
}

void DirectoryIndex::removed(const std::string& directory, const std::string& name) {
    auto known = listings_.find(directory);
    if (known == listings_.end()) return;
    auto key = known->second.by_key.find(upper_ascii(name));
    if (key != known->second.by_key.end()) {
        std::erase(key->second, name);
        if (key->second.empty()) known->second.by_key.erase(key);
    }
    note_own_change(directory, known->second);
}

}  // namespace dos
