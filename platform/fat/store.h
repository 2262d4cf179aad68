// The stores an image's bytes are read from and written to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fat/fat_image.h"

namespace dos::fat {

// What an image file is opened for: to look at its first sectors (read
// only, no lock, so that a program holding it is not disturbed), or to
// mount it for the rest of the run (for writing where the file may be
// written, and locked exclusively).
enum class StoreUse { look, mount };

// The image file at `path` as a store, which owns the open file and with it
// the image's lock: both go when the store does. `writable` says whether it
// may be written (never so to look). Null with `problem` on failure. A
// kernel descriptor on POSIX (store.cpp), a file handle on Windows
// (store_windows.cpp).
std::unique_ptr<Store> open_file_store(const std::string& path, StoreUse use, bool& writable, std::string& problem);

// The disk a drive map entry names, as the sectors of the whole disk: the
// file or device opened as open_file_store opens it, seen through its disk
// format (a VHD or qcow2 file is recognised by its content). An entry that
// ends in "@N" and names no file as a whole names partition N of the disk
// before it (0 otherwise).
std::unique_ptr<Store> open_disk(const std::string& entry, StoreUse use, bool& writable, unsigned& partition,
                                 std::string& problem);

// The file's store seen through its format: itself for a raw disk, else the
// VHD or qcow2 disk it holds (`path` finds a differencing VHD's parent).
// Null with `problem` when the format is damaged or not supported.
std::unique_ptr<Store> open_disk_format(std::unique_ptr<Store> file, const std::string& path, bool writable, int depth,
                                        std::string& problem);
std::unique_ptr<Store> open_vhd(std::unique_ptr<Store> file, const std::string& path, bool writable, int depth,
                                std::string& problem);
std::unique_ptr<Store> open_qcow2(std::unique_ptr<Store> file, bool writable, std::string& problem);

// `entry` split into the disk's path and its partition number ("@N").
void split_partition(const std::string& entry, std::string& path, unsigned& partition);
bool path_exists(const std::string& path);

}  // namespace dos::fat
