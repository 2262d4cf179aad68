// The list tool's message catalogue, one file per language build
// (list_texts_en.cpp, _fr, _de); a program links exactly one of them.
//
// Pieces are zero-terminated and copied into a line being assembled; whole
// texts are written as they stand. Texts are code page 437.
#pragma once

#include <string_view>

#include "toolframe/message_text.h"

namespace dirlist {

// Header line 1.
extern const char msg_system_name[];
extern const char msg_no_name[];
extern const char msg_directory_caption[];
// Sizes.
extern const char msg_size_open[];
extern const char msg_kilo[];
// Header line 2.
extern const char msg_bytes_comma[];
extern const char msg_verify_off[];
extern const char msg_verify_on[];
extern const char msg_verify_tail[];
extern const char msg_at[];
// Entry line. The French bracket text is one longer, and so are its fields.
extern const char msg_bytes[];
extern const char msg_directory_field[];
extern const char msg_label_field[];
// Summary.
extern const char msg_files[];
extern const char msg_bytes_paren[];
extern const char msg_percent_close[];
extern const char msg_bytes_free[];

// Whole texts.
extern const toolframe::MessageText msg_delete_question;
extern const toolframe::MessageText msg_crlf;
extern const toolframe::MessageText msg_not_found;
extern const toolframe::MessageText msg_help;
// The answer to a lone --help, as a Unix tool gives it: the usage and every
// exit status, lines ending in LF.
extern const char msg_usage[];

// The upper-case keys that end the listing at the page pause and at the
// delete question.
extern const std::string_view quit_letters;

}  // namespace dirlist
