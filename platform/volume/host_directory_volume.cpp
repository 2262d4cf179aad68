// The host directories' volume: entries, look-ups, searches and the bytes
// of open files. The copies that take their destination's place only when
// whole are in host_whole_files.cpp.
#include "volume/host_directory_volume.h"

#include <cerrno>
#include <utility>

#include "dos/dos_names.h"
#include "volume/host_terms.h"
#include "volume/listing_order.h"

namespace dos {
namespace {

constexpr std::uint32_t owner_write = 0200;

std::uint8_t attributes_of(std::string_view name, const HostStat& status, bool own_attributes) {
    std::uint8_t bits = 0;
    switch (status.kind) {
        case HostFileKind::directory: bits = attribute::directory; break;
        case HostFileKind::regular: bits = own_attributes ? 0 : attribute::archive; break;
        case HostFileKind::other: bits = attribute::system; break;
    }
    if (own_attributes) {
        // The entry's own bits, as the host keeps them.
        constexpr std::uint32_t kept =
            attribute::read_only | attribute::hidden | attribute::system | attribute::archive;
        return static_cast<std::uint8_t>(bits | (status.attributes & kept));
    }
    // No write permission for the owner: read-only as DOS sees it.
    if ((status.mode & owner_write) == 0) bits |= attribute::read_only;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") bits |= attribute::hidden;
    return bits;
}

// The directory that holds `directory` (the root's own for the root).
std::string parent_path(const VolumeDirectory& directory) {
    if (directory.at_root()) return directory.path;
    const std::size_t cut = directory.path.size() - directory.names.back().size() - 1;
    return cut == 0 ? std::string("/") : directory.path.substr(0, cut);
}

}  // namespace

void HostDirectoryVolume::entry_into(VolumeEntry& entry, std::string_view name, const HostStat& status) {
    entry.attributes = attributes_of(name, status, own_attributes_);
    entry.kind = status.kind == HostFileKind::regular     ? EntryKind::file
                 : status.kind == HostFileKind::directory ? EntryKind::directory
                                                          : EntryKind::device;
    host_.pack_time(status.mtime, entry.date, entry.time);
    entry.size = status.kind == HostFileKind::regular ? status.size : 0;
    entry.identity = host_identity(status);
    entry.change_stamp = status.change_stamp_ns;
    entry.status_change = status.status_change_ns;
}

VolumeEntry HostDirectoryVolume::entry_of(std::string name, const HostStat& status) {
    VolumeEntry entry;
    entry_into(entry, name, status);
    entry.name = std::move(name);
    return entry;
}

HostDirectoryVolume::HostDirectoryVolume(Host& host, ShortMemory memory)
    : memo_(host, memory), host_(memo_), index_(memo_, std::move(memory)), own_attributes_(host.own_attributes()) {}

HostDirectoryVolume::~HostDirectoryVolume() {
    for (std::size_t fd = 0; fd < replacements_.size(); ++fd) {
        Replacement& replacement = replacements_[fd];
        if (!replacement.open) continue;
        release_judged(replacement);
        (void)host_.close(static_cast<int>(fd));
        // A copy never committed is not left behind.
        if (!replacement.unnamed) (void)host_.unlink(replacement.temporary_path);
    }
}

// ---------------------------------------------------------------- entries

std::optional<VolumeEntry> HostDirectoryVolume::find(const VolumeDirectory& directory, std::string_view name) {
    return find_in(directory.path, name);
}

std::optional<VolumeEntry> HostDirectoryVolume::find_in(const std::string& directory, std::string_view name) {
    // The exact name is always asked of the host: the index only narrows
    // the case-blind search that follows, and a listing that missed a
    // change must never make a file that is there look missing.
    HostStat status;
    // A host that folds names itself finds the one entry it takes the name
    // for: that one when DOS calls it the same name (a-z in either case),
    // and nothing when there is none; only an entry that it folds more
    // widely than DOS (accented letters, short names) leaves the listing to
    // be read.
    std::string real;
    const int folded = host_.find_name(directory, name, real);
    if (folded == ENOENT) return std::nullopt;
    if (folded == 0 && upper_ascii(real) == upper_ascii(name)) {
        if (host_.status(join_host(directory, real), status) != 0) return std::nullopt;
        return entry_of(std::move(real), status);
    }
    if (folded == ENOSYS) {
        int failure = host_.status(join_host(directory, name), status);
        if (failure == 0) return entry_of(std::string(name), status);
        if (failure != ENOENT) return std::nullopt;
    }
    // The exact name is missing: the first case-blind match in listing order
    // that can be examined (one that cannot, such as a link to nothing, is
    // not listed either). A listed name that has vanished means the listing
    // is out of date (changed behind the layer within one time stamp): read
    // it again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool vanished = false;
        for (std::string& host_name : index_.matches(directory, name)) {
            if (host_name == name) continue;
            const std::string path = join_host(directory, host_name);
            if (host_.status(path, status) == 0) return entry_of(std::move(host_name), status);
            bool link = false;
            if (host_.is_symbolic_link(path, link) != 0) vanished = true;
        }
        if (!vanished) break;
        index_.forget(directory);
    }
    return std::nullopt;
}

ErrorCode HostDirectoryVolume::find_exact(const VolumeDirectory& directory, std::string_view name, VolumeEntry& out) {
    // Where the host folds names, the entry that it finds must have this
    // name exactly.
    std::string real;
    const int folded = host_.find_name(directory.path, name, real);
    if (folded == ENOENT || (folded == 0 && real != name)) return error::file_not_found;
    HostStat status;
    if (int failure = host_.status(join_host(directory.path, name), status)) {
        return failure == ENOENT ? error::file_not_found : dos_error(failure, Direction::reading);
    }
    out = entry_of(std::string(name), status);
    return error::none;
}

ErrorCode HostDirectoryVolume::directory_entry(const VolumeDirectory& directory, VolumeEntry& out) {
    HostStat status;
    if (host_.status(directory.path, status) != 0) return error::path_not_found;
    out = entry_of(directory.at_root() ? std::string() : directory.names.back(), status);
    return error::none;
}

ErrorCode HostDirectoryVolume::search(const VolumeDirectory& directory, std::string_view pattern, std::uint8_t mask,
                                      Listing& out) {
    auto& entries = out.entries;
    auto& order = out.order;
    // "." and ".." stand for the directory and its parent, but not at a root.
    std::vector<VolumeEntry> dot_entries;
    auto find_dot_entries = [&] {
        if (directory.at_root() || (mask & attribute::directory) == 0) return;
        for (std::string_view dot : {".", ".."}) {
            if (has_wildcard(pattern) ? !wildcard_match(pattern, dot) : pattern != dot) continue;
            HostStat status;
            if (host_.status(dot == "." ? directory.path : parent_path(directory), status) == 0) {
                dot_entries.push_back(entry_of(std::string(dot), status));
            }
        }
    };
    auto add_dot_entries = [&] {
        for (VolumeEntry& dot : dot_entries) {
            if (!search_wants(dot.attributes, mask)) continue;
            order.push_back(static_cast<std::uint32_t>(entries.size()));
            entries.push_back(std::move(dot));
        }
    };
    if (is_dot_name(pattern)) {
        find_dot_entries();
        add_dot_entries();
        return error::none;
    }
    const bool hidden_wanted = (mask & attribute::hidden) != 0;
    // Names are matched before the entry is examined: only matches cost a
    // look at the disk, and hidden ones need none to be left out. "*.*", a
    // lone star for the base and for the extension, takes every name: the
    // usual listing matches nothing name by name. Each entry is made in its
    // place in the listing, with room for the two dot entries after them.
    // Where entries keep their own hidden bit, it is told by the listing.
    class Scan : public DirectoryScan {
    public:
        Scan(HostDirectoryVolume& volume, std::vector<VolumeEntry>& entries, std::string_view pattern,
             bool hidden_wanted)
            : volume_(volume),
              entries_(entries),
              pattern_(pattern),
              hidden_wanted_(hidden_wanted),
              dots_hidden_(!volume.own_attributes_),
              every_name_(pattern == "*.*") {}
        void expect(std::size_t count) override { entries_.reserve(count + 2); }
        bool wanted(std::string_view name) override {
            return (hidden_wanted_ || !dots_hidden_ || name[0] != '.') &&
                   (every_name_ || wildcard_match(pattern_, name));
        }
        void found(std::string_view name, const HostStat& status) override {
            if (!hidden_wanted_ && !dots_hidden_ && (status.attributes & attribute::hidden) != 0) return;
            VolumeEntry& entry = entries_.emplace_back();
            entry.name.assign(name);
            volume_.entry_into(entry, name, status);
        }

    private:
        HostDirectoryVolume& volume_;
        std::vector<VolumeEntry>& entries_;
        std::string_view pattern_;
        bool hidden_wanted_;
        bool dots_hidden_;
        bool every_name_;
    } scan(*this, entries, pattern, hidden_wanted);
    if (int failure = host_.scan_directory(directory.path, scan)) {
        return failure == ENOENT || failure == ENOTDIR ? error::path_not_found : dos_error(failure, Direction::reading);
    }
    find_dot_entries();
    // The dot entries first, then the listed ones that the mask wants, sorted.
    const auto count = static_cast<std::uint32_t>(entries.size());
    order.reserve(count + dot_entries.size());
    add_dot_entries();
    const std::size_t dots = order.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (search_wants(entries[i].attributes, mask)) order.push_back(i);
    }
    sort_by_name(entries, order, dots);
    return error::none;
}

// ---------------------------------------------------------------- files

ErrorCode HostDirectoryVolume::open(const VolumeDirectory& directory, const VolumeEntry& entry, VolumeFile& file) {
    if (int failure = host_.open_read(join_host(directory.path, entry.name), file)) {
        return dos_error(failure, Direction::reading);
    }
    return error::none;
}

ErrorCode HostDirectoryVolume::open_found(const VolumeDirectory& directory, std::string_view name,
                                          const FileIdentity& identity, VolumeFile& file, std::uint64_t& size) {
    // Opened by its exact name (an open that never waits, so a FIFO that
    // took the name does not hold the program up), then told by what was
    // opened: the file is the one found only if it still has the found
    // identity, and a regular file.
    if (int failure = host_.open_read(join_host(directory.path, name), file)) {
        return failure == ENOENT ? error::file_not_found : dos_error(failure, Direction::reading);
    }
    HostStat opened;
    ErrorCode refused = error::none;
    if (host_.file_status(file, opened) != 0 || host_identity(opened) != identity) {
        refused = error::file_not_found;
    } else if (opened.kind != HostFileKind::regular) {
        refused = error::access_denied;
    }
    if (refused != error::none) {
        (void)host_.close(file);
        return refused;
    }
    size = opened.size;
    return error::none;
}

ErrorCode HostDirectoryVolume::create(const VolumeDirectory& directory, std::string_view name,
                                      const VolumeEntry* existing, VolumeFile& file) {
    // An existing file is emptied in place: it keeps its host name and
    // permissions. A new one is made only where no entry is: one that has
    // appeared since the look-up was not judged, and is never emptied.
    if (existing != nullptr) {
        if (int failure = host_.open_write(join_host(directory.path, existing->name), true, file)) {
            return dos_error(failure, Direction::writing);
        }
        return error::none;
    }
    const std::string path = join_host(directory.path, name);
    if (int failure = host_.open_new(path, file)) return dos_error(failure, Direction::writing);
    // Made owner-only, as every new file is made; a file DOS creates has
    // its name at once, so it takes a new file's bits at once.
    if (int failure = host_.set_created_mode(file)) {
        (void)host_.close(file);
        (void)host_.unlink(path);
        return dos_error(failure, Direction::writing);
    }
    return error::none;
}

ErrorCode HostDirectoryVolume::rename(const VolumeDirectory& from, const VolumeEntry& entry, const VolumeDirectory& to,
                                      std::string_view name) {
    // Never over an entry that has taken the new name since the machine
    // found it free (DOS's rename refuses a taken name, error 5).
    if (int failure = host_.rename_no_replace(join_host(from.path, entry.name), join_host(to.path, name))) {
        return dos_error(failure, Direction::writing);
    }
    return error::none;
}

ErrorCode HostDirectoryVolume::set_file_time(VolumeFile file, PackedDate date, PackedTime time) {
    // As the local time that DOS's date and time stand for.
    const std::int64_t seconds = host_.unpack_time(date, time);
    if (int failure = host_.set_mtime(file, seconds)) return dos_error(failure, Direction::writing);
    // Kept for the flush before the naming (see flush_before_naming).
    if (Replacement* copy = replacement(file)) {
        copy->dated = true;
        copy->date = seconds;
    }
    return error::none;
}

ErrorCode HostDirectoryVolume::file_identity(VolumeFile file, FileIdentity& identity) {
    HostStat status;
    if (int failure = host_.file_status(file, status)) return dos_error(failure, Direction::reading);
    identity = host_identity(status);
    return error::none;
}

ErrorCode HostDirectoryVolume::file_entry(VolumeFile file, VolumeEntry& out) {
    HostStat status;
    if (int failure = host_.file_status(file, status)) return dos_error(failure, Direction::reading);
    entry_into(out, {}, status);
    return error::none;
}

// ---------------------------------------------------------------- bytes

int HostDirectoryVolume::read(VolumeFile file, void* buffer, std::size_t n, std::size_t& got) {
    return host_.read(file, buffer, n, got);
}

int HostDirectoryVolume::read_at(VolumeFile file, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) {
    return host_.read_at(file, buffer, n, offset, got);
}

int HostDirectoryVolume::write(VolumeFile file, const void* buffer, std::size_t n, std::size_t& put) {
    return host_.write(file, buffer, n, put);
}

int HostDirectoryVolume::seek(VolumeFile file, std::int64_t offset, int whence, std::uint64_t& position) {
    return host_.seek(file, offset, whence, position);
}

int HostDirectoryVolume::sync(VolumeFile file) { return host_.sync(file); }

int HostDirectoryVolume::start_write_back(VolumeFile file) { return host_.start_write_back(file); }

// A replacement closed without its commit is discarded, never left open
// beside its destination.
int HostDirectoryVolume::close(VolumeFile file) {
    if (is_replacement(file)) return discard_replacement(file) == error::none ? 0 : EIO;
    return host_.close(file);
}

int HostDirectoryVolume::copy_range(VolumeFile from, VolumeFile to, std::size_t n, std::size_t& moved) {
    return host_.copy_range(from, to, n, moved);
}

// ---------------------------------------------------------------- the volume

ErrorCode HostDirectoryVolume::label(const std::string&, std::string& out, bool& kept) {
    // A host directory keeps no label: the drive map gives one.
    out.clear();
    kept = false;
    return error::none;
}

ErrorCode HostDirectoryVolume::space(const std::string& root, DiskSpace& out) {
    HostSpace space;
    if (int failure = host_.space(root, space)) return dos_error(failure, Direction::reading);
    // A cluster is one host block, told in 512-byte sectors where it divides.
    if (space.block_size >= 512 && space.block_size % 512 == 0) {
        out.bytes_per_sector = 512;
        out.sectors_per_cluster = space.block_size / 512;
    } else {
        out.bytes_per_sector = space.block_size;
        out.sectors_per_cluster = 1;
    }
    out.total_clusters = space.total_blocks;
    out.available_clusters = space.available_blocks;
    return error::none;
}

}  // namespace dos
