// How the host's answers read in DOS terms: errno values as DOS error
// numbers, a full disk, and host paths joined.
#pragma once

#include <string>
#include <string_view>

#include "dos/dos_types.h"

namespace dos {

// Which way a host failure went: EIO means a write fault on the one side and
// a read fault on the other.
enum class Direction { reading, writing };

// The one place where host errno values become DOS error numbers.
[[nodiscard]] ErrorCode dos_error(int host_errno, Direction direction);

// A host error that says the disk (or the file's room on it) is full.
bool is_full_disk(int host_errno);

// "dir/name" without doubling the separator after the host root "/".
std::string join_host(const std::string& dir, std::string_view name);

}  // namespace dos
