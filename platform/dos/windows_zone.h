// Local time on Windows, from Windows' own time zone (the one its settings
// choose, whatever TZ says) with the rules it keeps for each year, in the
// terms of the C library's localtime and mktime, which packed_time.cpp asks
// on POSIX. Windows only; internal to the dos room.
#pragma once

#include <cstdint>
#include <ctime>

namespace dos::windows_zone {

// The local calendar fields of `universal` (seconds since the epoch),
// converted with the zone's rules for that date's year; tm_isdst is left 0.
// False before 1601, where Windows has no dates.
bool local_fields(std::int64_t universal, std::tm& local);

// The instant whose local time the fields give (out of range ones carry
// over into the next larger field, as mktime's do). A time that the zone
// shows twice, in the hour a change back repeats, is the first of the two;
// one that it never shows, in the hour a change forward skips, is read with
// the offset in force before the change (so 2:30 of a skipped 2:00-3:00 is
// 3:30 after it), as the POSIX build resolves both. False where no instant
// can be found.
bool universal_of(const std::tm& local, std::int64_t& universal);

}  // namespace dos::windows_zone
