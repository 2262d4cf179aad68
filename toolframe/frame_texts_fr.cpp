// French frame texts.
#include "toolframe/frame_texts.h"

namespace toolframe {

// The texts as they are laid out: a literal ends after each \x escape, so
// that the letter after it is not taken for another hex digit, and the
// lines of a text stand as it shows them.
// clang-format off
const char line_end_text[] = "\r\n";
const char error_prefix_text[] = "\r\n\aerreur: ";
const char error_suffix_text[] = " erreur(s)\r\n";
const MessageText press_key_text{"Pressez une touche..."};
const char bad_version_text[] = "\r\nMauvaise version MS-DOS\r\n$";
// O, Y and J each answer yes; small letters need no entry because read_yes upper-cases the key.
const std::string_view yes_letters = "OYJ";
// clang-format on

}  // namespace toolframe
