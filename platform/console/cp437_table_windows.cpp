/*
 * Builds the table on the first call, taking each byte from code page 437 to UTF-16 and from there
 * to UTF-8; later calls return the same table.
 */
#include "console/cp437_table.h"

#include <windows.h>

namespace dos {

const std::array<std::string, 128>& cp437_upper_half() {
    static const std::array<std::string, 128> table = [] {
        std::array<std::string, 128> result;
        for (int i = 0; i < 128; ++i) {
            const char in = static_cast<char>(0x80 + i);
            wchar_t wide[2];
            const int wide_length = ::MultiByteToWideChar(437, MB_ERR_INVALID_CHARS, &in, 1, wide, 2);
            // A byte that does not convert keeps its empty entry, and the loop goes on with the
            // next.
            if (wide_length <= 0) continue;
            char out[8];
            const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, wide_length, out, sizeof out, nullptr, nullptr);
            if (length > 0) result[static_cast<std::size_t>(i)].assign(out, static_cast<std::size_t>(length));
        }
        return result;
    }();
    return table;
}

}  // namespace dos
