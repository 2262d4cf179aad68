// Code page 437, the character set of DOS's names, and the UTF-8 of host
// names. A name that crosses between a host directory and a disk image
// changes its bytes here and nowhere else: the machine and the tools see
// UTF-8 names on every drive, an image holds CP437 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// The Unicode character of CP437 byte 80h-FFh.
char32_t cp437_character(std::uint8_t byte);

// DOS's upper case of a byte of a name: a-z, and for 80h-A5h the table of
// the country information for code page 437 (ü -> Ü, é -> É, ä -> Ä, ...;
// a letter without a capital of its own in the code page, such as â,
// becomes its plain capital). Every other byte stays as it is.
std::uint8_t cp437_upper(std::uint8_t byte);

// Appends the CP437 bytes of the UTF-8 `text` to `out`; false, with `out`
// as far as it got, when `text` is no valid UTF-8 or holds a character
// that code page 437 lacks. Bytes below 80h pass as they are.
bool utf8_to_cp437(std::string_view text, std::string& out);

// Appends the UTF-8 of the CP437 `bytes` to `out`; bytes below 80h pass as
// they are.
void cp437_to_utf8(std::string_view bytes, std::string& out);

}  // namespace dos
