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

}  // namespace dos::fat
