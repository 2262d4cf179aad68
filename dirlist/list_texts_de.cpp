// German catalogue of the list tool (code page 437: \x81 is u-umlaut, \x84 a-umlaut, \x94 o-umlaut).
#include "dirlist/list_texts.h"

namespace dirlist {

// The texts as they are laid out: a literal ends after each \x escape, so
// that the letter after it is not taken for another hex digit, and the
// lines of a text stand as it shows them.
// clang-format off
const char msg_system_name[] = "MS-DOS ";
const char msg_no_name[] = "   kein Name";
const char msg_directory_caption[] = "   Laufwerk:\\Verzeichnis ";
// Stands between the full byte count and the kilobytes. The bracket is closed by whichever piece
// beginning with "]" comes next.
const char msg_size_open[] = " [";
const char msg_kilo[] = "k";
const char msg_bytes_comma[] = "] Bytes, ";
// One of these two words is chosen by the verify state and msg_verify_tail follows either, giving
// "ohne Schreibprüfung, am " or "mit Schreibprüfung, am ".
const char msg_verify_off[] = "ohne";
const char msg_verify_on[] = "mit";
// The break after \x81 is needed: "f" is a hex digit, so in one literal the escape would be read
// as \x81f.
const char msg_verify_tail[] = " Schreibpr\x81" "fung, am ";
const char msg_at[] = " um ";
const char msg_bytes[] = "] Bytes";
// Replaces the whole size field of an entry, so it must be as wide: 30 characters here, in
// msg_label_field and in a size up to "] Bytes". Otherwise the date column would shift.
const char msg_directory_field[] = "            <Verzeichnis>     ";
const char msg_label_field[] = "            Laufwerkname      ";
const char msg_files[] = " Datei(en)  ";
// The percentage goes between this piece and msg_percent_close.
const char msg_bytes_paren[] = "] Bytes  (";
const char msg_percent_close[] = "%)  ";
const char msg_bytes_free[] = "] Bytes frei";
// Written after the path, with no line end, so that the key's echo stays on the same line. The \a
// sounds the bell.
const toolframe::MessageText msg_delete_question{"  l\x94" "schen (J/N/Ende) ? \a"};
const toolframe::MessageText msg_crlf{"\r\n"};
// Follows the full search path, hence the leading blank.
const toolframe::MessageText msg_not_found{" nicht gefunden\r\n"};

// Shown after wrong input, with a bell first.
const toolframe::MessageText msg_help{
    "\aFalsche Eingabe! Erkl\x84" "rung:\r\n"
    "\r\n"
    "Ordix Suchtext [Optionen]\r\n"
    "\r\n"
    "Optionen: tt.mm.jjjj/A  auflisten, wenn Dateidatum nach diesem Datum\r\n"
    "          tt.mm.jjjj/B  auflisten, wenn Dateidatum vor diesem Datum\r\n"
    "          /D            aufgelistete Dateien l\x94" "schen (mit R\x81" "ckfrage)\r\n"
    "          x/G           auflisten, wenn Dateigr\x94" "sse gr\x94" "sser x [KBytes]\r\n"
    "          x/L           auflisten, wenn Dateigr\x94" "sse kleiner x [KBytes]\r\n"
    "          /T            auflisten, wenn Dateidatum gleich Systemdatum\r\n"
    "z.B.: Ordix *.PAS\r\n"};

// Capitals only, so a key has to be put in upper case before it is looked up. E is the first
// letter of the "Ende" offered in the question; Q is accepted as well.
const std::string_view quit_letters = "EQ";

// The answer to a lone --help (lines end in LF).
const char msg_usage[] =
    "Aufruf: ordix-de [SUCHMUSTER] [OPTIONEN]\n"
    "Listet die Eintr\x84" "ge, auf die SUCHMUSTER passt (ohne Angabe: das aktuelle\n"
    "Verzeichnis), mit Gr\x94" "\xE1" "e, Datum und Attributen, zwischen Kopf und Summe.\n"
    "Optionen (\x81" "berall, gro\xE1" " oder klein geschrieben; nur \"/\" leitet eine ein):\n"
    "  tt.mm.jjjj/A  nur Eintr\x84" "ge, die nach diesem Tag datiert sind\n"
    "  tt.mm.jjjj/B  nur Eintr\x84" "ge, die vor diesem Tag datiert sind\n"
    "  x/G  nur Gr\x94" "\xE1" "en \x81" "ber x KByte      x/L  nur Gr\x94" "\xE1" "en unter x KByte\n"
    "  /T   nur Eintr\x84" "ge mit dem heutigen Datum\n"
    "  /D   jede gelistete Datei einzeln zum L\x94" "schen anbieten\n"
    "H\x84" "lt nach je 22 Eintr\x84" "gen an, nur auf einem Terminal (DOS_PAUSE=always|never).\n"
#if defined(_WIN32)
    "Laufwerke: set DOS_DRIVES=C=D:\\src;D=E:\\data (ohne: die Laufwerke von Windows).\n"
#else
    "Laufwerke: DOS_DRIVES='C=/home/ann;D=/mnt/data' (ohne: C: ist /).\n"
#endif
    "Warum eine Datei scheiterte, steht auf der Standardfehlerausgabe;\n"
    "DOS_QUIET=1 schaltet es ab.\n"
    "Exit-Status:\n"
    "  0    Ende der Liste, oder der Hilfetext nach einer falschen Eingabe\n"
    "  1    --help oder --version konnte seinen Text nicht schreiben\n"
    "  2    eine falsche Angabe in DOS_DRIVES, DOS_LABELS, DOS_CURRENT, DOS_VERSION,\n"
    "       DOS_PAUSE, ein Arbeitsverzeichnis auf keinem Laufwerk oder ein\n"
    "       besch\x84" "digtes oder von einem anderen Programm belegtes Disk-Image\n"
    "  5    ein schwerer Systemfehler (\"Fehler: N\"), oder die Ausgabe versagte\n"
    "  26   eine DOS-Version unter 2 (DOS_VERSION)\n"
    "  255  Strg-C, das Ende der Eingabe beim Warten auf eine Taste, interner Fehler\n"
    "Siehe ordix(1).\n";
// clang-format on

}  // namespace dirlist
