// ordix-en, ordix-fr and ordix-de: this entry, linked with one catalogue;
// DOSTOOLS_PROGRAM_NAME is the program's name.
#include "dirlist/ordix.h"

namespace {

const dos::ProgramInfo program{
    DOSTOOLS_PROGRAM_NAME,
    "Usage: " DOSTOOLS_PROGRAM_NAME " [PATTERN] [OPTIONS]\n"
    "Lists the entries that match PATTERN (default: the current directory)\n"
    "with sizes, dates and attributes, between a header and a summary.\n"
    "Options (anywhere, upper or lower case; only \"/\" starts one):\n"
    "  dd.mm.yyyy/A  only entries dated after that day\n"
    "  dd.mm.yyyy/B  only entries dated before that day\n"
    "  x/G  only sizes above x Kbytes    x/L  only sizes below x Kbytes\n"
    "  /T   only entries dated today\n"
    "  /D   offer each listed file for deletion, one by one\n"
    "Pauses after each 22 entries only on a terminal (DOS_PAUSE=always|never).\n"
    "Drives: DOS_DRIVES='C=/home/ann;D=/mnt/data' (unset: C: is /).\n"
    "Exit status 0, 5 on a fatal system error. See ordix(1).\n"};

}  // namespace

int main(int argc, char** argv) { return toolframe::frame_main(argc, argv, program, dirlist::list_tool()); }
