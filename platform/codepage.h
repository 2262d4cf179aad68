// The console's character set: the tools speak code page 437, a UTF-8
// terminal shows UTF-8. Only bytes that would otherwise be garbage on such a
// terminal are turned; everything that already reads right passes.
#pragma once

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

}  // namespace dos
