// French causes of failed files, in code page 437.
#include "toolframe/cause.h"

namespace toolframe {

// Shown before the number, as in "(erreur 5)".
const char cause_error_word[] = "erreur";

// A hex escape takes in every hex digit that follows, so a string is split where the next letter
// is one: "\x82" before "criture" or "faillance" would otherwise swallow the c or the fa.
// "syst\x8Ame" needs no split, because m is no hex digit. The pieces join into one entry.
const char* const cause_texts[static_cast<std::size_t>(CauseText::count)] = {
    "fichier introuvable",
    "chemin introuvable",
    "trop de fichiers ouverts",
    "acc\x8As refus\x82",
    "descripteur invalide",
    "m\x82moire insuffisante",
    "lecteur inexistant",
    "pas le m\x88me lecteur",
    "plus de fichiers",
    "lecteur prot\x82g\x82 en \x82"
    "criture",
    "erreur d'\x82"
    "criture",
    "erreur de lecture",
    "d\x82"
    "faillance g\x82n\x82rale",
    "le fichier existe",
    "erreur du syst\x8Ame",
    "nom non permis sur ce lecteur",
    "le nom contient un caract\x8Are absent de la page de code 437",
    "r\x82pertoire racine plein",
    "source et destination sont le m\x88me fichier",
    "nom impossible \x85 \x82"
    "crire dans un chemin DOS",
    "disque plein",
    "la destination a chang\x82 pendant la copie",
    "la destination est un lien vers une autre source de cette copie",
};

}  // namespace toolframe
