// The file allocation table: a FAT12, FAT16 or FAT32 entry per cluster,
// linking each cluster of a chain to the next. Held in memory as it is read
// and written back to every copy, changed sectors only, so that the copies
// stay equal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "fat/boot_sector.h"
#include "fat/fat_image.h"

namespace dos::fat {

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
    std::uint8_t* page(std::size_t index) const;

    Store* store_ = nullptr;
    std::uint64_t offset_ = 0;
    std::size_t bytes_ = 0;
    mutable std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
    mutable bool damaged_ = false;
};

class FatTable {
public:
    FatTable(Store& store, const Geometry& geometry, bool writable);

    // Counts the free clusters (the FAT must be readable whole) and reads
    // FAT32's free-count hint; false when the FAT cannot be read. Its pages
    // are read again as they are needed.
    bool load();

    std::uint32_t get(std::uint32_t c) const;
    void set(std::uint32_t c, std::uint32_t v);

    bool in_range(std::uint32_t c) const { return c >= 2 && c <= g_.clusters + 1; }
    // Whether a link ends its chain.
    bool ends_chain(std::uint32_t link) const { return link >= end_mark_; }

    // The clusters of a chain, at most `limit` of them. EIO when it breaks
    // off (a free, bad or out-of-range link) or loops; `out` then holds what
    // was sound.
    int chain(std::uint32_t first, std::size_t limit, std::vector<std::uint32_t>& out) const;

    // The next free cluster after `after` (wrapping), marked as a chain's end.
    int allocate(std::uint32_t after, std::uint32_t& cluster);
    // The first free cluster after `after` (wrapping) and how many free ones
    // follow it without a break, at most `wanted`; nothing is taken yet.
    // False when no cluster is free.
    bool free_run(std::uint32_t after, std::size_t wanted, std::uint32_t& first, std::size_t& count);
    // Takes `count` free clusters from `first` on as a chain's end, after
    // the cluster `last_of_chain` (0: they begin a new chain): each links to
    // the next, the last ends the chain.
    void take_run(std::uint32_t last_of_chain, std::uint32_t first, std::size_t count);
    // Frees a chain as far as it is sound.
    void free_chain(std::uint32_t first);

    // Whether the FAT entries of two clusters lie whole in one sector (a
    // 12-bit entry may straddle two: never taken as one there).
    bool same_sector(std::uint32_t a, std::uint32_t b) const;

    // Changed FAT sectors to every copy, runs of them in one write each.
    int write();
    // The FAT32 free-count hint, kept current at every flush and at the end
    // (a hint: a crash before it leaves a count that a check corrects).
    int write_free_count();

    std::uint32_t free_count() const { return free_count_; }
    // The last cluster taken: where the next search for a free one starts.
    std::uint32_t hint() const { return hint_; }

private:
    // The value that ends a chain, as this FAT's width writes it.
    std::uint32_t chain_end() const { return g_.bits == 12 ? 0xFFF : g_.bits == 16 ? 0xFFFF : 0x0FFFFFFF; }
    bool count_free_clusters();
    std::size_t free_after(std::uint32_t c, std::size_t most) const;
    void link_in_order(std::uint32_t first, std::uint32_t last);
    void mark_dirty(std::size_t from, std::size_t to);

    Store& store_;
    const Geometry g_;
    const bool writable_;
    std::uint32_t end_mark_ = 0;  // links from this on end a chain

    FatPages pages_;
    std::vector<bool> dirty_;
    // The changed FAT sectors all lie in [dirty_from_, dirty_to_).
    std::uint32_t dirty_from_ = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t dirty_to_ = 0;
    bool changed_ = false;  // changed sectors not written yet
    bool touched_ = false;  // changed at all during the run
    std::uint32_t free_count_ = 0;
    std::uint32_t hint_ = 0;
    bool fsinfo_valid_ = false;
    std::uint32_t fsinfo_free_ = 0;
};

}  // namespace dos::fat
