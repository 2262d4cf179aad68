// French catalogue of the list tool (code page 437: \x82 is e-acute, \x85 a-grave, \x8a e-grave).
#include "dirlist/list_texts.h"

namespace dirlist {

const char msg_system_name[] = "MS-DOS ";
const char msg_no_name[] = "   pas de nom";
const char msg_directory_caption[] = "   nom du disque:\\dossier ";
const char msg_size_open[] = " [";
const char msg_kilo[] = "k";
const char msg_bytes_comma[] = "] octets, ";
const char msg_verify_off[] = "sans";
const char msg_verify_on[] = "avec";
const char msg_verify_tail[] = " v\x82" "rification d'\x82" "criture, le ";
const char msg_at[] = " \x85" " ";
const char msg_bytes[] = "] octets";
const char msg_directory_field[] = "            <dossier>          ";
const char msg_label_field[] = "            nom du disque        ";
const char msg_files[] = " fichier(s)  ";
const char msg_bytes_paren[] = "] octets  (";
const char msg_percent_close[] = "%)  ";
const char msg_bytes_free[] = "] octets libre";
const toolframe::MessageText msg_delete_question{"  d\x82" "truire (O/N/Fin) ? \a"};
const toolframe::MessageText msg_crlf{"\r\n"};
const toolframe::MessageText msg_not_found{" pas trouv\x82" "\r\n"};

const toolframe::MessageText msg_help{
    "\aMauvaise commande! Aide:\r\n"
    "\r\n"
    "Ordix texte_\x85" "_chercher [options]\r\n"
    "\r\n"
    "options: jj.mm.aaaa/A  listage si date du fichier apr\x8a" "s cette date\r\n"
    "         jj.mm.aaaa/B  listage si date du fichier avant cette date\r\n"
    "         /D            d\x82" "truit les fichiers (avec confirmation)\r\n"
    "         x/G           listage si taille du fichier > que x [Koctets]\r\n"
    "         x/L           listage si taille du fichier < que x [Koctets]\r\n"
    "         /T            listage si date du fichier = date du syst\x8a" "me\r\n"
    "p.ex.: Ordix *.PAS\r\n"};

const std::string_view quit_letters = "EFQ";

}  // namespace dirlist
