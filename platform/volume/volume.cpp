/*
 * Answers the optional volume calls with fixed results; only file_entry relies on the derived
 * class.
 */
#include "volume/volume.h"

#include <cerrno>

namespace dos {

int Volume::copy_in(Volume&, VolumeFile, VolumeFile, std::size_t, std::size_t& moved) {
    // A caller that falls back must count nothing as moved.
    moved = 0;
    return ENOSYS;
}

int Volume::host_descriptor(VolumeFile) { return -1; }

ErrorCode Volume::file_entry(VolumeFile file, VolumeEntry& out) {
    // Clears stale fields even when the identity call fails.
    out = VolumeEntry{};
    return file_identity(file, out.identity);
}

ErrorCode Volume::hold(VolumeFile) { return error::none; }

ErrorCode Volume::flush_names() { return error::none; }

}  // namespace dos
