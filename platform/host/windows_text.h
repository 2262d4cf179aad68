// What every Windows part of the platform converts at the Win32 calls: host
// names reach the machine as UTF-8 bytes, so that the same files give the
// same bytes as on Linux, and the calls take UTF-16 (the wide, W, calls
// throughout); and the one table of Win32 errors, so that one failure (a
// sharing violation, say) reads as the same DOS error number through the
// folders, the images and the console alike. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace dos::windows {

// UTF-8 to UTF-16 and back; bytes that are no valid UTF-8 become U+FFFD.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// A host path as the wide calls take it: '/' and '\' both separators,
// turned into '\'; an absolute path ("X:\...", "\\server\share\..." or one
// with the "\\?\" prefix already) given the "\\?\" prefix, so that a path
// past MAX_PATH (260) characters works too, with "." and ".." and doubled
// separators taken away (the prefix turns off Windows' own clean-up of
// them); a drive or share alone is its root. A relative path is converted
// alone. Empty for a text that is no valid UTF-8.
std::wstring long_path(std::string_view path);

// A path that Windows gives ("\\?\C:\SRC", "\\?\UNC\server\share", "C:\SRC")
// as the machine spells host paths: '/' between components, the prefix
// dropped, the drive letter in upper case, a root keeping its slash ("C:/").
std::string machine_path(std::wstring path);

// A Win32 error (GetLastError) as the errno value that the platform's
// callers know (ENOENT, EACCES, ENOSPC, ...), chosen so that the one table
// of errno values as DOS error numbers reads each as DOS would; EIO where
// none fits.
int errno_from_windows(unsigned long error);

}  // namespace dos::windows
