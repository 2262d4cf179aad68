// English causes of failed files, in code page 437.
#include "toolframe/cause.h"

namespace toolframe {

// The extern declaration in cause.h gives this const array external linkage. Without that include
// it would be private to its source file.
const char cause_error_word[] = "error";

// A new CauseText value needs its string at the same position here: swapped lines compile and give
// the wrong words.
const char* const cause_texts[static_cast<std::size_t>(CauseText::count)] = {
    "file not found",
    "path not found",
    "too many open files",
    "access denied",
    "invalid handle",
    "not enough memory",
    "no such drive",
    "not the same drive",
    "no more files",
    "drive is write-protected",
    "write fault",
    "read fault",
    "general failure",
    "file exists",
    "system error",
    "name not allowed on this drive",
    "name holds a character that code page 437 lacks",
    "root directory full",
    "source and destination are the same file",
    "name cannot be written in a DOS path",
    "disk full",
    "destination changed during the copy",
    "destination is a link to another source of this copy",
};

}  // namespace toolframe
