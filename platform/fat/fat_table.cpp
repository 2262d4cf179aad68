// Reading, changing and writing back the FAT.
#include "fat/fat_table.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "fat/little_endian.h"

namespace dos::fat {

// Loads the page on first use and keeps it for the life of this object; pages_ and damaged_ are
// mutable so that look-ups through const methods can do this. Each page is its own allocation, so
// a pointer into one stays valid while others are loaded, which set relies on when a 12-bit entry
// spans two pages. The index must lie inside the table, or bytes_ - from would wrap.
std::uint8_t* FatPages::page(std::size_t index) const {
    auto& held = pages_[index];
    if (!held) {
        held.reset(new std::uint8_t[page_bytes]);
        std::size_t from = index * page_bytes;
        // The last page may be short: a table of 4608 bytes has 512 left for page 1, and the rest
        // of that page is zeroed.
        std::size_t n = std::min(page_bytes, bytes_ - from);
        std::memset(held.get() + n, 0, page_bytes - n);
        if (store_->read(offset_ + from, held.get(), n) != 0) {
            std::memset(held.get(), 0xFF, page_bytes);
            damaged_ = true;
        }
    }
    return held.get();
}

FatTable::FatTable(Store& store, const Geometry& geometry, bool writable)
    : store_(store), g_(geometry), writable_(writable) {
    // The end of a chain is a range of values, not one: a 12-bit link of 0xFF8 to 0xFFF ends it.
    // Links are therefore compared with >= against the lowest, while chain_end() gives the highest
    // for writing.
    end_mark_ = g_.bits == 12 ? 0xFF8 : g_.bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
}

bool FatTable::load() {
    pages_ = FatPages(&store_, g_.fat_offset, std::size_t{g_.fat_sectors} * g_.bytes_per_sector);
    dirty_.assign(g_.fat_sectors, false);
    // The count made here is what allocation relies on. The FSInfo sector is read after it, and
    // failing to read or recognise that sector does not fail the load.
    if (!count_free_clusters()) return false;
    if (g_.bits == 32 && g_.fsinfo_sector != 0) {
        std::vector<std::uint8_t> sector(g_.bytes_per_sector);
        std::uint64_t at = g_.base + std::uint64_t{g_.fsinfo_sector} * g_.bytes_per_sector;
        if (store_.read(at, sector.data(), sector.size()) == 0 &&
            get32(sector.data() + fsinfo_field::lead_signature) == fsinfo_lead_signature &&
            get32(sector.data() + fsinfo_field::structure_signature) == fsinfo_structure_signature) {
            fsinfo_valid_ = true;
            fsinfo_free_ = get32(sector.data() + fsinfo_field::free_count);
        }
    }
    return true;
}

std::uint32_t FatTable::get(std::uint32_t c) const {
    if (g_.bits == 12) {
        // An entry of a byte and a half may straddle two pages.
        std::size_t at = c + c / 2;
        std::uint32_t v = *pages_.at(at) | *pages_.at(at + 1) << 8;
        // Two entries share three bytes. Cluster 2 starts at byte 3 and takes the low 12 bits of
        // bytes 3 and 4; cluster 3 starts at byte 4 and takes the high 12 bits of bytes 4 and 5.
        return (c & 1) != 0 ? v >> 4 : v & 0xFFF;
    }
    if (g_.bits == 16) return get16(pages_.at(std::size_t{c} * 2));
    return get32(pages_.at(std::size_t{c} * 4)) & 0x0FFFFFFF;
}

// Changes the entry in memory and marks its sectors for write(). The free count is left alone, so
// a caller that takes or frees a cluster must adjust it.
void FatTable::set(std::uint32_t c, std::uint32_t v) {
    std::size_t at = 0, width = 0;
    if (g_.bits == 12) {
        at = c + c / 2;
        width = 2;
        std::uint8_t* low = pages_.at(at);
        std::uint8_t* high = pages_.at(at + 1);
        // The neighbour's four bits in the shared byte must survive. Storing 0xABC for odd cluster
        // 3 puts 0xC in the top half of byte 4 and 0xAB in byte 5; for even cluster 2 it puts 0xBC
        // in byte 3 and 0xA in the low half of byte 4.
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
        put16(pages_.at(at), v);
    } else {
        // The top four bits of a FAT32 entry are reserved: they stay.
        at = std::size_t{c} * 4;
        width = 4;
        std::uint8_t* entry = pages_.at(at);
        put32(entry, (get32(entry) & 0xF0000000) | (v & 0x0FFFFFFF));
    }
    mark_dirty(at, at + width);
}

// Counts the free clusters by streaming the FAT through one small buffer:
// no page of it is kept. False when it cannot be read.
bool FatTable::count_free_clusters() {
    free_count_ = 0;
    if (g_.bits == 12) {
        // At most 6 KB: through the pages, which keep it.
        for (std::uint32_t c = 2; c <= g_.clusters + 1; ++c) {
            if (get(c) == 0) ++free_count_;
        }
        // An unreadable page looks fully taken, so the count would come out too low without this
        // check.
        return !pages_.damaged();
    }
    const std::size_t width = g_.bits / 8;
    const std::uint32_t mask = g_.bits == 16 ? 0xFFFF : 0x0FFFFFFF;
    // Entries 0 and 1 belong to no cluster, so counting starts at the third entry and ends after
    // that of cluster clusters + 1.
    std::size_t from = 2 * width;
    const std::size_t end = (std::size_t{g_.clusters} + 2) * width;
    // A multiple of both entry widths, so no entry is split between two reads. With 40000 clusters
    // at 16 bits, 80000 bytes are read as 65536 and then 14464.
    constexpr std::size_t chunk = 64 * 1024;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[chunk]);
    while (from < end) {
        std::size_t n = std::min(chunk, end - from);
        if (store_.read(g_.fat_offset + from, buffer.get(), n) != 0) return false;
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

// Follows links from `first` until `limit` clusters are gathered or the chain ends. A limit of
// zero gives an empty list and success, without looking at `first`.
int FatTable::chain(std::uint32_t first, std::size_t limit, std::vector<std::uint32_t>& out) const {
    out.clear();
    std::uint32_t c = first;
    int failure = 0;
    while (out.size() < limit) {
        // A free or bad link is caught here on the next round, because its value is no valid
        // cluster number. The size test bounds the walk: a sound chain cannot hold more clusters
        // than the volume has.
        if (!in_range(c) || out.size() >= g_.clusters) {
            failure = EIO;
            break;
        }
        out.push_back(c);
        std::uint32_t next = get(c);
        if (next >= end_mark_) {
            // A chain shorter than the limit is an error, since the caller asked for that many
            // clusters. The maximum limit means that the length is not known, and then any end is
            // accepted.
            if (out.size() < limit && limit != std::numeric_limits<std::size_t>::max()) failure = EIO;
            break;
        }
        c = next;
    }
    // A chain that comes back to a cluster it passed loops, even when the
    // size runs out before a second round.
    std::vector<std::uint32_t> sorted(out);
    // Sorting a copy brings equal clusters together, so a repeat is found without comparing each
    // cluster with all the others.
    std::sort(sorted.begin(), sorted.end());
    auto repeat = std::adjacent_find(sorted.begin(), sorted.end());
    if (repeat != sorted.end()) {
        // The smallest repeated cluster need not be where the loop closes, so the kept part grows
        // from its first position until a cluster comes up again. For 5, 9, 7, 8, 9, 7 the
        // smallest repeat is 7 at index 2; 8 is new, the second 9 is not, and 5, 9, 7, 8 remain.
        std::size_t first_repeat = static_cast<std::size_t>(std::find(out.begin(), out.end(), *repeat) - out.begin());
        std::size_t keep = first_repeat + 1;
        while (keep < out.size() && std::find(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(keep),
                                              out[keep]) == out.begin() + static_cast<std::ptrdiff_t>(keep)) {
            ++keep;
        }
        out.resize(keep);
        failure = EIO;
    }
    return failure;
}

// Nothing links `after` to the new cluster here: it only steers the search, and joining the two is
// left to the caller.
int FatTable::allocate(std::uint32_t after, std::uint32_t& cluster) {
    std::size_t count = 0;
    if (!free_run(after, 1, cluster, count)) return ENOSPC;
    set(cluster, chain_end());
    --free_count_;
    hint_ = cluster;
    return 0;
}

bool FatTable::free_run(std::uint32_t after, std::size_t wanted, std::uint32_t& first, std::size_t& count) {
    if (free_count_ == 0 || wanted == 0) return false;
    // The search looks first at the cluster after this one, and at this one last. An `after` of 0
    // therefore begins at cluster 3 and reaches 2 after wrapping.
    std::uint32_t c = in_range(after) ? after : 2;
    for (std::uint32_t tried = 0; tried < g_.clusters; ++tried) {
        c = c >= g_.clusters + 1 ? 2 : c + 1;
        if (get(c) != 0) continue;
        first = c;
        // A run does not wrap: with 10 clusters the last is 11, so a run from 10 holds at most
        // two.
        const std::size_t most = std::min<std::size_t>({wanted, free_count_, std::size_t{g_.clusters} + 2 - c});
        count = free_after(c, most);
        return true;
    }
    // Every cluster was looked at and none was free, so the count is set to match and later calls
    // fail without a search.
    free_count_ = 0;
    return false;
}

// How many clusters from the free cluster `c` on are free, at most `most`.
// A 16- or 32-bit FAT is looked at a page at a time.
std::size_t FatTable::free_after(std::uint32_t c, std::size_t most) const {
    if (g_.bits == 12) {
        // The caller has already found `c` free, so it counts as the first.
        std::size_t count = 1;
        while (count < most && get(c + static_cast<std::uint32_t>(count)) == 0) ++count;
        return count;
    }
    const std::size_t width = g_.bits / 8;
    std::size_t count = 0;
    while (count < most) {
        const std::size_t at = (c + count) * width;
        // Entries are read straight from one page, so each round stops at its edge. At 16 bits,
        // cluster 2000 lies at byte 4000, which leaves 96 bytes, or 48 entries, before the next
        // page.
        const std::size_t n = std::min(most - count, pages_.run_in_page(at, (most - count) * width) / width);
        const std::uint8_t* entry = pages_.at(at);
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

// The clusters must be free, as free_run reports them, and `count` at least 1: neither is checked,
// and the free count drops by `count` regardless. For first 10 and count 3, 10 links to 11, 11 to
// 12, and 12 ends the chain.
void FatTable::take_run(std::uint32_t last_of_chain, std::uint32_t first, std::size_t count) {
    if (last_of_chain != 0) set(last_of_chain, first);
    const std::uint32_t last = first + static_cast<std::uint32_t>(count) - 1;
    if (g_.bits == 12) {
        for (std::uint32_t c = first; c < last; ++c) set(c, c + 1);
    } else {
        link_in_order(first, last);
    }
    set(last, chain_end());
    free_count_ -= static_cast<std::uint32_t>(count);
    hint_ = last;
}

// Links each cluster of [first, last) to the next in a 16- or 32-bit FAT, a
// page at a time, as set would one by one.
void FatTable::link_in_order(std::uint32_t first, std::uint32_t last) {
    // A run of one cluster has no inner link. Leaving here also keeps an empty range from
    // mark_dirty, which works from the last byte of the range.
    if (first >= last) return;
    const std::size_t width = g_.bits / 8;
    std::uint32_t c = first;
    while (c < last) {
        const std::size_t at = std::size_t{c} * width;
        const std::size_t n = pages_.run_in_page(at, std::size_t{last - c} * width) / width;
        std::uint8_t* entry = pages_.at(at);
        for (std::size_t i = 0; i < n; ++i, ++c) {
            if (width == 2) {
                put16(entry + 2 * i, c + 1);
            } else {
                put32(entry + 4 * i, (get32(entry + 4 * i) & 0xF0000000) | ((c + 1) & 0x0FFFFFFF));
            }
        }
    }
    // The entry of `last` is outside this range; take_run sets it and so marks its sector.
    mark_dirty(std::size_t{first} * width, std::size_t{last} * width);
}

bool FatTable::same_sector(std::uint32_t a, std::uint32_t b) const {
    if (g_.bits == 12) return false;
    const std::size_t width = g_.bits / 8;
    // With 512-byte sectors and 16-bit entries, clusters 255 and 256 lie at bytes 510 and 512, in
    // different sectors.
    return std::size_t{a} * width / g_.bytes_per_sector == std::size_t{b} * width / g_.bytes_per_sector;
}

// The FAT sectors that hold the bytes [from, to) are to be written.
void FatTable::mark_dirty(std::size_t from, std::size_t to) {
    touched_ = true;
    const auto first = static_cast<std::uint32_t>(from / g_.bytes_per_sector);
    // `to` is exclusive, so the last byte decides. The 12-bit entry of cluster 341 covers bytes
    // 511 and 512 and marks both sector 0 and sector 1 when sectors have 512 bytes.
    const auto last = static_cast<std::uint32_t>((to - 1) / g_.bytes_per_sector);
    for (std::uint32_t sector = first; sector <= last; ++sector) dirty_[sector] = true;
    dirty_from_ = std::min(dirty_from_, first);
    dirty_to_ = std::max(dirty_to_, last + 1);
    changed_ = true;
}

void FatTable::free_chain(std::uint32_t first) {
    std::uint32_t c = first;
    for (std::uint32_t steps = 0; in_range(c) && steps < g_.clusters; ++steps) {
        // The link has to be read before the entry is cleared, or the rest of the chain would be
        // lost.
        std::uint32_t next = get(c);
        // A cluster that is already free is not counted again. This also stops a looping chain,
        // which comes back to an entry just cleared.
        if (next == 0) break;
        set(c, 0);
        ++free_count_;
        if (next >= end_mark_) break;
        c = next;
    }
}

int FatTable::write() {
    if (!changed_) return 0;
    // Changes to a read-only image are accepted in memory and refused here.
    if (!writable_) return EROFS;
    // The filler of an unreadable page must not replace the real entries on the disk.
    if (pages_.damaged()) return EIO;
    // Only the stretch that holds changed sectors is looked at: a large FAT
    // is not walked whole at every close.
    std::uint32_t sector = dirty_from_;
    const std::uint32_t stop = std::min(dirty_to_, g_.fat_sectors);
    while (sector < stop) {
        if (!dirty_[sector]) {
            ++sector;
            continue;
        }
        std::uint32_t end = sector;
        while (end < g_.fat_sectors && dirty_[end]) dirty_[end++] = false;
        std::size_t from = std::size_t{sector} * g_.bytes_per_sector;
        const std::size_t to = std::size_t{end} * g_.bytes_per_sector;
        while (from < to) {
            // Pages are not adjacent in memory, so a run is cut at their edges. Sectors 6 to 9 of
            // 512 bytes span bytes 3072 to 5120 and go out as two writes of 1024 for each copy.
            std::size_t length = pages_.run_in_page(from, to - from);
            for (std::uint32_t copy = 0; copy < g_.fats; ++copy) {
                std::uint64_t at = g_.fat_offset + std::uint64_t{copy} * g_.fat_sectors * g_.bytes_per_sector + from;
                if (int failure = store_.write(at, pages_.at(from), length)) return failure;
            }
            from += length;
        }
        sector = end;
    }
    // An empty range again: with these extremes, the first min and max in mark_dirty take the new
    // sector's bounds as they are.
    dirty_from_ = std::numeric_limits<std::uint32_t>::max();
    dirty_to_ = 0;
    changed_ = false;
    return 0;
}

int FatTable::write_free_count() {
    // Only a run that changed the FAT touches the hint: reading never changes
    // an image, a stale hint included.
    if (fsinfo_valid_ && writable_ && touched_ && fsinfo_free_ != free_count_) {
        std::array<std::uint8_t, fsinfo_field::next_free + 4 - fsinfo_field::free_count> hint{};
        put32(hint.data(), free_count_);
        // A hint below 2 means that no cluster was taken in this run; all ones then tells the
        // reader that the next free cluster is unknown.
        put32(hint.data() + (fsinfo_field::next_free - fsinfo_field::free_count), hint_ >= 2 ? hint_ : 0xFFFFFFFF);
        std::uint64_t at = g_.base + std::uint64_t{g_.fsinfo_sector} * g_.bytes_per_sector + fsinfo_field::free_count;
        if (int failure = store_.write(at, hint.data(), hint.size())) return failure;
        // Remembering the stored count lets the next call skip the write while the count is
        // unchanged.
        fsinfo_free_ = free_count_;
    }
    return 0;
}

}  // namespace dos::fat
