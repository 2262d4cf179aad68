// The UTF-8 forms of CP437 80h-FFh, taken from the host's own converter
// (iconv on POSIX, the code page 437 of Windows) so that no table of our
// own can drift from the standard mapping; should the converter be missing,
// the entries stay empty and the bytes pass unchanged, as in a locale that
// is not UTF-8. Internal to the console room.
#pragma once

#include <array>
#include <string>

namespace dos {

const std::array<std::string, 128>& cp437_upper_half();

}  // namespace dos
