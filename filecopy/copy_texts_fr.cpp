// French catalogue of Trafil (trafil-fr), in code page 437: \x82 is e acute,
// \x8A e grave, \x88 e circumflex, \x85 a grave. Each escape ends its piece
// of the literal so that no letter behind it is read as a hex digit.
#include "filecopy/copy_texts.h"

namespace filecopy {

// The texts as they are laid out: a literal ends after each \x escape, so
// that the letter after it is not taken for another hex digit, and the
// lines of a text stand as it shows them.
// clang-format off
using toolframe::MessageText;

// Supplies the French words for the file lines, the summary, the progress line and the two help
// texts. Each accented letter is a single code page 437 byte written as an escape, which keeps the
// source itself in plain ASCII. In the C locale these bytes reach standard output unchanged, and
// the end-to-end tests compare them in that form.
const MessageText msg_files_copied{" fichier(s) copi\x82" " ("};
const MessageText msg_kbytes_and{" Koctets et "};
const MessageText msg_bytes_close{" octets)   "};
const MessageText msg_crlf{"\r\n"};
const MessageText msg_cannot_delete_source{"  source indestructible"};
const MessageText msg_source_deleted{"  source d\x82" "truit"};
const MessageText msg_copied{"  copi\x82"};
// BEL stands before the two blanks, so the bell takes nothing from the gap that separates this
// word from whatever precedes it on the line.
const MessageText msg_error{"\a  erreur!"};
const MessageText msg_same_path{"  source = destination"};
const MessageText msg_identical{"  identique"};
// Can follow msg_identical: under /N an existing destination equal to its source gets both words,
// a different one only this word.
const MessageText msg_destination_present{"  destination pr\x82" "sent"};
const MessageText msg_younger{"  plus jeune"};
const MessageText msg_older{"  plus vieux"};
const MessageText msg_same_date{"  m\x88" "me date"};
// Belongs to a /B limit: a source dated on the limit day is not before it, hence the equals sign.
const MessageText msg_not_before{"  >= date"};
const MessageText msg_not_after{"  <= date"};
// O is the letter shown, but the French build also takes y and J as yes.
const MessageText msg_copy_question{"\a  copie ? (O) "};
const MessageText msg_no_destination{"  pas de destination"};
const MessageText msg_not_found{" pas trouv\x82" "\r\n"};
// Entry i names 1024 to the power i + 1, so the order is fixed: "Go" at index 2 stands for 1024 x
// 1024 x 1024 bytes.
const char* const msg_size_units[3] = {"Ko", "Mo", "Go"};
// The word precedes the time and brings the blank between them: "reste 0:05".
const char msg_time_left_before[] = "reste ";
const char msg_time_left_after[] = "";

// In "l'\x82" "criture" the split is vital: c is a hex digit, and \x82c would be read as one
// escape too large for a char. The end-to-end tests expect these same bytes in french_help.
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

// The answer to a lone --help (lines end in LF).
const char msg_usage[] =
    "Utilisation : trafil-fr MOTIF_SOURCE [DOSSIER_DESTINATION] [OPTIONS]\n"
    "Copie (ou avec /M d\x82" "place) les fichiers qui correspondent \x85" " MOTIF_SOURCE\n"
    "dans DOSSIER_DESTINATION (par d\x82" "faut : le dossier courant), avec les totaux.\n"
    "Options (n'importe o\x97" ", en majuscules ou minuscules ; seul \xAE" " / \xAF" " en ouvre une) :\n"
    "  jj.mm.aaaa/A  seulement les sources dat\x82" "es apr\x8A" "s ce jour\n"
    "  jj.mm.aaaa/B  seulement les sources dat\x82" "es avant ce jour\n"
    "  /C demande avant chaque copie      /D remplace sans demander\n"
    "  /M d\x82" "truit chaque source apr\x8A" "s sa copie\n"
    "  /N ne remplace jamais un fichier de destination existant\n"
    "  /S seulement si la destination est plus vieille\n"
    "  /T seulement si la destination existe\n"
    "  /U pas si source et destination sont identiques\n"
    "  /V v\x82" "rifie l'\x82" "criture\n"
    "Sur un terminal, une longue copie montre sa progression sur la sortie d'erreur.\n"
#if defined(_WIN32)
    "Lecteurs : set DOS_DRIVES=C=D:\\src;D=E:\\data (sans : les lecteurs de Windows).\n"
    "Une copie ne prend son nom qu'enti\x8A" "re ; avant, c'est un fichier cach\x82" " .NOM;PID-N.\n"
#else
    "Lecteurs : DOS_DRIVES='C=/home/ann;D=/mnt/data' (sans : C: est /).\n"
#endif
    "La cause d'un fichier en erreur va sur la sortie d'erreur ;\n"
    "DOS_QUIET=1 la supprime.\n"
    "Code de retour :\n"
    "  0    la fin du travail, copies \x82" "chou\x82" "es comprises, ou le texte d'aide\n"
    "  1    --help ou --version n'a pas pu \x82" "crire son texte\n"
    "  2    un r\x82" "glage DOS_DRIVES, DOS_LABELS, DOS_CURRENT, DOS_VERSION ou\n"
    "       DOS_PAUSE incorrect, un dossier de travail hors de tout lecteur, ou\n"
    "       une image de disque ab\x8Cm\x82" "e ou prise par un autre programme\n"
    "  5    une erreur syst\x8A" "me fatale (\xAE" " erreur: N \xAF" "), ou l'\x82" "chec de la sortie\n"
    "  26   une version de DOS inf\x82" "rieure \x85" " 2 (DOS_VERSION)\n"
    "  255  Ctrl-C, la fin de l'entr\x82" "e \x85" " une question, ou une panne interne\n"
    "Voir trafil(1).\n";
// clang-format on

}  // namespace filecopy
