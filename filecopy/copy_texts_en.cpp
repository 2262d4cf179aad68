// English catalogue of Trafil (trafil-en).
#include "filecopy/copy_texts.h"

namespace filecopy {

using toolframe::MessageText;

const MessageText msg_files_copied{" file(s) copied ("};
const MessageText msg_kbytes_and{" Kbytes and "};
const MessageText msg_bytes_close{" bytes)   "};
const MessageText msg_crlf{"\r\n"};
const MessageText msg_cannot_delete_source{"  cannot delete source file"};
const MessageText msg_source_deleted{"  source file deleted"};
const MessageText msg_copied{"  copied"};
const MessageText msg_error{"\a  error!"};
const MessageText msg_same_path{"  source = destination"};
const MessageText msg_identical{"  identical"};
const MessageText msg_destination_present{"  destination file present"};
const MessageText msg_younger{"  younger"};
const MessageText msg_older{"  older"};
const MessageText msg_same_date{"  same date"};
const MessageText msg_not_before{"  >= date"};
const MessageText msg_not_after{"  <= date"};
const MessageText msg_copy_question{"\a  copy ? (Y) "};
const MessageText msg_no_destination{"  no destination file"};
const MessageText msg_not_found{" not found\r\n"};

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

}  // namespace filecopy
