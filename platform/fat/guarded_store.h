// An image file that other programs may write while a run holds it (mtools
// and emulators take no lock): the store the image core writes through
// checks, before each write, that nobody else has changed the image since
// the run last read or wrote it: its size and stamps (taken again after
// each of the run's own writes), and the sectors of the FAT and the fixed
// root directory about to be written, compared with what was read there
// (which a change within one time stamp cannot hide). On a change it writes nothing more to the image for the rest of
// the run (every write fails) and says so in one line on standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "fat/fat_image.h"

namespace dos::fat {

class GuardedStore : public Store {
public:
    GuardedStore(std::unique_ptr<Store> inner, std::string name);

    // Reads below `end` (the FAT and root directory area) are remembered,
    // so that a write there finds out whether the image still holds them.
    void watch_below(std::uint64_t end) { watched_end_ = end; }

    std::uint64_t size() const override { return inner_->size(); }
    std::uint32_t sector_size() const override { return inner_->sector_size(); }
    int read(std::uint64_t offset, void* buffer, std::size_t n) override;
    int write(std::uint64_t offset, const void* buffer, std::size_t n) override;
    int flush() override;
    int copy_from(int source, std::uint64_t offset, std::size_t n, std::size_t& moved) override;
    int stamp(Stamp& out) override { return inner_->stamp(out); }

private:
    // Whether the image is as the run left it, before a group's first write
    // into [offset, offset + n); false stops every write from then on.
    bool unchanged_before_writing(std::uint64_t offset, std::size_t n);
    // The stamps as the run's own last write left them.
    void restamp();
    void remember(std::uint64_t offset, const void* buffer, std::size_t n);

    std::unique_ptr<Store> inner_;
    std::string name_;
    std::uint64_t watched_end_ = 0;
    // A hash of each whole sector of the watched area as last read or
    // written, by sector number.
    std::unordered_map<std::uint64_t, std::uint64_t> sectors_;
    Stamp stamp_;
    bool stamped_ = false;
    bool stopped_ = false;
};

}  // namespace dos::fat
