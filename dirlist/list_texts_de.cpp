// German catalogue of the list tool (code page 437: \x81 is u-umlaut, \x84 a-umlaut, \x94 o-umlaut).
#include "dirlist/list_texts.h"

namespace dirlist {

const char msg_system_name[] = "MS-DOS ";
const char msg_no_name[] = "   kein Name";
const char msg_directory_caption[] = "   Laufwerk:\\Verzeichnis ";
const char msg_size_open[] = " [";
const char msg_kilo[] = "k";
const char msg_bytes_comma[] = "] Bytes, ";
const char msg_verify_off[] = "ohne";
const char msg_verify_on[] = "mit";
const char msg_verify_tail[] = " Schreibpr\x81" "fung, am ";
const char msg_at[] = " um ";
const char msg_bytes[] = "] Bytes";
const char msg_directory_field[] = "            <Verzeichnis>     ";
const char msg_label_field[] = "            Laufwerkname      ";
const char msg_files[] = " Datei(en)  ";
const char msg_bytes_paren[] = "] Bytes  (";
const char msg_percent_close[] = "%)  ";
const char msg_bytes_free[] = "] Bytes frei";
const toolframe::MessageText msg_delete_question{"  l\x94" "schen (J/N/Ende) ? \a"};
const toolframe::MessageText msg_crlf{"\r\n"};
const toolframe::MessageText msg_not_found{" nicht gefunden\r\n"};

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

const std::string_view quit_letters = "EQ";

}  // namespace dirlist
