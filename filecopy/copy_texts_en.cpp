// English catalogue of Trafil (trafil-en).
#include "filecopy/copy_texts.h"

namespace filecopy {

// The texts as they are laid out: a literal ends after each \x escape, so
// that the letter after it is not taken for another hex digit, and the
// lines of a text stand as it shows them.
// clang-format off
using toolframe::MessageText;

// Supplies the English wording that the shared Trafil code prints, as constant objects whose names
// every language build has in common, so the linker picks the language and the code never asks for
// it. The included header declares these names extern; without that, a namespace-scope const would
// stay local to this unit and the link would fail. Numbers are put between the pieces, so blanks
// and brackets belong to the texts: 2008 bytes in two files read "2 file(s) copied (1 Kbytes and
// 984 bytes)   ".
const MessageText msg_files_copied{" file(s) copied ("};
const MessageText msg_kbytes_and{" Kbytes and "};
const MessageText msg_bytes_close{" bytes)   "};
const MessageText msg_crlf{"\r\n"};
const MessageText msg_cannot_delete_source{"  cannot delete source file"};
const MessageText msg_source_deleted{"  source file deleted"};
const MessageText msg_copied{"  copied"};
// BEL stands before the two blanks and takes no column, so the word still lines up with the silent
// ones.
const MessageText msg_error{"\a  error!"};
const MessageText msg_same_path{"  source = destination"};
const MessageText msg_identical{"  identical"};
const MessageText msg_destination_present{"  destination file present"};
// Younger and older speak of the destination, not the source: a source newer than its destination
// gives "older".
const MessageText msg_younger{"  younger"};
const MessageText msg_older{"  older"};
const MessageText msg_same_date{"  same date"};
// This word and the next name the failed date limit from the source's side: /B refuses a source
// dated on or after its day, /A one dated on or before it.
const MessageText msg_not_before{"  >= date"};
const MessageText msg_not_after{"  <= date"};
// The closing blank parts the question from the echoed key. The letter in brackets is only shown;
// changing it here does not change which keys count as yes.
const MessageText msg_copy_question{"\a  copy ? (Y) "};
const MessageText msg_no_destination{"  no destination file"};
const MessageText msg_not_found{" not found\r\n"};
const char* const msg_size_units[3] = {"KB", "MB", "GB"};
const char msg_time_left_before[] = "";
// The blank in front belongs to the word, because the time is joined to it directly: "0:18"
// becomes "0:18 left". Languages that put their word first leave this one empty.
const char msg_time_left_after[] = " left";

// The end-to-end test holds its own copy of this text and compares byte for byte, so both must
// change together.
const MessageText msg_help{
    "\aBad entry! Explications:\r\n"
    "\r\n"
    "Trafil source_file(s) destination_directory [options]\r\n"
    "\r\n"
    "options:  dd.mm.yyyy/A  copy, if source date after this date\r\n"
    "          dd.mm.yyyy/B  copy, if source date before this date\r\n"
    "          /C            ask for confirmation before every copy\r\n"
    "          /D            delete always destination\r\n"
    "          /M            delete source after successful copy\r\n"
    "          /N            no copy, if destination file already exists\r\n"
    "          /S            copy, if destination file older\r\n"
    "          /T            copy, if destination file exists\r\n"
    "          /U            copy, if unequal\r\n"
    "          /V            verify write\r\n"
    "i.e.: Trafil *.PAS B:/s/d\r\n"};

// The answer to a lone --help (lines end in LF).
const char msg_usage[] =
    "Usage: trafil-en SOURCE_PATTERN [DESTINATION_DIRECTORY] [OPTIONS]\n"
    "Copies (or with /M moves) the files that match SOURCE_PATTERN into\n"
    "DESTINATION_DIRECTORY (default: the current directory), with totals.\n"
    "Options (anywhere, upper or lower case; only \"/\" starts one):\n"
    "  dd.mm.yyyy/A  only sources dated after that day\n"
    "  dd.mm.yyyy/B  only sources dated before that day\n"
    "  /C ask before every copy         /D replace without asking\n"
    "  /M delete each source after its copy\n"
    "  /N never replace an existing destination file\n"
    "  /S only where the destination is older\n"
    "  /T only where the destination exists\n"
    "  /U not where source and destination are identical\n"
    "  /V verify the writes\n"
    "On a terminal, a long copy shows its progress on standard error.\n"
#if defined(_WIN32)
    "Drives: set DOS_DRIVES=C=D:\\src;D=E:\\data (unset: Windows' own drives).\n"
    "A copy takes its name only when whole; until then it is a hidden .NAME;PID-N.\n"
#else
    "Drives: DOS_DRIVES='C=/home/ann;D=/mnt/data' (unset: C: is /).\n"
#endif
    "Why a file failed goes to standard error; DOS_QUIET=1 keeps it off.\n"
    "Exit status:\n"
    "  0    the end of the run, failed copies included, or the help text\n"
    "  1    --help or --version could not write its text\n"
    "  2    a bad DOS_DRIVES, DOS_LABELS, DOS_CURRENT, DOS_VERSION or DOS_PAUSE\n"
    "       setting, a working directory on no drive, or a disk image that is\n"
    "       damaged or in use by another program\n"
    "  5    a fatal system error (\"error: N\"), or standard output failed\n"
    "  26   a DOS version below 2 (DOS_VERSION)\n"
    "  255  Ctrl-C, the end of input at a question, or an internal failure\n"
    "See trafil(1).\n";
// clang-format on

}  // namespace filecopy
