// The DOS machine over a Host: drives and paths, files, memory, clock.
// Directory search lives in search.cpp.
#include "machine/machine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "machine/machine_impl.h"

namespace dos {
namespace {

constexpr FileHandle first_file_handle = 5;
constexpr std::uint32_t owner_write = 0200;
// How much of a working copy is written before its write-out to the disk is
// started: large enough that each start is one stretch of the disk, small
// enough that the disk works while the program goes on.
constexpr std::uint64_t write_ahead_stretch = std::uint64_t{4} << 20;

bool is_separator(char c) { return c == '\\' || c == '/'; }
// The answers of a host (or of a pair of files) that cannot copy inside
// itself, as opposed to a failure of the copy.
bool host_cannot_copy(int host_errno) {
    return host_errno == ENOSYS || host_errno == EXDEV || host_errno == EINVAL || host_errno == EOPNOTSUPP;
}
std::string normalised_root(std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root.empty() ? "/" : root;
}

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

std::vector<std::string> host_components(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty()) parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace

bool is_full_disk(int host_errno) { return host_errno == ENOSPC || host_errno == EDQUOT || host_errno == EFBIG; }
bool read_only(const HostStat& status) { return (status.mode & owner_write) == 0; }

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

std::optional<FoundEntry> Machine::Impl::find_entry(const std::string& directory_host, std::string_view name) {
    // A name that the directory's current listing lacks in every case is
    // missing without asking the host: on a large directory the host's
    // search for a missing name costs more than the rest of a look-up, and
    // a copy to new names makes one for each file.
    if (index.rules_out(directory_host, name)) return std::nullopt;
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
        for (std::string& host_name : index.matches(directory_host, name)) {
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
        listing_forgotten(directory_host);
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
    bool rememberable = config.walk_memory.count() > 0;
    std::chrono::steady_clock::time_point now;
    if (rememberable) {
        now = monotonic_now(config.monotonic_clock);
        for (const WalkedDirectory& walk : walks) {
            if (walk.valid && walk.drive == drive && walk.from_root == from_root && walk.text == walked_text &&
                now - walk.when <= config.walk_memory && walk.start == start) {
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
        std::optional<FoundEntry> found = find_entry(place.directory_host, part);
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

void Machine::Impl::listing_forgotten(const std::string& directory_host) {
    index.forget(directory_host);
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
        int failure = host.status(found.host_path, found.status);
        if (failure != 0) return {error::path_not_found, {}};
        return {error::none, std::move(found)};
    }
    std::optional<FoundEntry> found = find_entry(where.directory_host, where.name);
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

// ---------------------------------------------------------------- machine

Machine::Machine(MachineConfig config, Host& host, Console& console)
    : config_(std::move(config)), host_(host), console_(console), impl_(std::make_unique<Impl>(config_, host_)) {
    for (const auto& [letter, root] : config_.drives) {
        impl_->roots[letter] = normalised_root(root);
        impl_->current_directories[letter] = {};
    }
    if (!config_.current.empty()) {
        enter_current_directory();
    } else {
        enter_working_directory();
    }

    std::uint32_t end = std::min<std::uint32_t>(config_.memory_paragraphs, 0x10000);
    impl_->end_paragraph = end;
    impl_->next_free_paragraph = std::min(config_.image_paragraphs, end);
}

void Machine::enter_current_directory() {
    const std::string& current = config_.current;
    const char letter = upper_ascii(current[0]);
    current_drive_ = static_cast<std::uint8_t>(letter - 'A');
    const std::string quoted = "DOS_CURRENT: \"" + current + "\" ";
    if (current.size() < 2 || current[1] != ':' || impl_->roots.count(letter) == 0) {
        throw SetupFailure(quoted + "names no mapped drive");
    }
    // With a separator after it, every component of the path is walked as a
    // directory and the name left over is empty. The drive's own current
    // directory is still its root, so a path without a leading separator
    // starts there as well.
    std::string path = current;
    if (path.size() > 2 && !is_separator(path.back())) path += '\\';
    auto where = impl_->resolve(path, letter);
    if (!where.ok()) throw SetupFailure(quoted + "names no existing directory");
    impl_->current_directories[letter] = where.value.directories;
}

void Machine::enter_working_directory() {
    // The drive whose root lies deepest above the working directory; on a
    // tie the earlier letter (the map is in letter order).
    std::string working = normalised_root(config_.host_working_directory);
    char chosen = 0;
    std::size_t chosen_depth = 0;
    for (const auto& [letter, root] : impl_->roots) {
        bool below = root == "/" || working == root || lies_below(working, root);
        std::size_t depth = host_components(root).size();
        if (below && (chosen == 0 || depth > chosen_depth)) {
            chosen = letter;
            chosen_depth = depth;
        }
    }
    if (chosen != 0) {
        const std::string& root = impl_->roots[chosen];
        impl_->current_directories[chosen] = host_components(std::string_view(working).substr(root == "/" ? 0 : root.size()));
    } else if (impl_->roots.count('C') != 0 || impl_->roots.empty()) {
        // Only a machine set up without config_from_environment, which
        // refuses a working directory on no drive, gets here (in-process
        // tests): C:, or the first drive, at its root.
        chosen = 'C';
    } else {
        chosen = impl_->roots.begin()->first;
    }
    current_drive_ = static_cast<std::uint8_t>(chosen - 'A');
}

Machine::~Machine() {
    for (auto& slot : impl_->files) {
        if (!slot) continue;
        host_.close(slot->fd);
        // A copy never committed is not left behind.
        if (slot->is_replacement() && !slot->unnamed) host_.unlink(slot->temporary_host_path);
    }
}

// ---------------------------------------------------------------- program

// The image sits at the bottom of conventional memory and every block is
// taken above the previous one: the tools never free a block.
Result<std::uint16_t> Machine::allocate(std::uint32_t paragraphs, std::uint32_t& largest_free) {
    std::uint32_t available = impl_->end_paragraph - impl_->next_free_paragraph;
    if (paragraphs > available) {
        largest_free = available;
        return {error::insufficient_memory, 0};
    }
    auto segment = static_cast<std::uint16_t>(impl_->next_free_paragraph);
    impl_->next_free_paragraph += paragraphs;
    largest_free = impl_->end_paragraph - impl_->next_free_paragraph;
    return {error::none, segment};
}

std::string Machine::command_tail() const {
    std::string tail;
    for (const auto& parameter : config_.parameters) {
        tail += ' ';
        tail += parameter;
    }
    return tail;
}

void Machine::exit_program(int code) {
    // The end comes whatever the console says: a failed flush has nowhere
    // left to be reported.
    (void)console_.flush();
    throw ProgramExit{code};
}

// ---------------------------------------------------------------- files

Result<FileHandle> Machine::open(std::string_view path) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    auto found = impl_->locate(where.value);
    if (!found.ok()) return {found.error, -1};
    if (found.value.status.kind != HostFileKind::regular) return {error::access_denied, -1};
    int fd = -1;
    if (int failure = host_.open_read(found.value.host_path, fd)) return {dos_error(failure, Direction::reading), -1};
    return {error::none, impl_->add_file({fd, false})};
}

Result<FileHandle> Machine::create(std::string_view path) {
    auto where = impl_->resolve_new(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, -1};
    const ResolvedPath& place = where.value;
    int fd = -1;
    if (auto found = impl_->find_entry(place.directory_host, place.name)) {
        // Emptied in place: the file keeps its host name and permissions.
        if (found->status.kind != HostFileKind::regular || read_only(found->status)) {
            return {error::access_denied, -1};
        }
        if (int failure = host_.open_write(found->host_path, true, fd)) {
            return {dos_error(failure, Direction::writing), -1};
        }
    } else {
        if (int failure = host_.open_write(join_host(place.directory_host, place.name), true, fd)) {
            return {dos_error(failure, Direction::writing), -1};
        }
        impl_->forget_walks_through(place.directory_host);
    }
    return {error::none, impl_->add_file({fd, true})};
}

Result<std::size_t> Machine::read(FileHandle handle, void* buffer, std::size_t n) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return {error::invalid_handle, 0};
    if (std::exchange(file->read_ended, false) && n != 0) return {error::none, 0};
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < n) {
        std::size_t got = 0;
        if (int failure = host_.read(file->fd, bytes + total, n - total, got)) {
            return {dos_error(failure, Direction::reading), total};
        }
        if (got == 0) {
            file->read_ended = total != 0;
            break;
        }
        const bool short_read = got < n - total;
        total += got;
        file->taken += got;
        if (short_read && file->taken_to_size_at_open()) {
            file->read_ended = true;
            break;
        }
    }
    return {error::none, total};
}

Result<std::size_t> Machine::write(FileHandle handle, const void* buffer, std::size_t n) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return {error::invalid_handle, 0};
    if (!file->writable) return {error::access_denied, 0};
    if (n == 0) return {error::none, 0};
    file->read_ended = false;
    std::uint64_t start = 0;
    if (verify_ && host_.seek(file->fd, 0, SEEK_CUR, start) != 0) return {error::write_fault, 0};
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < n) {
        std::size_t put = 0;
        int failure = host_.write(file->fd, bytes + total, n - total, put);
        total += put;
        // A full disk is no error on DOS: the count tells the caller.
        if (failure != 0 && !is_full_disk(failure)) return {dos_error(failure, Direction::writing), total};
        if (failure != 0 || put == 0) break;
    }
    if (file->write_ahead) {
        file->written_since_write_back += total;
        if (file->written_since_write_back >= write_ahead_stretch) {
            // Whatever it answers, the flush before the swap tells the truth.
            (void)host_.start_write_back(file->fd);
            file->written_since_write_back = 0;
        }
    }
    if (verify_ && total > 0) {
        if (host_.sync(file->fd) != 0) return {error::write_fault, total};
        std::vector<unsigned char> back(std::min<std::size_t>(total, 1 << 16));
        std::size_t checked = 0;
        while (checked < total) {
            std::size_t want = std::min(back.size(), total - checked);
            std::size_t got = 0;
            if (host_.read_at(file->fd, back.data(), want, start + checked, got) != 0 || got == 0 ||
                std::memcmp(back.data(), bytes + checked, got) != 0) {
                return {error::write_fault, total};
            }
            checked += got;
        }
    }
    return {error::none, total};
}

Result<Transfer> Machine::transfer(FileHandle source, FileHandle destination, void* buffer, std::size_t n,
                                   std::size_t chunks) {
    OpenFile* from = impl_->file(source);
    OpenFile* to = impl_->file(destination);
    if (from == nullptr || to == nullptr) return {error::invalid_handle, {}};
    if (!to->writable) return {error::access_denied, {}};
    if (n == 0) return {error::none, {}};
    std::size_t moved = 0;
    std::size_t chunk_start = 0;  // where the chunk in progress began
    // A source whose rest, at the size it had when opened, fits in one
    // chunk goes through the buffer (and so does a source the buffer has
    // read to its end): for a small file a read and a write cost the host
    // less than setting up a copy of its own.
    const bool small_rest = from->read_ended || (from->size_at_open != 0 && from->taken < from->size_at_open &&
                                                 from->size_at_open - from->taken < n);
    if (!verify_ && to->host_copy && !small_rest) {
        if (std::exchange(from->host_copy_ended, false)) return {error::none, {0, 0}};
        const std::size_t span = n * std::max<std::size_t>(chunks, 1);
        while (moved < span) {
            std::size_t step = 0;
            if (int failure = host_.copy_range(from->fd, to->fd, span - moved, step)) {
                if (host_cannot_copy(failure)) to->host_copy = false;
                break;
            }
            if (step == 0) {
                if (!from->host_copy_taken) break;
                from->host_copy_ended = moved != 0;
                return {error::none, {moved, moved}};
            }
            from->host_copy_taken = true;
            const bool short_step = step < span - moved;
            moved += step;
            from->taken += step;
            // Short, exactly to the size the source had when opened: its end,
            // met without another call.
            if (short_step && from->taken_to_size_at_open()) {
                from->host_copy_ended = true;
                return {error::none, {moved, moved}};
            }
        }
        if (moved == span) return {error::none, {span, span}};
        chunk_start = moved - moved % n;
    }
    // The rest of the chunk in progress through the buffer.
    const std::size_t rest = n - (moved - chunk_start);
    const auto read = this->read(source, buffer, rest);
    if (!read.ok()) return {read.error, {chunk_start, chunk_start}};
    if (read.value == 0) return {error::none, {moved, moved}};
    const auto written = this->write(destination, buffer, read.value);
    if (!written.ok()) return {written.error, {chunk_start, chunk_start}};
    return {error::none, {moved + read.value, moved + written.value}};
}

ErrorCode Machine::close(FileHandle handle) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return error::invalid_handle;
    if (file->is_replacement()) return discard_replacement(handle);
    const int fd = file->fd;
    const bool writable = file->writable;
    impl_->files[static_cast<std::size_t>(handle - first_file_handle)].reset();
    int failure = host_.close(fd);
    if (failure == 0) return error::none;
    // Data that could not be stored at the close is a failed write.
    if (writable && is_full_disk(failure)) return error::write_fault;
    return dos_error(failure, writable ? Direction::writing : Direction::reading);
}

ErrorCode Machine::remove(std::string_view path) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return where.error;
    auto found = impl_->locate(where.value);
    if (!found.ok()) return found.error;
    return impl_->remove_located(where.value, found.value);
}

ErrorCode Machine::Impl::remove_located(const ResolvedPath& where, const FoundEntry& found) {
    const HostStat& status = found.status;
    if (is_dot_name(where.name) || status.kind == HostFileKind::directory || read_only(status)) {
        return error::access_denied;
    }
    if (int failure = host.unlink(found.host_path)) return dos_error(failure, Direction::writing);
    forget_walks_through(where.directory_host);
    return error::none;
}

ErrorCode Machine::rename(std::string_view from, std::string_view to) {
    char current = static_cast<char>('A' + current_drive_);
    auto source = impl_->resolve(from, current);
    if (!source.ok()) return source.error;
    auto target = impl_->resolve(to, current);
    if (!target.ok()) return target.error;
    if (source.value.drive != target.value.drive) return error::not_same_device;
    auto found = impl_->locate(source.value);
    if (!found.ok()) return found.error;
    const ResolvedPath& place = target.value;
    if (is_dot_name(source.value.name) || is_dot_name(place.name)) return error::access_denied;
    if (place.name.empty() || has_wildcard(place.name)) return error::path_not_found;
    if (auto existing = impl_->find_entry(place.directory_host, place.name)) {
        // Only a change of case of the same entry is allowed over a name that
        // is taken.
        if (existing->host_path != found.value.host_path || existing->host_name == place.name) {
            return error::access_denied;
        }
    }
    std::string target_path = join_host(place.directory_host, place.name);
    if (int failure = host_.rename(found.value.host_path, target_path)) return dos_error(failure, Direction::writing);
    impl_->forget_walks_through(source.value.directory_host);
    impl_->forget_walks_through(place.directory_host);
    return error::none;
}

ErrorCode Machine::replace_file(std::string_view copy, std::string_view original) {
    char current = static_cast<char>('A' + current_drive_);
    auto copy_where = impl_->resolve(copy, current);
    if (!copy_where.ok()) return copy_where.error;
    auto original_where = impl_->resolve(original, current);
    if (!original_where.ok()) return original_where.error;
    if (copy_where.value.drive != original_where.value.drive) return error::not_same_device;
    auto copy_found = impl_->locate(copy_where.value);
    if (!copy_found.ok()) return copy_found.error;
    auto original_found = impl_->locate(original_where.value);
    if (!original_found.ok()) return original_found.error;
    const HostStat& kept = original_found.value.status;
    if (copy_found.value.status.kind != HostFileKind::regular || kept.kind != HostFileKind::regular ||
        read_only(kept) || is_dot_name(original_where.value.name)) {
        return error::access_denied;
    }
    if (copy_found.value.host_path == original_found.value.host_path) return error::access_denied;

    // The copy's bytes reach the disk before its name does, so that a crash
    // leaves either the old file or the whole new one.
    // It takes the original's owner and group (where the user may set them)
    // and permission bits while it has its own name still.
    int fd = -1;
    if (int failure = host_.open_read(copy_found.value.host_path, fd)) return dos_error(failure, Direction::writing);
    int flushed = host_.sync(fd);
    const int owner_kept = host_.take_owner_and_mode(fd, kept);
    int closed = host_.close(fd);
    if (flushed != 0 || closed != 0) return error::write_fault;
    if (owner_kept != 0 && owner_kept != ENOSYS) return dos_error(owner_kept, Direction::writing);
    // An original that is a symbolic link stays one: the file it points to
    // takes the new text, in that file's own directory.
    std::string target = original_found.value.host_path;
    std::string target_directory = original_where.value.directory_host;
    bool link = false;
    if (host_.is_symbolic_link(target, link) == 0 && link) {
        if (int failure = host_.real_path(original_found.value.host_path, target)) {
            return dos_error(failure, Direction::writing);
        }
        const std::size_t slash = target.rfind('/');
        target_directory = slash == 0 ? "/" : target.substr(0, slash);
    }
    if (owner_kept == ENOSYS) {
        if (int failure = host_.set_mode(copy_found.value.host_path, kept.mode & 07777)) {
            return dos_error(failure, Direction::writing);
        }
    }
    int moved = host_.rename(copy_found.value.host_path, target);
    if (moved == EXDEV) moved = move_across_devices(host_, copy_found.value.host_path, target, kept);
    if (moved != 0) return dos_error(moved, Direction::writing);
    impl_->forget_walks_through(copy_where.value.directory_host);
    // The swap has happened whatever the directory flush says; reporting a
    // failure now would tell the caller that the copy is still there.
    (void)host_.sync_directory(target_directory);
    return error::none;
}

ErrorCode Machine::set_file_time(FileHandle handle, PackedDate date, PackedTime time) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return error::invalid_handle;
    if (int failure = host_.set_dos_time(file->fd, date, time)) {
        return dos_error(failure, Direction::writing);
    }
    return error::none;
}

Result<FileIdentity> Machine::identify(std::string_view path) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, {}};
    auto found = impl_->locate(where.value);
    if (!found.ok()) return {found.error, {}};
    return {error::none, {found.value.status.device, found.value.status.inode}};
}

Result<FileIdentity> Machine::identify(FileHandle handle) {
    OpenFile* file = impl_->file(handle);
    if (file == nullptr) return {error::invalid_handle, {}};
    HostStat status;
    if (int failure = host_.file_status(file->fd, status)) return {dos_error(failure, Direction::reading), {}};
    return {error::none, {status.device, status.inode}};
}

// ---------------------------------------------------------------- directories and disks

Result<std::string> Machine::current_directory(std::uint8_t drive) {
    char letter = impl_->drive_letter(drive, static_cast<char>('A' + current_drive_));
    if (letter == 0) return {error::invalid_drive, {}};
    std::string text;
    for (const auto& name : impl_->current_directories[letter]) {
        if (!text.empty()) text += '\\';
        text += name;
    }
    return {error::none, std::move(text)};
}

Result<std::string> Machine::volume_label(std::uint8_t drive) {
    char letter = impl_->drive_letter(drive, static_cast<char>('A' + current_drive_));
    if (letter == 0) return {error::invalid_drive, {}};
    // A disk image keeps its own label in its root directory.
    std::string own;
    if (int failure = host_.volume_label(impl_->roots[letter], own); failure != ENOSYS) {
        if (failure != 0) return {dos_error(failure, Direction::reading), {}};
        if (own.empty()) return {error::no_more_files, {}};
        return {error::none, own};
    }
    auto label = config_.labels.find(letter);
    if (label == config_.labels.end() || label->second.empty()) return {error::no_more_files, {}};
    return {error::none, label->second};
}

Result<DiskSpace> Machine::disk_free(std::uint8_t drive) {
    char letter = impl_->drive_letter(drive, static_cast<char>('A' + current_drive_));
    if (letter == 0) return {error::invalid_drive, {}};
    HostSpace space;
    if (int failure = host_.space(impl_->roots[letter], space)) return {dos_error(failure, Direction::reading), {}};
    DiskSpace disk;
    // A cluster is one host block, told in 512-byte sectors where it divides
    // (a disk image tells its own sector size).
    if (space.sector_size != 0 && space.block_size % space.sector_size == 0) {
        disk.bytes_per_sector = space.sector_size;
        disk.sectors_per_cluster = space.block_size / space.sector_size;
    } else if (space.block_size >= 512 && space.block_size % 512 == 0) {
        disk.bytes_per_sector = 512;
        disk.sectors_per_cluster = space.block_size / 512;
    } else {
        disk.bytes_per_sector = space.block_size;
        disk.sectors_per_cluster = 1;
    }
    disk.total_clusters = space.total_blocks;
    disk.available_clusters = space.available_blocks;
    return {error::none, disk};
}

Result<std::string> Machine::host_path(std::string_view path) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, {}};
    if (where.value.name.empty()) return {error::none, where.value.directory_host};
    auto found = impl_->locate(where.value);
    if (found.ok()) return {error::none, found.value.host_path};
    return {error::none, join_host(where.value.directory_host, where.value.name)};
}

// ---------------------------------------------------------------- clock

namespace {

std::pair<DosDate, DosTime> host_clock() {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    DosDate date{static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                 static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_wday)};
    DosTime time{static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                 static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(now.tv_nsec / 10000000)};
    return {date, time};
}

}  // namespace

DosDate Machine::date() { return (config_.clock ? config_.clock() : host_clock()).first; }

DosTime Machine::time() { return (config_.clock ? config_.clock() : host_clock()).second; }

std::chrono::steady_clock::time_point Machine::steady_time() const {
    return monotonic_now(config_.monotonic_clock);
}

}  // namespace dos
