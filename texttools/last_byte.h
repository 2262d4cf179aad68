// The last place of a byte in a range: glibc's memrchr where there is one
// (it scans a word at a time), a plain backward scan elsewhere (Windows).
#pragma once

#include <cstddef>
#include <cstring>

#include <string.h>  // memrchr

namespace texttools {

inline const void* find_last_byte(const void* bytes, char wanted, std::size_t n) {
#if defined(__GLIBC__)
    return memrchr(bytes, wanted, n);
#else
    const auto* start = static_cast<const char*>(bytes);
    for (const char* at = start + n; at != start;) {
        if (*--at == wanted) return at;
    }
    return nullptr;
#endif
}

}  // namespace texttools
