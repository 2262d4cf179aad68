// The host under a drive map: host directories through the POSIX host, and
// each drive whose root is a regular file through a FAT image host of its own.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/host.h"

namespace dos {

// The POSIX host alone when no drive is an image. Otherwise every image is
// opened, checked and locked now; on failure null, and `problem` is the
// one-line message naming the drive map entry and why.
// `hold_directories` as for make_posix_host.
std::unique_ptr<Host> make_drive_host(const std::map<char, std::string>& drives, std::string& problem,
                                      bool hold_directories = false);

}  // namespace dos
