// File times as DOS packs them, in local time.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/packed_time.h"
#if defined(_WIN32)
#include "dos/windows_zone.h"
#endif

namespace dos {

bool local_calendar(std::time_t seconds, std::tm& local) {
#if defined(_WIN32)
    return windows_zone::local_fields(static_cast<std::int64_t>(seconds), local);
#else
    return ::localtime_r(&seconds, &local) != nullptr;
#endif
}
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
    if (!local_calendar(seconds, local)) return false;
    offset = universal_seconds(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec) -
             static_cast<std::int64_t>(seconds);
    return true;
}

// The offset at `seconds` as the C library gives it; none where it cannot
// convert the date, and none for a leap second, whose fields (second 60)
// no arithmetic with an offset gives.
std::optional<std::int64_t> library_offset(std::int64_t seconds) {
    std::tm fields{};
    std::int64_t offset = 0;
    if (!local_offset(static_cast<std::time_t>(seconds), offset, fields) || fields.tm_sec == 60) return std::nullopt;
    return offset;
}

// mktime looks at the time-zone file again on every call (a file-system
// look-up per copied file), and even localtime costs a search of the zone's
// changes and a calendar conversion. So the conversions remember stretches
// of time over which local time was found to keep one offset from universal
// time: a date inside such a stretch is converted with that offset by plain
// arithmetic, and localtime and mktime decide every other case (a date
// outside every stretch, an hour that a change skips or repeats, a changed
// TZ, a field out of range).
//
// All of it rests on one rule: no zone changes its offset twice within two
// days. Two dates at most two days apart with the same offset then keep it
// all the way between them, and two such dates with different offsets have
// exactly one change between them, which a binary search of the C library
// finds to the second; the stretches on both sides then end at it exactly.
// Nothing cheaper is sound: a summer of three days may hide anywhere between
// two dates further apart, so a stretch grows by a look every two days.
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

    // Counts a date converted: each one earns a look of the C library to
    // spend on filling gaps between stretches (see learn_around).
    void count_conversion() { ++conversions_; }

    // Learns the stretch around `seconds`, whose offset the C library found
    // to be `offset`, looking two days further at a time on each side until
    // it meets a known stretch, a change of offset, or the end of what it
    // may spend. The first look on each side is free: with only that, a
    // stretch is learned with the three looks it always took. The looks
    // after it are paid for by the dates converted, so that the few dates
    // of a small listing, far apart, cost no more than they did, while the
    // many dates of a large one soon lie in a few long stretches: the whole
    // range of dates is then learned with about one look per two days.
    void learn_around(std::int64_t seconds, std::int64_t offset) {
        std::int64_t start = seconds;
        std::int64_t end = seconds;
        auto at = stretches_.upper_bound(seconds);
        if (at != stretches_.begin() && std::prev(at)->second.end >= seconds) {
            const auto& [held_start, held] = *std::prev(at);
            if (held.offset != offset) return;
            start = held_start;
            end = held.end;
        }
        start = reach(start, offset, -1);
        end = reach(end, offset, +1);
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
    // How far local time keeps `offset` from `from` (whose offset it is)
    // in `direction` (-1 earlier, +1 later), as far as it looks.
    std::int64_t reach(std::int64_t from, std::int64_t offset, std::int64_t direction) {
        // The looks of one walk, at most: past the last date of a listing
        // nothing stops a walk but its end.
        constexpr int most_looks = 32;
        int looks = 0;
        for (;;) {
            // The nearest known stretch that way, and how far it lies.
            Stretches::const_iterator next;
            if (direction < 0) {
                next = stretches_.lower_bound(from);
                next = next == stretches_.begin() ? stretches_.end() : std::prev(next);
            } else {
                next = stretches_.upper_bound(from);
            }
            if (next != stretches_.end()) {
                const std::int64_t near_side = direction < 0 ? next->second.end : next->first;
                if ((near_side - from) * direction <= margin) {
                    const std::int64_t far_side = direction < 0 ? next->first : next->second.end;
                    if (next->second.offset == offset) return far_side;
                    // A change of offset lies between the two.
                    const std::int64_t other = next->second.offset;
                    const auto [last, first_other] = change_between(from, near_side, offset);
                    if ((first_other - near_side) * direction < 0) {
                        learn(std::min(first_other, near_side), std::max(first_other, near_side), other);
                    }
                    return last;
                }
            }
            if (looks > 0) {
                if (looks == most_looks || spent_ >= conversions_) return from;
                ++spent_;
            }
            ++looks;
            const std::int64_t look = from + direction * margin;
            const std::optional<std::int64_t> seen = library_offset(look);
            if (seen == offset) {
                from = look;
                continue;
            }
            const auto [last, first_other] = change_between(from, look, offset);
            if (seen && (first_other - look) * direction < 0) {
                learn(std::min(first_other, look), std::max(first_other, look), *seen);
            }
            return last;
        }
    }

    // Between `inside`, whose offset is `offset`, and `outside` at most two
    // days away, whose offset is another (or none), the last second of
    // `offset` and the first second of the other offset from which it is
    // known to hold: the one after the first second seen without `offset`,
    // as a leap second's second 60 is seen between the two offsets.
    std::pair<std::int64_t, std::int64_t> change_between(std::int64_t inside, std::int64_t outside,
                                                         std::int64_t offset) {
        const std::int64_t direction = outside > inside ? 1 : -1;
        while ((outside - inside) * direction > 1) {
            const std::int64_t middle = inside + (outside - inside) / 2;
            if (library_offset(middle) == offset) {
                inside = middle;
            } else {
                outside = middle;
            }
        }
        return {inside, outside + direction};
    }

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
    std::int64_t conversions_ = 0;
    std::int64_t spent_ = 0;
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
    known.count_conversion();
    if (const auto known_offset = known.around(seconds, 0)) {
        local = universal_fields(seconds + *known_offset);
    } else if (local_offset(static_cast<std::time_t>(seconds), offset, local)) {
        // The stretch around it learned for the dates to come (a listing
        // holds many dates near one another).
        if (local.tm_sec != 60) known.learn_around(seconds, offset);
    } else {
        // Beyond what the C library can convert: only far past or far future.
        local.tm_year = seconds < 0 ? 0 : 300;
    }
    pack_held(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
              static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
              static_cast<unsigned>(local.tm_sec), date, time);
}

std::int64_t unpack_host_time(PackedDate date, PackedTime time) {
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    const int second = (time & 0x1F) * 2;
    const bool in_range =
        std::chrono::year_month_day{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                                    std::chrono::day{static_cast<unsigned>(day)}}
            .ok() &&
        hour < 24 && minute < 60 && second < 60;
    KnownOffsets& known = known_offsets();
    known.count_conversion();
    if (in_range) {
        const std::int64_t universal = universal_seconds(year, month, day, hour, minute, second);
        for (const std::int64_t offset : known.offsets()) {
            if (known.around(universal - offset, KnownOffsets::margin) == offset) return universal - offset;
        }
        // Near a change of offset: the instants whose local time this is,
        // found with the offsets in force a day before and after it (and
        // those already learned), each checked with the C library. Of two
        // (an hour that a change of the clocks repeats) the first is taken,
        // so that the answer depends on the date, the time and the zone's
        // rules alone, never on the dates converted before.
        std::vector<std::int64_t> candidates = known.offsets();
        for (const std::int64_t side : {universal - 86400, universal + 86400}) {
            if (const auto offset = library_offset(side)) candidates.push_back(*offset);
        }
        std::optional<std::int64_t> first;
        std::int64_t first_offset = 0;
        for (const std::int64_t offset : candidates) {
            const std::int64_t instant = universal - offset;
            if (library_offset(instant) != offset) continue;
            if (!first || instant < *first) {
                first = instant;
                first_offset = offset;
            }
        }
        if (first) {
            known.learn_around(*first, first_offset);
            return *first;
        }
        // None: an hour that a change skips, read with the offset from
        // before the change (02:30 of a spring change is 03:30 after it).
        if (const auto before = library_offset(universal - 86400)) return universal - *before;
    }
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
#if defined(_WIN32)
    std::int64_t universal = -1;
    const std::time_t result = windows_zone::universal_of(local, universal) ? static_cast<std::time_t>(universal) : -1;
#else
    const std::time_t result = std::mktime(&local);
#endif
    std::tm seen{};
    std::int64_t offset = 0;
    if (in_range && result != static_cast<std::time_t>(-1) && local_offset(result, offset, seen) && seen.tm_sec != 60) {
        known.learn_around(result, offset);
    }
    return static_cast<std::int64_t>(result);
}

}  // namespace dos
