// DOS paths taken apart and walked through the drives' host directories
// (case-blind, remembering the walks of the last few milliseconds), and the
// table of open files.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "machine/machine_impl.h"

namespace dos {
namespace {

const std::vector<std::string> no_directories;

// Whether a directory part names "." or ".." on its way.
bool has_dot_component(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end])) ++end;
        if (is_dot_name(text.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- paths

char Machine::Impl::drive_letter(std::uint8_t drive, char current) const {
    if (drive > 26) return 0;
    char letter = drive == 0 ? current : static_cast<char>('A' + drive - 1);
    return roots.count(letter) != 0 ? letter : 0;
}

std::string Machine::Impl::directory_host(char drive, const std::vector<std::string>& directories) const {
    std::string path = roots.at(drive);
    for (const auto& name : directories) path = join_host(path, name);
    return path;
}

DirectoryIndex& Machine::Impl::index(Host& host) {
    for (auto& [indexed, listings] : indexes) {
        if (indexed == &host) return *listings;
    }
    indexes.emplace_back(&host, std::make_unique<DirectoryIndex>(host, config.short_memory));
    return *indexes.back().second;
}

std::optional<FoundEntry> Machine::Impl::find_entry(Host& host, const std::string& directory_host,
                                                   std::string_view name) {
    DirectoryIndex& listings = index(host);
    // A name that the directory's current listing lacks in every case is
    // missing without asking the host: on a large directory the host's
    // search for a missing name costs more than the rest of a look-up, and
    // a copy to new names makes one for each file.
    if (listings.rules_out(directory_host, name)) return std::nullopt;
    FoundEntry found;
    found.host_path = join_host(directory_host, name);
    int failure = host.status(found.host_path, found.status);
    if (failure == 0) {
        found.host_name = name;
        // A disk image finds its entries case-blind itself: keep the entry's name.
        if (!found.status.dos_name.empty() && found.status.dos_name != name) {
            found.host_name = found.status.dos_name;
            found.host_path = join_host(directory_host, found.host_name);
        }
        return found;
    }
    if (failure != ENOENT) return std::nullopt;
    // The exact name is missing: the first case-blind match in listing order
    // that can be examined (one that cannot, such as a link to nothing, is
    // not listed either). A listed name that has vanished means the listing
    // is out of date (changed behind the layer within one time stamp): read
    // it again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool vanished = false;
        for (std::string& host_name : listings.matches(directory_host, name)) {
            if (host_name == name) continue;
            found.host_path = join_host(directory_host, host_name);
            if (host.status(found.host_path, found.status) == 0) {
                found.host_name = std::move(host_name);
                return found;
            }
            bool link = false;
            if (host.is_symbolic_link(found.host_path, link) != 0) vanished = true;
        }
        if (!vanished) break;
        listing_forgotten(host, directory_host);
    }
    return std::nullopt;
}

Result<ResolvedPath> Machine::Impl::resolve_new(std::string_view path, char current_drive) {
    auto where = resolve(path, current_drive);
    if (!where.ok()) return where;
    if (is_dot_name(where.value.name)) return {error::access_denied, {}};
    // A name that is a pattern cannot be given to a file.
    if (where.value.name.empty() || has_wildcard(where.value.name)) return {error::path_not_found, {}};
    return where;
}

const std::shared_ptr<const WalkedPlace>& ResolvedPath::no_place() {
    static const auto none = std::make_shared<const WalkedPlace>();
    return none;
}

Result<ResolvedPath> Machine::Impl::resolve(std::string_view path, char current_drive) {
    // The services take zero-terminated paths: nothing after a zero byte counts.
    path = path.substr(0, path.find('\0'));
    char drive = current_drive;
    if (path.size() >= 2 && path[1] == ':') {
        drive = upper_ascii(path[0]);
        path.remove_prefix(2);
    }
    if (roots.count(drive) == 0) return {error::invalid_drive, {}};
    const bool from_root = !path.empty() && is_separator(path[0]);
    if (from_root) path.remove_prefix(1);
    const std::vector<std::string>& start = from_root ? no_directories : current_directories[drive];

    // The directory part, walked a moment ago: taken as found then.
    std::size_t last_separator = path.size();
    while (last_separator > 0 && !is_separator(path[last_separator - 1])) --last_separator;
    const std::string_view walked_text = path.substr(0, last_separator);
    // A text with "." or ".." on the way is never kept, so only a miss asks.
    bool rememberable = config.short_memory.remembers();
    std::chrono::steady_clock::time_point now;
    if (rememberable) {
        now = config.short_memory.now();
        for (const WalkedDirectory& walk : walks) {
            if (walk.valid && walk.drive == drive && walk.from_root == from_root && walk.text == walked_text &&
                config.short_memory.fresh(walk.when, now) && walk.start == start) {
                return {error::none, ResolvedPath(drive, walk.place, std::string(path.substr(last_separator)))};
            }
        }
        rememberable = !has_dot_component(walked_text);
    }

    WalkedPlace place;
    place.directories = start;
    place.directory_host = directory_host(drive, place.directories);
    for (;;) {
        std::size_t end = 0;
        while (end < path.size() && !is_separator(path[end])) ++end;
        std::string_view part = path.substr(0, end);
        if (end == path.size()) {
            auto walked = std::make_shared<const WalkedPlace>(std::move(place));
            if (rememberable) {
                WalkedDirectory& walk = walks[next_walk];
                next_walk = (next_walk + 1) % walks.size();
                walk = {true, drive, from_root, start, std::string(walked_text), walked, now};
            }
            return {error::none, ResolvedPath(drive, std::move(walked), std::string(part))};
        }
        path.remove_prefix(end + 1);
        if (part.empty() || has_wildcard(part)) return {error::path_not_found, {}};
        if (part == ".") continue;
        if (part == "..") {
            // Never above the drive's root.
            if (!place.directories.empty()) {
                place.directories.pop_back();
                place.directory_host = directory_host(drive, place.directories);
            }
            continue;
        }
        std::optional<FoundEntry> found = find_entry(host(drive), place.directory_host, part);
        if (!found || found->status.kind != HostFileKind::directory) return {error::path_not_found, {}};
        place.directories.push_back(std::move(found->host_name));
        place.directory_host = std::move(found->host_path);
    }
}

void Machine::Impl::forget_walks_through(const std::string& directory_host) {
    // A walk passed through the directory when its end lies below it.
    for (WalkedDirectory& walk : walks) {
        if (walk.valid && lies_below(walk.place->directory_host, directory_host)) walk.valid = false;
    }
}

void Machine::Impl::listing_forgotten(Host& host, const std::string& directory_host) {
    index(host).forget(directory_host);
    forget_walks_through(directory_host);
}

Result<FoundEntry> Machine::Impl::locate(const ResolvedPath& where) {
    if (where.name.empty()) return {error::path_not_found, {}};
    if (is_dot_name(where.name)) {
        std::vector<std::string> directories = where.directories;
        if (where.name == ".." && !directories.empty()) directories.pop_back();
        FoundEntry found;
        found.host_path = directory_host(where.drive, directories);
        found.host_name = directories.empty() ? std::string() : directories.back();
        int failure = host(where.drive).status(found.host_path, found.status);
        if (failure != 0) return {error::path_not_found, {}};
        return {error::none, std::move(found)};
    }
    std::optional<FoundEntry> found = find_entry(where, where.name);
    if (!found) return {error::file_not_found, {}};
    return {error::none, std::move(*found)};
}

OpenFile* Machine::Impl::file(FileHandle handle) {
    if (handle < first_file_handle) return nullptr;
    auto slot = static_cast<std::size_t>(handle - first_file_handle);
    if (slot >= files.size() || !files[slot]) return nullptr;
    return &*files[slot];
}

// The lowest free number, as DOS hands out handles.
FileHandle Machine::Impl::add_file(OpenFile opened) {
    std::size_t slot = 0;
    while (slot < files.size() && files[slot]) ++slot;
    if (slot == files.size()) files.emplace_back();
    files[slot] = std::move(opened);
    return static_cast<FileHandle>(slot) + first_file_handle;
}

}  // namespace dos
