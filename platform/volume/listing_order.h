// The order in which a search shows a host directory's entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "volume/volume.h"

namespace dos {

// Sorts order[from..] (indices into `listed`) by the entries' names with
// a-z upper-cased, byte-wise, ties by the exact bytes.
void sort_by_name(const std::vector<VolumeEntry>& listed, std::vector<std::uint32_t>& order, std::size_t from);

}  // namespace dos
