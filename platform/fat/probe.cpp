// The fuzz probe: an image in memory mounted and used every way a program
// uses a drive, whatever its bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos_types.h"
#include "fat/boot_sector.h"
#include "fat/fat_image.h"
#include "fat/store.h"

namespace dos::fat {

// Returns 1 when the bytes do not mount and 0 when the whole course was run. Failures of single
// calls are passed over, since on a damaged image they are proper answers.
int probe_image_bytes(const std::uint8_t* data, std::size_t size) {
    std::string problem;
    // The store gets its own copy of the bytes, so the writes further down do not reach the
    // caller's data.
    auto volume = make_fat_volume(memory_store(std::vector<std::uint8_t>(data, data + size)), true, 1, problem);
    if (!volume) return 1;
    std::vector<std::uint8_t> buffer(1 << 16);
    std::size_t budget = 4096;  // entries looked at: a directory may hold itself
    // A std::function, because the lambda has to call itself by name. The budget is shared by all
    // depths and so bounds the entries handled in the whole tree, not in one directory.
    std::function<void(const VolumeDirectory&, int)> visit = [&](const VolumeDirectory& dir, int depth) {
        Listing listing;
        if (volume->search(dir, "*.*", 0xFF, listing) != error::none) return;
        VolumeEntry itself;
        (void)volume->directory_entry(dir, itself);
        for (std::uint32_t at : listing.order) {
            if (budget == 0) return;
            --budget;
            const VolumeEntry& entry = listing.entries[at];
            // Following these would lead back to the same directory or its parent.
            if (entry.name == "." || entry.name == "..") continue;
            (void)volume->find(dir, entry.name);
            if (entry.is_directory()) {
                // The copy is extended in both its name list and its path, which have to describe
                // the same place.
                VolumeDirectory below = dir;
                below.names.push_back(entry.name);
                below.path += "/" + entry.name;
                // The root is depth 0, so directories are entered down to depth 6.
                if (depth < 6) visit(below, depth + 1);
                continue;
            }
            VolumeFile file = -1;
            if (volume->open(dir, entry, file) != error::none) continue;
            std::size_t got = 0;
            // Ends at a failure or at a read that gives no bytes, which is the file's end.
            while (volume->read(file, buffer.data(), buffer.size(), got) == 0 && got != 0) {
            }
            (void)volume->close(file);
        }
    };
    const VolumeDirectory root{{}, "/image"};
    visit(root, 0);
    std::string label;
    bool kept = false;
    (void)volume->label(root.path, label, kept);
    DiskSpace space;
    (void)volume->space(root.path, space);
    std::fill(buffer.begin(), buffer.end(), 0x5A);
    VolumeFile file = -1;
    if (volume->create(root, "PROBE.TMP", nullptr, file) == error::none) {
        std::size_t put = 0;
        (void)volume->write(file, buffer.data(), 3000, put);
        (void)volume->set_file_time(file, pack_date(1999, 9, 9), pack_time(9, 9, 8));
        (void)volume->close(file);
        // Looked up afresh to get the entry as the directory now holds it, after the write and the
        // time change.
        if (auto made = volume->find(root, "PROBE.TMP")) {
            // The entry in hand still has the old name after a rename, and the steps below go by
            // `made->name`.
            if (volume->rename(root, *made, root, "PROBE2.TMP") == error::none) made->name = "PROBE2.TMP";
            // A replacement over it, committed; one for a new name, let go.
            if (volume->create_replacement(root, made->name, &*made, file) == error::none) {
                std::size_t put_again = 0;
                (void)volume->write(file, buffer.data(), 5000, put_again);
                (void)volume->commit_replacement(file);
            }
            // Found again before it is removed, because the commit may have changed the entry that
            // `made` describes.
            if (auto replaced = volume->find(root, made->name)) (void)volume->remove(root, *replaced);
        }
    }
    // The first round commits a replacement that had no file before it and then removes it; the
    // second discards one.
    for (const bool commit : {true, false}) {
        if (volume->create_replacement(root, "NAMED.TMP", nullptr, file) != error::none) continue;
        std::size_t put = 0;
        (void)volume->write(file, buffer.data(), 5000, put);
        if (!commit) {
            (void)volume->discard_replacement(file);
        } else if (volume->commit_replacement(file) == error::none) {
            if (auto named = volume->find(root, "NAMED.TMP")) (void)volume->remove(root, *named);
        }
    }
    return 0;
}

// Unlike the volume probe, this one checks results: bytes that were written and read back without
// an error but differ end the process through abort.
int probe_disk_bytes(const std::uint8_t* data, std::size_t size) {
    std::string problem;
    // Within reach of a few allocations of the largest clusters and blocks.
    constexpr std::size_t most_bytes = 64u << 20;
    std::unique_ptr<Store> disk =
        open_disk_format(growing_memory_store(std::vector<std::uint8_t>(data, data + size), most_bytes),
                         "/nonexistent/disk", true, 0, problem);
    if (!disk) return 1;
    const std::uint64_t end = disk->size();
    std::vector<std::uint8_t> sector(512), back(512);
    // A disk shorter than one sector gets no rounds. On a disk of 1 MiB, round 1 gives offset
    // 69632: 69870 brought down to a multiple of 512.
    for (std::uint64_t i = 0; i < 16 && end >= sector.size(); ++i) {
        // Sectors spread over the disk, the first and the last among them.
        const std::uint64_t at = (end - sector.size()) / 15 * i / 512 * 512;
        if (disk->read(at, sector.data(), sector.size()) != 0) continue;
        // Rounds 1, 5, 9 and 13 go on to write; the others stop at the read.
        if (i % 4 != 1) continue;
        // The round's number is in the fill byte (0xA1, 0xA5, 0xA9, 0xAD), so a sector that lands
        // in another's place shows.
        std::fill(sector.begin(), sector.end(), static_cast<std::uint8_t>(0xA0 + i));
        if (disk->write(at, sector.data(), sector.size()) != 0) continue;
        if (disk->read(at, back.data(), back.size()) == 0 && back != sector) std::abort();
    }
    // A write across a cluster's or a block's edge, in two calls.
    if (end >= 3 * 65536) {
        std::vector<std::uint8_t> wide(65536 + 1024, 0x3C);
        // From 65024 for 66560 bytes, so it ends at 131584 and crosses the edges at 65536 and
        // 131072.
        const std::uint64_t at = 65536 - 512;
        if (disk->write(at, wide.data(), wide.size()) == 0) {
            std::vector<std::uint8_t> again(wide.size());
            if (disk->read(at, again.data(), again.size()) == 0 && again != wide) std::abort();
        }
    }
    // The search runs on the disk as the writes above left it, so it may meet an overwritten boot
    // sector.
    Geometry g;
    (void)find_file_system(*disk, g);
    (void)disk->flush();
    return 0;
}

}  // namespace dos::fat
