// File times as DOS packs them, in local time.
#include <ctime>

#include "platform/machine.h"

namespace dos {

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
    std::tm local{};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

}  // namespace dos
