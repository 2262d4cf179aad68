// File times as DOS packs them, in local time.
#pragma once

#include <cstdint>
#include <ctime>

#include "dos/dos_types.h"

namespace dos {

// The local calendar fields of `seconds` (localtime_r; on Windows the
// zone's rules for that year, windows_zone.h); false where the host cannot
// convert it.
bool local_calendar(std::time_t seconds, std::tm& local);

// Packs a host time (seconds since the epoch) as local date and time, clamped
// to 1980-01-01 0:00:00 .. 2107-12-31 23:59:58.
void pack_host_time(std::int64_t seconds, PackedDate& date, PackedTime& time);
// The host time (local) of a packed date and time.
std::int64_t unpack_host_time(PackedDate date, PackedTime time);

}  // namespace dos
