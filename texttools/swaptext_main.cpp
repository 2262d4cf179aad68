#include "platform/program.h"
#include "texttools/swaptext.h"

namespace {

const dos::ProgramInfo program{
    "swaptext",
    "Usage: swaptext [INPUT_FILE [STRING_TO_FIND [NEW_STRING]]] [/N] [/U] [/W]\n"
    "Replaces a string in INPUT_FILE.ASM and in the insert files that its .INS\n"
    "lines name, through .COP working copies; asks at the console for what the\n"
    "command line leaves out.\n"
    "  /N  replace every hit without asking   /U  ignore the case of a-z\n"
    "  /W  whole words only\n"
    "Answers at a hit: Y yes, N no, D replace all without asking,\n"
    "  C stop replacing, A abort (no change).\n"
    "Drives: DOS_DRIVES='C=/home/ann;D=/mnt/data' (unset: C: is /).\n"
    "Exit status 0; a run-time error number (100 read, 101 disk full); 255 on\n"
    "Ctrl-C or end of input at a prompt. See swaptext(1).\n"};

}  // namespace

int main(int argc, char** argv) { return dos::run_program(argc, argv, program, texttools::replace_main); }
