// The disk under a drive: a raw file or device, or the disk a VHD or qcow2
// file holds, recognised by its content whatever the file is called.
#include <cstring>
#include <string>
#include <utility>

#include "fat/little_endian.h"
#include "fat/store.h"

namespace dos::fat {

void split_partition(const std::string& entry, std::string& path, unsigned& partition) {
    path = entry;
    partition = 0;
    const std::size_t at = entry.rfind('@');
    if (at == std::string::npos || at + 1 == entry.size() || entry.size() - at > 4) return;
    unsigned value = 0;
    for (std::size_t i = at + 1; i < entry.size(); ++i) {
        if (entry[i] < '0' || entry[i] > '9') return;
        value = value * 10 + static_cast<unsigned>(entry[i] - '0');
    }
    // A file whose own name ends so is that file.
    if (value == 0 || path_exists(entry)) return;
    path = entry.substr(0, at);
    partition = value;
}

std::unique_ptr<Store> open_disk_format(std::unique_ptr<Store> file, const std::string& path, bool writable, int depth,
                                        std::string& problem) {
    std::uint8_t head[8] = {};
    const std::uint64_t size = file->size();
    if (size >= sizeof head && file->read(0, head, sizeof head) == 0 && std::memcmp(head, "QFI\xfb", 4) == 0) {
        return open_qcow2(std::move(file), writable, problem);
    }
    std::uint8_t tail[8] = {};
    if (size >= 512 && file->read(size - 512, tail, sizeof tail) == 0 && std::memcmp(tail, "conectix", 8) == 0) {
        return open_vhd(std::move(file), path, writable, depth, problem);
    }
    // A dynamic VHD keeps a copy of its footer at its start: one whose end
    // is lost is damaged, not a raw disk.
    if (size >= 512 && std::memcmp(head, "conectix", 8) == 0) {
        problem = "is a damaged VHD (no footer at its end)";
        return nullptr;
    }
    return file;
}

std::unique_ptr<Store> open_disk(const std::string& entry, StoreUse use, bool& writable, unsigned& partition,
                                 std::string& problem) {
    std::string path;
    split_partition(entry, path, partition);
    std::unique_ptr<Store> file = open_file_store(path, use, writable, problem);
    if (!file) return nullptr;
    return open_disk_format(std::move(file), path, writable, 0, problem);
}

}  // namespace dos::fat
