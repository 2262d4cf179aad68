// The FAT image reader over damaged images.
//
// Input: the first bytes of an image. The rest of the image, up to the size
// its boot sector or partition table gives (at most 4 MiB, at least 64 KiB),
// is zeros, as the
// unused space of a freshly made image is; so a few kilobytes of input stand
// for a whole floppy and the fuzzer spends its mutations on the boot sector,
// the FATs and the directories. probe_image_bytes mounts the bytes, reads
// every directory, file, label and free count, then creates, writes, renames
// and deletes a file, and makes files without a name (one named, one let
// go): whatever the bytes, it must neither crash nor hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/fat/fat_image.h"

namespace {

constexpr std::size_t least_size = 64 * 1024;
constexpr std::size_t most_size = 4 * 1024 * 1024;

std::uint32_t little(const std::uint8_t* data, std::size_t size, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width && at + i < size; ++i) value |= std::uint32_t{data[at + i]} << (8 * i);
    return value;
}

// The size the first sector claims: as a boot sector, bytes per sector times
// the 16-bit or, when that is 0, the 32-bit count of sectors; as a partition
// table, the end of its first partition (512-byte sectors).
std::size_t claimed_size(const std::uint8_t* data, std::size_t size) {
    const std::uint64_t sector = little(data, size, 11, 2);
    std::uint64_t sectors = little(data, size, 19, 2);
    if (sectors == 0) sectors = little(data, size, 32, 4);
    const std::uint64_t partition_end =
        (std::uint64_t{little(data, size, 446 + 8, 4)} + little(data, size, 446 + 12, 4)) * 512;
    return static_cast<std::size_t>(std::min<std::uint64_t>(std::max(sector * sectors, partition_end), most_size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t image_size = std::max({size, least_size, claimed_size(data, size)});
    std::vector<std::uint8_t> image(image_size, 0);
    std::copy(data, data + size, image.begin());
    (void)dos::fat::probe_image_bytes(image.data(), image.size());
    return 0;
}
