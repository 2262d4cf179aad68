// The frame's own texts and the letters that answer yes, one set per language
// build. Each language has its own catalogue file and library
// (toolframe_texts_en, _fr, _de); a program links exactly one of them, so the
// language is chosen when the program is built.
#pragma once

#include <string_view>

#include "toolframe/message_text.h"

namespace toolframe {

// Zero-terminated pieces.
extern const char line_end_text[];
extern const char error_prefix_text[];
extern const char error_suffix_text[];
// The page pause of the list tool.
extern const MessageText press_key_text;
// Ends with the "$" of the system's text output service; the "$" is not shown.
extern const char bad_version_text[];
// The upper-case letters that answer yes.
extern const std::string_view yes_letters;

}  // namespace toolframe
