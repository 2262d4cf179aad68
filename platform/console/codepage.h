// The console's character set: the tools speak code page 437, a UTF-8
// terminal shows UTF-8. Only bytes that would otherwise be garbage on such a
// terminal are turned; everything that already reads right passes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dos {

// Whether the locale's character set is UTF-8: decided by the first non-empty
// of LC_ALL, LC_CTYPE and LANG (null counts as empty), as the C library does.
bool charset_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

// Appends `bytes` to `out`, every byte 80h-FFh that is not part of a valid
// UTF-8 sequence replaced by the UTF-8 form of its code page 437 character.
// Valid UTF-8 and bytes below 80h are appended as they are.
void append_cp437_as_utf8(std::string_view bytes, std::string& out);

// The columns `bytes` take on a UTF-8 terminal once appended as above: one
// for a byte below 80h and for a byte that becomes a CP437 character, and
// for a valid UTF-8 sequence the width of its character, as terminals give
// it: two for the wide East Asian characters and emoji, none for combining
// marks and the zero-width characters, one for every other.
std::size_t utf8_columns(std::string_view bytes);
// The length of the longest beginning of `bytes` that takes at most
// `columns` so; it ends between characters, never inside one.
std::size_t utf8_length_within(std::string_view bytes, std::size_t columns);

}  // namespace dos
