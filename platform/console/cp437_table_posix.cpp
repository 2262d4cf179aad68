/*
 * Builds the 128 strings on the first call, sending one byte at a time through iconv; later calls
 * return the same table.
 */
#include "console/cp437_table.h"

#include <iconv.h>

#include <cstddef>

namespace dos {

const std::array<std::string, 128>& cp437_upper_half() {
    static const std::array<std::string, 128> table = [] {
        std::array<std::string, 128> result;
        iconv_t converter = iconv_open("UTF-8", "CP437");
        if (converter == reinterpret_cast<iconv_t>(-1)) return result;
        for (int i = 0; i < 128; ++i) {
            char in = static_cast<char>(0x80 + i);
            char out[8];
            char* in_ptr = &in;
            char* out_ptr = out;
            std::size_t in_left = 1;
            std::size_t out_left = sizeof out;
            if (iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1))
                result[static_cast<std::size_t>(i)].assign(out, static_cast<std::size_t>(out_ptr - out));
            // Puts the converter back in its initial state, so that a byte that failed to convert
            // leaves nothing behind for the next one.
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
        iconv_close(converter);
        return result;
    }();
    return table;
}

}  // namespace dos
