// French catalogue of Trafil (trafil-fr), in code page 437: \x82 is e acute,
// \x8A e grave, \x88 e circumflex, \x85 a grave. Each escape ends its piece
// of the literal so that no letter behind it is read as a hex digit.
#include "filecopy/copy_texts.h"

namespace filecopy {

using toolframe::MessageText;

const MessageText msg_files_copied{" fichier(s) copi\x82" " ("};
const MessageText msg_kbytes_and{" Koctets et "};
const MessageText msg_bytes_close{" octets)   "};
const MessageText msg_crlf{"\r\n"};
const MessageText msg_cannot_delete_source{"  source indestructible"};
const MessageText msg_source_deleted{"  source d\x82" "truit"};
const MessageText msg_copied{"  copi\x82"};
const MessageText msg_error{"\a  erreur!"};
const MessageText msg_same_path{"  source = destination"};
const MessageText msg_identical{"  identique"};
const MessageText msg_destination_present{"  destination pr\x82" "sent"};
const MessageText msg_younger{"  plus jeune"};
const MessageText msg_older{"  plus vieux"};
const MessageText msg_same_date{"  m\x88" "me date"};
const MessageText msg_not_before{"  >= date"};
const MessageText msg_not_after{"  <= date"};
const MessageText msg_copy_question{"\a  copie ? (O) "};
const MessageText msg_no_destination{"  pas de destination"};
const MessageText msg_not_found{" pas trouv\x82" "\r\n"};

const MessageText msg_help{
    "\aMauvaise commande! Aide:\r\n"
    "\r\n"
    "Trafil source(s) dossier_de_destination [options]\r\n"
    "\r\n"
    "options: jj.mm.aaaa/A  copie si date du source apr\x8A" "s cette date\r\n"
    "         jj.mm.aaaa/B  copie si date du source avant cette date\r\n"
    "         /C            demande confirmation avant chaque copie\r\n"
    "         /D            d\x82" "truit destination sans confirmation\r\n"
    "         /M            d\x82" "truit source apr\x8A" "s copie \x85" " succ\x82" "s\r\n"
    "         /N            pas de copie si destination existe d\x82" "j\x85" "\r\n"
    "         /S            copie si destination plus vieille\r\n"
    "         /T            copie si destination existe\r\n"
    "         /U            copie si source et destination sont diff\x82" "rents\r\n"
    "         /V            v\x82" "rifie l'\x82" "criture\r\n"
    "p.ex.: Trafil *.PAS B:/s/d\r\n"};

}  // namespace filecopy
