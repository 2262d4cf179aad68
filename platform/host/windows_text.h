// What every Windows part of the platform converts at the Win32 calls: host
// names reach the machine as UTF-8 bytes, so that the same files give the
// same bytes as on Linux, and the calls take UTF-16 (the wide, W, calls
// throughout). Windows only.
#pragma once

#include <string>
#include <string_view>

namespace dos::windows {

// UTF-8 to UTF-16 and back; bytes that are no valid UTF-8 become U+FFFD.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// A host path as the wide calls take it: '/' turned into '\', and an
// absolute path ("X:\..." or "\\server\share\...") given the "\\?\" prefix,
// so that a path past MAX_PATH (260) characters works too. A relative path
// is converted alone.
std::wstring long_path(std::string_view path);

// A Win32 error (GetLastError) as the errno value that the platform's
// callers know (ENOENT, EACCES, ENOSPC, ...); EIO where none fits.
int errno_from_windows(unsigned long error);

}  // namespace dos::windows
