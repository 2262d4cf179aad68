// File times as DOS packs them, in local time.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "dos/packed_time.h"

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
// look-up per copied file), and even localtime costs a search of the zone's
// changes and a calendar conversion. So the conversions remember stretches
// of time over which local time was found to keep one offset from universal
// time: a date well inside such a stretch is converted with that offset by
// plain arithmetic, and localtime and mktime decide every other case (a date
// near a change of offset, an hour that a change skips or repeats, a changed
// TZ, a field out of range). A stretch is learned from a date whose offset
// was the same two days before and two days after it, as no zone changes
// its offset twice within two days; overlapping stretches of one offset
// make one.
class KnownOffsets {
public:
    static constexpr std::int64_t margin = 2 * 86400;

    // The offset at `seconds` when the stretch around it is known, and the
    // zone is still the one it was learned in. The stretch that answered
    // last is asked first: a copy converts each file's date twice (the
    // source's and its copy's), and a listing's dates lie close together.
    std::optional<std::int64_t> around(std::int64_t seconds, std::int64_t reach) {
        if (last_ != stretches_.end() && holds(*last_, seconds, reach)) return last_->second.offset;
        auto after = stretches_.upper_bound(seconds - reach);
        if (after == stretches_.begin()) return std::nullopt;
        const auto candidate = std::prev(after);
        if (!holds(*candidate, seconds, reach)) return std::nullopt;
        last_ = candidate;
        return candidate->second.offset;
    }
    // The offsets seen so far, the last learned first.
    const std::vector<std::int64_t>& offsets() const { return offsets_; }

    // Learns the stretch around `seconds`, whose offset is `offset`, when
    // the offset two days before and two days after it is the same. A side
    // where a known stretch of that offset reaches to within two days of
    // `seconds` needs no look of its own (the offset cannot change and change
    // back in between): once the dates in hand lie close together, most
    // stretches are learned with one call of the C library instead of three.
    void learn_if_steady(std::int64_t seconds, std::int64_t offset) {
        std::int64_t start = seconds - margin;
        std::int64_t end = seconds + margin;
        const auto next = stretches_.upper_bound(seconds);
        if (next != stretches_.begin()) {
            const auto& [before_start, before] = *std::prev(next);
            if (before.offset == offset && before.end >= start) start = std::min(before_start, seconds);
        }
        if (next != stretches_.end() && next->second.offset == offset && next->first <= end) {
            end = std::max(next->second.end, seconds);
        }
        std::tm fields{};
        std::int64_t seen = 0;
        if (start == seconds - margin &&
            !(local_offset(static_cast<std::time_t>(start), seen, fields) && seen == offset)) {
            return;
        }
        if (end == seconds + margin && !(local_offset(static_cast<std::time_t>(end), seen, fields) && seen == offset)) {
            return;
        }
        learn(start, end, offset);
    }

    // Forgets all when TZ is not what it was.
    void check_zone(const char* zone) {
        const bool same = zone == nullptr ? !zone_set_ : zone_set_ && zone_ == zone;
        if (same) return;
        stretches_.clear();
        last_ = stretches_.end();
        offsets_.clear();
        zone_set_ = zone != nullptr;
        zone_ = zone != nullptr ? zone : "";
    }

private:
    // Learns that local time keeps `offset` from `start` to `end`.
    void learn(std::int64_t start, std::int64_t end, std::int64_t offset) {
        last_ = stretches_.end();  // it may be merged away
        // Merge with every stretch of the same offset that overlaps it; one
        // of another offset cannot overlap it.
        auto at = stretches_.upper_bound(start);
        if (at != stretches_.begin() && std::prev(at)->second.end >= start) --at;
        while (at != stretches_.end() && at->first <= end) {
            if (at->second.offset != offset) return;
            start = std::min(start, at->first);
            end = std::max(end, at->second.end);
            at = stretches_.erase(at);
        }
        last_ = stretches_.insert_or_assign(start, Stretch{end, offset}).first;
        std::erase(offsets_, offset);
        offsets_.insert(offsets_.begin(), offset);
    }

    struct Stretch {
        std::int64_t end;
        std::int64_t offset;
    };
    using Stretches = std::map<std::int64_t, Stretch>;  // by start; disjoint
    static bool holds(const Stretches::value_type& stretch, std::int64_t seconds, std::int64_t reach) {
        return seconds - reach >= stretch.first && seconds + reach <= stretch.second.end;
    }
    Stretches stretches_;
    Stretches::const_iterator last_ = stretches_.end();
    std::vector<std::int64_t> offsets_;
    bool zone_set_ = false;
    std::string zone_;
};

// The value of TZ. getenv reads the environment from its start, and a
// listing converts a date per entry: the entry found is kept, and the
// environment is read again only when its array or that entry (or, without
// TZ, the end of the array) is no longer what it was, as setenv, putenv and
// unsetenv leave it. The value's text itself is compared by the caller.
const char* time_zone_variable() {
    static thread_local char** array = nullptr;
    static thread_local std::size_t index = 0;  // of TZ's entry, or of the array's end
    static thread_local char* entry = nullptr;
    if (array == nullptr || environ != array || environ[index] != entry) {
        array = environ;
        index = 0;
        entry = nullptr;
        if (array == nullptr) return nullptr;
        while (array[index] != nullptr && std::strncmp(array[index], "TZ=", 3) != 0) ++index;
        entry = array[index];
    }
    return entry != nullptr ? entry + 3 : nullptr;
}

KnownOffsets& known_offsets() {
    static thread_local KnownOffsets known;
    known.check_zone(time_zone_variable());
    return known;
}

// The date and time fields of `seconds` read as universal time.
std::tm universal_fields(std::int64_t seconds) {
    const std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const std::int64_t of_day = seconds - days * 86400;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    std::tm fields{};
    fields.tm_year = static_cast<int>(date.year()) - 1900;
    fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    fields.tm_hour = static_cast<int>(of_day / 3600);
    fields.tm_min = static_cast<int>(of_day / 60 % 60);
    fields.tm_sec = static_cast<int>(of_day % 60);
    return fields;
}

}  // namespace

void pack_host_time(std::int64_t seconds, PackedDate& date, PackedTime& time) {
    std::tm local{};
    KnownOffsets& known = known_offsets();
    std::int64_t offset = 0;
    if (const auto known_offset = known.around(seconds, 0)) {
        local = universal_fields(seconds + *known_offset);
    } else if (local_offset(static_cast<std::time_t>(seconds), offset, local)) {
        // The stretch around it learned for the dates to come (a listing
        // holds many dates near one another).
        known.learn_if_steady(seconds, offset);
    } else {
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
    KnownOffsets& known = known_offsets();
    if (in_range) {
        const std::int64_t universal = universal_seconds(year, month, day, hour, minute, second);
        for (const std::int64_t offset : known.offsets()) {
            if (known.around(universal - offset, KnownOffsets::margin) == offset) return universal - offset;
        }
        if (!known.offsets().empty()) {
            // Checked as a guess with the last offset learned, and learned
            // from when it holds.
            const std::int64_t guess = universal - known.offsets().front();
            std::tm local{};
            std::int64_t offset = 0;
            if (local_offset(static_cast<std::time_t>(guess), offset, local) && offset == known.offsets().front() &&
                local.tm_year + 1900 == year && local.tm_mon + 1 == month && local.tm_mday == day &&
                local.tm_hour == hour && local.tm_min == minute && local.tm_sec == second) {
                known.learn_if_steady(guess, offset);
                if (known.around(guess, KnownOffsets::margin) == offset) return guess;
            }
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
        known.learn_if_steady(result, offset);
    }
    return static_cast<std::int64_t>(result);
}

}  // namespace dos
