// qcow2 disk files (QEMU), version 2 and 3: guest clusters found through
// the L1 and L2 tables, allocated at the file's end on their first write,
// with the refcounts of every host cluster kept right so that the file
// stays as QEMU's own checker wants it. Compressed clusters are read (and
// written as ordinary clusters); backing files, encryption, snapshots, other
// refcount widths and the newer incompatible features are refused, each
// with its name. A new L2 table or refcount block is written as it is
// made, before what points at it; the entries that allocations change are
// held in memory and written at each flush (the store's barrier, which the
// FAT's write order rests on) and when the store goes: the refcounts
// first, then the L2 tables, then the file's own flush.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fat/inflate.h"
#include "fat/little_endian.h"
#include "fat/store.h"

namespace dos::fat {
namespace {

namespace header_field {
// Byte offsets of big-endian fields. Version 2 headers end at 72, so `incompatible` and what
// follows it are read for version 3 alone.
constexpr std::size_t version = 4;
constexpr std::size_t backing_file_offset = 8;
constexpr std::size_t cluster_bits = 20;
constexpr std::size_t size = 24;
constexpr std::size_t crypt_method = 32;
constexpr std::size_t l1_size = 36;
constexpr std::size_t l1_table_offset = 40;
constexpr std::size_t refcount_table_offset = 48;
constexpr std::size_t refcount_table_clusters = 56;
constexpr std::size_t nb_snapshots = 60;
constexpr std::size_t incompatible = 72;
constexpr std::size_t autoclear = 88;
constexpr std::size_t refcount_order = 96;
constexpr std::size_t header_length = 100;
constexpr std::size_t compression_type = 104;
constexpr std::size_t v3_bytes = 112;
}  // namespace header_field

// Flags in L1 and L2 entries. This one says that the cluster's refcount is exactly one.
constexpr std::uint64_t copied = 1ull << 63;
constexpr std::uint64_t compressed = 1ull << 62;
// In version 3 a standard L2 entry with this bit reads as zeros, even when it also names a host
// cluster.
constexpr std::uint64_t zero_flag = 1ull;
// Bits 9 to 55, the host offset in a standard entry. A compressed entry is laid out differently
// and must not be read through this mask.
constexpr std::uint64_t offset_mask = 0x00FFFFFFFFFFFE00ull;

// open_qcow2 fills in the public fields and runs check_references before the store is used. After
// that the cached tables are ahead of the file until write_metadata has run, so reads of the
// mapping have to go through l2_table and refcount_block.
class Qcow2Store : public Store {
public:
    // A destructor cannot report a failure, and the file itself is not flushed here. A caller who
    // must know that the data arrived has to call flush first.
    ~Qcow2Store() override { (void)write_metadata(); }
    std::uint64_t size() const override { return size_; }
    int read(std::uint64_t offset, void* buffer, std::size_t n) override;
    int write(std::uint64_t offset, const void* buffer, std::size_t n) override;
    // The changed refcount blocks, then the changed L2 tables, then the
    // file's flush: at each barrier the file is whole for QEMU.
    int flush() override {
        if (int failure = write_metadata()) return failure;
        return file_->flush();
    }
    int copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) override;

    std::unique_ptr<Store> file_;
    std::uint64_t size_ = 0;
    int version_ = 3;
    // `cluster_` is 1 << bits_ and `l2_entries_` is cluster_ / 8, as an entry takes 8 bytes. The
    // three have to change together.
    std::uint32_t bits_ = 16;
    std::uint64_t cluster_ = 65536;
    std::uint64_t l2_entries_ = 8192;
    std::uint64_t l1_at_ = 0;
    // Held in the machine's byte order with the flag bits still in, so offsets are masked out at
    // each use.
    std::vector<std::uint64_t> l1_;
    std::uint64_t refcount_table_at_ = 0;
    // One entry for each refcount block; 0 means that the block has not been made.
    std::vector<std::uint64_t> refcount_table_;
    // A multiple of the cluster size that only moves up: clusters whose count falls to zero are
    // not handed out again.
    std::uint64_t end_ = 0;  // where the next cluster is allocated

    // What QEMU's checker asks, before anything is written: every host
    // cluster counted as often as the tables refer to it, no two uses in
    // one cluster. Empty when so, else what is wrong.
    std::string check_references();

private:
    // Gives 0 with a null `table` when there is no L2 table and `make` is false.
    int l2_table(std::uint64_t guest, bool make, std::vector<std::uint64_t>*& table, std::uint64_t& table_at);
    int entry_of(std::uint64_t guest, std::uint64_t& entry);
    int read_compressed(std::uint64_t entry, std::uint8_t* cluster);
    int refcount_block(std::uint64_t index, std::vector<std::uint16_t>*& block, std::uint64_t& block_at);
    int add_refcount(std::uint64_t host, int delta);
    int allocate(std::uint64_t& at);
    int cover(std::uint64_t end);
    int host_for_write(std::uint64_t guest, bool whole, std::uint64_t& host);
    int read_host(std::uint64_t at, std::uint8_t* bytes, std::size_t n);
    int write_metadata();

    // Both caches are keyed by the table's host offset and are not trimmed. A std::map keeps its
    // elements in place on insertion, so pointers to a table stay good while others are loaded.
    std::map<std::uint64_t, std::vector<std::uint64_t>> l2_;
    std::map<std::uint64_t, std::vector<std::uint16_t>> refcounts_;
    // Refcount blocks and L2 tables changed in memory since the last flush.
    std::set<std::uint64_t> dirty_refcounts_, dirty_l2_;
    // Means something only while `unpacked_` is not empty.
    std::uint64_t unpacked_entry_ = 0;  // the compressed cluster held unpacked
    std::vector<std::uint8_t> unpacked_;
};

int Qcow2Store::read_host(std::uint64_t at, std::uint8_t* bytes, std::size_t n) {
    // What lies past the file's end (a cluster being filled) reads as zeros.
    const std::uint64_t end = file_->size();
    // With a file of 70000 bytes, a read of 65536 at 65536 takes 4464 bytes from the file and
    // fills the other 61072 with zeros.
    const std::size_t there = at >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, end - at));
    if (there != 0) {
        if (int failure = file_->read(at, bytes, there)) return failure;
    }
    std::memset(bytes + there, 0, n - there);
    return 0;
}

int Qcow2Store::l2_table(std::uint64_t guest, bool make, std::vector<std::uint64_t>*& table, std::uint64_t& table_at) {
    table = nullptr;
    // With 64 KiB clusters one L2 table maps 8192 of them, or 512 MiB, so guest offset 1 GiB falls
    // under L1 entry 2.
    const std::uint64_t index = guest / cluster_ / l2_entries_;
    if (index >= l1_.size()) return EIO;
    table_at = l1_[index] & offset_mask;
    if (table_at == 0) {
        if (!make) return 0;
        if (int failure = allocate(table_at)) return failure;
        std::vector<std::uint8_t> zeros(cluster_);
        if (int failure = file_->write(table_at, zeros.data(), zeros.size())) return failure;
        std::uint8_t entry[8];
        put_be64(entry, table_at | copied);
        if (int failure = file_->write(l1_at_ + index * 8, entry, sizeof entry)) return failure;
        // The L1 entry in memory changes only after both writes have succeeded. After a failed one
        // the guest range still counts as having no table.
        l1_[index] = table_at | copied;
        // Put in the cache at once, so the lookup below finds it and does not read the file.
        l2_[table_at].assign(l2_entries_, 0);
    }
    auto found = l2_.find(table_at);
    if (found == l2_.end()) {
        if (table_at % cluster_ != 0 || table_at + cluster_ > file_->size()) return EIO;
        std::vector<std::uint8_t> raw(cluster_);
        if (int failure = file_->read(table_at, raw.data(), raw.size())) return failure;
        std::vector<std::uint64_t> entries(l2_entries_);
        for (std::uint64_t i = 0; i < l2_entries_; ++i) entries[i] = be64(raw.data() + i * 8);
        found = l2_.emplace(table_at, std::move(entries)).first;
    }
    table = &found->second;
    return 0;
}

// A missing L2 table and an empty slot in a present one both give entry 0, so callers treat them
// alike as unallocated.
int Qcow2Store::entry_of(std::uint64_t guest, std::uint64_t& entry) {
    entry = 0;
    std::vector<std::uint64_t>* table = nullptr;
    std::uint64_t table_at = 0;
    if (int failure = l2_table(guest, false, table, table_at)) return failure;
    if (table != nullptr) entry = (*table)[guest / cluster_ % l2_entries_];
    return 0;
}

int Qcow2Store::read_compressed(std::uint64_t entry, std::uint8_t* cluster) {
    // One unpacked cluster is kept, so small reads that follow one another in it inflate it once.
    // The whole entry is the key, as it holds both place and length.
    if (!unpacked_.empty() && unpacked_entry_ == entry) {
        std::memcpy(cluster, unpacked_.data(), cluster_);
        return 0;
    }
    // A compressed entry holds a byte offset in its low bits and a sector count above them. With
    // 64 KiB clusters shift is 54: the offset is bits 0 to 53 and the count bits 54 to 61.
    const unsigned shift = 62 - (bits_ - 8);
    const std::uint64_t at = entry & ((1ull << shift) - 1);
    // The field counts the sectors after the first, hence the 1 added.
    const std::uint64_t sectors = ((entry & ~compressed & ~copied) >> shift) + 1;
    // The part of the first sector before the data does not count. At offset 1000 with a field of
    // 3 that is 4 * 512 - 488 = 1560 bytes, ending at 2560 on a sector's edge.
    const std::uint64_t bytes = sectors * 512 - (at & 511);
    if (at >= file_->size() || bytes > 2 * cluster_ + 512) return EIO;
    // The sector count may reach past the file's end when the compressed data is the last thing in
    // it, so the read is cut there.
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(std::min(bytes, file_->size() - at)));
    if (int failure = file_->read(at, packed.data(), packed.size())) return failure;
    if (!inflate_raw(packed.data(), packed.size(), cluster, cluster_)) return EIO;
    // Kept only after the inflation has succeeded, so a damaged cluster is not served from memory
    // later.
    unpacked_.assign(cluster, cluster + cluster_);
    unpacked_entry_ = entry;
    return 0;
}

int Qcow2Store::read(std::uint64_t offset, void* buffer, std::size_t n) {
    // Compared by subtraction, because offset + n could wrap.
    if (offset > size_ || n > size_ - offset) return EIO;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::vector<std::uint8_t> cluster;
    while (n > 0) {
        const std::uint64_t in = offset % cluster_;
        std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(n, cluster_ - in));
        std::uint64_t entry = 0;
        if (int failure = entry_of(offset, entry)) return failure;
        // Tested before the zero flag and the host offset: in a compressed entry those bits are
        // part of its position.
        if ((entry & compressed) != 0) {
            cluster.resize(cluster_);
            if (int failure = read_compressed(entry, cluster.data())) return failure;
            std::memcpy(bytes, cluster.data() + in, run);
        } else if ((entry & offset_mask) == 0 || (version_ >= 3 && (entry & zero_flag) != 0)) {
            std::memset(bytes, 0, run);
        } else {
            const std::uint64_t host = entry & offset_mask;
            if (host % cluster_ != 0) return EIO;
            // Clusters that follow one another in the file go in one read.
            while (run < n) {
                std::uint64_t next = 0;
                // By now the run ends at a cluster's edge, so the next cluster must lie right
                // behind in the file. With host 0x50000, in 0x1000 and run 0xF000 it has to be at
                // 0x60000. A failure here just ends the run; the outer loop meets it again and
                // returns it.
                if (entry_of(offset + run, next) != 0 || (next & (compressed | zero_flag)) != 0 ||
                    (next & offset_mask) != host + in + run) {
                    break;
                }
                run += static_cast<std::size_t>(std::min<std::uint64_t>(n - run, cluster_));
            }
            if (int failure = read_host(host + in, bytes, run)) return failure;
        }
        bytes += run;
        offset += run;
        n -= run;
    }
    return 0;
}

// `index` is a host cluster's number. Counts are 16 bits wide, so a 64 KiB block holds 32768 of
// them and covers 2 GiB; index 40000 is in slot 1 at place 7232. A missing block is made here, so
// even a lookup may write to the file.
int Qcow2Store::refcount_block(std::uint64_t index, std::vector<std::uint16_t>*& block, std::uint64_t& block_at) {
    block = nullptr;
    const std::uint64_t per_block = cluster_ / 2;
    const std::uint64_t slot = index / per_block;
    if (slot >= refcount_table_.size()) return ENOSPC;  // beyond what the table can count
    block_at = refcount_table_[slot] & ~std::uint64_t{511};
    if (block_at == 0) {
        // A new block at the end, counting itself when it covers its own
        // cluster, before the table points at it.
        block_at = end_;
        // Moved on before anything else is taken, so the nested add_refcount below cannot be given
        // the same cluster.
        end_ += cluster_;
        std::vector<std::uint16_t> counts(per_block, 0);
        const bool self = block_at / cluster_ / per_block == slot;
        if (self) counts[block_at / cluster_ % per_block] = 1;
        std::vector<std::uint8_t> raw(cluster_, 0);
        // The count 1 as big-endian: the low byte is the second of the two.
        if (self) raw[block_at / cluster_ % per_block * 2 + 1] = 1;
        if (int failure = file_->write(block_at, raw.data(), raw.size())) return failure;
        std::uint8_t entry[8];
        put_be64(entry, block_at);
        if (int failure = file_->write(refcount_table_at_ + slot * 8, entry, sizeof entry)) return failure;
        // Table and cache are set before add_refcount runs, since that call comes back into this
        // function and must find this block in place.
        refcount_table_[slot] = block_at;
        refcounts_[block_at] = std::move(counts);
        if (!self) {
            // The new block lies in a range that another slot counts, so its own reference goes
            // there, which may in turn make that slot's block.
            if (int failure = add_refcount(block_at, 1)) return failure;
        }
    }
    auto found = refcounts_.find(block_at);
    if (found == refcounts_.end()) {
        if (block_at % cluster_ != 0 || block_at + cluster_ > file_->size()) return EIO;
        std::vector<std::uint8_t> raw(cluster_);
        if (int failure = file_->read(block_at, raw.data(), raw.size())) return failure;
        std::vector<std::uint16_t> counts(per_block);
        for (std::uint64_t i = 0; i < per_block; ++i) counts[i] = be16(raw.data() + i * 2);
        found = refcounts_.emplace(block_at, std::move(counts)).first;
    }
    block = &found->second;
    return 0;
}

// Changes the count in memory and marks its block; the file gets it from write_metadata.
int Qcow2Store::add_refcount(std::uint64_t host, int delta) {
    const std::uint64_t index = host / cluster_;
    std::vector<std::uint16_t>* block = nullptr;
    std::uint64_t block_at = 0;
    if (int failure = refcount_block(index, block, block_at)) return failure;
    const std::uint64_t in = index % (cluster_ / 2);
    // Worked out as an int, so that a count going below 0 or above 65535 is seen and refused with
    // the block unchanged.
    const int value = (*block)[in] + delta;
    if (value < 0 || value > 0xFFFF) return EIO;
    (*block)[in] = static_cast<std::uint16_t>(value);
    dirty_refcounts_.insert(block_at);
    return 0;
}

int Qcow2Store::write_metadata() {
    // Everything that allocates also changes a refcount, so two empty sets mean there is nothing
    // to write or to cover.
    if (dirty_refcounts_.empty() && dirty_l2_.empty()) return 0;
    // Every cluster taken ends inside the file.
    if (int failure = cover(end_)) return failure;
    // One buffer serves both loops: 2-byte counts and 8-byte entries each fill a whole cluster, so
    // nothing of the previous table is left in it.
    std::vector<std::uint8_t> raw(cluster_);
    for (const std::uint64_t at : dirty_refcounts_) {
        const std::vector<std::uint16_t>& counts = refcounts_.at(at);
        for (std::size_t i = 0; i < counts.size(); ++i) {
            raw[i * 2] = static_cast<std::uint8_t>(counts[i] >> 8);
            raw[i * 2 + 1] = static_cast<std::uint8_t>(counts[i]);
        }
        if (int failure = file_->write(at, raw.data(), raw.size())) return failure;
    }
    // Cleared only once all the blocks are written. After a failure the set stays whole and the
    // next flush writes them all again.
    dirty_refcounts_.clear();
    // Coming after the refcounts, an L2 entry does not reach the file before the count of a
    // cluster newly taken for it has been written.
    for (const std::uint64_t at : dirty_l2_) {
        const std::vector<std::uint64_t>& entries = l2_.at(at);
        for (std::size_t i = 0; i < entries.size(); ++i) put_be64(raw.data() + i * 8, entries[i]);
        if (int failure = file_->write(at, raw.data(), raw.size())) return failure;
    }
    dirty_l2_.clear();
    return 0;
}

// Takes and counts the cluster but does not write it: the caller has to fill it. If counting
// fails, end_ has still moved past it.
int Qcow2Store::allocate(std::uint64_t& at) {
    at = end_;
    end_ += cluster_;
    return add_refcount(at, 1);
}

// A cluster taken without being written whole still ends inside the file.
int Qcow2Store::cover(std::uint64_t end) {
    const std::uint64_t size = file_->size();
    // The file is only ever lengthened here, by writing zeros; one that is long enough is left
    // alone.
    if (size >= end) return 0;
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(end - size));
    return file_->write(size, zeros.data(), zeros.size());
}

// The host cluster that guest cluster `guest` is written into, taken now
// if it has none of its own (with what it read as until now, unless
// `whole` says the write fills it).
int Qcow2Store::host_for_write(std::uint64_t guest, bool whole, std::uint64_t& host) {
    std::vector<std::uint64_t>* table = nullptr;
    std::uint64_t table_at = 0;
    if (int failure = l2_table(guest, true, table, table_at)) return failure;
    const std::uint64_t index = guest / cluster_ % l2_entries_;
    const std::uint64_t entry = (*table)[index];
    // Version 2 has no zero flag, so there the bit is not looked at.
    const bool zero = version_ >= 3 && (entry & zero_flag) != 0;
    host = entry & offset_mask;
    // An ordinary cluster is written in place, with no change to the tables.
    if ((entry & compressed) == 0 && host != 0 && !zero) {
        if (host % cluster_ != 0) return EIO;
        return 0;
    }
    // Stays empty when the caller's write will cover the whole of a newly taken cluster.
    std::vector<std::uint8_t> fill;
    if ((entry & compressed) != 0) {
        fill.resize(cluster_);
        // The old contents have to be unpacked before the entry is replaced, as a partial write
        // keeps the bytes around it.
        if (int failure = read_compressed(entry, fill.data())) return failure;
    } else if (!whole || host != 0) {
        // Needed for a partial write to a new cluster. A zero cluster that has a host is filled
        // even for a whole write, because its old bytes come into view once the flag is gone.
        fill.assign(cluster_, 0);
    }
    std::uint64_t updated = 0;
    if ((entry & compressed) == 0 && host != 0) {
        // A zero cluster with a place of its own is written there.
        if (int failure = file_->write(host, fill.data(), fill.size())) return failure;
        updated = host | copied;
    } else {
        if (int failure = allocate(host)) return failure;
        if (!fill.empty()) {
            if (int failure = file_->write(host, fill.data(), fill.size())) return failure;
        }
        updated = host | copied;
    }
    (*table)[index] = updated;
    // The new entry is so far in the cached table alone, and this mark is what gets it written.
    dirty_l2_.insert(table_at);
    if ((entry & compressed) != 0) {
        // The compressed bytes' clusters count one reference fewer.
        const unsigned shift = 62 - (bits_ - 8);
        const std::uint64_t at = entry & ((1ull << shift) - 1);
        const std::uint64_t bytes = (((entry & ~compressed & ~copied) >> shift) + 1) * 512 - (at & 511);
        // The packed bytes may cross a host cluster's edge, and each cluster touched was counted
        // once. With 64 KiB clusters, 1584 bytes at 130000 end at 131583, so clusters 1 and 2 both
        // lose a reference.
        for (std::uint64_t c = at / cluster_; c <= (at + bytes - 1) / cluster_; ++c) {
            if (int failure = add_refcount(c * cluster_, -1)) return failure;
        }
        // The unpacked copy belonged to a cluster that has just been given up.
        unpacked_.clear();
    }
    return 0;
}

// Goes cluster by cluster. On a failure the clusters before it stay written, and the caller is not
// told how many there were.
int Qcow2Store::write(std::uint64_t offset, const void* buffer, std::size_t n) {
    if (offset > size_ || n > size_ - offset) return EIO;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (n > 0) {
        const std::uint64_t in = offset % cluster_;
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(n, cluster_ - in));
        std::uint64_t host = 0;
        // The cluster is whole only when the write starts at its edge and reaches its end;
        // otherwise the rest of it must be filled first.
        if (int failure = host_for_write(offset, in == 0 && run == cluster_, host)) return failure;
        if (int failure = file_->write(host + in, bytes, run)) return failure;
        // A partial write may stop inside the file's last cluster, and the file must still reach
        // that cluster's end.
        if (int failure = cover(host + cluster_)) return failure;
        bytes += run;
        offset += run;
        n -= run;
    }
    return 0;
}

// The kernel's copy goes into a run of clusters at once where they are
// new and taken one after the other at the file's end.
int Qcow2Store::copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) {
    // Set before the first return, so it has a value on failure too. It may end up smaller than n
    // with no error, and the caller then goes on from there.
    moved = 0;
    if (offset > size_ || n > size_ - offset) return EIO;
    const std::uint64_t in = offset % cluster_;
    std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(n, cluster_ - in));
    std::uint64_t host = 0;
    if (int failure = host_for_write(offset, in == 0 && run == cluster_, host)) return failure;
    std::uint64_t last = host;
    // Only whole clusters are added, so a shorter tail is left for the next call. The 64 MiB limit
    // is tested before each addition.
    while (n - run >= cluster_ && run < (64u << 20)) {
        const std::uint64_t next = offset + run;
        std::uint64_t entry = 0;
        if (entry_of(next, entry) != 0) break;
        if ((entry & (compressed | zero_flag)) == 0 && (entry & offset_mask) == last + cluster_) {
            last += cluster_;  // taken already, by a copy cut short
        } else {
            std::vector<std::uint64_t>* table = nullptr;
            std::uint64_t table_at = 0;
            const std::uint64_t slot = end_ / cluster_ / (cluster_ / 2);
            // The next cluster must be unallocated and the free end must lie right behind the run.
            // The refcount block and the L2 table must exist already, since making either would
            // take a cluster at the end and break the row.
            if (entry != 0 || end_ != last + cluster_ || slot >= refcount_table_.size() || refcount_table_[slot] == 0 ||
                l2_table(next, false, table, table_at) != 0 || table == nullptr) {
                break;
            }
            std::uint64_t taken = 0;
            // Passing true skips the zero fill, as the copy is going to write the whole cluster.
            if (int failure = host_for_write(next, true, taken)) return failure;
            last = taken;
        }
        run += static_cast<std::size_t>(cluster_);
    }
    // One call is enough, because the host clusters of the run lie in one piece from `host` on.
    const int failure = file_->copy_from(source, host + in, run, moved);
    // Clusters taken beyond what came are filled by the next copy, or at
    // the flush (write_metadata).
    if (moved != 0) {
        // Rounded up to the cluster's end: with 64 KiB clusters, an end of 200000 is covered to
        // 262144. A failure of the copy itself is returned ahead of one from covering.
        const std::uint64_t end = host + in + moved;
        if (int covered = cover((end + cluster_ - 1) / cluster_ * cluster_)) return failure != 0 ? failure : covered;
    }
    return failure;
}

// Reads the L2 tables from the file and not from the cache, so it is right only while no change
// waits in memory. It counts the uses first and then compares them with the refcounts.
std::string Qcow2Store::check_references() {
    // A partly filled last cluster counts as a whole one.
    const std::uint64_t clusters = (file_->size() + cluster_ - 1) / cluster_;
    std::vector<std::uint32_t> uses(static_cast<std::size_t>(clusters), 0);
    bool outside = false;
    auto use = [&](std::uint64_t at, std::uint64_t bytes) {
        if (bytes == 0) return;
        // Counts once for each host cluster touched, so several compressed clusters packed into
        // one host cluster add up there, as its refcount must.
        for (std::uint64_t c = at / cluster_; c <= (at + bytes - 1) / cluster_; ++c) {
            if (c >= clusters) {
                outside = true;
                return;
            }
            ++uses[static_cast<std::size_t>(c)];
        }
    };
    // Cluster 0 holds the header.
    use(0, cluster_);
    use(l1_at_, l1_.size() * 8);
    use(refcount_table_at_, refcount_table_.size() * 8);
    for (const std::uint64_t block : refcount_table_) {
        const std::uint64_t at = block & ~std::uint64_t{511};
        if (at == 0) continue;
        if (at % cluster_ != 0) return "a refcount block out of place";
        use(at, cluster_);
    }
    std::vector<std::uint8_t> raw(cluster_);
    const unsigned shift = 62 - (bits_ - 8);
    for (const std::uint64_t entry : l1_) {
        const std::uint64_t table_at = entry & offset_mask;
        if (table_at == 0) continue;
        if (table_at % cluster_ != 0 || table_at + cluster_ > file_->size()) return "an L2 table out of place";
        use(table_at, cluster_);
        if (file_->read(table_at, raw.data(), raw.size()) != 0) return "an L2 table cannot be read";
        for (std::uint64_t i = 0; i < l2_entries_; ++i) {
            const std::uint64_t e = be64(raw.data() + i * 8);
            if ((e & compressed) != 0) {
                const std::uint64_t at = e & ((1ull << shift) - 1);
                use(at, (((e & ~compressed & ~copied) >> shift) + 1) * 512 - (at & 511));
                continue;
            }
            const std::uint64_t host = e & offset_mask;
            if (host == 0) continue;
            if (host % cluster_ != 0) return "a data cluster out of place";
            use(host, cluster_);
        }
    }
    if (outside) return "a cluster beyond its end";
    for (std::uint64_t c = 0; c < clusters; ++c) {
        std::vector<std::uint16_t>* block = nullptr;
        std::uint64_t block_at = 0;
        const std::uint64_t slot = c / (cluster_ / 2);
        std::uint32_t counted = 0;
        // A cluster whose block is missing counts as 0. The test also keeps refcount_block from
        // making a block, so the check does not write.
        if (slot < refcount_table_.size() && (refcount_table_[slot] & ~std::uint64_t{511}) != 0) {
            if (refcount_block(c, block, block_at) != 0) return "a refcount block cannot be read";
            counted = (*block)[c % (cluster_ / 2)];
        }
        // Any difference is refused: a count that is too high, as for a leaked cluster, just as
        // one that is too low.
        if (counted != uses[static_cast<std::size_t>(c)]) return "refcounts that disagree with its tables";
    }
    return {};
}

// The text starts with a verb, as do the other problems, so that it reads on from a file's name.
std::string not_supported(const std::string& what) {
    return "is a qcow2 file with " + what + ", which is not supported";
}

}  // namespace

// Takes the file over in either case: on a refusal it is closed with the pointer, and `problem`
// says why.
std::unique_ptr<Store> open_qcow2(std::unique_ptr<Store> file, bool writable, std::string& problem) {
    std::uint8_t header[header_field::v3_bytes] = {};
    const std::uint64_t file_size = file->size();
    // 72 bytes is the whole of a version 2 header. The buffer starts as zeros, so fields beyond a
    // short file read as 0.
    if (file_size < 72 || file->read(0, header, std::min<std::uint64_t>(sizeof header, file_size)) != 0) {
        problem = "is a damaged qcow2 file (its header is cut short)";
        return nullptr;
    }
    auto q = std::make_unique<Qcow2Store>();
    q->version_ = static_cast<int>(be32(header + header_field::version));
    if (q->version_ != 2 && q->version_ != 3) {
        problem = "is a qcow2 file of version " + std::to_string(q->version_) + ", which is not supported";
        return nullptr;
    }
    if (be64(header + header_field::backing_file_offset) != 0) {
        problem = not_supported("a backing file");
        return nullptr;
    }
    if (be32(header + header_field::crypt_method) != 0) {
        problem = not_supported("encryption");
        return nullptr;
    }
    if (be32(header + header_field::nb_snapshots) != 0) {
        problem = not_supported("snapshots");
        return nullptr;
    }
    if (q->version_ == 3) {
        const std::uint64_t features = be64(header + header_field::incompatible);
        const std::uint32_t length = be32(header + header_field::header_length);
        if ((features & 1) != 0) {
            problem = "is a qcow2 file marked dirty (\"qemu-img check -r all\" repairs it)";
            return nullptr;
        }
        if ((features & 2) != 0) {
            problem = "is a qcow2 file marked corrupt";
            return nullptr;
        }
        const char* feature = (features & 4) != 0    ? "an external data file"
                              : (features & 8) != 0  ? "a compression other than deflate"
                              : (features & 16) != 0 ? "extended L2 entries"
                              : features != 0        ? "incompatible features of a newer version"
                                                     : nullptr;
        // The compression byte is at offset 104, so it belongs to the header only when the stated
        // length is more than 104.
        if (length > 104 && header[header_field::compression_type] != 0) feature = "a compression other than deflate";
        if (feature != nullptr) {
            problem = not_supported(feature);
            return nullptr;
        }
        // The width is 1 << order bits: 4 gives the 16 that the cache's type holds, and 3 is
        // reported as 8-bit. Orders above 6 are sorted out before the shift.
        if (const std::uint32_t order = be32(header + header_field::refcount_order); order != 4) {
            problem = order > 6 ? "is a damaged qcow2 file (bad refcount width)"
                                : not_supported(std::to_string(1u << order) + "-bit refcounts (16-bit ones are)");
            return nullptr;
        }
        if (writable && be64(header + header_field::autoclear) != 0) {
            // Features this program cannot keep right say so by going.
            std::uint8_t none[8] = {};
            if (file->write(header_field::autoclear, none, sizeof none) != 0) {
                problem = "cannot be written";
                return nullptr;
            }
        }
    }
    q->bits_ = be32(header + header_field::cluster_bits);
    // From 512 bytes to 2 MiB. Checked before the value is used as a shift and before anything is
    // divided by the cluster size.
    if (q->bits_ < 9 || q->bits_ > 21) {
        problem = "is a damaged qcow2 file (bad cluster size)";
        return nullptr;
    }
    q->cluster_ = 1ull << q->bits_;
    q->l2_entries_ = q->cluster_ / 8;
    q->size_ = be64(header + header_field::size);
    const std::uint32_t l1_size = be32(header + header_field::l1_size);
    q->l1_at_ = be64(header + header_field::l1_table_offset);
    q->refcount_table_at_ = be64(header + header_field::refcount_table_offset);
    const std::uint64_t refcount_bytes =
        std::uint64_t{be32(header + header_field::refcount_table_clusters)} * q->cluster_;
    // The guest bytes under one L1 entry: 512 MiB with 64 KiB clusters, so a disk of 10 GiB needs
    // at least 20 entries.
    const std::uint64_t covered = q->cluster_ * q->l2_entries_;
    // Each table's start is compared with the file's size before its length is compared with what
    // remains, so the subtraction cannot wrap. The limits, 512 MiB for L1 and 64 MiB for the
    // refcount table, bound the buffer below.
    if (l1_size > (1u << 26) || std::uint64_t{l1_size} < (q->size_ + covered - 1) / covered ||
        q->l1_at_ % q->cluster_ != 0 || q->l1_at_ > file_size || std::uint64_t{l1_size} * 8 > file_size - q->l1_at_ ||
        q->refcount_table_at_ % q->cluster_ != 0 || refcount_bytes == 0 || refcount_bytes > (64u << 20) ||
        q->refcount_table_at_ > file_size || refcount_bytes > file_size - q->refcount_table_at_) {
        problem = "is a damaged qcow2 file (its tables lie outside it)";
        return nullptr;
    }
    // One buffer, large enough for either table, is used for both in turn.
    std::vector<std::uint8_t> raw(std::max<std::uint64_t>(std::uint64_t{l1_size} * 8, refcount_bytes));
    if (file->read(q->l1_at_, raw.data(), std::size_t{l1_size} * 8) != 0) {
        problem = "cannot be read";
        return nullptr;
    }
    q->l1_.resize(l1_size);
    for (std::uint32_t i = 0; i < l1_size; ++i) q->l1_[i] = be64(raw.data() + std::size_t{i} * 8);
    if (file->read(q->refcount_table_at_, raw.data(), static_cast<std::size_t>(refcount_bytes)) != 0) {
        problem = "cannot be read";
        return nullptr;
    }
    q->refcount_table_.resize(static_cast<std::size_t>(refcount_bytes / 8));
    for (std::size_t i = 0; i < q->refcount_table_.size(); ++i) q->refcount_table_[i] = be64(raw.data() + i * 8);
    // Rounded up, so that new clusters start past a partly filled last one: a file of 200000 bytes
    // with 64 KiB clusters allocates from 262144.
    q->end_ = (file_size + q->cluster_ - 1) / q->cluster_ * q->cluster_;
    // The check below reads through file_, so the move has to come first. If the check fails, the
    // store's destructor finds nothing changed and writes nothing.
    q->file_ = std::move(file);
    if (const std::string wrong = q->check_references(); !wrong.empty()) {
        problem = "is a damaged qcow2 file (" + wrong + "; \"qemu-img check -r all\" repairs it)";
        return nullptr;
    }
    return q;
}

}  // namespace dos::fat
