// DOS paths taken apart and walked through the drives' host directories
// (case-blind, remembering the walks of the last few milliseconds), and the
// table of open files.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/host.h"
#include "machine/machine_impl.h"

namespace dos {
namespace {

// Splits a DOS path into a drive, a directory found on the host and a last name, and maps file
// handles to slots in a table. resolve walks the directory part but does not look up the last
// name; resolve_new then rejects names a new file cannot take, while locate searches for the
// entry. Finished walks are kept in a ring, walks, which resolve reads and fills and
// forget_walks_through strikes entries from.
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
    // Drive 0 means the current drive, 1 is A and 26 is Z; a higher number would run past the
    // letters. A letter without a root also gives 0.
    if (drive > 26) return 0;
    char letter = drive == 0 ? current : static_cast<char>('A' + drive - 1);
    return roots.count(letter) != 0 ? letter : 0;
}

std::string Machine::Impl::directory_host(char drive, const std::vector<std::string>& directories) const {
    std::string path = roots.at(drive);
    for (const auto& name : directories) path = join_host(path, name);
    return path;
}

VolumeDirectory Machine::Impl::directory(char drive, std::vector<std::string> directories) const {
    VolumeDirectory place;
    // The host path must be built before the names are moved out on the next line.
    place.path = directory_host(drive, directories);
    place.names = std::move(directories);
    return place;
}

VolumeDirectory Machine::Impl::dot_directory(const ResolvedPath& where) const {
    std::vector<std::string> directories = where.directories;
    // At the root ".." has nothing to drop and stays at the root; "." keeps the directory as it
    // is.
    if (where.name == ".." && !directories.empty()) directories.pop_back();
    return directory(where.drive, std::move(directories));
}

Result<ResolvedPath> Machine::Impl::resolve_new(std::string_view path, char current_drive) {
    auto where = resolve(path, current_drive);
    if (!where.ok()) return where;
    if (is_dot_name(where.value.name)) return {error::access_denied, {}};
    // A name that is a pattern cannot be given to a file.
    if (where.value.name.empty() || has_wildcard(where.value.name)) return {error::path_not_found, {}};
    return where;
}

const std::shared_ptr<const VolumeDirectory>& ResolvedPath::no_place() {
    // The function returns a reference, so the pointer has to outlive the call.
    static const auto none = std::make_shared<const VolumeDirectory>();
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
    // Must come before the directory is built, since directory_host looks the root up with at(),
    // which throws for an unknown drive.
    if (roots.count(drive) == 0) return {error::invalid_drive, {}};
    const bool from_root = !path.empty() && is_separator(path[0]);
    if (from_root) path.remove_prefix(1);
    const std::vector<std::string>& start = from_root ? no_directories : current_directories[drive];

    // The directory part, walked a moment ago: taken as found then.
    std::size_t last_separator = path.size();
    while (last_separator > 0 && !is_separator(path[last_separator - 1])) --last_separator;
    // After the drive and leading separator are gone, GAMES\SAVES\ONE.DAT gives last_separator 12
    // and the text GAMES\SAVES\, which serves as part of the key.
    const std::string_view walked_text = path.substr(0, last_separator);
    // A text with "." or ".." on the way is never kept, so only a miss asks.
    bool rememberable = config.short_memory.remembers();
    std::chrono::steady_clock::time_point now;
    if (rememberable) {
        // Taken before the walk, so a remembered walk's age counts from before its directories
        // were read.
        now = config.short_memory.now();
        for (const WalkedDirectory& walk : walks) {
            // The start is compared too, because the same relative text leads elsewhere once the
            // current directory changes.
            if (walk.valid && walk.drive == drive && walk.from_root == from_root && walk.text == walked_text &&
                config.short_memory.fresh(walk.when, now) && walk.start == start) {
                return {error::none, ResolvedPath(drive, walk.place, std::string(path.substr(last_separator)))};
            }
        }
        rememberable = !has_dot_component(walked_text);
    }

    VolumeDirectory place = directory(drive, start);
    for (;;) {
        std::size_t end = 0;
        while (end < path.size() && !is_separator(path[end])) ++end;
        std::string_view part = path.substr(0, end);
        // What remains is the last name, handed back unchecked: it may be empty, a pattern, a dot
        // name or a name that does not exist.
        if (end == path.size()) {
            auto walked = std::make_shared<const VolumeDirectory>(std::move(place));
            if (rememberable) {
                // Only walks that reached their end get here, so failures are never remembered.
                // The slot index wraps round and overwrites the oldest write.
                WalkedDirectory& walk = walks[next_walk];
                next_walk = (next_walk + 1) % walks.size();
                walk = {true, drive, from_root, start, std::string(walked_text), walked, now};
            }
            return {error::none, ResolvedPath(drive, std::move(walked), std::string(part))};
        }
        path.remove_prefix(end + 1);
        // An empty part comes from a doubled separator, as in A\\B.
        if (part.empty() || has_wildcard(part)) return {error::path_not_found, {}};
        if (part == ".") continue;
        if (part == "..") {
            // Never above the drive's root.
            if (!place.names.empty()) {
                place.names.pop_back();
                place.path = directory_host(drive, place.names);
            }
            continue;
        }
        std::optional<VolumeEntry> found = volume(drive).find(place, part);
        if (!found || !found->is_directory()) return {error::path_not_found, {}};
        // Uses the name as the volume reported it, not as the caller typed it, and must precede
        // the move below.
        place.path = join_host(place.path, found->name);
        place.names.push_back(std::move(found->name));
    }
}

void Machine::Impl::forget_walks_through(const std::string& directory_host) {
    // A walk passed through the directory when its end lies below it.
    for (WalkedDirectory& walk : walks) {
        // Clearing the flag is enough for resolve to pass over the slot, which is refilled when
        // next_walk comes round to it.
        if (walk.valid && lies_below(walk.place->path, directory_host)) walk.valid = false;
    }
}

Result<VolumeEntry> Machine::Impl::locate(const ResolvedPath& where) {
    if (where.name.empty()) return {error::path_not_found, {}};
    // Dot names are not searched for by name: the entry is made from the directory they stand for,
    // and any failure there becomes path_not_found.
    if (is_dot_name(where.name)) {
        Result<VolumeEntry> found;
        if (volume(where.drive).directory_entry(dot_directory(where), found.value) != error::none) {
            return {error::path_not_found, {}};
        }
        return found;
    }
    std::optional<VolumeEntry> found = find_entry(where, where.name);
    if (!found) return {error::file_not_found, {}};
    return {error::none, std::move(*found)};
}

OpenFile* Machine::Impl::file(FileHandle handle) {
    // Checked first, as a smaller handle would make the subtraction negative and wrap to a huge
    // slot number.
    if (handle < first_file_handle) return nullptr;
    auto slot = static_cast<std::size_t>(handle - first_file_handle);
    if (slot >= files.size() || !files[slot]) return nullptr;
    return &*files[slot];
}

// The lowest free number, as DOS hands out handles.
FileHandle Machine::Impl::add_file(OpenFile opened) {
    std::size_t slot = 0;
    while (slot < files.size() && files[slot]) ++slot;
    // With slots 0 and 2 taken, slot 1 is reused and the handle is first_file_handle + 1; the
    // table grows only when no slot is free.
    if (slot == files.size()) files.emplace_back();
    files[slot] = std::move(opened);
    return static_cast<FileHandle>(slot) + first_file_handle;
}

}  // namespace dos
