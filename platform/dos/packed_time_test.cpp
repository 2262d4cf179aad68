// Dates packed in local time: the range DOS has, and the offsets remembered
// over stretches of time, against what the C library gives in zones with
// and without summer time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dos/dos_types.h"
#include "dos/packed_time.h"

namespace dos {
namespace {

struct TimeCase {
    std::int64_t seconds;
    PackedDate date;
    PackedTime time;
};

TEST(PackedTime, LocalTimeClampedTo1980Through2107) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const TimeCase cases[] = {
        {0, pack_date(1980, 1, 1), pack_time(0, 0, 0)},
        {315532799, pack_date(1980, 1, 1), pack_time(0, 0, 0)},
        {315532800, pack_date(1980, 1, 1), pack_time(0, 0, 0)},
        {315532803, pack_date(1980, 1, 1), pack_time(0, 0, 2)},
        {1000000000, pack_date(2001, 9, 9), pack_time(1, 46, 40)},
        {1000000001, pack_date(2001, 9, 9), pack_time(1, 46, 40)},
        {4354819199, pack_date(2107, 12, 31), pack_time(23, 59, 58)},
        {4354819200, pack_date(2107, 12, 31), pack_time(23, 59, 58)},
        {-5000000000, pack_date(1980, 1, 1), pack_time(0, 0, 0)},
    };
    for (const auto& row : cases) {
        PackedDate date = 0;
        PackedTime time = 0;
        pack_host_time(row.seconds, date, time);
        EXPECT_EQ(date, row.date) << row.seconds;
        EXPECT_EQ(time, row.time) << row.seconds;
    }
    EXPECT_EQ(unpack_host_time(pack_date(2001, 9, 9), pack_time(1, 46, 40)), 1000000000);
    EXPECT_EQ(unpack_host_time(pack_date(1980, 1, 1), pack_time(0, 0, 0)), 315532800);
}

// What the C library makes of the fields, for comparison: of the instants
// whose local fields they are (mktime asked with summer time off and on,
// each checked with localtime), the first; where there is none (an hour
// that a change skips), the fields read with the offset of a day before;
// fields out of range as mktime puts them right. No answer depends on the
// conversions made before it.
std::int64_t mktime_of(PackedDate date, PackedTime time) {
    std::tm local{};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    const std::chrono::year_month_day day{std::chrono::year{local.tm_year + 1900} /
                                          std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
                                          std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    if (day.ok() && local.tm_hour < 24 && local.tm_min < 60 && local.tm_sec < 60) {
        std::optional<std::int64_t> first;
        for (int summer : {0, 1}) {
            std::tm asked = local;
            asked.tm_isdst = summer;
            const std::time_t instant = std::mktime(&asked);
            std::tm seen{};
            if (instant == static_cast<std::time_t>(-1) || ::localtime_r(&instant, &seen) == nullptr) continue;
            if (seen.tm_year != local.tm_year || seen.tm_mon != local.tm_mon || seen.tm_mday != local.tm_mday ||
                seen.tm_hour != local.tm_hour || seen.tm_min != local.tm_min || seen.tm_sec != local.tm_sec)
                continue;
            if (!first || instant < *first) first = instant;
        }
        if (first) return *first;
        std::tm universal_fields = local;
        const std::int64_t universal = static_cast<std::int64_t>(::timegm(&universal_fields));
        const std::time_t day_before = static_cast<std::time_t>(universal - 86400);
        std::tm before{};
        ::localtime_r(&day_before, &before);
        const std::int64_t offset = static_cast<std::int64_t>(::timegm(&before)) - day_before;
        return universal - offset;
    }
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

// The conversion reuses the offset it found for the last date; in a zone with
// summer time it must still give what mktime gives for every date: both
// sides of each change, the hour a change skips and the hour it repeats,
// fields out of range, and a zone changed between two calls.
TEST(PackedTime, UnpackAgreesWithMktimeAcrossOffsetChanges) {
    const char* zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "UTC", "EST5EDT,M3.2.0,M11.1.0", "<+1030>-10:30"};
    for (const char* zone : zones) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        std::vector<std::pair<PackedDate, PackedTime>> cases;
        for (unsigned day = 1; day <= 31; ++day) {
            for (unsigned hour = 0; hour < 24; ++hour) {
                cases.emplace_back(pack_date(2021, 3, day), pack_time(hour, 30, 10));
                cases.emplace_back(pack_date(2021, 10, day), pack_time(hour, 0, 0));
                cases.emplace_back(pack_date(2021, 11, day), pack_time(hour, 59, 58));
            }
        }
        for (unsigned year = 1980; year <= 2107; year += 7) {
            for (unsigned month = 1; month <= 12; ++month)
                cases.emplace_back(pack_date(year, month, 15), pack_time(12, 0, 0));
        }
        // Out of range: month 0 and 13, 31 February, hour 24, minute 60, second 62.
        cases.emplace_back(static_cast<PackedDate>((41 << 9) | (0 << 5) | 10), pack_time(1, 2, 4));
        cases.emplace_back(static_cast<PackedDate>((41 << 9) | (13 << 5) | 10), pack_time(1, 2, 4));
        cases.emplace_back(pack_date(2021, 2, 31), pack_time(1, 2, 4));
        cases.emplace_back(pack_date(2021, 6, 1), static_cast<PackedTime>(24 << 11));
        cases.emplace_back(pack_date(2021, 6, 1), static_cast<PackedTime>(60 << 5));
        cases.emplace_back(pack_date(2021, 6, 1), static_cast<PackedTime>(31));
        // Each case after a winter date and after a summer date, so that
        // either offset is the one remembered.
        for (const PackedDate primer : {pack_date(2021, 1, 15), pack_date(2021, 7, 15)}) {
            for (const auto& [date, time] : cases) {
                (void)unpack_host_time(primer, pack_time(12, 0, 0));
                EXPECT_EQ(unpack_host_time(date, time), mktime_of(date, time))
                    << zone << ' ' << primer << ' ' << date << ' ' << time;
            }
        }
    }
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// A time in the hour that an autumn change repeats is the first of its two
// instants, whatever dates were converted before it: each order of
// conversions runs on a thread of its own, which starts with nothing
// remembered. Lord Howe repeats half an hour.
TEST(PackedTime, ARepeatedHourIsItsFirstInstantWhateverCameBefore) {
    struct Case {
        const char* zone;
        PackedDate date;
        PackedTime time;
        std::int64_t first;
    };
    const Case cases[] = {
        {"Europe/Berlin", pack_date(2024, 10, 27), pack_time(2, 30, 0), 1729989000},
        {"Australia/Lord_Howe", pack_date(2024, 4, 7), pack_time(1, 44, 0), 1712414640},
    };
    for (const Case& c : cases) {
        if (!std::filesystem::exists(std::string("/usr/share/zoneinfo/") + c.zone)) continue;
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        // Nothing before; winter dates before; summer dates before; the day after.
        const std::vector<std::vector<PackedDate>> primers = {{},
                                                              {pack_date(2024, 12, 1), pack_date(2025, 1, 15)},
                                                              {pack_date(2024, 7, 1)},
                                                              {static_cast<PackedDate>(c.date + 1)}};
        for (const auto& primer : primers) {
            std::int64_t got = 0;
            std::thread fresh([&] {
                for (const PackedDate date : primer) (void)unpack_host_time(date, c.time);
                got = unpack_host_time(c.date, c.time);
            });
            fresh.join();
            EXPECT_EQ(got, c.first) << c.zone << " after " << primer.size() << " dates";
        }
    }
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// Dates spread over the whole range, in a random order and twice over, so
// that most are converted through the offsets remembered from the others:
// each must still give what mktime and localtime give, the hours next to
// each change of offset included.
TEST(PackedTime, RememberedOffsetsAgreeWithTheCLibrary) {
    const char* zones[] = {
        "CET-1CEST,M3.5.0,M10.5.0/3",   "EST5EDT,M3.2.0,M11.1.0", "<+1030>-10:30",
        "AEST-10AEDT,M10.1.0,M4.1.0/3", "XST0XDT,J100,J103",      "<-0330>3:30<-0230>,J300,J304/1:30"};
    std::mt19937 random(1994);
    for (const char* zone : zones) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        std::vector<std::pair<PackedDate, PackedTime>> cases;
        for (int i = 0; i < 4000; ++i) {
            cases.emplace_back(pack_date(1980 + random() % 128, 1 + random() % 12, 1 + random() % 28),
                               pack_time(random() % 24, random() % 60, 2 * (random() % 30)));
        }
        for (unsigned day = 1; day <= 31; ++day) {
            for (unsigned hour = 0; hour < 24; ++hour) {
                cases.emplace_back(pack_date(2021, 3, day), pack_time(hour, 30, 10));
                cases.emplace_back(pack_date(2021, 10, day), pack_time(hour, 0, 0));
                cases.emplace_back(pack_date(2021, 11, day), pack_time(hour, 59, 58));
            }
        }
        for (int round = 0; round < 2; ++round) {
            std::shuffle(cases.begin(), cases.end(), random);
            for (const auto& [date, time] : cases) {
                EXPECT_EQ(unpack_host_time(date, time), mktime_of(date, time)) << zone << ' ' << date << ' ' << time;
            }
        }
        for (int i = 0; i < 20000; ++i) {
            const std::time_t seconds = 315532800 + static_cast<std::time_t>(random() % 4000000000u);
            std::tm local{};
            ASSERT_NE(::localtime_r(&seconds, &local), nullptr);
            PackedDate date = 0;
            PackedTime time = 0;
            pack_host_time(seconds, date, time);
            if (local.tm_year + 1900 > 2107) continue;
            EXPECT_EQ(date, pack_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)) << zone << ' ' << seconds;
            EXPECT_EQ(time, pack_time(local.tm_hour, local.tm_min, local.tm_sec)) << zone << ' ' << seconds;
        }
    }
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// Dates a few hours apart through whole years, in order: most stretches are
// then learned from their neighbours without a look of their own, and none
// may reach across a change of offset, not even in a zone whose summer
// lasts three days.
TEST(PackedTime, StretchesLearnedFromNeighboursStopAtEachChange) {
    const char* zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "XST0XDT,J100,J103",
                           "AEST-10AEDT,M10.1.0,M4.1.0/3", "<-0330>3:30<-0230>,J300,J304/1:30"};
    for (const char* zone : zones) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (const std::int64_t step : {std::int64_t{13 * 3600}, std::int64_t{47 * 3600 + 59}, std::int64_t{-11 * 3600},
                                        std::int64_t{5 * 86400 + 7}, std::int64_t{-97 * 3600 - 1}}) {
            const std::int64_t first = step > 0 ? 1577836800 : 1640995200;  // 2020-01-01, 2022-01-01
            for (std::int64_t seconds = first; seconds >= 1577836800 && seconds <= 1640995200; seconds += step) {
                const auto as_time = static_cast<std::time_t>(seconds);
                std::tm local{};
                ASSERT_NE(::localtime_r(&as_time, &local), nullptr);
                PackedDate date = 0;
                PackedTime time = 0;
                pack_host_time(seconds, date, time);
                EXPECT_EQ(date, pack_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday))
                    << zone << ' ' << seconds;
                EXPECT_EQ(time, pack_time(local.tm_hour, local.tm_min, local.tm_sec)) << zone << ' ' << seconds;
            }
        }
    }
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

// Many dates at random over the years first, so that the gaps between the
// stretches are filled and the stretches end at the changes themselves;
// then every second of each hour in which the offset changes, and of the
// hours next to it, must still give what localtime gives. right/UTC counts
// leap seconds: the second 60 that localtime gives there is no offset's.
TEST(PackedTime, FilledStretchesEndExactlyAtEachChange) {
    const char* zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", "XST0XDT,J100,J103",
                           "<-0330>3:30<-0230>,J300,J304/1:30", "right/UTC"};
    std::mt19937 random(2024);
    auto agrees = [](const char* zone, std::int64_t seconds) {
        const auto as_time = static_cast<std::time_t>(seconds);
        std::tm local{};
        if (::localtime_r(&as_time, &local) == nullptr) return false;
        PackedDate date = 0;
        PackedTime time = 0;
        pack_host_time(seconds, date, time);
        const bool same = date == pack_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) &&
                          time == pack_time(local.tm_hour, local.tm_min, local.tm_sec);
        EXPECT_TRUE(same) << zone << ' ' << seconds;
        return same;
    };
    // How far the fields are ahead of universal time (a leap second shows
    // in the fields only).
    auto offset_of = [](std::int64_t seconds) {
        const auto as_time = static_cast<std::time_t>(seconds);
        std::tm local{};
        ::localtime_r(&as_time, &local);
        const std::chrono::sys_days day{std::chrono::year{local.tm_year + 1900} /
                                        std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
                                        std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
        return std::int64_t{day.time_since_epoch().count()} * 86400 + local.tm_hour * 3600 + local.tm_min * 60 +
               local.tm_sec - seconds;
    };
    const std::int64_t first = 1420070400;  // 2015-01-01
    const std::int64_t last = 1514764800;   // 2018-01-01
    for (const char* zone : zones) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        for (int i = 0; i < 30000; ++i) {
            if (!agrees(zone, first + static_cast<std::int64_t>(random() % (last - first)))) break;
        }
        int changes = 0;
        for (std::int64_t hour = first; hour < last; hour += 3600) {
            if (offset_of(hour) == offset_of(hour + 3600)) continue;
            ++changes;
            for (std::int64_t seconds = hour - 3600; seconds <= hour + 2 * 3600; ++seconds) {
                if (!agrees(zone, seconds)) break;
            }
        }
        // Each zone changes its offset in these three years.
        EXPECT_GE(changes, 2) << zone;
    }
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

}  // namespace
}  // namespace dos
