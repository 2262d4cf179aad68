// English catalogue of the list tool.
#include "dirlist/list_texts.h"

namespace dirlist {

// The texts as they are laid out: a literal ends after each \x escape, so
// that the letter after it is not taken for another hex digit, and the
// lines of a text stand as it shows them.
// clang-format off
const char msg_system_name[] = "MS-DOS ";
const char msg_no_name[] = "   no name";
const char msg_directory_caption[] = "   drive:\\directory ";
// A size of 1500 bytes splits into 1 kilobyte and 476 bytes, so the summary shows "1500 [1k476"
// and takes its closing bracket from whichever "]" text follows.
const char msg_size_open[] = " [";
const char msg_kilo[] = "k";
const char msg_bytes_comma[] = "] bytes, ";
const char msg_verify_off[] = "without";
const char msg_verify_on[] = "with";
const char msg_verify_tail[] = " write verification, the ";
const char msg_at[] = " at ";
const char msg_bytes[] = "] bytes";
// As wide as a file's size field: 11 for the bytes, 2 for " [", 6 for the kilobytes and "k", 4 for
// the rest and 7 for "] bytes" make 30, and so do 13 blanks, 11 characters and 6 blanks here.
// Another width would shift the date on directory lines.
const char msg_directory_field[] = "             <directory>      ";
const char msg_label_field[] = "             drive name       ";
// With nothing found the summary stops after this text, so its two trailing blanks then stand at
// the end of the line.
const char msg_files[] = " file(s)  ";
const char msg_bytes_paren[] = "] bytes  (";
const char msg_percent_close[] = "%)  ";
const char msg_bytes_free[] = "] bytes free";
// The leading blanks part the question from the path before it. The bell comes last, so the echoed
// key stands directly after it.
const toolframe::MessageText msg_delete_question{"  delete (Y/N/Quit) ? \a"};
const toolframe::MessageText msg_crlf{"\r\n"};
const toolframe::MessageText msg_not_found{" not found\r\n"};

// The end-to-end test compares this byte for byte with its own copy, english_help, bell and CR LF
// included.
const toolframe::MessageText msg_help{
    "\aBad entry! Explications:\r\n"
    "\r\n"
    "Ordix search [options]\r\n"
    "\r\n"
    "options:  dd.mm.yyyy/A  list, if date of file is after this date\r\n"
    "          dd.mm.yyyy/B  list, if date of file is before this date\r\n"
    "          /D            delete listed files (with further inquiry)\r\n"
    "          x/G           list, if size of file is greater than x [Kbytes]\r\n"
    "          x/L           list, if size of file is lower than x [Kbytes]\r\n"
    "          /T            list, if date of file is equal to system date\r\n"
    "i.e.: Ordix *.PAS\r\n"};

// Held in upper case, yet a typed q ends the listing just as Q does.
const std::string_view quit_letters = "EQ";

// The answer to a lone --help (lines end in LF).
const char msg_usage[] =
    "Usage: ordix-en [PATTERN] [OPTIONS]\n"
    "Lists the entries that match PATTERN (default: the current directory)\n"
    "with sizes, dates and attributes, between a header and a summary.\n"
    "Options (anywhere, upper or lower case; only \"/\" starts one):\n"
    "  dd.mm.yyyy/A  only entries dated after that day\n"
    "  dd.mm.yyyy/B  only entries dated before that day\n"
    "  x/G  only sizes above x Kbytes    x/L  only sizes below x Kbytes\n"
    "  /T   only entries dated today\n"
    "  /D   offer each listed file for deletion, one by one\n"
    "Pauses after each 22 entries only on a terminal (DOS_PAUSE=always|never).\n"
#if defined(_WIN32)
    "Drives: set DOS_DRIVES=C=D:\\src;D=E:\\data (unset: Windows' own drives).\n"
#else
    "Drives: DOS_DRIVES='C=/home/ann;D=/mnt/data' (unset: C: is /).\n"
#endif
    "Why a file failed goes to standard error; DOS_QUIET=1 keeps it off.\n"
    "Exit status:\n"
    "  0    the end of the listing, or the help text after a bad command line\n"
    "  1    --help or --version could not write its text\n"
    "  2    a bad DOS_DRIVES, DOS_LABELS, DOS_CURRENT, DOS_VERSION or DOS_PAUSE\n"
    "       setting, a working directory on no drive, or a disk image that is\n"
    "       damaged or in use by another program\n"
    "  5    a fatal system error (\"error: N\"), or standard output failed\n"
    "  26   a DOS version below 2 (DOS_VERSION)\n"
    "  255  Ctrl-C, the end of input where a key is awaited, or an internal failure\n"
    "See ordix(1).\n";
// clang-format on

}  // namespace dirlist
