// The fuzz probe: an image in memory mounted and used every way a program
// uses a drive, whatever its bytes.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos_types.h"
#include "fat/fat_image.h"

namespace dos::fat {

// Mounts a copy of the given bytes as a volume and returns 1 if that fails. Otherwise it walks the
// directory tree, reading each file it can open, then asks for the label and free space. Last it
// creates, renames, replaces and removes files in the root. Errors from these calls only cut a
// step short, so the result is 0 for any image that mounts.
int probe_image_bytes(const std::uint8_t* data, std::size_t size) {
    std::string problem;
    auto volume = make_fat_volume(memory_store(std::vector<std::uint8_t>(data, data + size)), true, 1, problem);
    if (!volume) return 1;
    std::vector<std::uint8_t> buffer(1 << 16);
    // Shared by the whole walk and not reset per directory. The depth limit alone would not be
    // enough: a directory listing itself 100 times would fan out to 100^6 visits.
    std::size_t budget = 4096;  // entries looked at: a directory may hold itself
    std::function<void(const VolumeDirectory&, int)> visit = [&](const VolumeDirectory& dir, int depth) {
        Listing listing;
        if (volume->search(dir, "*.*", 0xFF, listing) != error::none) return;
        VolumeEntry itself;
        (void)volume->directory_entry(dir, itself);
        for (std::uint32_t at : listing.order) {
            if (budget == 0) return;
            --budget;
            const VolumeEntry& entry = listing.entries[at];
            // Following these two would lead back to this directory or its parent. They have
            // already been charged to the budget.
            if (entry.name == "." || entry.name == "..") continue;
            (void)volume->find(dir, entry.name);
            if (entry.is_directory()) {
                VolumeDirectory below = dir;
                below.names.push_back(entry.name);
                below.path += "/" + entry.name;
                // The root is visited at depth 0, so the deepest directory visited is at depth 6.
                if (depth < 6) visit(below, depth + 1);
                continue;
            }
            VolumeFile file = -1;
            if (volume->open(dir, entry, file) != error::none) continue;
            std::size_t got = 0;
            // Stops at an error or at a read of no bytes, which marks the end of the file.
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
        if (auto made = volume->find(root, "PROBE.TMP")) {
            // `made` is a copy found before the rename, so its name is updated by hand; the
            // replacement and removal below look the file up by it.
            if (volume->rename(root, *made, root, "PROBE2.TMP") == error::none) made->name = "PROBE2.TMP";
            // A replacement over it, committed; one for a new name, let go.
            if (volume->create_replacement(root, made->name, &*made, file) == error::none) {
                std::size_t put_again = 0;
                (void)volume->write(file, buffer.data(), 5000, put_again);
                (void)volume->commit_replacement(file);
            }
            if (auto replaced = volume->find(root, made->name)) (void)volume->remove(root, *replaced);
        }
    }
    // The committed file is removed before the second pass, so normally both passes start with the
    // name unused.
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

}  // namespace dos::fat
