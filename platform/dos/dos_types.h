// Plain DOS value types shared by the platform layer and the tools.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace dos {

// Stands for a blank inside one host parameter in a joined command text (see
// Machine::parameters): no DOS command line can hold this byte.
constexpr char parameter_blank = '\0';

// DOS error numbers as the services return them; 0 is success.
using ErrorCode = std::uint16_t;

namespace error {
constexpr ErrorCode none = 0;
constexpr ErrorCode file_not_found = 2;
constexpr ErrorCode path_not_found = 3;
constexpr ErrorCode too_many_open_files = 4;
constexpr ErrorCode access_denied = 5;
constexpr ErrorCode invalid_handle = 6;
constexpr ErrorCode insufficient_memory = 8;
constexpr ErrorCode invalid_drive = 15;
constexpr ErrorCode not_same_device = 17;
constexpr ErrorCode no_more_files = 18;
constexpr ErrorCode write_protect = 19;
constexpr ErrorCode write_fault = 29;
constexpr ErrorCode read_fault = 30;
constexpr ErrorCode general_failure = 31;
// The name was taken, or the file there changed, after it was judged.
constexpr ErrorCode file_exists = 80;
}  // namespace error

// A service result: a value, or a DOS error number (value then unspecified).
// Never to be dropped: a file opened and not closed, or a failure unseen.
template <class T>
struct [[nodiscard]] Result {
    ErrorCode error = error::none;
    T value{};
    bool ok() const { return error == error::none; }
};

// Bits 15-9 year-1980, 8-5 month, 4-0 day.
using PackedDate = std::uint16_t;
// Bits 15-11 hour, 10-5 minute, 4-0 seconds/2.
using PackedTime = std::uint16_t;

constexpr PackedDate pack_date(unsigned year, unsigned month, unsigned day) {
    return static_cast<PackedDate>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr PackedTime pack_time(unsigned hour, unsigned minute, unsigned second) {
    return static_cast<PackedTime>((hour << 11) | (minute << 5) | (second / 2));
}

// A local date and time packed, held to the years a packed date holds: a
// moment before 1980 is the first one (1980-01-01 0:00:00), after 2107 the
// last (2107-12-31 23:59:58). A leap second (60) still fits, as 30.
constexpr void pack_held(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                         PackedDate& date, PackedTime& time) {
    if (year < 1980) {
        date = pack_date(1980, 1, 1);
        time = pack_time(0, 0, 0);
    } else if (year > 2107) {
        date = pack_date(2107, 12, 31);
        time = pack_time(23, 59, 58);
    } else {
        date = pack_date(static_cast<unsigned>(year), month, day);
        time = pack_time(hour, minute, second);
    }
}

namespace attribute {
constexpr std::uint8_t read_only = 0x01;
constexpr std::uint8_t hidden = 0x02;
constexpr std::uint8_t system = 0x04;
constexpr std::uint8_t volume_label = 0x08;
constexpr std::uint8_t directory = 0x10;
constexpr std::uint8_t archive = 0x20;
}  // namespace attribute

// A host file's identity: same device and inode = same file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // When the file was made, where the host tells it (0 elsewhere): an
    // inode number taken again by a new file is another file.
    std::int64_t born = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The search a FindRecord carries: a snapshot of the matches taken at find first.
struct SearchState;

// What find first / find next fill. Each record owns its own search, so any
// number of searches run side by side.
struct FindRecord {
    std::shared_ptr<SearchState> search;
    std::uint8_t attribute = 0;
    PackedTime time = 0;
    PackedDate date = 0;
    std::uint64_t size = 0;  // host size, 64 bits wide
    std::string name;        // host name, whole (not cut to 8.3)
    // The file found, so that acting on it acts on that very file, and its
    // modification time in ns, to tell whether it changed since.
    FileIdentity identity;
    std::int64_t modified_ns = 0;
    // Its status change time in ns (0 where the volume keeps none): any
    // write or change of mode moves it, even within one time stamp.
    std::int64_t status_changed_ns = 0;
};

// Disk free space (36h) with counts wide enough that no capacity wraps.
struct DiskSpace {
    std::uint64_t sectors_per_cluster = 0;
    std::uint64_t available_clusters = 0;
    std::uint64_t bytes_per_sector = 0;
    std::uint64_t total_clusters = 0;
};

struct DosDate {
    unsigned year = 1980, month = 1, day = 1, day_of_week = 0;
};
struct DosTime {
    unsigned hour = 0, minute = 0, second = 0, hundredths = 0;
};

// DOS file handle number (the console keeps 0-4 as on DOS).
using FileHandle = int;

// Thrown to end the program with an exit code; caught by the program's entry
// so that the stack unwinds (files closed, terminal restored).
struct ProgramExit {
    int code;
};

}  // namespace dos
