// File times as DOS packs them, in local time.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/machine.h"

namespace dos {
namespace {

// Seconds from the epoch to a date and time of the proleptic Gregorian
// calendar read as universal time.
std::int64_t universal_seconds(int year, int month, int day, int hour, int minute, int second) {
    const std::chrono::sys_days days{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                                     std::chrono::day{static_cast<unsigned>(day)}};
    return static_cast<std::int64_t>(days.time_since_epoch().count()) * 86400 + hour * 3600 + minute * 60 + second;
}

// How far local time is ahead of universal time at `seconds`.
bool local_offset(std::time_t seconds, std::int64_t& offset, std::tm& local) {
    if (::localtime_r(&seconds, &local) == nullptr) return false;
    offset = universal_seconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec) -
             static_cast<std::int64_t>(seconds);
    return true;
}

// mktime looks at the time-zone file again on every call (a file-system
// look-up per copied file); the offset it found last time serves the next
// date as long as that date lies well inside a stretch of one offset, and
// mktime itself decides every other case (a date near a change of offset, an
// hour that a change skips or repeats, a changed TZ, a field out of range).
struct LastOffset {
    bool known = false;
    std::int64_t offset = 0;
    bool zone_set = false;
    std::string zone;
};

bool same_zone(const LastOffset& last, const char* zone) {
    return zone == nullptr ? !last.zone_set : last.zone_set && last.zone == zone;
}

}  // namespace

void pack_host_time(std::int64_t seconds, PackedDate& date, PackedTime& time) {
    std::time_t host = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&host, &local) == nullptr) {
        // Beyond what the C library can convert: only far past or far future.
        local.tm_year = seconds < 0 ? 0 : 300;
    }
    int year = local.tm_year + 1900;
    if (year < 1980) {
        date = pack_date(1980, 1, 1);
        time = pack_time(0, 0, 0);
    } else if (year > 2107) {
        date = pack_date(2107, 12, 31);
        time = pack_time(23, 59, 58);
    } else {
        date = pack_date(static_cast<unsigned>(year), static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday));
        // A leap second (60) still fits the 5 bits as 30.
        time = pack_time(static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                         static_cast<unsigned>(local.tm_sec));
    }
}

std::int64_t unpack_host_time(PackedDate date, PackedTime time) {
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    const int second = (time & 0x1F) * 2;
    const bool in_range = std::chrono::year_month_day{std::chrono::year{year} /
                                                      std::chrono::month{static_cast<unsigned>(month)} /
                                                      std::chrono::day{static_cast<unsigned>(day)}}
                              .ok() &&
                          hour < 24 && minute < 60 && second < 60;
    static thread_local LastOffset last;
    const char* zone = std::getenv("TZ");
    if (in_range && last.known && same_zone(last, zone)) {
        const std::int64_t guess = universal_seconds(year, month, day, hour, minute, second) - last.offset;
        std::tm local{};
        std::int64_t offset = 0;
        std::int64_t before = 0;
        std::int64_t after = 0;
        if (local_offset(static_cast<std::time_t>(guess), offset, local) && offset == last.offset &&
            local.tm_year + 1900 == year && local.tm_mon + 1 == month && local.tm_mday == day &&
            local.tm_hour == hour && local.tm_min == minute && local.tm_sec == second &&
            local_offset(static_cast<std::time_t>(guess - 2 * 86400), before, local) && before == offset &&
            local_offset(static_cast<std::time_t>(guess + 2 * 86400), after, local) && after == offset) {
            return guess;
        }
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t result = std::mktime(&local);
    std::tm seen{};
    std::int64_t offset = 0;
    if (in_range && result != static_cast<std::time_t>(-1) && local_offset(result, offset, seen)) {
        last.known = true;
        last.offset = offset;
        last.zone_set = zone != nullptr;
        last.zone = zone != nullptr ? zone : "";
    }
    return static_cast<std::int64_t>(result);
}

}  // namespace dos
