// The FAT file system inside an image file, as host primitives.
//
// The FAT is held in memory and written back (to every copy, changed sectors
// only) before any directory entry that refers to what changed; file data
// goes straight to the image. Directories are read whole when first used and
// kept, with every change written through at once. The program holds the
// image's lock from its first use of the drive to its end, so nobody else
// changes it meanwhile.
#include "fat/fat_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

#include "dos/dos_names.h"
#include "dos/dos_types.h"
#include "dos/packed_time.h"

namespace dos::fat {
namespace {

constexpr std::size_t entry_size = 32;
// The attribute bits of an entry are DOS's own (dos::attribute); these four
// together mark a long-name entry.
constexpr std::uint8_t attr_long_name =
    attribute::read_only | attribute::hidden | attribute::system | attribute::volume_label;
constexpr std::uint8_t deleted_mark = 0xE5;

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// ---------------------------------------------------------------- stores

class FileStore : public Store {
public:
    FileStore(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileStore() override { ::close(fd_); }  // the lock goes with the descriptor
    std::uint64_t size() const override { return size_; }
    int read(std::uint64_t offset, void* buffer, std::size_t n) override {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        while (n > 0) {
            ssize_t got = ::pread(fd_, bytes, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return errno;
            if (got == 0) return EIO;
            bytes += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return 0;
    }
    int write(std::uint64_t offset, const void* buffer, std::size_t n) override {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        while (n > 0) {
            ssize_t put = ::pwrite(fd_, bytes, n, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return put < 0 ? errno : EIO;
            bytes += put;
            offset += static_cast<std::uint64_t>(put);
            n -= static_cast<std::size_t>(put);
        }
        return 0;
    }
    int flush() override { return ::fdatasync(fd_) != 0 ? errno : 0; }
    int copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) override {
        moved = 0;
        auto at = static_cast<off_t>(offset);
        ssize_t count;
        do count = ::copy_file_range(source, nullptr, fd_, &at, n, 0);
        while (count < 0 && errno == EINTR);
        if (count < 0) return errno;
        moved = static_cast<std::size_t>(count);
        return 0;
    }

private:
    int fd_;
    std::uint64_t size_;
};

class MemoryStore : public Store {
public:
    explicit MemoryStore(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    int read(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return EIO;
        if (n != 0) std::memcpy(buffer, bytes_.data() + offset, n);
        return 0;
    }
    int write(std::uint64_t offset, const void* buffer, std::size_t n) override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return EIO;
        if (n != 0) std::memcpy(bytes_.data() + offset, buffer, n);
        return 0;
    }
    int flush() override { return 0; }

private:
    std::vector<std::uint8_t> bytes_;
};

// ---------------------------------------------------------------- FAT pages

// The first FAT copy, read from the image a page at a time as clusters are
// looked up. A listing or a copy touches a few pages of a FAT that may run
// to megabytes; reading and holding it whole made every start of a program
// on a large image pay for memory it never looked at.
class FatPages {
public:
    static constexpr std::size_t page_bytes = 4096;  // a whole number of sectors

    FatPages() = default;
    FatPages(Store* store, std::uint64_t offset, std::size_t bytes)
        : store_(store), offset_(offset), bytes_(bytes), pages_((bytes + page_bytes - 1) / page_bytes) {}

    std::size_t size() const { return bytes_; }
    // A page that could not be read reads as all ones: every cluster in it
    // looks taken and its chains end, so nothing is allocated over data the
    // run could not see; the FAT is then never written back.
    bool damaged() const { return damaged_; }

    std::uint8_t* at(std::size_t offset) const { return page(offset / page_bytes) + offset % page_bytes; }

    // How many of the n bytes from offset on lie in its page.
    std::size_t run_in_page(std::size_t offset, std::size_t n) const {
        return std::min(n, page_bytes - offset % page_bytes);
    }

private:
    std::uint8_t* page(std::size_t index) const {
        auto& held = pages_[index];
        if (!held) {
            held.reset(new std::uint8_t[page_bytes]);
            std::size_t from = index * page_bytes;
            std::size_t n = std::min(page_bytes, bytes_ - from);
            std::memset(held.get() + n, 0, page_bytes - n);
            if (store_->read(offset_ + from, held.get(), n) != 0) {
                std::memset(held.get(), 0xFF, page_bytes);
                damaged_ = true;
            }
        }
        return held.get();
    }

    Store* store_ = nullptr;
    std::uint64_t offset_ = 0;
    std::size_t bytes_ = 0;
    mutable std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
    mutable bool damaged_ = false;
};

// ---------------------------------------------------------------- boot sector

struct Geometry {
    std::uint64_t base = 0;  // byte offset of the file system in the image
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t cluster_bytes = 0;
    std::uint32_t fats = 0;
    std::uint32_t fat_sectors = 0;
    std::uint32_t root_entries = 0;
    std::uint64_t total_sectors = 0;
    int bits = 0;
    std::uint32_t clusters = 0;  // data clusters, numbered 2 .. clusters + 1
    std::uint32_t root_cluster = 0;
    std::uint32_t fsinfo_sector = 0;
    std::uint64_t fat_offset = 0;
    std::uint64_t root_offset = 0;
    std::uint64_t data_offset = 0;
};

bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The BIOS parameter block of a boot sector; empty when sound, else what is wrong.
std::string read_parameters(const std::uint8_t* s, std::uint64_t base, Geometry& g) {
    if (s[510] != 0x55 || s[511] != 0xAA) return "no boot signature";
    g.base = base;
    g.bytes_per_sector = get16(s + 11);
    if (g.bytes_per_sector < 512 || g.bytes_per_sector > 4096 || !power_of_two(g.bytes_per_sector)) {
        return "bad sector size";
    }
    std::uint32_t sectors_per_cluster = s[13];
    if (!power_of_two(sectors_per_cluster)) return "bad cluster size";
    g.cluster_bytes = sectors_per_cluster * g.bytes_per_sector;
    std::uint32_t reserved = get16(s + 14);
    if (reserved == 0) return "no reserved sectors";
    g.fats = s[16];
    if (g.fats == 0) return "no FAT";
    g.root_entries = get16(s + 17);
    g.total_sectors = get16(s + 19) != 0 ? get16(s + 19) : get32(s + 32);
    if (g.total_sectors == 0) return "no size";
    std::uint32_t fat16_sectors = get16(s + 22);
    g.fat_sectors = fat16_sectors != 0 ? fat16_sectors : get32(s + 36);
    if (g.fat_sectors == 0) return "no FAT size";
    std::uint64_t root_sectors = (std::uint64_t{g.root_entries} * entry_size + g.bytes_per_sector - 1) / g.bytes_per_sector;
    std::uint64_t first_data = reserved + std::uint64_t{g.fats} * g.fat_sectors + root_sectors;
    if (first_data >= g.total_sectors) return "no room for data";
    std::uint64_t clusters = (g.total_sectors - first_data) / sectors_per_cluster;
    if (clusters == 0) return "no data clusters";
    // As the usual readers do: FAT32 has no 16-bit FAT size and no fixed
    // root; otherwise the count of clusters tells FAT12 from FAT16.
    if (fat16_sectors == 0 && g.root_entries == 0) {
        g.bits = 32;
        if (clusters > 0x0FFFFFF5) return "too many clusters";
        g.root_cluster = get32(s + 44);
        if (g.root_cluster < 2 || g.root_cluster > clusters + 1) return "root directory outside the disk";
        g.fsinfo_sector = get16(s + 48);
        if (g.fsinfo_sector >= reserved) g.fsinfo_sector = 0;
    } else {
        if (g.root_entries == 0) return "no root directory";
        g.bits = clusters < 4085 ? 12 : 16;
        if (clusters >= 65525) return "too many clusters for FAT16";
    }
    std::uint64_t capacity = std::uint64_t{g.fat_sectors} * g.bytes_per_sector * 8 / static_cast<unsigned>(g.bits);
    if (capacity < clusters + 2) return "FAT too small for its clusters";
    g.clusters = static_cast<std::uint32_t>(clusters);
    g.fat_offset = base + std::uint64_t{reserved} * g.bytes_per_sector;
    g.root_offset = g.fat_offset + std::uint64_t{g.fats} * g.fat_sectors * g.bytes_per_sector;
    g.data_offset = base + first_data * g.bytes_per_sector;
    return {};
}

bool is_fat_partition(std::uint8_t type) {
    switch (type) {
        case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
        case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E: return true;
        default: return false;
    }
}

// What a master boot record's partition table says: whether the sector has
// one at all (the boot signature, every entry marked bootable or not, every
// used entry starting past the record and holding sectors), and where its
// first FAT partition begins.
struct PartitionTable {
    bool sound = false;
    bool has_fat = false;
    std::uint64_t base = 0;
};

PartitionTable read_partition_table(const std::uint8_t* sector) {
    PartitionTable table;
    if (sector[510] != 0x55 || sector[511] != 0xAA) return table;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* slot = sector + 446 + 16 * i;
        if (slot[0] != 0x00 && slot[0] != 0x80) return table;
        if (slot[4] == 0) continue;
        if (get32(slot + 8) == 0 || get32(slot + 12) == 0) return table;
        if (!table.has_fat && is_fat_partition(slot[4])) {
            table.has_fat = true;
            table.base = std::uint64_t{get32(slot + 8)} * 512;
        }
    }
    table.sound = true;
    return table;
}

// Finds the file system: at offset 0 (a floppy or superfloppy), or in the
// first FAT partition of a disk. A boot sector at offset 0 begins with a
// jump, but so does the boot code of many a disk's master boot record: a
// sound partition table wins wherever the sector is no sound FAT boot sector.
std::string find_file_system(Store& store, Geometry& g) {
    std::array<std::uint8_t, 512> sector{};
    if (store.size() < sector.size()) return "is too short to be a FAT image";
    if (store.read(0, sector.data(), sector.size()) != 0) return "cannot be read";
    const bool boot_jump = sector[0] == 0xEB || sector[0] == 0xE9;
    std::string wrong = boot_jump ? read_parameters(sector.data(), 0, g) : std::string("no boot sector");
    std::uint64_t base = 0;
    if (!wrong.empty()) {
        const PartitionTable table = read_partition_table(sector.data());
        if (!table.sound || !table.has_fat) {
            if (boot_jump) return "has a damaged boot sector (" + wrong + ")";
            if (!table.sound) return "is not a FAT image (no boot sector, no partition table)";
            return "is not a FAT image (its partition table holds no FAT partition)";
        }
        base = table.base;
        if (base + sector.size() > store.size()) return "is truncated (its FAT partition starts beyond its end)";
        if (store.read(base, sector.data(), sector.size()) != 0) return "cannot be read";
        if (sector[0] != 0xEB && sector[0] != 0xE9) return "has a damaged boot sector in its FAT partition";
        g = Geometry{};
        wrong = read_parameters(sector.data(), base, g);
        if (!wrong.empty()) return "has a damaged boot sector in its FAT partition (" + wrong + ")";
    }
    std::uint64_t needed = base + g.total_sectors * g.bytes_per_sector;
    if (store.size() < needed) {
        return "is truncated (" + std::to_string(store.size()) + " bytes, its file system needs " +
               std::to_string(needed) + ")";
    }
    return {};
}

// ---------------------------------------------------------------- names

bool short_name_char(std::uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// The eleven bytes of an 8.3 name as a directory holds it, a-z upper-cased;
// false when the name is no valid 8.3 name.
bool short_key(std::string_view name, std::array<std::uint8_t, 11>& key) {
    key.fill(' ');
    if (name == "." || name == "..") {
        for (std::size_t i = 0; i < name.size(); ++i) key[i] = '.';
        return true;
    }
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    for (std::size_t i = 0; i < base.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(base[i] >= 'a' && base[i] <= 'z' ? base[i] - 32 : base[i]);
        if (!short_name_char(byte)) return false;
        key[i] = byte;
    }
    for (std::size_t i = 0; i < extension.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(extension[i] >= 'a' && extension[i] <= 'z' ? extension[i] - 32 : extension[i]);
        if (!short_name_char(byte)) return false;
        key[8 + i] = byte;
    }
    // E5h in the first place marks a deleted entry: such a name is kept as 05h.
    if (key[0] == deleted_mark) key[0] = 0x05;
    return true;
}

// Whether the last component of `path` has the form of a copy's temporary:
// ~CPYnnnn.$$$ (see ImageHost::temporary_name).
bool is_temporary_name(std::string_view path) {
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.size() != 12 || name.substr(0, 4) != "~CPY" || name.substr(8) != ".$$$") return false;
    for (std::size_t i = 4; i < 8; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

std::uint8_t upper_byte(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; }

bool same_key(const std::uint8_t* raw, const std::array<std::uint8_t, 11>& key) {
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (upper_byte(raw[i]) != key[i]) return false;
    }
    return true;
}

// The name DOS shows for an entry: base and extension without their
// padding, in upper case.
std::string display_name(const std::uint8_t* raw) {
    std::string name;
    std::size_t base_end = 8;
    while (base_end > 0 && raw[base_end - 1] == ' ') --base_end;
    for (std::size_t i = 0; i < base_end; ++i) {
        std::uint8_t c = (i == 0 && raw[0] == 0x05) ? deleted_mark : upper_byte(raw[i]);
        name += static_cast<char>(c);
    }
    std::size_t extension_end = 11;
    while (extension_end > 8 && raw[extension_end - 1] == ' ') --extension_end;
    if (extension_end > 8) {
        name += '.';
        for (std::size_t i = 8; i < extension_end; ++i) name += static_cast<char>(upper_byte(raw[i]));
    }
    return name;
}

std::uint8_t name_checksum(const std::uint8_t* raw) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + raw[i]);
    return sum;
}

bool is_long_name_part(const std::uint8_t* raw) { return (raw[11] & 0x3F) == attr_long_name; }

// ---------------------------------------------------------------- the image host

using Raw = std::array<std::uint8_t, entry_size>;

// Whether DOS sees the entry under a name: in use, not a long-name part,
// not the label.
bool has_dos_name(const std::uint8_t* raw) {
    return raw[0] != 0 && raw[0] != deleted_mark && !is_long_name_part(raw) &&
           (raw[11] & attribute::volume_label) == 0;
}

// The name of an entry as look-ups compare it: its 11 bytes in upper case.
std::string name_key(const std::uint8_t* raw) {
    std::string key(11, ' ');
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(upper_byte(raw[i]));
    return key;
}

struct Directory {
    bool fixed_root = false;
    std::vector<std::uint32_t> clusters;
    std::vector<std::uint8_t> bytes;
    // Every entry before this one is in use (neither free nor the end), so
    // that finding a free slot does not walk a large directory from its
    // start for every new name.
    std::size_t in_use_below = 0;
    // Where each name stands, made at the first look-up and kept current as
    // entries change, so that copying many files into one directory does not
    // walk it from its start for every name. A directory that holds a name
    // twice (a damaged one) is walked instead: the first entry must win.
    mutable std::unordered_map<std::string, std::size_t> names;
    mutable bool names_made = false;
    mutable bool names_twice = false;
    // Slots held for copies without a name (see ImageHost::hold_slot): each
    // reads as a deleted entry, and no other name takes it.
    std::vector<std::size_t> held;

    std::size_t count() const { return bytes.size() / entry_size; }
    bool holds(std::size_t index) const { return std::find(held.begin(), held.end(), index) != held.end(); }
    const std::uint8_t* entry(std::size_t i) const { return bytes.data() + i * entry_size; }

    void make_names() const {
        names.clear();
        names_twice = false;
        for (std::size_t i = 0; i < count() && entry(i)[0] != 0; ++i) {
            if (has_dos_name(entry(i)) && !names.try_emplace(name_key(entry(i)), i).second) names_twice = true;
        }
        names_made = true;
    }

    // Puts an entry's 32 bytes in place, keeping the names current.
    void set_entry(std::size_t index, const std::uint8_t* raw) {
        std::uint8_t* at = bytes.data() + index * entry_size;
        const bool was_end = at[0] == 0;
        if (names_made && has_dos_name(at)) names.erase(name_key(at));
        std::memcpy(at, raw, entry_size);
        if (!names_made) return;
        // A new end mark hides what follows it, a filled end shows what
        // followed it: both are rare, and the names are made again.
        bool end_moved = raw[0] == 0 || (was_end && index + 1 < count() && entry(index + 1)[0] != 0);
        if (end_moved || names_twice) {
            names_made = false;
            return;
        }
        if (has_dos_name(at) && !names.try_emplace(name_key(at), index).second) names_twice = true;
    }
};

// An existing entry: where it stands and what it holds. The root directory
// has no entry of its own.
struct Place {
    bool root = false;
    std::uint32_t directory = 0;  // key of the directory that holds it
    std::size_t index = 0;
    Raw raw{};
};

struct OpenFile {
    std::uint32_t directory = 0;
    std::size_t index = 0;
    std::uint32_t first = 0;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
    std::vector<std::uint32_t> chain;
    bool writable = false;
    bool written = false;
    bool dated = false;
    bool entry_held = false;  // a new entry not written to the image yet
    // A file without an entry (`directory` is where it was made) until
    // link_unnamed gives it one; closed before that, its clusters are freed.
    bool unnamed = false;
    // The slot `index` of `directory` is held for its entry.
    bool slot_held = false;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

class ImageHost : public ImageDrive {
public:
    ImageHost(std::unique_ptr<Store> store, const Geometry& geometry, bool writable, std::string root,
              std::uint64_t device, int first_fd)
        : store_(std::move(store)), g_(geometry), writable_(writable), root_(std::move(root)), device_(device),
          next_fd_(first_fd) {
        root_key_ = g_.bits == 32 ? g_.root_cluster : 0;
        end_mark_ = g_.bits == 12 ? 0xFF8 : g_.bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
    }

    // Whatever is still held goes into the image. Making it durable is left
    // to the host's page cache, as for files of a directory drive; a flush
    // to the disk happens where the machine asks for one (verification, a
    // working copy's swap).
    ~ImageHost() override {
        for (auto& [fd, file] : files_) (void)release(file);
        (void)write_fat();
        (void)write_free_count();
    }

    // Counts the free clusters of the FAT (which must be readable whole);
    // its pages are read again as they are needed.
    std::string load() {
        fat_ = FatPages(store_.get(), g_.fat_offset, std::size_t{g_.fat_sectors} * g_.bytes_per_sector);
        fat_dirty_.assign(g_.fat_sectors, false);
        if (!count_free_clusters()) return "cannot be read (its FAT)";
        if (g_.bits == 32 && g_.fsinfo_sector != 0) {
            std::vector<std::uint8_t> sector(g_.bytes_per_sector);
            std::uint64_t at = g_.base + std::uint64_t{g_.fsinfo_sector} * g_.bytes_per_sector;
            if (store_->read(at, sector.data(), sector.size()) == 0 && get32(sector.data()) == 0x41615252 &&
                get32(sector.data() + 484) == 0x61417272) {
                fsinfo_valid_ = true;
                fsinfo_free_ = get32(sector.data() + 488);
            }
        }
        return {};
    }

    // ------------------------------------------------------------ directories

    int list_directory(const std::string& dir, std::vector<std::string>& names) override {
        names.clear();
        Directory* directory = nullptr;
        if (int failure = open_directory(dir, directory)) return failure;
        for_each_entry(*directory, [&](std::size_t, const std::uint8_t* raw) {
            std::string name = display_name(raw);
            if (name != "." && name != "..") names.push_back(std::move(name));
        });
        return 0;
    }

    int scan_directory(const std::string& dir, const std::function<bool(std::string_view)>& wanted,
                       std::vector<HostEntry>& entries) override {
        entries.clear();
        Directory* directory = nullptr;
        if (int failure = open_directory(dir, directory)) return failure;
        // Room for every slot at once: a large directory is not copied over
        // as the list grows (untouched room costs no memory).
        entries.reserve(directory->count());
        for_each_entry(*directory, [&](std::size_t index, const std::uint8_t* raw) {
            std::string name = display_name(raw);
            if (!wanted(name)) return;
            HostEntry& entry = entries.emplace_back();
            fill_status(directory, index, raw, entry.status);
            entry.name = std::move(name);
        });
        return 0;
    }

    int status(const std::string& path, HostStat& out) override {
        Place place;
        if (int failure = locate(path, place)) return failure;
        if (place.root) {
            root_status(out);
        } else {
            Directory* holder = nullptr;
            if (directory(place.directory, holder) != 0) holder = nullptr;
            fill_status(holder, place.index, place.raw.data(), out);
        }
        return 0;
    }

    bool keeps_dos_order(const std::string&) override { return true; }
    bool lists_every_name(const std::string&) override { return false; }
    bool finds_case_blind(const std::string&) override { return true; }

    int volume_label(const std::string&, std::string& label) override {
        label.clear();
        Directory* root = nullptr;
        if (int failure = directory(root_key_, root)) return failure;
        for (std::size_t i = 0; i < root->count(); ++i) {
            const std::uint8_t* raw = root->entry(i);
            if (raw[0] == 0) break;
            if (raw[0] == deleted_mark || is_long_name_part(raw) || (raw[11] & attribute::volume_label) == 0) continue;
            std::size_t end = 11;
            while (end > 0 && raw[end - 1] == ' ') --end;
            label.assign(reinterpret_cast<const char*>(raw), end);
            return 0;
        }
        return 0;
    }

    int space(const std::string&, HostSpace& out) override {
        out.block_size = g_.cluster_bytes;
        out.total_blocks = g_.clusters;
        out.available_blocks = free_count_;
        out.sector_size = g_.bytes_per_sector;
        return 0;
    }

    // ------------------------------------------------------------ files

    int open_read(const std::string& path, int& fd) override {
        Place place;
        if (int failure = locate(path, place)) return failure;
        if (place.root || (place.raw[11] & attribute::directory) != 0) return EISDIR;
        OpenFile file = file_of(place);
        // A chain that breaks off leaves the rest of the file unreadable (EIO
        // at the read), not the file unopenable.
        (void)chain(file.first, clusters_for(file.size), file.chain);
        fd = add(std::move(file));
        return 0;
    }

    int open_write(const std::string& path, bool truncate, int& fd) override {
        if (!writable_) return EROFS;
        std::uint32_t dir_key = 0;
        std::array<std::uint8_t, 11> key;
        Directory* directory = nullptr;
        if (int failure = place_for_name(path, dir_key, key, directory)) return failure;
        std::optional<std::size_t> index = find(*directory, key);
        OpenFile file;
        if (index) {
            Place place{false, dir_key, *index, {}};
            std::memcpy(place.raw.data(), directory->entry(*index), entry_size);
            if ((place.raw[11] & attribute::directory) != 0) return EISDIR;
            if ((place.raw[11] & attribute::read_only) != 0) return EACCES;
            file = file_of(place);
            if (truncate && (file.first != 0 || file.size != 0)) {
                // The entry lets go of its clusters before they are freed: a
                // crash between leaves lost clusters, never an entry on free ones.
                Raw raw = place.raw;
                set_cluster(raw.data(), 0);
                put32(raw.data() + 28, 0);
                raw[11] |= attribute::archive;
                if (int failure = write_entry(dir_key, *index, raw.data())) return failure;
                free_chain(file.first);
                if (int failure = write_fat()) return failure;
                file.first = 0;
                file.size = 0;
                file.written = true;
            } else if (!truncate) {
                (void)chain(file.first, clusters_for(file.size), file.chain);
            }
        } else {
            std::size_t slot = 0;
            if (int failure = free_slot(dir_key, slot)) return failure;
            Raw raw = new_entry(key);
            // Held until the close writes it with the file's clusters: the
            // directory shows the name at once, the image only then.
            directory->set_entry(slot, raw.data());
            stamps_[dir_key] = ++stamp_;
            file.directory = dir_key;
            file.index = slot;
            file.entry_held = true;
        }
        file.writable = true;
        fd = add(std::move(file));
        return 0;
    }

    // An image holds no links: every entry is its own file.
    int is_symbolic_link(const std::string& path, bool& link) override {
        Place place;
        if (int failure = locate(path, place)) return failure;
        link = false;
        return 0;
    }

    int real_path(const std::string& path, std::string& out) override {
        Place place;
        if (int failure = locate(path, place)) return failure;
        out = path;
        return 0;
    }

    // A temporary must be a valid 8.3 name here, so it cannot hold the marks
    // of a directory drive's; it is a hidden entry of a form of its own.
    std::string temporary_name(const std::string&, std::string_view, unsigned number) override {
        char name[16];
        std::snprintf(name, sizeof name, "~CPY%04u.$$$", number % 10000);
        return name;
    }

    int open_new(const std::string& path, int& fd) override {
        if (!writable_) return EROFS;
        Place place;
        const int failure = locate(path, place);
        if (failure == 0) return EEXIST;
        if (failure != ENOENT) return failure;
        if (int failure_write = open_write(path, true, fd)) return failure_write;
        OpenFile& file = files_.at(fd);
        Directory* d = nullptr;
        if (is_temporary_name(path) && directory(file.directory, d) == 0 && file.index < d->count()) {
            d->bytes[file.index * entry_size + 11] |= attribute::hidden;
        }
        return 0;
    }

    // A copy's file without a name: its clusters are taken as it is
    // written, and no entry shows it until link_unnamed writes one.
    int open_unnamed(const std::string& dir, int& fd) override {
        if (!writable_) return EROFS;
        Directory* directory = nullptr;
        std::uint32_t key = 0;
        if (int failure = open_directory(dir, directory, &key)) return failure;
        OpenFile file;
        file.directory = key;
        file.writable = true;
        file.unnamed = true;
        fd = add(std::move(file));
        return 0;
    }

    // The same, for a file that is to be named `name` in `dir`: the name is
    // judged and its entry's slot taken now, as DOS's create takes them. A
    // name that is no 8.3 name, or a directory that cannot grow for it,
    // fails before a byte is written, and a directory that grows takes its
    // cluster before the file's data takes any.
    int open_unnamed_for(const std::string& dir, std::string_view name, int& fd) override {
        if (!writable_) return EROFS;
        std::array<std::uint8_t, 11> key;
        if (!short_key(name, key) || name == "." || name == "..") return EACCES;
        Directory* directory = nullptr;
        std::uint32_t dir_key = 0;
        if (int failure = open_directory(dir, directory, &dir_key)) return failure;
        std::size_t slot = 0;
        if (int failure = hold_slot(dir_key, slot)) return failure;
        OpenFile file;
        file.directory = dir_key;
        file.index = slot;
        file.writable = true;
        file.unnamed = true;
        file.slot_held = true;
        fd = add(std::move(file));
        return 0;
    }

    // The data and the FAT first, the new entry last: a crash before the
    // entry leaves lost clusters, never an entry on clusters not yet taken.
    int link_unnamed(int fd, const std::string& path) override {
        OpenFile* file = find_file(fd);
        if (file == nullptr || !file->unnamed) return EINVAL;
        std::uint32_t dir_key = 0;
        std::array<std::uint8_t, 11> key;
        Directory* directory = nullptr;
        if (int failure = place_for_name(path, dir_key, key, directory)) return failure;
        if (find(*directory, key)) return EEXIST;
        // The slot held since the open, whatever name the file takes in its
        // directory; else one now, a directory that grows for it writing
        // the FAT with its new cluster, and the file's clusters going in
        // the same writes.
        std::size_t slot = file->index;
        if (!file->slot_held || file->directory != dir_key) {
            if (int failure = free_slot(dir_key, slot)) return failure;
        }
        if (int failure = write_fat()) return failure;
        Raw raw = new_entry(key);
        if (is_temporary_name(path)) raw[11] |= attribute::hidden;
        set_cluster(raw.data(), file->first);
        put32(raw.data() + 28, static_cast<std::uint32_t>(file->size));
        if (file->dated) {
            put16(raw.data() + 22, file->time);
            put16(raw.data() + 24, file->date);
        }
        if (int failure = write_entry(dir_key, slot, raw.data())) return failure;
        let_go_of_slot(*file);
        file->unnamed = false;
        file->directory = dir_key;
        file->index = slot;
        file->written = false;
        file->dated = false;
        return 0;
    }

    int read(int fd, void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        OpenFile* file = find_file(fd);
        if (file == nullptr) return EBADF;
        int failure = read_at_position(*file, buffer, n, file->position, got);
        file->position += got;
        return failure;
    }

    int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override {
        got = 0;
        OpenFile* file = find_file(fd);
        if (file == nullptr) return EBADF;
        return read_at_position(*file, buffer, n, offset, got);
    }

    int write(int fd, const void* buffer, std::size_t n, std::size_t& put) override {
        put = 0;
        OpenFile* file = find_file(fd);
        if (file == nullptr || !file->writable) return EBADF;
        if (n == 0) return 0;
        std::uint64_t end = file->position + n;
        if (end < file->position || end > 0xFFFFFFFFull) return EFBIG;
        std::size_t needed = clusters_for(end);
        int shortage = 0;
        while (file->chain.size() < needed) {
            std::uint32_t first = 0;
            std::size_t count = 0;
            if (!free_run(file->chain.empty() ? hint_ : file->chain.back(), needed - file->chain.size(), first, count)) {
                shortage = ENOSPC;
                break;
            }
            take_run(*file, first, count);
        }
        std::uint64_t room = std::uint64_t{file->chain.size()} * g_.cluster_bytes;
        std::size_t count = room > file->position ? static_cast<std::size_t>(std::min<std::uint64_t>(n, room - file->position)) : 0;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            std::uint64_t at = file->position + done;
            std::size_t run = 0;
            std::uint64_t offset = 0;
            contiguous(*file, at, count - done, offset, run);
            if (int failure = store_->write(offset, bytes + done, run)) {
                file->written = true;
                return failure;
            }
            done += run;
        }
        put = done;
        file->position += done;
        file->size = std::max(file->size, file->position);
        file->written = true;
        if (put < n) return shortage != 0 ? shortage : ENOSPC;
        return 0;
    }

    // The bytes go where write would put them, but the kernel moves them
    // from the host file into the image. Clusters are taken only for what
    // came: the copy is aimed at a run of free clusters, and those it filled
    // join the chain afterwards (in memory; the FAT reaches the image when
    // the file is named or closed, after its data, as for every write).
    int copy_from_host_file(int source, int fd, std::size_t n, std::size_t& moved) override {
        moved = 0;
        OpenFile* file = find_file(fd);
        if (file == nullptr || !file->writable) return EBADF;
        if (!kernel_copy_) return ENOSYS;
        if (n == 0) return 0;
        constexpr std::uint64_t largest = 0xFFFFFFFFull;
        if (file->position >= largest) return EFBIG;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, largest - file->position));
        const std::uint64_t room = std::uint64_t{file->chain.size()} * g_.cluster_bytes;
        std::uint64_t offset = 0;
        std::size_t run = 0;
        std::uint32_t first = 0;
        std::size_t count = 0;
        if (room > file->position) {
            // Clusters the file holds already, up to the next break.
            contiguous(*file, file->position, static_cast<std::size_t>(std::min<std::uint64_t>(n, room - file->position)),
                       offset, run);
        } else {
            // Free clusters after the file's last: a first step of a small
            // file looks at a few of them, a large file's steps grow with it.
            const std::uint64_t reach = std::max<std::uint64_t>(first_copy_reach, std::min(file->size, last_copy_reach));
            if (!free_run(file->chain.empty() ? hint_ : file->chain.back(),
                          clusters_for(std::min<std::uint64_t>(n, reach)), first, count)) {
                return ENOSPC;
            }
            offset = cluster_offset(first);
            run = static_cast<std::size_t>(std::min<std::uint64_t>(n, std::uint64_t{count} * g_.cluster_bytes));
        }
        if (int failure = store_->copy_from(source, offset, run, moved)) {
            // The kernel cannot copy between these files: the caller moves
            // the bytes, and later copies do not ask again.
            if (failure == ENOSYS || failure == EXDEV || failure == EOPNOTSUPP) kernel_copy_ = false;
            moved = 0;
            return failure;
        }
        if (moved == 0) return 0;
        if (count != 0) take_run(*file, first, clusters_for(moved));
        file->position += moved;
        file->size = std::max(file->size, file->position);
        file->written = true;
        return 0;
    }

    int seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) override {
        OpenFile* file = find_file(fd);
        if (file == nullptr) return EBADF;
        std::int64_t from = whence == SEEK_SET ? 0
                            : whence == SEEK_CUR ? static_cast<std::int64_t>(file->position)
                                                 : static_cast<std::int64_t>(file->size);
        std::int64_t at = from + offset;
        if (at < 0 || static_cast<std::uint64_t>(at) > file->size) return EINVAL;
        file->position = static_cast<std::uint64_t>(at);
        position = file->position;
        return 0;
    }

    int sync(int fd) override {
        OpenFile* file = find_file(fd);
        if (file == nullptr) return EBADF;
        if (int failure = finish(*file)) return failure;
        if (int failure = write_free_count()) return failure;
        return writable_ ? store_->flush() : 0;
    }

    int close(int fd) override {
        auto open = files_.find(fd);
        if (open == files_.end()) return EBADF;
        int failure = release(open->second);
        files_.erase(open);
        return failure;
    }

    int set_mtime(int fd, std::int64_t seconds) override {
        PackedDate date;
        PackedTime time;
        pack_host_time(seconds, date, time);
        return set_dos_time(fd, date, time);
    }

    int set_dos_time(int fd, std::uint16_t date, std::uint16_t time) override {
        OpenFile* file = find_file(fd);
        if (file == nullptr) return EBADF;
        if (!writable_) return EROFS;
        file->dated = true;
        file->date = date;
        file->time = time;
        return 0;
    }

    int file_status(int fd, HostStat& out) override {
        OpenFile* file = find_file(fd);
        if (file == nullptr) return EBADF;
        if (file->unnamed) {
            // No entry yet: what the entry will say.
            out = HostStat{};
            out.kind = HostFileKind::regular;
            out.mode = 0666;
            out.size = file->size;
            out.device = device_;
            out.inode = (std::uint64_t{2} << 48) + static_cast<std::uint32_t>(fd);
            out.dos_entry = true;
            out.dos_attributes = attribute::archive;
            out.dos_date = file->date;
            out.dos_time = file->time;
            return 0;
        }
        Directory* directory = nullptr;
        if (int failure = this->directory(file->directory, directory)) return failure;
        if (file->index >= directory->count()) return EBADF;
        fill_status(directory, file->index, directory->entry(file->index), out);
        out.size = file->size;
        return 0;
    }

    int unlink(const std::string& path) override {
        if (!writable_) return EROFS;
        Place place;
        if (int failure = locate(path, place)) return failure;
        if (place.root || (place.raw[11] & attribute::directory) != 0) return EISDIR;
        // The entry goes first: its clusters are lost, never claimed twice.
        if (int failure = remove_entry(place.directory, place.index)) return failure;
        free_chain(cluster_of(place.raw.data()));
        return write_fat();
    }

    int rename(const std::string& from, const std::string& to) override {
        if (!writable_) return EROFS;
        Place source;
        if (int failure = locate(from, source)) return failure;
        if (source.root) return EACCES;
        std::uint32_t target_dir = 0;
        std::array<std::uint8_t, 11> key;
        Directory* directory = nullptr;
        if (int failure = place_for_name(to, target_dir, key, directory)) return failure;
        if (std::optional<std::size_t> existing = find(*directory, key)) {
            if (target_dir == source.directory && *existing == source.index) return 0;
            return replace(source, target_dir, *existing);
        }
        Raw moved = source.raw;
        std::memcpy(moved.data(), key.data(), key.size());
        moved[12] = 0;  // no lower-case flags: the new name is what it says
        // A copy's temporary was hidden only while it was incomplete.
        if (is_temporary_name(from)) moved[11] = static_cast<std::uint8_t>(moved[11] & ~attribute::hidden);
        if (target_dir == source.directory) {
            // The long name described the old short name: it goes first, so
            // that no long name ever stands over a short name it does not match.
            if (int failure = remove_long_name(source.directory, source.index)) return failure;
            return write_entry(source.directory, source.index, moved.data());
        }
        // A directory keeps its place; DOS moves files only.
        if ((source.raw[11] & attribute::directory) != 0) return EACCES;
        std::size_t slot = 0;
        if (int failure = free_slot(target_dir, slot)) return failure;
        // Gone from the old directory before it appears in the new one: a
        // crash between loses the clusters, never links them twice.
        if (int failure = remove_entry(source.directory, source.index)) return failure;
        return write_entry(target_dir, slot, moved.data());
    }

    int set_mode(const std::string& path, std::uint32_t mode) override {
        if (!writable_) return EROFS;
        Place place;
        if (int failure = locate(path, place)) return failure;
        if (place.root) return EACCES;
        Raw raw = place.raw;
        if ((mode & 0200) != 0) {
            raw[11] = static_cast<std::uint8_t>(raw[11] & ~attribute::read_only);
        } else {
            raw[11] |= attribute::read_only;
        }
        if (raw[11] == place.raw[11]) return 0;
        return write_entry(place.directory, place.index, raw.data());
    }

    int sync_directory(const std::string&) override {
        if (int failure = write_fat()) return failure;
        if (int failure = write_free_count()) return failure;
        return writable_ ? store_->flush() : 0;
    }

private:
    // ------------------------------------------------------------ FAT

    std::uint32_t fat_get(std::uint32_t c) const {
        if (g_.bits == 12) {
            // An entry of a byte and a half may straddle two pages.
            std::size_t at = c + c / 2;
            std::uint32_t v = *fat_.at(at) | *fat_.at(at + 1) << 8;
            return (c & 1) != 0 ? v >> 4 : v & 0xFFF;
        }
        if (g_.bits == 16) return get16(fat_.at(std::size_t{c} * 2));
        return get32(fat_.at(std::size_t{c} * 4)) & 0x0FFFFFFF;
    }

    void fat_set(std::uint32_t c, std::uint32_t v) {
        std::size_t at = 0, width = 0;
        if (g_.bits == 12) {
            at = c + c / 2;
            width = 2;
            std::uint8_t* low = fat_.at(at);
            std::uint8_t* high = fat_.at(at + 1);
            if ((c & 1) != 0) {
                *low = static_cast<std::uint8_t>((*low & 0x0F) | (v << 4 & 0xF0));
                *high = static_cast<std::uint8_t>(v >> 4);
            } else {
                *low = static_cast<std::uint8_t>(v);
                *high = static_cast<std::uint8_t>((*high & 0xF0) | (v >> 8 & 0x0F));
            }
        } else if (g_.bits == 16) {
            at = std::size_t{c} * 2;
            width = 2;
            put16(fat_.at(at), v);
        } else {
            at = std::size_t{c} * 4;
            width = 4;
            std::uint8_t* entry = fat_.at(at);
            put32(entry, (get32(entry) & 0xF0000000) | (v & 0x0FFFFFFF));
        }
        mark_dirty(at, at + width);
    }

    // Counts the free clusters by streaming the FAT through one small
    // buffer: no page of it is kept. False when it cannot be read.
    bool count_free_clusters() {
        free_count_ = 0;
        if (g_.bits == 12) {
            // At most 6 KB: through the pages, which keep it.
            for (std::uint32_t c = 2; c <= g_.clusters + 1; ++c) {
                if (fat_get(c) == 0) ++free_count_;
            }
            return !fat_.damaged();
        }
        const std::size_t width = g_.bits / 8;
        const std::uint32_t mask = g_.bits == 16 ? 0xFFFF : 0x0FFFFFFF;
        std::size_t from = 2 * width;
        const std::size_t end = (std::size_t{g_.clusters} + 2) * width;
        constexpr std::size_t chunk = 64 * 1024;
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[chunk]);
        while (from < end) {
            std::size_t n = std::min(chunk, end - from);
            if (store_->read(g_.fat_offset + from, buffer.get(), n) != 0) return false;
            std::uint32_t free_here = 0;
            if (width == 2) {
                for (std::size_t i = 0; i < n; i += 2) free_here += get16(buffer.get() + i) == 0;
            } else {
                for (std::size_t i = 0; i < n; i += 4) free_here += (get32(buffer.get() + i) & mask) == 0;
            }
            free_count_ += free_here;
            from += n;
        }
        return true;
    }

    bool in_range(std::uint32_t c) const { return c >= 2 && c <= g_.clusters + 1; }

    // The clusters of a chain, at most `limit` of them. EIO when it breaks
    // off (a free, bad or out-of-range link) or loops; `out` then holds what
    // was sound.
    int chain(std::uint32_t first, std::size_t limit, std::vector<std::uint32_t>& out) const {
        out.clear();
        std::uint32_t c = first;
        int failure = 0;
        while (out.size() < limit) {
            if (!in_range(c) || out.size() >= g_.clusters) {
                failure = EIO;
                break;
            }
            out.push_back(c);
            std::uint32_t next = fat_get(c);
            if (next >= end_mark_) {
                if (out.size() < limit && limit != std::numeric_limits<std::size_t>::max()) failure = EIO;
                break;
            }
            c = next;
        }
        // A chain that comes back to a cluster it passed loops, even when the
        // size runs out before a second round.
        std::vector<std::uint32_t> sorted(out);
        std::sort(sorted.begin(), sorted.end());
        auto repeat = std::adjacent_find(sorted.begin(), sorted.end());
        if (repeat != sorted.end()) {
            std::size_t first_repeat = static_cast<std::size_t>(std::find(out.begin(), out.end(), *repeat) - out.begin());
            std::size_t keep = first_repeat + 1;
            while (keep < out.size() && std::find(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(keep), out[keep]) ==
                                            out.begin() + static_cast<std::ptrdiff_t>(keep)) {
                ++keep;
            }
            out.resize(keep);
            failure = EIO;
        }
        return failure;
    }

    std::size_t clusters_for(std::uint64_t bytes) const {
        return static_cast<std::size_t>((bytes + g_.cluster_bytes - 1) / g_.cluster_bytes);
    }

    // The value that ends a chain, as this FAT's width writes it.
    std::uint32_t chain_end() const { return g_.bits == 12 ? 0xFFF : g_.bits == 16 ? 0xFFFF : 0x0FFFFFFF; }

    // The next free cluster after `after` (wrapping), marked as a chain's end.
    int allocate(std::uint32_t after, std::uint32_t& cluster) {
        std::size_t count = 0;
        if (!free_run(after, 1, cluster, count)) return ENOSPC;
        fat_set(cluster, chain_end());
        --free_count_;
        hint_ = cluster;
        return 0;
    }

    // The first free cluster after `after` (wrapping) and how many free ones
    // follow it without a break, at most `wanted`; nothing is taken yet.
    // False when no cluster is free.
    bool free_run(std::uint32_t after, std::size_t wanted, std::uint32_t& first, std::size_t& count) {
        if (free_count_ == 0 || wanted == 0) return false;
        std::uint32_t c = in_range(after) ? after : 2;
        for (std::uint32_t tried = 0; tried < g_.clusters; ++tried) {
            c = c >= g_.clusters + 1 ? 2 : c + 1;
            if (fat_get(c) != 0) continue;
            first = c;
            const std::size_t most = std::min<std::size_t>({wanted, free_count_, std::size_t{g_.clusters} + 2 - c});
            count = free_after(c, most);
            return true;
        }
        free_count_ = 0;
        return false;
    }

    // How many clusters from the free cluster `c` on are free, at most
    // `most`. A 16- or 32-bit FAT is looked at a page at a time.
    std::size_t free_after(std::uint32_t c, std::size_t most) const {
        if (g_.bits == 12) {
            std::size_t count = 1;
            while (count < most && fat_get(c + static_cast<std::uint32_t>(count)) == 0) ++count;
            return count;
        }
        const std::size_t width = g_.bits / 8;
        std::size_t count = 0;
        while (count < most) {
            const std::size_t at = (c + count) * width;
            const std::size_t n = std::min(most - count, fat_.run_in_page(at, (most - count) * width) / width);
            const std::uint8_t* entry = fat_.at(at);
            std::size_t i = 0;
            if (width == 2) {
                while (i < n && get16(entry + 2 * i) == 0) ++i;
            } else {
                while (i < n && (get32(entry + 4 * i) & 0x0FFFFFFF) == 0) ++i;
            }
            count += i;
            if (i < n) break;
        }
        return count;
    }

    // Takes `count` free clusters from `first` on as the end of the file's
    // chain: each links to the next, the last is the chain's end.
    void take_run(OpenFile& file, std::uint32_t first, std::size_t count) {
        if (file.chain.empty()) {
            file.first = first;
        } else {
            fat_set(file.chain.back(), first);
        }
        const std::uint32_t last = first + static_cast<std::uint32_t>(count) - 1;
        if (g_.bits == 12) {
            for (std::uint32_t c = first; c < last; ++c) fat_set(c, c + 1);
        } else {
            link_in_order(first, last);
        }
        fat_set(last, chain_end());
        for (std::uint32_t c = first; c <= last; ++c) file.chain.push_back(c);
        free_count_ -= static_cast<std::uint32_t>(count);
        hint_ = last;
    }

    // Links each cluster of [first, last) to the next in a 16- or 32-bit
    // FAT, a page at a time, as fat_set would one by one.
    void link_in_order(std::uint32_t first, std::uint32_t last) {
        if (first >= last) return;
        const std::size_t width = g_.bits / 8;
        std::uint32_t c = first;
        while (c < last) {
            const std::size_t at = std::size_t{c} * width;
            const std::size_t n = fat_.run_in_page(at, std::size_t{last - c} * width) / width;
            std::uint8_t* entry = fat_.at(at);
            for (std::size_t i = 0; i < n; ++i, ++c) {
                if (width == 2) {
                    put16(entry + 2 * i, c + 1);
                } else {
                    put32(entry + 4 * i, (get32(entry + 4 * i) & 0xF0000000) | ((c + 1) & 0x0FFFFFFF));
                }
            }
        }
        mark_dirty(std::size_t{first} * width, std::size_t{last} * width);
    }

    // Whether the FAT entries of two clusters lie whole in one sector (a
    // 12-bit entry may straddle two: never taken as one there).
    bool same_fat_sector(std::uint32_t a, std::uint32_t b) const {
        if (g_.bits == 12) return false;
        const std::size_t width = g_.bits / 8;
        return std::size_t{a} * width / g_.bytes_per_sector == std::size_t{b} * width / g_.bytes_per_sector;
    }

    // The FAT sectors that hold the bytes [from, to) are to be written.
    void mark_dirty(std::size_t from, std::size_t to) {
        fat_touched_ = true;
        const auto first = static_cast<std::uint32_t>(from / g_.bytes_per_sector);
        const auto last = static_cast<std::uint32_t>((to - 1) / g_.bytes_per_sector);
        for (std::uint32_t sector = first; sector <= last; ++sector) fat_dirty_[sector] = true;
        dirty_from_ = std::min(dirty_from_, first);
        dirty_to_ = std::max(dirty_to_, last + 1);
        fat_changed_ = true;
    }

    // Frees a chain as far as it is sound.
    void free_chain(std::uint32_t first) {
        std::uint32_t c = first;
        for (std::uint32_t steps = 0; in_range(c) && steps < g_.clusters; ++steps) {
            std::uint32_t next = fat_get(c);
            if (next == 0) break;
            fat_set(c, 0);
            ++free_count_;
            if (next >= end_mark_) break;
            c = next;
        }
    }

    // Changed FAT sectors to every copy, runs of them in one write each,
    // then the FAT32 free-count hint.
    int write_fat() {
        if (!fat_changed_) return 0;
        if (!writable_) return EROFS;
        if (fat_.damaged()) return EIO;
        // Only the stretch that holds changed sectors is looked at: a large
        // FAT is not walked whole at every close.
        std::uint32_t sector = dirty_from_;
        const std::uint32_t stop = std::min(dirty_to_, g_.fat_sectors);
        while (sector < stop) {
            if (!fat_dirty_[sector]) {
                ++sector;
                continue;
            }
            std::uint32_t end = sector;
            while (end < g_.fat_sectors && fat_dirty_[end]) fat_dirty_[end++] = false;
            std::size_t from = std::size_t{sector} * g_.bytes_per_sector;
            const std::size_t to = std::size_t{end} * g_.bytes_per_sector;
            while (from < to) {
                std::size_t length = fat_.run_in_page(from, to - from);
                for (std::uint32_t copy = 0; copy < g_.fats; ++copy) {
                    std::uint64_t at = g_.fat_offset + std::uint64_t{copy} * g_.fat_sectors * g_.bytes_per_sector + from;
                    if (int failure = store_->write(at, fat_.at(from), length)) return failure;
                }
                from += length;
            }
            sector = end;
        }
        dirty_from_ = std::numeric_limits<std::uint32_t>::max();
        dirty_to_ = 0;
        fat_changed_ = false;
        return 0;
    }

    // The FAT32 free-count hint, kept current at every flush and at the end
    // (a hint: a crash before it leaves a count that a check corrects).
    int write_free_count() {
        // Only a run that changed the FAT touches the hint: reading never
        // changes an image, a stale hint included.
        if (fsinfo_valid_ && writable_ && fat_touched_ && fsinfo_free_ != free_count_) {
            std::array<std::uint8_t, 8> hint{};
            put32(hint.data(), free_count_);
            put32(hint.data() + 4, hint_ >= 2 ? hint_ : 0xFFFFFFFF);
            std::uint64_t at = g_.base + std::uint64_t{g_.fsinfo_sector} * g_.bytes_per_sector + 488;
            if (int failure = store_->write(at, hint.data(), hint.size())) return failure;
            fsinfo_free_ = free_count_;
        }
        return 0;
    }

    std::uint64_t cluster_offset(std::uint32_t c) const {
        return g_.data_offset + std::uint64_t{c - 2} * g_.cluster_bytes;
    }

    // ------------------------------------------------------------ directories

    std::uint32_t cluster_of(const std::uint8_t* raw) const {
        std::uint32_t high = g_.bits == 32 ? get16(raw + 20) : 0;
        return high << 16 | get16(raw + 26);
    }
    void set_cluster(std::uint8_t* raw, std::uint32_t c) const {
        if (g_.bits == 32) put16(raw + 20, c >> 16);
        put16(raw + 26, c & 0xFFFF);
    }
    // The key of the directory an entry stands for (".." of a first-level
    // directory says 0: the root).
    std::uint32_t directory_key(const std::uint8_t* raw) const {
        std::uint32_t c = cluster_of(raw);
        return c == 0 ? root_key_ : c;
    }

    int directory(std::uint32_t key, Directory*& out) {
        auto known = directories_.find(key);
        if (known != directories_.end()) {
            out = &known->second;
            return 0;
        }
        Directory loaded;
        if (key == 0) {
            loaded.fixed_root = true;
            loaded.bytes.resize(std::size_t{g_.root_entries} * entry_size);
            if (int failure = store_->read(g_.root_offset, loaded.bytes.data(), loaded.bytes.size())) return failure;
        } else {
            // A directory whose chain loops or breaks off cannot be read.
            if (chain(key, std::numeric_limits<std::size_t>::max(), loaded.clusters) != 0) return EIO;
            loaded.bytes.resize(loaded.clusters.size() * std::size_t{g_.cluster_bytes});
            for (std::size_t i = 0; i < loaded.clusters.size();) {
                std::size_t run = 1;
                while (i + run < loaded.clusters.size() && loaded.clusters[i + run] == loaded.clusters[i] + run) ++run;
                if (int failure = store_->read(cluster_offset(loaded.clusters[i]),
                                               loaded.bytes.data() + i * g_.cluster_bytes, run * g_.cluster_bytes)) {
                    return failure;
                }
                i += run;
            }
        }
        out = &(directories_[key] = std::move(loaded));
        return 0;
    }

    std::uint64_t entry_offset(const Directory& d, std::size_t index) const {
        if (d.fixed_root) return g_.root_offset + index * entry_size;
        std::size_t at = index * entry_size;
        return cluster_offset(d.clusters[at / g_.cluster_bytes]) + at % g_.cluster_bytes;
    }

    // Every entry DOS sees: not deleted, not a long-name part, not the label;
    // up to the end mark.
    template <class Visit>
    void for_each_entry(const Directory& d, Visit visit) const {
        for (std::size_t i = 0; i < d.count(); ++i) {
            const std::uint8_t* raw = d.entry(i);
            if (raw[0] == 0) break;
            if (raw[0] == deleted_mark || is_long_name_part(raw) || (raw[11] & attribute::volume_label) != 0) continue;
            visit(i, raw);
        }
    }

    // The first entry DOS sees under that name, in directory order.
    std::optional<std::size_t> find(const Directory& d, const std::array<std::uint8_t, 11>& key) const {
        if (!d.names_made) d.make_names();
        if (!d.names_twice) {
            auto found = d.names.find(std::string(key.begin(), key.end()));
            if (found == d.names.end()) return std::nullopt;
            return found->second;
        }
        for (std::size_t i = 0; i < d.count(); ++i) {
            const std::uint8_t* raw = d.entry(i);
            if (raw[0] == 0) break;
            // The first byte decides most entries at once.
            if (upper_byte(raw[0]) != key[0] || is_long_name_part(raw) || (raw[11] & attribute::volume_label) != 0) continue;
            if (same_key(raw, key)) return i;
        }
        return std::nullopt;
    }

    int write_entry(std::uint32_t key, std::size_t index, const std::uint8_t* raw) {
        if (!writable_) return EROFS;
        Directory* d = nullptr;
        if (int failure = directory(key, d)) return failure;
        if (int failure = store_->write(entry_offset(*d, index), raw, entry_size)) return failure;
        // The stamp tells the machine's name index that names changed; a new
        // size or date of an entry leaves the names as they were.
        bool names_changed = std::memcmp(d->bytes.data() + index * entry_size, raw, 12) != 0;
        d->set_entry(index, raw);
        if (raw[0] == deleted_mark || raw[0] == 0) d->in_use_below = std::min(d->in_use_below, index);
        if (names_changed) stamps_[key] = ++stamp_;
        return 0;
    }

    int mark_deleted(std::uint32_t key, std::size_t index) {
        Directory* d = nullptr;
        if (int failure = directory(key, d)) return failure;
        Raw raw;
        std::memcpy(raw.data(), d->entry(index), entry_size);
        raw[0] = deleted_mark;
        return write_entry(key, index, raw.data());
    }

    // The long-name parts that stand right before an entry and belong to it.
    std::size_t long_name_start(const Directory& d, std::size_t index) const {
        std::uint8_t sum = name_checksum(d.entry(index));
        std::size_t start = index;
        while (start > 0) {
            const std::uint8_t* raw = d.entry(start - 1);
            if (raw[0] == deleted_mark || !is_long_name_part(raw) || raw[13] != sum) break;
            --start;
            if ((raw[0] & 0x40) != 0) break;  // the first part written is the last of the name
        }
        return start;
    }

    int remove_long_name(std::uint32_t key, std::size_t index) {
        Directory* d = nullptr;
        if (int failure = directory(key, d)) return failure;
        for (std::size_t i = long_name_start(*d, index); i < index; ++i) {
            if (int failure = mark_deleted(key, i)) return failure;
        }
        return 0;
    }

    // The long name goes before the short entry, so that no long name is
    // ever left without the entry it names.
    int remove_entry(std::uint32_t key, std::size_t index) {
        if (int failure = remove_long_name(key, index)) return failure;
        return mark_deleted(key, index);
    }

    // A free entry for a new name, growing the directory by a cluster when it
    // is full; a full fixed root refuses (EACCES, as DOS).
    int free_slot(std::uint32_t key, std::size_t& slot) {
        Directory* d = nullptr;
        if (int failure = directory(key, d)) return failure;
        for (std::size_t i = d->in_use_below; i < d->count(); ++i) {
            std::uint8_t first = d->entry(i)[0];
            d->in_use_below = i;
            if (first == deleted_mark) {
                if (d->holds(i)) continue;
                slot = i;
                return 0;
            }
            if (first == 0) {
                // The end mark moves one on; what lay after it stays hidden.
                if (i + 1 < d->count() && d->entry(i + 1)[0] != 0) {
                    Raw end{};
                    if (int failure = write_entry(key, i + 1, end.data())) return failure;
                }
                slot = i;
                return 0;
            }
        }
        if (d->fixed_root || d->count() >= 65536) return EACCES;
        // The search for a free cluster starts after the last one taken, as
        // for files: not from the directory's end, which would walk over every
        // cluster taken since by the files copied into it.
        std::uint32_t cluster = 0;
        if (allocate(in_range(hint_) ? hint_ : d->clusters.back(), cluster) != 0) return EACCES;
        std::vector<std::uint8_t> zeros(g_.cluster_bytes, 0);
        if (int failure = store_->write(cluster_offset(cluster), zeros.data(), zeros.size())) return failure;
        // The new cluster is marked as an end before the chain links to it;
        // when both entries lie in one sector, one write of it does both.
        if (!same_fat_sector(d->clusters.back(), cluster)) {
            if (int failure = write_fat()) return failure;
        }
        fat_set(d->clusters.back(), cluster);
        if (int failure = write_fat()) return failure;
        slot = d->count();
        d->clusters.push_back(cluster);
        d->bytes.resize(d->bytes.size() + g_.cluster_bytes, 0);
        return 0;
    }

    // A free slot held for a file without a name until it is named or let
    // go. A slot at the directory's end is marked deleted at once, on the
    // image too: the end mark then lies past it, so that a name that takes
    // a later slot meanwhile is seen by searches, and by a check after a
    // kill, which finds a deleted entry where the copy would have stood.
    int hold_slot(std::uint32_t key, std::size_t& slot) {
        if (int failure = free_slot(key, slot)) return failure;
        Directory* d = nullptr;
        if (int failure = directory(key, d)) return failure;
        if (d->entry(slot)[0] == 0) {
            Raw marker{};
            marker[0] = deleted_mark;
            if (int failure = write_entry(key, slot, marker.data())) return failure;
        }
        d->held.push_back(slot);
        return 0;
    }

    // The slot held for a file is free again, or holds its entry now.
    void let_go_of_slot(OpenFile& file) {
        if (!file.slot_held) return;
        file.slot_held = false;
        Directory* d = nullptr;
        if (directory(file.directory, d) != 0) return;
        d->held.erase(std::remove(d->held.begin(), d->held.end(), file.index), d->held.end());
        d->in_use_below = std::min(d->in_use_below, file.index);
    }

    // Puts the source's clusters under the target's entry (which keeps its
    // name, long name and R, H, S bits). The source entry goes first, then
    // the target takes the new clusters in one entry write, then its old
    // clusters are freed: a crash at any point leaves the old or the new
    // file whole and at worst lost clusters.
    int replace(const Place& source, std::uint32_t target_dir, std::size_t target_index) {
        Directory* d = nullptr;
        if (int failure = directory(target_dir, d)) return failure;
        Raw target;
        std::memcpy(target.data(), d->entry(target_index), entry_size);
        if (((source.raw[11] | target[11]) & attribute::directory) != 0) return EACCES;
        std::uint32_t old_clusters = cluster_of(target.data());
        Raw updated = target;
        set_cluster(updated.data(), cluster_of(source.raw.data()));
        std::memcpy(updated.data() + 22, source.raw.data() + 22, 4);  // time and date
        std::memcpy(updated.data() + 28, source.raw.data() + 28, 4);  // size
        updated[11] |= attribute::archive;
        if (int failure = remove_entry(source.directory, source.index)) return failure;
        if (int failure = write_entry(target_dir, target_index, updated.data())) return failure;
        free_chain(old_clusters);
        return write_fat();
    }

    // ------------------------------------------------------------ paths

    // What follows the image's root in a host path: its 8.3 names, each
    // after a '/'.
    std::string_view below_root(const std::string& path) const {
        std::string_view rest(path);
        rest.remove_prefix(std::min(rest.size(), root_.size()));
        return rest;
    }

    // Walks the names of `names` (empty ones skipped) from the root; `place`
    // is the last one's entry. The names are taken from the path as they
    // come, without a list of them made first: every look-up walks one.
    int walk(std::string_view names, Place& place) {
        place = Place{};
        place.root = true;
        std::uint32_t current = root_key_;
        while (!names.empty()) {
            const std::size_t slash = names.find('/');
            const std::string_view part = names.substr(0, slash);
            names.remove_prefix(slash == std::string_view::npos ? names.size() : slash + 1);
            if (part.empty()) continue;
            if (!place.root) {
                if ((place.raw[11] & attribute::directory) == 0) return ENOTDIR;
                current = directory_key(place.raw.data());
            }
            Directory* d = nullptr;
            if (int failure = directory(current, d)) return failure;
            std::array<std::uint8_t, 11> key;
            if (!short_key(part, key)) return ENOENT;
            std::optional<std::size_t> index = find(*d, key);
            if (!index) return ENOENT;
            place.root = false;
            place.directory = current;
            place.index = *index;
            std::memcpy(place.raw.data(), d->entry(*index), entry_size);
        }
        return 0;
    }

    int locate(const std::string& path, Place& place) { return walk(below_root(path), place); }

    // Where a path's last component is to stand: its directory (key and
    // entries) and its 8.3 key. A name DOS cannot give is refused (EACCES).
    int place_for_name(const std::string& path, std::uint32_t& dir_key, std::array<std::uint8_t, 11>& key,
                       Directory*& directory) {
        std::string name;
        if (int failure = locate_parent(path, dir_key, name)) return failure;
        if (!short_key(name, key) || name == "." || name == "..") return EACCES;
        return this->directory(dir_key, directory);
    }

    // The directory that holds the last component, and that component.
    int locate_parent(const std::string& path, std::uint32_t& key, std::string& name) {
        std::string_view names = below_root(path);
        while (!names.empty() && names.back() == '/') names.remove_suffix(1);
        if (names.empty()) return EACCES;
        const std::size_t slash = names.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? names : names.substr(slash + 1);
        names.remove_suffix(last.size());
        Place parent;
        if (int failure = walk(names, parent)) return failure;
        if (!parent.root && (parent.raw[11] & attribute::directory) == 0) return ENOTDIR;
        key = parent.root ? root_key_ : directory_key(parent.raw.data());
        name = last;
        return 0;
    }

    int open_directory(const std::string& path, Directory*& d, std::uint32_t* key_out = nullptr) {
        Place place;
        if (int failure = locate(path, place)) return failure;
        if (!place.root && (place.raw[11] & attribute::directory) == 0) return ENOTDIR;
        std::uint32_t key = place.root ? root_key_ : directory_key(place.raw.data());
        if (key_out != nullptr) *key_out = key;
        return directory(key, d);
    }

    // ------------------------------------------------------------ status

    // `d` is the directory that holds the entry (null when it cannot be read).
    void fill_status(const Directory* d, std::size_t index, const std::uint8_t* raw, HostStat& out) {
        bool is_directory = (raw[11] & attribute::directory) != 0;
        out.kind = is_directory ? HostFileKind::directory : HostFileKind::regular;
        out.mode = is_directory ? 0777 : 0666;
        if ((raw[11] & attribute::read_only) != 0) out.mode &= ~0222u;
        out.size = is_directory ? 0 : get32(raw + 28);
        out.mtime = 0;  // the packed fields below are what counts here
        out.device = device_;
        if (is_directory) {
            std::uint32_t key = directory_key(raw);
            out.inode = key;
            out.change_stamp_ns = stamps_[key];
        } else {
            std::uint64_t offset = d != nullptr ? entry_offset(*d, index) : index;
            out.inode = (std::uint64_t{1} << 48) + offset;
            out.change_stamp_ns = 0;
        }
        out.dos_entry = true;
        out.dos_attributes = raw[11] & 0x3F;
        out.dos_time = get16(raw + 22);
        out.dos_date = get16(raw + 24);
        out.dos_name = display_name(raw);
    }

    void root_status(HostStat& out) {
        out = HostStat{};
        out.kind = HostFileKind::directory;
        out.mode = writable_ ? 0777 : 0555;
        out.device = device_;
        out.inode = root_key_;
        out.change_stamp_ns = stamps_[root_key_];
        out.dos_entry = true;
        out.dos_attributes = attribute::directory;
        out.dos_date = pack_date(1980, 1, 1);
    }

    // ------------------------------------------------------------ open files

    OpenFile file_of(const Place& place) const {
        OpenFile file;
        file.directory = place.directory;
        file.index = place.index;
        file.first = cluster_of(place.raw.data());
        file.size = get32(place.raw.data() + 28);
        return file;
    }

    int add(OpenFile file) {
        int fd = next_fd_++;
        files_.emplace(fd, std::move(file));
        return fd;
    }

    OpenFile* find_file(int fd) {
        auto open = files_.find(fd);
        return open == files_.end() ? nullptr : &open->second;
    }

    // The image offset of `at` in a file and how many of `wanted` bytes
    // follow it on the disk without a break.
    void contiguous(const OpenFile& file, std::uint64_t at, std::size_t wanted, std::uint64_t& offset,
                    std::size_t& run) const {
        std::size_t index = static_cast<std::size_t>(at / g_.cluster_bytes);
        std::size_t within = static_cast<std::size_t>(at % g_.cluster_bytes);
        std::size_t clusters = 1;
        while (index + clusters < file.chain.size() && file.chain[index + clusters] == file.chain[index] + clusters &&
               clusters * g_.cluster_bytes < wanted + within) {
            ++clusters;
        }
        offset = cluster_offset(file.chain[index]) + within;
        run = std::min<std::size_t>(wanted, clusters * g_.cluster_bytes - within);
    }

    int read_at_position(const OpenFile& file, void* buffer, std::size_t n, std::uint64_t at, std::size_t& got) {
        got = 0;
        if (at >= file.size) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, file.size - at));
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        while (got < n) {
            // A size beyond the chain: the rest cannot be read.
            if ((at + got) / g_.cluster_bytes >= file.chain.size()) return EIO;
            std::uint64_t offset = 0;
            std::size_t run = 0;
            contiguous(file, at + got, n - got, offset, run);
            if (int failure = store_->read(offset, bytes + got, run)) return failure;
            got += run;
        }
        return 0;
    }

    // The FAT, then the entry: its clusters, size, date and the A bit.
    // A new entry of that name, dated now, with the archive bit.
    Raw new_entry(const std::array<std::uint8_t, 11>& key) {
        Raw raw{};
        std::memcpy(raw.data(), key.data(), key.size());
        raw[11] = attribute::archive;
        std::uint16_t date, time;
        packed_now(date, time);
        put16(raw.data() + 14, time);
        put16(raw.data() + 16, date);
        put16(raw.data() + 18, date);
        put16(raw.data() + 22, time);
        put16(raw.data() + 24, date);
        return raw;
    }

    // The packed local time now. The packing of the last second asked about
    // is kept: a copy of many small files asks for the same second again and
    // again, and each packing looks up the local time.
    void packed_now(std::uint16_t& date, std::uint16_t& time) {
        const std::time_t now = std::time(nullptr);
        if (now != packed_second_) {
            PackedDate d;
            PackedTime t;
            pack_host_time(static_cast<std::int64_t>(now), d, t);
            packed_second_ = now;
            packed_date_ = d;
            packed_time_ = t;
        }
        date = packed_date_;
        time = packed_time_;
    }

    // What a close does: a file without a name lets its clusters go (it
    // was never whole under any name); any other is finished.
    int release(OpenFile& file) {
        if (!file.unnamed) return finish(file);
        let_go_of_slot(file);
        free_chain(file.first);
        file.first = 0;
        file.chain.clear();
        return write_fat();
    }

    int finish(OpenFile& file) {
        // A file without a name has only its clusters to write so far.
        if (file.unnamed) return write_fat();
        if (!file.written && !file.dated && !file.entry_held) return 0;
        if (int failure = write_fat()) return failure;
        Directory* d = nullptr;
        if (int failure = directory(file.directory, d)) return failure;
        if (file.index >= d->count()) return EIO;
        Raw raw;
        std::memcpy(raw.data(), d->entry(file.index), entry_size);
        // The entry was deleted while the file was open: its clusters stay lost.
        if (raw[0] == deleted_mark || raw[0] == 0) return 0;
        if (file.written) {
            set_cluster(raw.data(), file.first);
            put32(raw.data() + 28, static_cast<std::uint32_t>(file.size));
            raw[11] |= attribute::archive;
            if (!file.dated) packed_now(file.date, file.time);
        }
        if (file.written || file.dated) {
            put16(raw.data() + 22, file.time);
            put16(raw.data() + 24, file.date);
        }
        file.written = false;
        file.dated = false;
        // A held entry's name has been in the directory since the create.
        file.entry_held = false;
        return write_entry(file.directory, file.index, raw.data());
    }

    std::unique_ptr<Store> store_;
    Geometry g_;
    bool writable_;
    std::string root_;
    std::uint64_t device_;
    int next_fd_;
    std::uint32_t root_key_ = 0;
    std::uint32_t end_mark_ = 0;

    // How many bytes a copy from a host file aims at: a few clusters at
    // first, up to what the file holds already, at most the last.
    static constexpr std::uint64_t first_copy_reach = 64 * 1024;
    static constexpr std::uint64_t last_copy_reach = 64 << 20;
    bool kernel_copy_ = true;
    std::time_t packed_second_ = -1;
    std::uint16_t packed_date_ = 0;
    std::uint16_t packed_time_ = 0;

    FatPages fat_;
    std::vector<bool> fat_dirty_;
    // The changed FAT sectors all lie in [dirty_from_, dirty_to_).
    std::uint32_t dirty_from_ = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t dirty_to_ = 0;
    bool fat_changed_ = false;  // changed sectors not written yet
    bool fat_touched_ = false;  // changed at all during the run
    std::uint32_t free_count_ = 0;
    std::uint32_t hint_ = 0;
    bool fsinfo_valid_ = false;
    std::uint32_t fsinfo_free_ = 0;

    std::map<std::uint32_t, Directory> directories_;
    std::map<std::uint32_t, std::int64_t> stamps_;
    std::int64_t stamp_ = 0;
    std::map<int, OpenFile> files_;
};

}  // namespace

std::unique_ptr<Store> memory_store(std::vector<std::uint8_t> bytes) {
    return std::make_unique<MemoryStore>(std::move(bytes));
}

std::unique_ptr<ImageDrive> make_image_host(std::unique_ptr<Store> store, bool writable, const std::string& root,
                                            std::uint64_t device, int first_fd, std::string& problem) {
    Geometry geometry;
    problem = find_file_system(*store, geometry);
    if (!problem.empty()) return nullptr;
    auto host = std::make_unique<ImageHost>(std::move(store), geometry, writable, root, device, first_fd);
    problem = host->load();
    if (!problem.empty()) return nullptr;
    return host;
}

std::unique_ptr<ImageDrive> open_image_file(const std::string& path, std::uint64_t device, int first_fd,
                                            std::string& problem) {
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    bool opened_for_writing = fd >= 0;
    if (fd < 0) {
        do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        problem = "is not a regular file";
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        problem = errno == EWOULDBLOCK ? "is in use by another program" : "cannot be locked";
        ::close(fd);
        return nullptr;
    }
    // The file's own write bit decides, as root is granted every open.
    bool writable = opened_for_writing && (info.st_mode & S_IWUSR) != 0;
    auto store = std::make_unique<FileStore>(fd, static_cast<std::uint64_t>(info.st_size));
    return make_image_host(std::move(store), writable, path, device, first_fd, problem);
}

std::string check_image_file(const std::string& path) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::string("cannot be opened (") + std::strerror(errno) + ")";
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return "is not a regular file";
    }
    FileStore store(fd, static_cast<std::uint64_t>(info.st_size));
    Geometry geometry;
    return find_file_system(store, geometry);
}

int probe_image_bytes(const std::uint8_t* data, std::size_t size) {
    std::string problem;
    const std::string root = "/image";
    auto host = make_image_host(memory_store(std::vector<std::uint8_t>(data, data + size)), true, root, 1, 100, problem);
    if (!host) return 1;
    std::vector<std::uint8_t> buffer(1 << 16);
    std::size_t budget = 4096;  // entries looked at: a directory may hold itself
    std::function<void(const std::string&, int)> visit = [&](const std::string& dir, int depth) {
        std::vector<HostEntry> entries;
        if (host->scan_directory(dir, [](std::string_view) { return true; }, entries) != 0) return;
        for (const auto& entry : entries) {
            if (budget == 0) return;
            --budget;
            if (entry.name == "." || entry.name == "..") continue;
            std::string path = dir + "/" + entry.name;
            HostStat status;
            (void)host->status(path, status);
            if (entry.status.kind == HostFileKind::directory) {
                if (depth < 6) visit(path, depth + 1);
                continue;
            }
            int fd = -1;
            if (host->open_read(path, fd) != 0) continue;
            std::size_t got = 0;
            while (host->read(fd, buffer.data(), buffer.size(), got) == 0 && got != 0) {
            }
            (void)host->close(fd);
        }
    };
    visit(root, 0);
    std::string label;
    (void)host->volume_label(root, label);
    HostSpace space;
    (void)host->space(root, space);
    int fd = -1;
    if (host->open_write(root + "/PROBE.TMP", true, fd) == 0) {
        std::fill(buffer.begin(), buffer.end(), 0x5A);
        std::size_t put = 0;
        (void)host->write(fd, buffer.data(), 3000, put);
        (void)host->set_dos_time(fd, pack_date(1999, 9, 9), pack_time(9, 9, 8));
        (void)host->close(fd);
        (void)host->rename(root + "/PROBE.TMP", root + "/PROBE2.TMP");
        (void)host->unlink(root + "/PROBE2.TMP");
    }
    // Files without a name: one named when whole, one let go, each once
    // with its entry's slot held from the open on.
    for (const bool held : {false, true}) {
        for (const char* name : {"NAMED.TMP", ""}) {
            const int failure = held ? host->open_unnamed_for(root, *name != 0 ? name : "GONE.TMP", fd)
                                     : host->open_unnamed(root, fd);
            if (failure != 0) continue;
            std::size_t put = 0;
            (void)host->write(fd, buffer.data(), 5000, put);
            if (*name != 0 && host->link_unnamed(fd, root + "/" + name) == 0) {
                (void)host->close(fd);
                (void)host->unlink(root + "/" + name);
            } else {
                (void)host->close(fd);
            }
        }
    }
    return 0;
}

}  // namespace dos::fat
