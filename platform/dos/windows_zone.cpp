// Local time on Windows with the rules of each year. The C runtime's
// localtime and mktime apply this year's rules to every date (a file of
// 2005 in New York would be an hour off for three weeks of spring and one
// of autumn), and read TZ as a POSIX rule, which makes an Olson name such
// as "Europe/Berlin", as MSYS2 and Cygwin shells export it, universal time.
// Windows keeps the rules of the years its zone changed
// (GetTimeZoneInformationForYear, from the zone's dynamic daylight-time
// entries), and the conversions here use those, for the clock and for
// every file's date alike, and never read TZ.
#include "dos/windows_zone.h"

#include <windows.h>

#include <chrono>
#include <map>
#include <optional>

namespace dos::windows_zone {
namespace {

// FILETIME's epoch (1601) is this many seconds before the Unix one.
constexpr std::int64_t filetime_epoch_seconds = 11644473600;
constexpr std::int64_t day = 86400;

// The zone's rules by year, each asked of Windows once: the look-up reads
// the registry, and a listing converts a date per entry.
class YearRules {
public:
    YearRules() {
        dynamic_known_ = ::GetDynamicTimeZoneInformation(&dynamic_) != TIME_ZONE_ID_INVALID;
        // The years the zone's own entries cover: a year before the first
        // keeps the first one's rules and a year after the last the last
        // one's, as the entries mean, where Windows versions differ in what
        // they give for them (Wine gives this year's rules).
        // (Asked by name: Windows 7 lacks the call, and a program that
        // imported it would not start there.)
        using EffectiveYears = DWORD(WINAPI*)(const DYNAMIC_TIME_ZONE_INFORMATION*, DWORD*, DWORD*);
        HMODULE advapi = ::LoadLibraryW(L"advapi32.dll");
        const auto effective_years =
            advapi == nullptr ? nullptr
                              : reinterpret_cast<EffectiveYears>(reinterpret_cast<void (*)()>(
                                    ::GetProcAddress(advapi, "GetDynamicTimeZoneInformationEffectiveYears")));
        DWORD first = 0, last = 0;
        if (dynamic_known_ && effective_years != nullptr &&
            effective_years(&dynamic_, &first, &last) == ERROR_SUCCESS && first <= last) {
            first_year_ = first;
            last_year_ = last;
        }
        // With the automatic change to daylight time turned off, the zone's
        // standard time holds all year, in every year.
        if (dynamic_known_ && dynamic_.DynamicDaylightTimeDisabled) {
            fixed_ = TIME_ZONE_INFORMATION{};
            fixed_->Bias = dynamic_.Bias;
            fixed_->StandardBias = dynamic_.StandardBias;
        }
    }

    const TIME_ZONE_INFORMATION& of(unsigned year) {
        if (fixed_) return *fixed_;
        if (last_year_ != 0) year = year < first_year_ ? first_year_ : year > last_year_ ? last_year_ : year;
        auto found = years_.find(year);
        if (found != years_.end()) return found->second;
        TIME_ZONE_INFORMATION rules{};
        // Windows before Vista, or a zone without its registry entry: the
        // rules in force now, for every year.
        if (!dynamic_known_ || !::GetTimeZoneInformationForYear(static_cast<USHORT>(year), &dynamic_, &rules)) {
            ::GetTimeZoneInformation(&rules);
        }
        return years_.emplace(year, rules).first->second;
    }

private:
    DYNAMIC_TIME_ZONE_INFORMATION dynamic_{};
    bool dynamic_known_ = false;
    unsigned first_year_ = 0, last_year_ = 0;  // 0: no entries of its own
    std::optional<TIME_ZONE_INFORMATION> fixed_;
    std::map<unsigned, TIME_ZONE_INFORMATION> years_;
};

YearRules& year_rules() {
    static thread_local YearRules rules;
    return rules;
}

// Seconds from the epoch to the fields read as universal time; out of
// range fields carry over, as mktime's do.
std::int64_t naive_seconds(std::int64_t year, std::int64_t month, std::int64_t mday, std::int64_t hour,
                           std::int64_t minute, std::int64_t second) {
    std::int64_t months = year * 12 + month;  // month from 0
    std::int64_t whole_years = months >= 0 ? months / 12 : -((-months + 11) / 12);
    const auto first =
        std::chrono::sys_days{std::chrono::year{static_cast<int>(whole_years)} /
                              std::chrono::month{static_cast<unsigned>(months - whole_years * 12 + 1)} / 1};
    return (static_cast<std::int64_t>(first.time_since_epoch().count()) + mday - 1) * day + hour * 3600 + minute * 60 +
           second;
}

std::int64_t naive_seconds(const SYSTEMTIME& time) {
    return naive_seconds(time.wYear, time.wMonth - 1, time.wDay, time.wHour, time.wMinute, time.wSecond);
}

// The local time of `universal` as Windows converts it with the rules of
// the local date's year.
bool local_time(std::int64_t universal, SYSTEMTIME& local) {
    if (universal < -filetime_epoch_seconds) return false;
    const auto ticks = static_cast<std::uint64_t>(universal + filetime_epoch_seconds) * 10000000u;
    const FILETIME file_time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    if (!::FileTimeToSystemTime(&file_time, &utc)) return false;
    YearRules& rules = year_rules();
    if (!::SystemTimeToTzSpecificLocalTime(&rules.of(utc.wYear), &utc, &local)) return false;
    // Around New Year the local date may lie in the year before or after,
    // whose rules then decide.
    if (local.wYear != utc.wYear && !::SystemTimeToTzSpecificLocalTime(&rules.of(local.wYear), &utc, &local))
        return false;
    return true;
}

// How far local time is ahead of universal time at `universal`.
std::optional<std::int64_t> offset_at(std::int64_t universal) {
    SYSTEMTIME local{};
    if (!local_time(universal, local)) return std::nullopt;
    return naive_seconds(local) - universal;
}

}  // namespace

bool local_fields(std::int64_t universal, std::tm& local) {
    SYSTEMTIME fields{};
    if (!local_time(universal, fields)) return false;
    local = std::tm{};
    local.tm_year = fields.wYear - 1900;
    local.tm_mon = fields.wMonth - 1;
    local.tm_mday = fields.wDay;
    local.tm_hour = fields.wHour;
    local.tm_min = fields.wMinute;
    local.tm_sec = fields.wSecond;
    local.tm_wday = fields.wDayOfWeek;
    return true;
}

bool universal_of(const std::tm& local, std::int64_t& universal) {
    const std::int64_t naive = naive_seconds(std::int64_t{local.tm_year} + 1900, local.tm_mon, local.tm_mday,
                                             local.tm_hour, local.tm_min, local.tm_sec);
    // No zone changes its offset twice within two days, and no offset is a
    // day: the offsets a day before and a day after are the only ones the
    // instant can have, the first the one before any change between them.
    const std::optional<std::int64_t> before = offset_at(naive - day);
    const std::optional<std::int64_t> after = offset_at(naive + day);
    if (!before || !after) return false;
    const std::int64_t first = naive - *before;
    const std::int64_t second = naive - *after;
    const bool first_shows = offset_at(first) == before;
    const bool second_shows = offset_at(second) == after;
    if (first_shows && second_shows) {
        universal = first < second ? first : second;  // repeated: the first
    } else if (second_shows && !first_shows) {
        universal = second;
    } else {
        universal = first;  // skipped (or unchanged): the offset before
    }
    return true;
}

}  // namespace dos::windows_zone
