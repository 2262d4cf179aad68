// Trafil's message catalogue. Each language build links exactly one of
// copy_texts_en.cpp, copy_texts_fr.cpp and copy_texts_de.cpp (code page 437
// bytes), together with the frame texts of the same language; the language
// is chosen when the program is built.
#pragma once

#include "toolframe/message_text.h"

namespace filecopy {

// Pieces of the summary line.
extern const toolframe::MessageText msg_files_copied;
extern const toolframe::MessageText msg_kbytes_and;
extern const toolframe::MessageText msg_bytes_close;

extern const toolframe::MessageText msg_crlf;
extern const toolframe::MessageText msg_not_found;

// Status words of a file's line; each begins with two blanks (the error word
// and the question with BEL first).
extern const toolframe::MessageText msg_cannot_delete_source;
extern const toolframe::MessageText msg_source_deleted;
extern const toolframe::MessageText msg_copied;
extern const toolframe::MessageText msg_error;
extern const toolframe::MessageText msg_same_path;
extern const toolframe::MessageText msg_identical;
extern const toolframe::MessageText msg_destination_present;
extern const toolframe::MessageText msg_younger;
extern const toolframe::MessageText msg_older;
extern const toolframe::MessageText msg_same_date;
extern const toolframe::MessageText msg_not_before;
extern const toolframe::MessageText msg_not_after;
extern const toolframe::MessageText msg_copy_question;
extern const toolframe::MessageText msg_no_destination;

// The progress line of a long copy: the names of 1024, 1024 x 1024 and
// 1024 x 1024 x 1024 bytes, and the words before and after the time left.
extern const char* const msg_size_units[3];
extern const char msg_time_left_before[];
extern const char msg_time_left_after[];

// Shown for every malformed command line.
extern const toolframe::MessageText msg_help;

// The answer to a lone --help, as a Unix tool gives it: the usage and every
// exit status, lines ending in LF.
extern const char msg_usage[];

}  // namespace filecopy
