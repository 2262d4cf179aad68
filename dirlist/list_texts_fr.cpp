// French catalogue of the list tool (code page 437: \x82 is e-acute, \x85 a-grave, \x8a e-grave).
#include "dirlist/list_texts.h"

namespace dirlist {

// The texts as they are laid out: a literal ends after each \x escape, so
// that the letter after it is not taken for another hex digit, and the
// lines of a text stand as it shows them.
// clang-format off
const char msg_system_name[] = "MS-DOS ";
const char msg_no_name[] = "   pas de nom";
const char msg_directory_caption[] = "   nom du disque:\\dossier ";
const char msg_size_open[] = " [";
const char msg_kilo[] = "k";
const char msg_bytes_comma[] = "] octets, ";
const char msg_verify_off[] = "sans";
const char msg_verify_on[] = "avec";
// The split before "criture" is essential: c is a hex digit, so \x82c would be read as a single
// escape too large for a char.
const char msg_verify_tail[] = " v\x82" "rification d'\x82" "criture, le ";
const char msg_at[] = " \x85" " ";
const char msg_bytes[] = "] octets";
// Filled up to the French size field: 11 + 2 + 6 + 4 columns and the 8 of "] octets" make 31, as
// do 12 blanks, the 9 characters of the word in its brackets and 10 blanks. If msg_bytes changes
// its length, this text must change with it, or the dates of directories and files no longer line
// up.
const char msg_directory_field[] = "            <dossier>          ";
const char msg_label_field[] = "            nom du disque        ";
const char msg_files[] = " fichier(s)  ";
// Opens the bracket around the percentage, which msg_percent_close ends: "1500 [1k476] octets
// (0%)  ".
const char msg_bytes_paren[] = "] octets  (";
const char msg_percent_close[] = "%)  ";
const char msg_bytes_free[] = "] octets libre";
// The prompt names O, but the French build also deletes on Y and J, as FrenchAnswerLetters shows
// with the keys o, Y and j.
const toolframe::MessageText msg_delete_question{"  d\x82" "truire (O/N/Fin) ? \a"};
const toolframe::MessageText msg_crlf{"\r\n"};
// Follows the absolute pattern on the same line, as in "C:\WORK\*.XYZ pas trouvé", and ends that
// line itself.
const toolframe::MessageText msg_not_found{" pas trouv\x82" "\r\n"};

// french_help in the end-to-end test holds the same bytes, so both have to be edited together.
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

// F stands for the "Fin" that the question offers; E and Q are taken as in the English build. A
// typed f ends the listing at the delete question and at the page pause alike.
const std::string_view quit_letters = "EFQ";

// The answer to a lone --help (lines end in LF).
const char msg_usage[] =
    "Utilisation : ordix-fr [MOTIF] [OPTIONS]\n"
    "Liste les entr\x82" "es qui correspondent \x85" " MOTIF (par d\x82" "faut : le dossier courant)\n"
    "avec tailles, dates et attributs, entre un en-t\x88" "te et un r\x82" "sum\x82" ".\n"
    "Options (n'importe o\x97" ", en majuscules ou minuscules ; seul \xAE" " / \xAF" " en ouvre une) :\n"
    "  jj.mm.aaaa/A  seulement les entr\x82" "es dat\x82" "es apr\x8A" "s ce jour\n"
    "  jj.mm.aaaa/B  seulement les entr\x82" "es dat\x82" "es avant ce jour\n"
    "  x/G  seulement les tailles de plus de x Koctets\n"
    "  x/L  seulement les tailles de moins de x Koctets\n"
    "  /T   seulement les entr\x82" "es dat\x82" "es d'aujourd'hui\n"
    "  /D   propose chaque fichier list\x82" " \x85" " la destruction, un par un\n"
    "Pause toutes les 22 entr\x82" "es, sur terminal seulement (DOS_PAUSE=always|never).\n"
#if defined(_WIN32)
    "Lecteurs : set DOS_DRIVES=C=D:\\src;D=E:\\data (sans : les lecteurs de Windows).\n"
#else
    "Lecteurs : DOS_DRIVES='C=/home/ann;D=/mnt/data' (sans : C: est /).\n"
#endif
    "La cause d'un fichier en erreur va sur la sortie d'erreur ;\n"
    "DOS_QUIET=1 la supprime.\n"
    "Code de retour :\n"
    "  0    la fin de la liste, ou le texte d'aide apr\x8A" "s une mauvaise commande\n"
    "  1    --help ou --version n'a pas pu \x82" "crire son texte\n"
    "  2    un r\x82" "glage DOS_DRIVES, DOS_LABELS, DOS_CURRENT, DOS_VERSION ou\n"
    "       DOS_PAUSE incorrect, un dossier de travail hors de tout lecteur, ou\n"
    "       une image de disque ab\x8Cm\x82" "e ou prise par un autre programme\n"
    "  5    une erreur syst\x8A" "me fatale (\xAE" " erreur: N \xAF" "), ou l'\x82" "chec de la sortie\n"
    "  26   une version de DOS inf\x82" "rieure \x85" " 2 (DOS_VERSION)\n"
    "  255  Ctrl-C, la fin de l'entr\x82" "e quand une touche est attendue, ou une panne\n"
    "Voir ordix(1).\n";
// clang-format on

}  // namespace dirlist
