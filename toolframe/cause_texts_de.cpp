// German causes of failed files, in code page 437.
#include "toolframe/cause.h"

namespace toolframe {

// Stands before the number in a reported line, so that code 5 reads "(Fehler 5)" in this build.
const char cause_error_word[] = "Fehler";

// Looked up by the CauseText value, so the order must follow the enum: entry 5, not_enough_memory,
// is "zu wenig Speicher". A string too few would still compile and leave a null pointer at the
// end.
const char* const cause_texts[static_cast<std::size_t>(CauseText::count)] = {
    "Datei nicht gefunden",
    "Pfad nicht gefunden",
    "zu viele offene Dateien",
    "Zugriff verweigert",
    "ung\x81ltiges Handle",
    "zu wenig Speicher",
    "Laufwerk existiert nicht",
    "nicht dasselbe Laufwerk",
    "keine weiteren Dateien",
    "Laufwerk schreibgesch\x81tzt",
    "Schreibfehler",
    "Lesefehler",
    "allgemeiner Fehler",
    "Datei existiert",
    "Systemfehler",
    "Name auf diesem Laufwerk nicht erlaubt",
    "Name enth\x84lt ein Zeichen, das Codepage 437 fehlt",
    "Stammverzeichnis voll",
    "Quelle und Ziel sind dieselbe Datei",
    "Name in einem DOS-Pfad nicht schreibbar",
    "Datentr\x84ger voll",
    "Ziel hat sich w\x84hrend des Kopierens ge\x84ndert",
    "Ziel ist ein Link auf eine andere Quelle dieser Kopie",
};

}  // namespace toolframe
