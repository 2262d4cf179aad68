// Directory entries and 8.3 names.
#include "fat/directory_entry.h"

#include <cstring>

#include "fat/little_endian.h"

namespace dos::fat {

// Turns directory slots into named fields and back, and moves file names between three forms: the
// text a caller gives, the eleven padded bytes a slot stores, and the text shown to the user. A
// look-up builds its key with short_key, then finds it in an index keyed by name_key or compares
// slot by slot with same_key; these agree because all three upper-case through upper_byte.
// Listings go the other way, through display_bytes and display_name. The functions keep no state,
// and the raw pointers must reach a full slot or eleven name bytes.
DirectoryEntry DirectoryEntry::decode(const std::uint8_t* raw) {
    DirectoryEntry e;
    std::memcpy(e.name.data(), raw + entry_field::name, e.name.size());
    e.attributes = raw[entry_field::attributes];
    e.case_flags = raw[entry_field::case_flags];
    e.created_tenths = raw[entry_field::created_tenths];
    e.created_time = get16(raw + entry_field::created_time);
    e.created_date = get16(raw + entry_field::created_date);
    e.accessed_date = get16(raw + entry_field::accessed_date);
    e.first_cluster_high = get16(raw + entry_field::first_cluster_high);
    e.time = get16(raw + entry_field::time);
    e.date = get16(raw + entry_field::date);
    e.first_cluster_low = get16(raw + entry_field::first_cluster_low);
    e.size = get32(raw + entry_field::size);
    return e;
}

// The fields written cover bytes 0 to 31 without a gap, so the caller may pass an uninitialised
// buffer, as write_entry does.
void DirectoryEntry::encode(std::uint8_t* raw) const {
    std::memcpy(raw + entry_field::name, name.data(), name.size());
    raw[entry_field::attributes] = attributes;
    raw[entry_field::case_flags] = case_flags;
    raw[entry_field::created_tenths] = created_tenths;
    put16(raw + entry_field::created_time, created_time);
    put16(raw + entry_field::created_date, created_date);
    put16(raw + entry_field::accessed_date, accessed_date);
    put16(raw + entry_field::first_cluster_high, first_cluster_high);
    put16(raw + entry_field::time, time);
    put16(raw + entry_field::date, date);
    put16(raw + entry_field::first_cluster_low, first_cluster_low);
    put32(raw + entry_field::size, size);
}

namespace {

// Expects a byte already upper-cased: a to z are refused here, as are the blank and the dot.
// strchr also matches the string's closing zero, hence the separate test for it.
bool short_name_char(std::uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

constexpr std::size_t base_length = 8;
constexpr std::size_t extension_length = 3;

}  // namespace

bool short_key(std::string_view utf8_name, ShortName& key, KeyFailure* why) {
    key.fill(' ');
    if (why != nullptr) *why = KeyFailure::none;
    // The split at the dot below would give these two an empty base and refuse them. The key for
    // ".." is two dots and nine blanks.
    if (utf8_name == "." || utf8_name == "..") {
        for (std::size_t i = 0; i < utf8_name.size(); ++i) key[i] = '.';
        return true;
    }
    std::string bytes;
    if (!utf8_to_cp437(utf8_name, bytes)) {
        if (why != nullptr) *why = KeyFailure::not_in_code_page;
        return false;
    }
    const std::string_view name = bytes;
    // Set ahead of the checks, so that each refusal below reports it; success resets it at the
    // end.
    if (why != nullptr) *why = KeyFailure::not_short;
    // The first dot splits the name, so "readme.txt" gives README, two blanks, TXT. A second dot
    // falls into the extension and is refused there, while "A." gives the same key as "A".
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    // Lengths count code page bytes, not UTF-8 bytes, so an accented letter takes one place.
    if (base.empty() || base.size() > base_length || extension.size() > extension_length) return false;
    for (std::size_t i = 0; i < base.size(); ++i) {
        auto byte = upper_byte(static_cast<std::uint8_t>(base[i]));
        if (!short_name_char(byte)) return false;
        key[i] = byte;
    }
    for (std::size_t i = 0; i < extension.size(); ++i) {
        auto byte = upper_byte(static_cast<std::uint8_t>(extension[i]));
        if (!short_name_char(byte)) return false;
        key[base_length + i] = byte;
    }
    // E5h in the first place marks a deleted entry: such a name is kept as 05h.
    if (key[0] == deleted_mark) key[0] = kept_e5;
    if (why != nullptr) *why = KeyFailure::none;
    return true;
}

// Only the stored bytes are upper-cased here; the key must already be in the form short_key gives.
bool same_key(const std::uint8_t* name, const ShortName& key) {
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (upper_byte(name[i]) != key[i]) return false;
    }
    return true;
}

std::string name_key(const std::uint8_t* name) {
    std::string key(ShortName().size(), ' ');
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(upper_byte(name[i]));
    return key;
}

std::string display_bytes(const std::uint8_t* name) {
    std::string shown;
    std::size_t base_end = base_length;
    while (base_end > 0 && name[base_end - 1] == ' ') --base_end;
    for (std::size_t i = 0; i < base_end; ++i) {
        std::uint8_t c = (i == 0 && name[0] == kept_e5) ? deleted_mark : upper_byte(name[i]);
        shown += static_cast<char>(c);
    }
    std::size_t extension_end = base_length + extension_length;
    while (extension_end > base_length && name[extension_end - 1] == ' ') --extension_end;
    // A blank extension adds no dot, so the entry ".." is shown as it is.
    if (extension_end > base_length) {
        shown += '.';
        for (std::size_t i = base_length; i < extension_end; ++i) shown += static_cast<char>(upper_byte(name[i]));
    }
    return shown;
}

std::string display_name(const std::uint8_t* name) {
    std::string shown;
    cp437_to_utf8(display_bytes(name), shown);
    return shown;
}

// Rotates the sum right by one bit before adding each byte, padding included, and keeps the low
// eight bits. For "A" and a blank: 41h rotates to A0h, and adding 20h gives C0h.
std::uint8_t name_checksum(const std::uint8_t* name) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < ShortName().size(); ++i) {
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    }
    return sum;
}

}  // namespace dos::fat
