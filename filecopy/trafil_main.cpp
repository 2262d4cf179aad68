// trafil-en, trafil-fr and trafil-de: this entry, linked with one catalogue;
// DOSTOOLS_PROGRAM_NAME is the program's name.
#include "filecopy/trafil.h"

namespace {

const dos::ProgramInfo program{
    DOSTOOLS_PROGRAM_NAME,
    "Usage: " DOSTOOLS_PROGRAM_NAME " SOURCE_PATTERN [DESTINATION_DIRECTORY] [OPTIONS]\n"
    "Copies (or with /M moves) the files that match SOURCE_PATTERN into\n"
    "DESTINATION_DIRECTORY (default: the current directory), with totals.\n"
    "Options (anywhere, upper or lower case; only \"/\" starts one):\n"
    "  dd.mm.yyyy/A  only sources dated after that day\n"
    "  dd.mm.yyyy/B  only sources dated before that day\n"
    "  /C ask before every copy         /D replace without asking\n"
    "  /M delete each source after its copy\n"
    "  /N never replace an existing destination file\n"
    "  /S only where the destination is older\n"
    "  /T only where the destination exists\n"
    "  /U not where source and destination are identical\n"
    "  /V verify the writes\n"
    "Drives: DOS_DRIVES='C=/home/ann;D=/mnt/data' (unset: C: is /).\n"
    "Exit status 0 (also after failed copies), 5 on a fatal system error.\n"
    "See trafil(1).\n"};

}  // namespace

int main(int argc, char** argv) { return toolframe::frame_main(argc, argv, program, filecopy::copy_tool()); }
