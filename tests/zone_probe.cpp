// Converts dates as the programs do (dos::pack_host_time and
// dos::unpack_host_time), for the comparison of the Windows build's local
// time with the Linux build's (scripts/windows-e2e.sh). Each line of
// standard input is a local date and time "YYYY-MM-DD HH:MM:SS"; each line
// of output is that input, the instant the programs take it for, and the
// packed local date and time of that instant, of the hour before and of the
// hour after it:
//   1995-10-29 01:30:00 = 814944600 | 1995-10-29 00:30:00 1995-10-29 01:30:00 1995-10-29 01:30:00
// With --today, on Windows, the three are converted with this year's rules
// for every year, as the C runtime converts them, which the comparison
// expects to differ where a zone's rules have changed; and --zone prints
// the name of the zone Windows is set to.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "dos/dos_types.h"
#include "dos/packed_time.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

std::string packed_text(std::int64_t seconds, bool today) {
    dos::PackedDate date = 0;
    dos::PackedTime time = 0;
#if defined(_WIN32)
    if (today) {
        // This year's rules for every date, as the C runtime converts.
        const auto ticks = static_cast<std::uint64_t>(seconds + 11644473600) * 10000000u;
        const FILETIME file_time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        SYSTEMTIME utc{}, local{};
        TIME_ZONE_INFORMATION rules{};
        ::GetTimeZoneInformation(&rules);
        if (!::FileTimeToSystemTime(&file_time, &utc) || !::SystemTimeToTzSpecificLocalTime(&rules, &utc, &local))
            return "none";
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.wYear, local.wMonth, local.wDay,
                      local.wHour, local.wMinute, local.wSecond & ~1);
        return text;
    }
#else
    (void)today;
#endif
    dos::pack_host_time(seconds, date, time);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), (date >> 5) & 0x0F,
                  date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const bool today = argc > 1 && std::strcmp(argv[1], "--today") == 0;
#if defined(_WIN32)
    if (argc > 1 && std::strcmp(argv[1], "--zone") == 0) {
        DYNAMIC_TIME_ZONE_INFORMATION zone{};
        ::GetDynamicTimeZoneInformation(&zone);
        std::printf("%ls\n", zone.TimeZoneKeyName);
        return 0;
    }
#endif
    int year, month, day, hour, minute, second;
    while (std::scanf("%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) == 6) {
        const std::int64_t seconds =
            dos::unpack_host_time(dos::pack_date(year, month, day), dos::pack_time(hour, minute, second));
        std::printf("%04d-%02d-%02d %02d:%02d:%02d = %lld | %s %s %s\n", year, month, day, hour, minute, second,
                    static_cast<long long>(seconds), packed_text(seconds - 3600, today).c_str(),
                    packed_text(seconds, today).c_str(), packed_text(seconds + 3600, today).c_str());
    }
    return 0;
}
