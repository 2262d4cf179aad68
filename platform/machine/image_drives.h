// The host under a drive map: host directories through the POSIX host, and
// each drive whose root is a regular file through a FAT image host of its own.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/host.h"

namespace dos {

// The POSIX host alone when no drive is an image. Otherwise every image is
// checked now (its boot sector, partition table and size, without a lock)
// and opened and locked when a path of its drive is first asked about; an
// image that cannot be opened then (another program holds it) ends the run:
// the host throws SetupFailure with the one-line message. On a failed check,
// or one image file under two letters, null, and `problem` is the one-line
// message naming the drive map entry and why.
// `memory` as for make_posix_host.
std::unique_ptr<Host> make_drive_host(const std::map<char, std::string>& drives, std::string& problem,
                                      const ShortMemory& memory = {});

}  // namespace dos
