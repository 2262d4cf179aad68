// German frame texts (code page 437: the u-umlaut is 81h).
#include "toolframe/frame_texts.h"

namespace toolframe {

// The texts as they are laid out: a literal ends after each \x escape, so
// that the letter after it is not taken for another hex digit, and the
// lines of a text stand as it shows them.
// clang-format off
const char line_end_text[] = "\r\n";
const char error_prefix_text[] = "\r\n\aFehler: ";
const char error_suffix_text[] = " Fehler\r\n";
const MessageText press_key_text{"Taste dr\x81" "cken..."};
const char bad_version_text[] = "\r\nFalsche MS-DOS-Version\r\n$";
const std::string_view yes_letters = "J";
// clang-format on

}  // namespace toolframe
