/*
 * Stateless translation from host results to DOS terms. A full disk has no case in dos_error, so a
 * caller that must tell it apart asks is_full_disk first, as close_error does.
 */
#include "volume/host_terms.h"

#include <cerrno>

namespace dos {

bool is_full_disk(int host_errno) {
#if defined(EDQUOT)  // a quota; Windows has none in its error numbers
    if (host_errno == EDQUOT) return true;
#endif
    return host_errno == ENOSPC || host_errno == EFBIG;
}

std::string join_host(const std::string& dir, std::string_view name) {
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path = dir;
    // An empty dir counts as the root: "" and "/" with "A" both give "/A", while "/d" gives
    // "/d/A".
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

ErrorCode dos_error(int host_errno, Direction direction) {
    switch (host_errno) {
        case 0: return error::none;
        case ENOENT: return error::file_not_found;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return error::path_not_found;
        case EACCES:
        case EPERM:
        case EISDIR:
        // Callers that want file_exists for a taken name test EEXIST before calling.
        case EEXIST: return error::access_denied;
        case EMFILE:
        case ENFILE: return error::too_many_open_files;
        case EBADF: return error::invalid_handle;
        case EXDEV: return error::not_same_device;
        case EROFS: return error::write_protect;
        case EIO: return direction == Direction::writing ? error::write_fault : error::read_fault;
        // ENOSPC, EFBIG and EDQUOT end here too.
        default: return error::general_failure;
    }
}

}  // namespace dos
