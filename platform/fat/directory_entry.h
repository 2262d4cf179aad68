// A directory's 32-byte entries: the short (8.3) entry with its named
// fields, the long-name parts that may stand before it, and the 8.3 names
// as look-ups compare them and DOS shows them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/code_page.h"
#include "dos/dos_names.h"
#include "dos/dos_types.h"

namespace dos::fat {

constexpr std::size_t entry_size = 32;

// Where the fields of a short entry lie in its 32 bytes.
namespace entry_field {
constexpr std::size_t name = 0;  // 8 bytes of base, 3 of extension, padded with blanks
constexpr std::size_t attributes = 11;
constexpr std::size_t case_flags = 12;  // which parts of the name are shown in lower case
constexpr std::size_t created_tenths = 13;
constexpr std::size_t created_time = 14;
constexpr std::size_t created_date = 16;
constexpr std::size_t accessed_date = 18;
constexpr std::size_t first_cluster_high = 20;  // FAT32 only
constexpr std::size_t time = 22;
constexpr std::size_t date = 24;
constexpr std::size_t first_cluster_low = 26;
constexpr std::size_t size = 28;
}  // namespace entry_field

// A long-name part shares the attribute byte's place; its own fields that
// matter here are its order byte (where the name starts) and the checksum of
// the short name it belongs to.
namespace long_name_field {
constexpr std::size_t order = 0;
constexpr std::size_t checksum = 13;
}  // namespace long_name_field
// The order byte's mark of the part written first, which holds the name's end.
constexpr std::uint8_t last_long_name_part = 0x40;

// The attribute bits of an entry are DOS's own (dos::attribute); these four
// together mark a long-name part.
constexpr std::uint8_t attr_long_name =
    attribute::read_only | attribute::hidden | attribute::system | attribute::volume_label;

// The first name byte marks a slot: 0 ends the directory (nothing after it
// is in use), E5h marks a deleted entry. A name that begins with E5h is kept
// with 05h in its place.
constexpr std::uint8_t end_mark = 0x00;
constexpr std::uint8_t deleted_mark = 0xE5;
constexpr std::uint8_t kept_e5 = 0x05;

// The eleven name bytes of an entry: a look-up's key.
using ShortName = std::array<std::uint8_t, 11>;

// A short entry's 32 bytes, field by field. Every byte has its field, so a
// slot decoded and encoded again (a long-name part's too) is what it was.
struct DirectoryEntry {
    ShortName name{};
    std::uint8_t attributes = 0;
    std::uint8_t case_flags = 0;
    std::uint8_t created_tenths = 0;
    std::uint16_t created_time = 0;
    std::uint16_t created_date = 0;
    std::uint16_t accessed_date = 0;
    std::uint16_t first_cluster_high = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint16_t first_cluster_low = 0;
    std::uint32_t size = 0;

    static DirectoryEntry decode(const std::uint8_t* raw);
    void encode(std::uint8_t* raw) const;

    bool is_directory() const { return (attributes & attribute::directory) != 0; }
    // The first cluster; the high half counts on FAT32 only (elsewhere it
    // may hold other things, and is left as it is).
    std::uint32_t first_cluster(bool fat32) const {
        std::uint32_t high = fat32 ? first_cluster_high : 0;
        return high << 16 | first_cluster_low;
    }
    void set_first_cluster(std::uint32_t c, bool fat32) {
        if (fat32) first_cluster_high = static_cast<std::uint16_t>(c >> 16);
        first_cluster_low = static_cast<std::uint16_t>(c & 0xFFFF);
    }
};

// What a slot of a directory's bytes holds, told without decoding it: the
// look-ups pass most slots on these.
inline std::uint8_t first_byte(const std::uint8_t* raw) { return raw[entry_field::name]; }
inline std::uint8_t attributes_of(const std::uint8_t* raw) { return raw[entry_field::attributes]; }
inline bool is_end(const std::uint8_t* raw) { return first_byte(raw) == end_mark; }
inline bool is_deleted(const std::uint8_t* raw) { return first_byte(raw) == deleted_mark; }
inline bool is_long_name_part(const std::uint8_t* raw) { return (attributes_of(raw) & 0x3F) == attr_long_name; }
inline bool is_label(const std::uint8_t* raw) { return (attributes_of(raw) & attribute::volume_label) != 0; }
// Whether DOS sees the entry under a name: in use, not a long-name part,
// not the label.
inline bool has_dos_name(const std::uint8_t* raw) {
    return !is_end(raw) && !is_deleted(raw) && !is_long_name_part(raw) && !is_label(raw);
}

// A byte of a name as DOS compares it: upper case by the table of code
// page 437 (dos::cp437_upper, on the bytes an entry holds).
inline std::uint8_t upper_byte(std::uint8_t c) { return cp437_upper(c); }

// Why a name has no key.
enum class KeyFailure { none, not_short, not_in_code_page };

// The name bytes of an 8.3 name as a directory holds it: the UTF-8 `name`
// in code page 437, upper-cased by its table; false when the name is no
// valid 8.3 name or holds a character that code page 437 lacks (`why`, when
// given, tells which).
bool short_key(std::string_view name, ShortName& key, KeyFailure* why = nullptr);
// Whether the 11 name bytes at `name` are the key, a-z in either case.
bool same_key(const std::uint8_t* name, const ShortName& key);
// The 11 name bytes at `name` as look-ups compare them: in upper case.
std::string name_key(const std::uint8_t* name);
// The name DOS shows for the 11 name bytes at `name`: base and extension
// without their padding, in upper case, in code page 437 ...
std::string display_bytes(const std::uint8_t* name);
// ... and as the machine sees it, in UTF-8.
std::string display_name(const std::uint8_t* name);
// The checksum of the 11 name bytes at `name` that its long-name parts carry.
std::uint8_t name_checksum(const std::uint8_t* name);

}  // namespace dos::fat
