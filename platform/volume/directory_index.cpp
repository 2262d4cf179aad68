#include "volume/directory_index.h"

#include <algorithm>

#include "dos/dos_names.h"

namespace dos {

// FNV-1a over the upper-cased bytes.
std::size_t DirectoryIndex::CaseBlindHash::operator()(std::string_view name) const {
    std::uint64_t hash = 14695981039346656037ULL;
    for (char c : name) {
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

DirectoryIndex::~DirectoryIndex() {
    for (const auto& [watch, directory] : watched_) host_.unwatch_names(watch);
}

void DirectoryIndex::add_name(Names& names, std::string_view name) {
    auto [first, last] = names.equal_range(name);
    if (std::find(first, last, name) == last) names.emplace(name);
}

void DirectoryIndex::remove_name(Names& names, std::string_view name) {
    auto [first, last] = names.equal_range(name);
    auto exact = std::find(first, last, name);
    if (exact != last) names.erase(exact);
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
    auto found = listings_.find(directory);
    if (found == listings_.end()) return;
    if (found->second.watched) {
        host_.unwatch_names(found->second.watch);
        watched_.erase(found->second.watch);
    }
    if (last_listing_ == &found->second) last_listing_ = nullptr;
    listings_.erase(found);
}

void DirectoryIndex::erase_watched() {
    std::vector<std::string> directories;
    for (const auto& [watch, directory] : watched_) directories.push_back(directory);
    for (const std::string& directory : directories) erase(directory);
    watched_.clear();
}

void DirectoryIndex::take_changes() {
    if (watched_.empty()) return;
    changes_.clear();
    if (host_.name_changes(changes_) != 0) {
        // What happened cannot be told: nothing watched is current.
        erase_watched();
        return;
    }
    for (const NameChange& change : changes_) {
        if (change.kind == NameChange::Kind::lost && change.watch == 0) {
            erase_watched();
            continue;
        }
        auto watched = watched_.find(change.watch);
        if (watched == watched_.end()) continue;
        if (change.kind == NameChange::Kind::lost) {
            erase(std::string(watched->second));
            continue;
        }
        Listing* listing = known(watched->second);
        if (listing == nullptr) continue;
        if (change.kind == NameChange::Kind::added) {
            add_name(listing->names, change.name);
        } else {
            remove_name(listing->names, change.name);
            removed_.emplace_back(watched->second, change.name);
        }
    }
    // A swap of two names (the commit of a replacement) is told as each
    // name moved away and each moved in again, and taken in that order it
    // would leave the one that was there all along removed. Whether a name
    // told removed is gone is therefore asked of the host once the changes
    // are taken: any change after that answer comes through the feed.
    for (const auto& [directory, name] : removed_) {
        Listing* listing = known(directory);
        if (listing == nullptr) continue;
        bool link = false;
        const std::string path =
            directory.empty() || directory.back() != '/' ? directory + "/" + name : directory + name;
        if (host_.is_symbolic_link(path, link) == 0) add_name(listing->names, name);
    }
    removed_.clear();
}

// The feed tells of the directory itself being moved or removed, but not of
// a directory above it renamed so that the path leads elsewhere: that is
// asked of the host, as often as the walks of paths are.
bool DirectoryIndex::path_holds(const std::string& directory, Listing& listing) {
    const auto now = path_memory_.remembers() ? path_memory_.now() : std::chrono::steady_clock::time_point{};
    if (path_memory_.fresh(listing.path_checked, now)) return true;
    HostStat status;
    if (host_.status(directory, status) != 0 || status.kind != HostFileKind::directory ||
        status.device != listing.device || status.inode != listing.inode) {
        return false;
    }
    listing.path_checked = now;
    return true;
}

DirectoryIndex::Listing* DirectoryIndex::current_listing(const std::string& directory) {
    take_changes();
    Listing* held = known(directory);
    if (held != nullptr && held->watched && path_holds(directory, *held)) return held;
    erase(directory);
    HostStat status;
    if (host_.status(directory, status) != 0 || status.kind != HostFileKind::directory) return nullptr;
    // Watched before it is read: a change made while it is read comes
    // through the feed afterwards, and each change is told as a name added
    // or removed, which the listing takes whether it already shows it or not.
    Listing listing;
    listing.device = status.device;
    listing.inode = status.inode;
    if (path_memory_.remembers()) listing.path_checked = path_memory_.now();
    std::uint64_t watch = 0;
    if (host_.watch_names(directory, watch) == 0) {
        if (watched_.count(watch) == 0) {
            listing.watched = true;
            listing.watch = watch;
        }
        // A second path to a directory already watched shares its watch;
        // that listing is read anew each time rather than told twice.
    }
    std::vector<std::string> names;
    if (host_.list_directory(directory, names) != 0) {
        if (listing.watched) host_.unwatch_names(watch);
        return nullptr;
    }
    listing.names.reserve(names.size());
    for (auto& name : names) listing.names.insert(std::move(name));
    if (listing.watched) watched_.emplace(watch, directory);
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
    if (known(directory) == nullptr) return false;
    take_changes();
    Listing* listing = known(directory);
    if (listing == nullptr || !listing->watched || !path_holds(directory, *listing)) return false;
    return listing->names.find(name) == listing->names.end();
}

void DirectoryIndex::forget(const std::string& directory) { erase(directory); }
bool DirectoryIndex::holds(const std::string& directory, std::string_view name) {
    Listing* listing = current_listing(directory);
    return listing != nullptr && listing->names.find(name) != listing->names.end();
}

}  // namespace dos
