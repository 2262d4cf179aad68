// What the image's errno answers are in DOS's words, where the volume
// answers with DOS error numbers (as the machine has told host answers).
#pragma once

#include <cerrno>

#include "dos/dos_types.h"

namespace dos::fat {

enum class Direction { reading, writing };

inline ErrorCode dos_answer(int failure, Direction direction) {
    switch (failure) {
        case 0: return error::none;
        case ENOENT: return error::file_not_found;
        case ENOTDIR: return error::path_not_found;
        case EACCES:
        case EISDIR:
        case EEXIST: return error::access_denied;
        case EBADF: return error::invalid_handle;
        case EROFS: return error::write_protect;
        case EIO: return direction == Direction::writing ? error::write_fault : error::read_fault;
        default: return error::general_failure;
    }
}

}  // namespace dos::fat
