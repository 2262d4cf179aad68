#include "volume/volume.h"

#include <cerrno>

namespace dos {

int Volume::copy_in(Volume&, VolumeFile, VolumeFile, std::size_t, std::size_t& moved) {
    moved = 0;
    return ENOSYS;
}

int Volume::host_descriptor(VolumeFile) { return -1; }

ErrorCode Volume::flush_names() { return error::none; }

}  // namespace dos
