// VHD disk files (Virtual PC, Hyper-V, 86Box, PCem, DOSBox-X): fixed (the
// disk, then a 512-byte footer), dynamic (a header and a table of blocks,
// each allocated at the file's end on its first write, the footer moved
// after it) and differencing (a dynamic file over a parent disk: what the
// child's blocks do not hold is read from the parent, which is never
// written). Numbers are big-endian; the footer and header carry the ones'
// complement of their bytes' sum, checked when opened. Writing changes
// neither: a new block is its bitmap and data, the footer written again
// after it, and its table entry.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fat/little_endian.h"
#include "fat/store.h"

namespace dos::fat {
namespace {

// The footer is taken from the last 512 bytes of the file at opening, and allocate writes those
// same bytes again at each new end.
constexpr std::size_t footer_bytes = 512;
constexpr std::size_t header_bytes = 1024;
// The table entry of a block that has no place in the file. It cannot be a sector number as well,
// so allocate refuses to let the file grow that far.
constexpr std::uint32_t unallocated = 0xFFFFFFFFu;
constexpr std::uint32_t sector = 512;
constexpr int deepest_chain = 16;

namespace footer_field {
constexpr std::size_t data_offset = 16;
constexpr std::size_t current_size = 48;
constexpr std::size_t disk_type = 60;
constexpr std::size_t checksum = 64;
constexpr std::size_t unique_id = 68;
}  // namespace footer_field
namespace header_field {
constexpr std::size_t table_offset = 16;
constexpr std::size_t max_entries = 28;
constexpr std::size_t block_size = 32;
constexpr std::size_t checksum = 36;
constexpr std::size_t parent_id = 40;
// The name takes 512 bytes, 64 to 575, and so ends where the locators begin.
constexpr std::size_t parent_name = 64;
// Eight locators of 24 bytes end at 576 + 192 = 768, inside the 1024-byte header.
constexpr std::size_t locators = 576;
}  // namespace header_field

// Compared directly with the number read from the footer; open_vhd refuses any other kind and puts
// its number in the message.
enum disk_type : std::uint32_t { fixed = 2, dynamic = 3, differencing = 4 };

// Adds up the bytes and inverts the sum, leaving out the four at skip, where the stored checksum
// lies: it cannot be part of its own sum. Bytes that add up to 0x10 give 0xFFFFFFEF.
std::uint32_t checksum_of(const std::uint8_t* bytes, std::size_t n, std::size_t skip) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i < skip || i >= skip + 4) sum += bytes[i];
    }
    return ~sum;
}

bool checksum_right(const std::uint8_t* bytes, std::size_t n, std::size_t at) {
    return be32(bytes + at) == checksum_of(bytes, n, at);
}

// Turns each disk offset into an offset of file_. A fixed disk passes it on as it is; otherwise
// offset / block_ picks the table entry and the remainder is added to data_at. The fields are
// public because open_vhd fills them one by one, and the methods rely on the checks it makes
// before it hands out the store.
class VhdStore : public Store {
public:
    std::uint64_t size() const override { return size_; }
    int read(std::uint64_t offset, void* buffer, std::size_t n) override;
    int write(std::uint64_t offset, const void* buffer, std::size_t n) override;
    // No change waits in memory: allocate and complete write table entries and bitmaps as they go,
    // so only the file itself needs flushing.
    int flush() override { return file_->flush(); }
    int copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) override;

    std::unique_ptr<Store> file_;
    std::unique_ptr<Store> parent_;  // a differencing disk's
    // The disk's size as the footer states it, not the size of the file.
    std::uint64_t size_ = 0;
    bool fixed_ = false;
    std::uint32_t block_ = 0;         // bytes of data per block
    std::uint32_t bitmap_bytes_ = 0;  // the sector bitmap before each block's data
    std::uint64_t table_at_ = 0;
    // One entry a block, in the machine's byte order: the file's sector where the block's bitmap
    // starts, or unallocated.
    std::vector<std::uint32_t> table_;
    std::vector<std::uint8_t> footer_;
    // Where the footer lies now, and so where the search for a new block's place begins.
    std::uint64_t footer_at_ = 0;
    // The sector bitmaps of a differencing disk's blocks, as read.
    std::map<std::uint32_t, std::vector<std::uint8_t>> bitmaps_;

private:
    // Only for an allocated block, since unallocated would be taken for a sector number. The entry
    // is widened first because its product with 512 can exceed 32 bits. With a 512-byte bitmap,
    // entry 23 gives 23 * 512 + 512 = 12288.
    std::uint64_t data_at(std::uint32_t block) const { return std::uint64_t{table_[block]} * sector + bitmap_bytes_; }
    int bitmap(std::uint32_t block, const std::vector<std::uint8_t>*& bits);
    int read_below(std::uint64_t offset, std::uint8_t* bytes, std::size_t n);
    int read_block(std::uint32_t block, std::uint32_t in, std::uint8_t* bytes, std::size_t n);
    int allocate(std::uint32_t block);
    int complete(std::uint32_t block);
    bool full(const std::vector<std::uint8_t>& bits) const;
};

// Fills all n bytes with what lies under this disk: the parent's data, or zeros when there is no
// parent. With a parent of 4096 bytes, 1024 bytes at 3584 are 512 from the parent and 512 zeros.
int VhdStore::read_below(std::uint64_t offset, std::uint8_t* bytes, std::size_t n) {
    if (!parent_) {
        std::memset(bytes, 0, n);
        return 0;
    }
    // A parent smaller than its child reads as zeros past its end.
    const std::uint64_t there = offset < parent_->size() ? std::min<std::uint64_t>(n, parent_->size() - offset) : 0;
    if (there != 0) {
        if (int failure = parent_->read(offset, bytes, static_cast<std::size_t>(there))) return failure;
    }
    std::memset(bytes + there, 0, n - static_cast<std::size_t>(there));
    return 0;
}

// Reads a block's bitmap from the file on its first use and keeps it; a failed read is not kept,
// so the next call tries again. The block must be allocated. The pointer given back stays good
// when other blocks are added, as a map does not move its elements.
int VhdStore::bitmap(std::uint32_t block, const std::vector<std::uint8_t>*& bits) {
    auto found = bitmaps_.find(block);
    if (found == bitmaps_.end()) {
        std::vector<std::uint8_t> read(bitmap_bytes_);
        if (int failure = file_->read(std::uint64_t{table_[block]} * sector, read.data(), read.size())) return failure;
        found = bitmaps_.emplace(block, std::move(read)).first;
    }
    bits = &found->second;
    return 0;
}

// Looks only at bits that stand for sectors, since the bitmap is rounded up to 512 bytes and may
// end in spare ones. The highest bit comes first: sector 9 is bit 0x40 of byte 1.
bool VhdStore::full(const std::vector<std::uint8_t>& bits) const {
    const std::uint32_t sectors = block_ / sector;
    for (std::uint32_t s = 0; s < sectors; ++s) {
        if ((bits[s / 8] & (0x80 >> (s % 8))) == 0) return false;
    }
    return true;
}

// Reads within a single block: in + n must not pass its end, which read ensures by cutting its
// request.
int VhdStore::read_block(std::uint32_t block, std::uint32_t in, std::uint8_t* bytes, std::size_t n) {
    const std::uint64_t disk_at = std::uint64_t{block} * block_ + in;
    if (table_[block] == unallocated) return read_below(disk_at, bytes, n);
    if (!parent_) return file_->read(data_at(block) + in, bytes, n);
    // A differencing block holds the sectors its bitmap marks.
    const std::vector<std::uint8_t>* bits = nullptr;
    if (int failure = bitmap(block, bits)) return failure;
    std::size_t done = 0;
    while (done < n) {
        // Each pass takes the longest run of sectors that come from the same place, so that a run
        // costs one read. With sectors 1 and 2 marked and 3 not, in = 512 and n = 1536 give 1024
        // bytes from the file, then 512 from the parent.
        const std::uint32_t s = (in + static_cast<std::uint32_t>(done)) / sector;
        const bool here = ((*bits)[s / 8] & (0x80 >> (s % 8))) != 0;
        std::uint32_t end = s + 1;
        while (std::uint64_t{end} * sector < in + n && (((*bits)[end / 8] & (0x80 >> (end % 8))) != 0) == here) ++end;
        // The run stops at the request's end when that comes before the sector's: in = 100 and n =
        // 50 give min(512, 150) - 100 = 50.
        const std::size_t run =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{end} * sector, in + n) - (in + done));
        const int failure = here ? file_->read(data_at(block) + in + done, bytes + done, run)
                                 : read_below(disk_at + done, bytes + done, run);
        if (failure != 0) return failure;
        done += run;
    }
    return 0;
}

int VhdStore::read(std::uint64_t offset, void* buffer, std::size_t n) {
    // The subtraction is made only once offset is known not to exceed size_; a sum of offset and n
    // could wrap and slip through.
    if (offset > size_ || n > size_ - offset) return EIO;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (fixed_) return file_->read(offset, bytes, n);
    while (n > 0) {
        const auto block = static_cast<std::uint32_t>(offset / block_);
        const auto in = static_cast<std::uint32_t>(offset % block_);
        // Neighbouring blocks of the disk may lie far apart in the file, so a request is cut at
        // each block's end. With 2 MiB blocks, 100 bytes at 2097100 are 52 from block 0 and 48
        // from block 1.
        const std::size_t run = std::min<std::size_t>(n, block_ - in);
        if (int failure = read_block(block, in, bytes, run)) return failure;
        bytes += run;
        offset += run;
        n -= run;
    }
    return 0;
}

// A new block at the footer's place (or just after it): the footer goes first to its new
// place at the end (a crash leaves a sound file with unused bytes before
// it), then the block's bitmap over the old footer (its data is the file's
// new hole, zeros; a differencing block takes its parent's data), and last
// the table entry that makes the block part of the disk.
int VhdStore::allocate(std::uint32_t block) {
    // The data starts on a page, where the kernel copies into it fastest.
    const std::uint64_t at = footer_at_ + (4096 - (footer_at_ + bitmap_bytes_) % 4096) % 4096;
    // As bitmap_bytes_ is a multiple of 512, at is one too, and at / sector loses nothing. With
    // the footer at 10240 and a 512-byte bitmap, 10752 is 1536 short of a page, so at is 11776 and
    // the data starts at 12288; a 2 MiB block then puts the footer at 2109440.
    const std::uint64_t next_footer = at + bitmap_bytes_ + block_;
    // The table holds 32-bit sector numbers. The block starts before the new footer, so its number
    // fits whenever the footer's does.
    if (next_footer / sector > 0xFFFFFFFEu) return ENOSPC;
    if (int failure = file_->write(next_footer, footer_.data(), footer_.size())) return failure;
    std::vector<std::uint8_t> bits(bitmap_bytes_, 0xFF);
    if (parent_) {
        // The copy goes in pieces of at most 1 MiB to bound the memory. Both sizes are powers of
        // two, so the pieces fill the block exactly.
        std::vector<std::uint8_t> chunk(std::min<std::uint32_t>(block_, 1u << 20));
        for (std::uint32_t done = 0; done < block_; done += static_cast<std::uint32_t>(chunk.size())) {
            if (int failure = read_below(std::uint64_t{block} * block_ + done, chunk.data(), chunk.size()))
                return failure;
            if (int failure = file_->write(at + bitmap_bytes_ + done, chunk.data(), chunk.size())) return failure;
        }
    }
    if (int failure = file_->write(at, bits.data(), bits.size())) return failure;
    std::uint8_t entry[4];
    put_be32(entry, static_cast<std::uint32_t>(at / sector));
    if (int failure = file_->write(table_at_ + std::uint64_t{block} * 4, entry, sizeof entry)) return failure;
    // Memory follows only after every write has succeeded: a failure leaves table_ and footer_at_
    // as they were, and a new attempt picks the same place.
    table_[block] = static_cast<std::uint32_t>(at / sector);
    footer_at_ = next_footer;
    if (parent_) bitmaps_[block] = std::move(bits);
    return 0;
}

// A differencing block that another program allocated with some sectors
// left to the parent gets them from the parent before it is written, so
// that each write is whole sectors of the block's own.
int VhdStore::complete(std::uint32_t block) {
    const std::vector<std::uint8_t>* bits = nullptr;
    if (int failure = bitmap(block, bits)) return failure;
    if (full(*bits)) return 0;
    std::vector<std::uint8_t> data(sector);
    for (std::uint32_t s = 0; s < block_ / sector; ++s) {
        if (((*bits)[s / 8] & (0x80 >> (s % 8))) != 0) continue;
        if (int failure = read_below(std::uint64_t{block} * block_ + std::uint64_t{s} * sector, data.data(), sector))
            return failure;
        if (int failure = file_->write(data_at(block) + std::uint64_t{s} * sector, data.data(), sector)) return failure;
    }
    // The bitmap is written after the data. If the copying fails midway, the old bitmap still
    // sends those sectors to the parent, which holds the same bytes.
    std::vector<std::uint8_t> all(bitmap_bytes_, 0xFF);
    if (int failure = file_->write(std::uint64_t{table_[block]} * sector, all.data(), all.size())) return failure;
    bitmaps_[block] = std::move(all);
    return 0;
}

int VhdStore::write(std::uint64_t offset, const void* buffer, std::size_t n) {
    if (offset > size_ || n > size_ - offset) return EIO;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (fixed_) return file_->write(offset, bytes, n);
    while (n > 0) {
        const auto block = static_cast<std::uint32_t>(offset / block_);
        const auto in = static_cast<std::uint32_t>(offset % block_);
        const std::size_t run = std::min<std::size_t>(n, block_ - in);
        // The block is made ready before the data arrives, so a run that covers only part of a
        // sector leaves the right bytes around it. When a later block fails, the runs before it
        // stay written.
        int failure = table_[block] == unallocated ? allocate(block) : parent_ ? complete(block) : 0;
        if (failure == 0) failure = file_->write(data_at(block) + in, bytes, run);
        if (failure != 0) return failure;
        bytes += run;
        offset += run;
        n -= run;
    }
    return 0;
}

// The kernel's copy goes into one block at a time, allocated first.
int VhdStore::copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) {
    moved = 0;
    if (offset > size_ || n > size_ - offset) return EIO;
    if (fixed_) return file_->copy_from(source, offset, n, moved);
    const auto block = static_cast<std::uint32_t>(offset / block_);
    const auto in = static_cast<std::uint32_t>(offset % block_);
    int failure = table_[block] == unallocated ? allocate(block) : parent_ ? complete(block) : 0;
    if (failure != 0) return failure;
    // At most the rest of one block is copied, so moved can be less than n without a failure; the
    // caller goes on from offset + moved.
    return file_->copy_from(source, data_at(block) + in, std::min<std::size_t>(n, block_ - in), moved);
}

std::string utf16_text(const std::uint8_t* p, std::size_t bytes, bool big_endian) {
    std::string out;
    // Text ends at the first zero unit or at the end of the bytes; an odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const unsigned unit = big_endian ? (p[i] << 8 | p[i + 1]) : (p[i] | p[i + 1] << 8);
        if (unit == 0) break;
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            // The shift binds tighter than the or: unit 0xE9 gives the UTF-8 bytes C3 A9.
            out += static_cast<char>(0xC0 | unit >> 6);
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            // Unit 0x20AC gives the three bytes E2 82 AC.
            out += static_cast<char>(0xE0 | unit >> 12);
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

// For a file in the root the result is empty, which still works because the callers add the "/"
// themselves.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Where a differencing disk's parent may be: its locators (relative and
// absolute Windows paths, a Mac file URL), then its name beside the child.
std::vector<std::string> parent_paths(const std::uint8_t* header, Store& file, const std::string& child) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* l = header + header_field::locators + 24 * static_cast<std::size_t>(i);
        const std::string code(reinterpret_cast<const char*>(l), 4);
        const std::uint32_t length = be32(l + 8);
        const std::uint64_t at = be64(l + 16);
        // An unusable locator is passed over and is no error, since another one or the name may
        // still lead to the parent.
        if (length == 0 || length > 65536 || at + length > file.size()) continue;
        std::vector<std::uint8_t> data(length);
        if (file.read(at, data.data(), data.size()) != 0) continue;
        std::string path;
        if (code == "W2ru" || code == "W2ku") {
            path = utf16_text(data.data(), data.size(), false);
        } else if (code == "MacX") {
            path.assign(data.begin(), data.end());
            if (path.rfind("file://", 0) == 0) path.erase(0, 7);
            if (path.rfind("localhost", 0) == 0) path.erase(0, 9);
        } else {
            continue;
        }
        std::replace(path.begin(), path.end(), '\\', '/');
        if (path.rfind("./", 0) == 0) path.erase(0, 2);
        // A relative path counts from the child's directory, not the working directory:
        // ".\base.vhd" in "vm/child.vhd" becomes "vm/base.vhd". One with a drive letter is left as
        // it stands.
        const bool absolute = !path.empty() && (path[0] == '/' || (path.size() > 2 && path[1] == ':'));
        if (!absolute) path = directory_of(child) + "/" + path;
        if (!path.empty()) paths.push_back(path);
    }
    const std::string name = utf16_text(header + header_field::parent_name, 512, true);
    // For a name without a separator, npos + 1 wraps to 0 and the whole name is kept.
    if (!name.empty()) paths.push_back(directory_of(child) + "/" + name.substr(name.find_last_of("/\\") + 1));
    return paths;
}

// These texts start with a verb so that a file's name can stand before them, as open_vhd does with
// its parent's.
std::string damaged(const std::string& why) { return "is a damaged VHD (" + why + ")"; }

}  // namespace

std::unique_ptr<Store> open_vhd(std::unique_ptr<Store> file, const std::string& path, bool writable, int depth,
                                std::string& problem) {
    auto vhd = std::make_unique<VhdStore>();
    const std::uint64_t file_size = file->size();
    vhd->footer_.resize(footer_bytes);
    vhd->footer_at_ = file_size - footer_bytes;
    if (file->read(vhd->footer_at_, vhd->footer_.data(), footer_bytes) != 0) {
        problem = "cannot be read";
        return nullptr;
    }
    const std::uint8_t* footer = vhd->footer_.data();
    if (!checksum_right(footer, footer_bytes, footer_field::checksum)) {
        problem = damaged("its footer's checksum is wrong");
        return nullptr;
    }
    const std::uint32_t type = be32(footer + footer_field::disk_type);
    vhd->size_ = be64(footer + footer_field::current_size);
    if (type == fixed) {
        if (vhd->size_ > vhd->footer_at_) {
            problem = damaged("its disk is larger than the file");
            return nullptr;
        }
        vhd->fixed_ = true;
        vhd->file_ = std::move(file);
        return vhd;
    }
    if (type != dynamic && type != differencing) {
        problem = "is a VHD of a kind not supported (disk type " + std::to_string(type) + ")";
        return nullptr;
    }
    std::vector<std::uint8_t> header(header_bytes);
    const std::uint64_t header_at = be64(footer + footer_field::data_offset);
    if (header_at > file_size || header_bytes > file_size - header_at ||
        file->read(header_at, header.data(), header_bytes) != 0 || std::memcmp(header.data(), "cxsparse", 8) != 0) {
        problem = damaged("no dynamic disk header");
        return nullptr;
    }
    if (!checksum_right(header.data(), header_bytes, header_field::checksum)) {
        problem = damaged("its header's checksum is wrong");
        return nullptr;
    }
    vhd->block_ = be32(header.data() + header_field::block_size);
    // A power of two of at least one sector makes a block whole sectors and lets allocate copy it
    // in equal pieces; the upper bound of 256 MiB keeps the 32-bit offsets within a block from
    // wrapping.
    if (vhd->block_ < sector || vhd->block_ > (1u << 28) || (vhd->block_ & (vhd->block_ - 1)) != 0) {
        problem = damaged("bad block size");
        return nullptr;
    }
    const std::uint32_t entries = be32(header.data() + header_field::max_entries);
    vhd->table_at_ = be64(header.data() + header_field::table_offset);
    // This is what lets read and write index table_ unchecked: an offset below size_ gives a block
    // number below entries.
    if (std::uint64_t{entries} * vhd->block_ < vhd->size_ || vhd->table_at_ > file_size ||
        std::uint64_t{entries} * 4 > file_size - vhd->table_at_) {
        problem = damaged("its block table does not cover the disk");
        return nullptr;
    }
    // One bit a sector, rounded up to whole bytes and then to whole sectors. A 2 MiB block has
    // 4096 sectors and a 512-byte bitmap; a 4 MiB block needs 1024 bytes.
    vhd->bitmap_bytes_ = ((vhd->block_ / sector + 7) / 8 + sector - 1) / sector * sector;
    std::vector<std::uint8_t> table(std::size_t{entries} * 4);
    if (file->read(vhd->table_at_, table.data(), table.size()) != 0) {
        problem = "cannot be read";
        return nullptr;
    }
    vhd->table_.resize(entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint32_t entry = be32(table.data() + std::size_t{i} * 4);
        if (entry != unallocated &&
            std::uint64_t{entry} * sector + vhd->bitmap_bytes_ + vhd->block_ > vhd->footer_at_) {
            problem = damaged("block " + std::to_string(i) + " lies outside the file");
            return nullptr;
        }
        vhd->table_[i] = entry;
    }
    // No block may lie over the header, the table or another block.
    std::vector<std::uint64_t> starts;
    for (const std::uint32_t entry : vhd->table_) {
        if (entry != unallocated) starts.push_back(std::uint64_t{entry} * sector);
    }
    // Once sorted, each start need only be compared with the one before it. Two entries that share
    // a block give equal starts and are refused too.
    std::sort(starts.begin(), starts.end());
    const std::uint64_t block_bytes = vhd->bitmap_bytes_ + std::uint64_t{vhd->block_};
    const std::uint64_t first_free = std::max(header_at + header_bytes, vhd->table_at_ + std::uint64_t{entries} * 4);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if ((i == 0 && starts[i] < first_free) || (i > 0 && starts[i] < starts[i - 1] + block_bytes)) {
            problem = damaged("its blocks overlap");
            return nullptr;
        }
    }
    if (type == differencing) {
        // Each parent is opened with depth + 1, so the limit also ends a chain that leads back to
        // itself, as long as that depth comes back here.
        if (depth >= deepest_chain) {
            problem = "is a differencing VHD whose chain of parents is too long";
            return nullptr;
        }
        std::string why = "is a differencing VHD whose parent cannot be found";
        // The first candidate that exists decides: if it cannot be opened or is another disk, the
        // search stops with that reason and tries no later path.
        for (const std::string& candidate : parent_paths(header.data(), *file, path)) {
            if (!path_exists(candidate)) continue;
            bool parent_writable = false;
            std::string trouble;
            std::unique_ptr<Store> raw = open_file_store(candidate, StoreUse::look, parent_writable, trouble);
            if (!raw) {
                why = "is a differencing VHD whose parent " + candidate + " " + trouble;
                break;
            }
            std::uint8_t id[16] = {};
            // The identifier is read from the footer at the parent's end, before its format is
            // opened. The size is checked first because the subtraction would wrap for a shorter
            // file.
            if (raw->size() < footer_bytes ||
                raw->read(raw->size() - footer_bytes + footer_field::unique_id, id, 16) != 0 ||
                std::memcmp(id, header.data() + header_field::parent_id, 16) != 0) {
                why = "is a differencing VHD whose parent " + candidate + " is another disk (its identifier differs)";
                break;
            }
            vhd->parent_ = open_disk_format(std::move(raw), candidate, false, depth + 1, trouble);
            if (!vhd->parent_) why = "is a differencing VHD whose parent " + candidate + " " + trouble;
            break;
        }
        if (!vhd->parent_) {
            problem = why;
            return nullptr;
        }
    }
    (void)writable;
    // The file is handed over last, since the checks and parent_paths read through it until here;
    // an earlier return destroys it together with the unfinished store.
    vhd->file_ = std::move(file);
    return vhd;
}

}  // namespace dos::fat
