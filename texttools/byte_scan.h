// Whole-buffer byte searches for the scan: they look at sixteen bytes at a
// time where the processor allows it, so that a scan costs a small fraction
// of a nanosecond per byte instead of a few nanoseconds per line.
#pragma once

#include <cstddef>
#include <string_view>

namespace texttools {

// How many bytes of `text` are `byte`.
std::size_t count_byte(std::string_view text, char byte);

// The first position at or after `from` where `needle` (not empty) stands
// in `text` exactly, or std::string_view::npos.
std::size_t find_exact(std::string_view text, std::string_view needle, std::size_t from);

}  // namespace texttools
