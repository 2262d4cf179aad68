#include "fat/guarded_store.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "host/host.h"

namespace dos::fat {
namespace {

constexpr std::uint64_t sector = 512;

std::uint64_t hash_of(const std::uint8_t* bytes) {
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (std::uint64_t i = 0; i < sector; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
    return hash;
}

}  // namespace

GuardedStore::GuardedStore(std::unique_ptr<Store> inner, std::string name)
    : inner_(std::move(inner)), name_(std::move(name)) {
    stamped_ = inner_->stamp(stamp_) == 0;
}

void GuardedStore::remember(std::uint64_t offset, const void* buffer, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> whole;
    for (std::uint64_t at = offset / sector; at * sector < offset + n && at * sector < watched_end_; ++at) {
        const std::uint64_t start = at * sector;
        if (start >= offset && start + sector <= offset + n) {
            sectors_[at] = hash_of(bytes + (start - offset));
            continue;
        }
        // A part of a sector (a FAT12 entry across two): the whole sector as
        // the image holds it now.
        whole.resize(sector);
        if (inner_->read(start, whole.data(), sector) == 0) {
            sectors_[at] = hash_of(whole.data());
        } else {
            sectors_.erase(at);
        }
    }
}

int GuardedStore::read(std::uint64_t offset, void* buffer, std::size_t n) {
    const int failure = inner_->read(offset, buffer, n);
    if (failure == 0 && offset < watched_end_) remember(offset, buffer, n);
    return failure;
}

bool GuardedStore::unchanged_before_writing(std::uint64_t offset, std::size_t n) {
    if (stopped_) return false;
    bool unchanged = true;
    Stamp now;
    if (stamped_ && inner_->stamp(now) == 0 && !(now == stamp_)) unchanged = false;
    if (unchanged && offset < watched_end_) {
        // The watched sectors about to be written still hold what was read.
        std::vector<std::uint8_t> bytes(sector);
        for (std::uint64_t at = offset / sector; at * sector < offset + n && at * sector < watched_end_; ++at) {
            const auto known = sectors_.find(at);
            if (known == sectors_.end()) continue;
            if (inner_->read(at * sector, bytes.data(), sector) != 0 || hash_of(bytes.data()) != known->second) {
                unchanged = false;
                break;
            }
        }
    }
    if (!unchanged) {
        stopped_ = true;
        report_problem(name_ + ": changed by another program since it was read; nothing more is written to it");
    }
    return unchanged;
}

// Every write is checked, not only a group's first: the stamps are taken
// again right after each of the run's own writes, so that what changed them
// since can only be another program's.
int GuardedStore::write(std::uint64_t offset, const void* buffer, std::size_t n) {
    if (!unchanged_before_writing(offset, n)) return EROFS;
    const int failure = inner_->write(offset, buffer, n);
    if (failure == 0) remember(offset, buffer, n);
    restamp();
    return failure;
}

int GuardedStore::flush() { return inner_->flush(); }

int GuardedStore::copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) {
    moved = 0;
    if (!unchanged_before_writing(offset, n)) return EROFS;
    const int failure = inner_->copy_from(source, offset, n, moved);
    restamp();
    return failure;
}

void GuardedStore::restamp() {
    if (stamped_) stamped_ = inner_->stamp(stamp_) == 0;
}

}  // namespace dos::fat
