/*
 * Gives dos::run_program the command line, the program's name and usage text, and
 * texttools::replace_main, the function that does the work. What run_program returns becomes the
 * exit status of the process, so the status table in the usage text has to agree with it.
 */
#include "program/program.h"
#include "texttools/swaptext.h"

namespace {

// The text is one literal joined from adjacent pieces, so each line carries its own \n. The #if
// sits inside the initializer and picks the DOS_DRIVES example to suit the platform, because the
// Windows form separates entries with a semicolon after a backslash path and the other form needs
// shell quotes.
const dos::ProgramInfo program {
    "swaptext",
        "Usage: swaptext [INPUT_FILE [STRING_TO_FIND [NEW_STRING]]] [/N] [/U] [/W]\n"
        "Replaces a string in INPUT_FILE.ASM and in the insert files that its .INS\n"
        "lines name, through .COP working copies; asks at the console for what the\n"
        "command line leaves out.\n"
        "  /N  replace every hit without asking   /U  ignore the case of a-z\n"
        "  /W  whole words only\n"
        "Answers at a hit: Y yes, N no, D replace all without asking,\n"
        "  C stop replacing, A abort (no change).\n"
#if defined(_WIN32)
        "Drives: set DOS_DRIVES=C=D:\\src;D=E:\\data (unset: Windows' own drives).\n"
#else
        "Drives: DOS_DRIVES='C=/home/ann;D=/mnt/data' (unset: C: is /).\n"
#endif
        "Exit status (a run-time error report gives its error number):\n"
        "  0      the end of the run, also after a file it could not open, or an abort\n"
        "  1      --help or --version could not write its text\n"
        "  2      a bad DOS_DRIVES, DOS_LABELS, DOS_CURRENT, DOS_VERSION or DOS_PAUSE\n"
        "         setting, a working directory on no drive, or a disk image that is\n"
        "         damaged or in use by another program\n"
        "  6      standard output is closed\n"
        "  29     standard output failed (a full disk, a reader that has gone)\n"
        "  100    a read failed\n"
        "  101    a disk is full\n"
        "  other  the DOS error number of another failed file or console service\n"
        "  255    Ctrl-C, the end of input at a prompt, or an internal failure\n"
        "See swaptext(1).\n"
};

}  // namespace

int main(int argc, char** argv) { return dos::run_program(argc, argv, program, texttools::replace_main); }
