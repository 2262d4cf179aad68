// German catalogue of Trafil (trafil-de), in code page 437: \x81 is u umlaut,
// \x84 a umlaut, \x94 o umlaut. Each escape ends its piece of the literal so
// that no letter behind it is read as a hex digit.
#include "filecopy/copy_texts.h"

namespace filecopy {

// The texts as they are laid out: a literal ends after each \x escape, so
// that the letter after it is not taken for another hex digit, and the
// lines of a text stand as it shows them.
// clang-format off
using toolframe::MessageText;

const MessageText msg_files_copied{" Datei(en) kopiert ("};
const MessageText msg_kbytes_and{" KBytes und "};
// The three trailing blanks are written even when no copy failed; after failures the line goes on,
// as in "Bytes)   3 Fehler".
const MessageText msg_bytes_close{" Bytes)   "};
const MessageText msg_crlf{"\r\n"};
const MessageText msg_cannot_delete_source{"  unl\x94" "schbare Quelldatei"};
const MessageText msg_source_deleted{"  Quelldatei gel\x94" "scht"};
const MessageText msg_copied{"  kopiert"};
const MessageText msg_error{"\a  Fehler!"};
// A copy of a file onto itself gets this word and then msg_error, and counts as a failure: "
// Quelle = Ziel\a  Fehler!".
const MessageText msg_same_path{"  Quelle = Ziel"};
const MessageText msg_identical{"  identisch"};
const MessageText msg_destination_present{"  Zieldatei vorhanden"};
const MessageText msg_younger{"  j\x81" "nger"};
const MessageText msg_older{"  \x84" "lter"};
const MessageText msg_same_date{"  gleiches Datum"};
const MessageText msg_not_before{"  >= Datum"};
const MessageText msg_not_after{"  <= Datum"};
// The letter in brackets only informs the user; the German build takes j and J as yes, but not y.
// The last blank keeps the echoed key apart from the bracket.
const MessageText msg_copy_question{"\a  Kopie ? (J) "};
const MessageText msg_no_destination{"  keine Zieldatei"};
const MessageText msg_not_found{" nicht gefunden\r\n"};
const char* const msg_size_units[3] = {"KB", "MB", "GB"};
// German puts its word in front of the time, so the blank belongs at the end of this piece: "noch
// 0:05".
const char msg_time_left_before[] = "noch ";
const char msg_time_left_after[] = "";

// Lines end in CR LF here, unlike those of msg_usage. The end-to-end tests hold the same bytes in
// german_help, so a change has to be made in both places.
const MessageText msg_help{
    "\aFalsche Eingabe! Erkl\x84" "rung:\r\n"
    "\r\n"
    "Trafil Quelldatei(en) Zielverzeichnis [Optionen]\r\n"
    "\r\n"
    "Optionen: tt.mm.jjjj/A  Kopie, wenn Quelldatum nach diesem Datum\r\n"
    "          tt.mm.jjjj/B  Kopie, wenn Quelldatum vor diesem Datum\r\n"
    "          /C            verlangt Best\x84" "tigung vor jeder Kopie\r\n"
    "          /D            zerst\x94" "rt Ziel ohne zu fragen\r\n"
    "          /M            zerst\x94" "rt Quelle nach erfolgreicher Kopie\r\n"
    "          /N            keine Kopie, wenn Zieldatei bereits existiert\r\n"
    "          /S            Kopie, wenn Zieldatei \x84" "lter\r\n"
    "          /T            Kopie, wenn Zieldatei existiert\r\n"
    "          /U            Kopie, wenn verschieden\r\n"
    "          /V            Schreiben \x81" "berpr\x81" "fen\r\n"
    "z.B.: Trafil *.PAS B:/s/d\r\n"};

// The answer to a lone --help (lines end in LF).
const char msg_usage[] =
    "Aufruf: trafil-de QUELLMUSTER [ZIELVERZEICHNIS] [OPTIONEN]\n"
    "Kopiert (mit /M verschiebt) die Dateien, auf die QUELLMUSTER passt, in das\n"
    "ZIELVERZEICHNIS (ohne Angabe: das aktuelle Verzeichnis), mit Summen.\n"
    "Optionen (\x81" "berall, gro\xE1" " oder klein geschrieben; nur \"/\" leitet eine ein):\n"
    "  tt.mm.jjjj/A  nur Quellen, die nach diesem Tag datiert sind\n"
    "  tt.mm.jjjj/B  nur Quellen, die vor diesem Tag datiert sind\n"
    "  /C vor jeder Kopie fragen          /D ohne Frage ersetzen\n"
    "  /M jede Quelle nach ihrer Kopie l\x94" "schen\n"
    "  /N eine vorhandene Zieldatei nie ersetzen\n"
    "  /S nur, wenn das Ziel \x84" "lter ist\n"
    "  /T nur, wenn das Ziel existiert\n"
    "  /U nicht, wenn Quelle und Ziel identisch sind\n"
    "  /V das Schreiben \x81" "berpr\x81" "fen\n"
    "Auf einem Terminal zeigt eine lange Kopie ihren Fortschritt (Standardfehler).\n"
#if defined(_WIN32)
    "Laufwerke: set DOS_DRIVES=C=D:\\src;D=E:\\data (ohne: die Laufwerke von Windows).\n"
    "Eine Kopie bekommt ihren Namen erst vollst\x84" "ndig; bis dahin ist sie ein verstecktes .NAME;PID-N.\n"
#else
    "Laufwerke: DOS_DRIVES='C=/home/ann;D=/mnt/data' (ohne: C: ist /).\n"
#endif
    "Warum eine Datei scheiterte, steht auf der Standardfehlerausgabe;\n"
    "DOS_QUIET=1 schaltet es ab.\n"
    "Exit-Status:\n"
    "  0    Ende des Laufs, fehlgeschlagene Kopien eingeschlossen, oder Hilfetext\n"
    "  1    --help oder --version konnte seinen Text nicht schreiben\n"
    "  2    eine falsche Angabe in DOS_DRIVES, DOS_LABELS, DOS_CURRENT, DOS_VERSION,\n"
    "       DOS_PAUSE, ein Arbeitsverzeichnis auf keinem Laufwerk oder ein\n"
    "       besch\x84" "digtes oder von einem anderen Programm belegtes Disk-Image\n"
    "  5    ein schwerer Systemfehler (\"Fehler: N\"), oder die Ausgabe versagte\n"
    "  26   eine DOS-Version unter 2 (DOS_VERSION)\n"
    "  255  Strg-C, das Ende der Eingabe bei einer Frage, oder ein interner Fehler\n"
    "Siehe trafil(1).\n";
// clang-format on

}  // namespace filecopy
