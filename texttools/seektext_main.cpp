/*
 * Hands the name and help text of seektext, together with the scan routine, to the shared program
 * runner, whose result becomes the process exit status.
 */
#include "program/program.h"
#include "texttools/seektext.h"

namespace {

// The help is one literal joined from adjacent strings, so the preprocessor can swap the drive
// example in its middle. A comma between two pieces would start another initializer, and a piece
// without its \n would run into the next line.
const dos::ProgramInfo program {
    "seektext",
        "Usage: seektext [INPUT_FILE [STRING]] [/U]\n"
        "Shows with their line numbers the lines of INPUT_FILE (.ASM when it has\n"
        "no extension) and of the insert files its .INS lines name that hold\n"
        "STRING; asks at the console for what the command line leaves out.\n"
        "  /U  ignore the case of a-z\n"
        "Keys during the scan: D do not wait, S stop, W wait after each line.\n"
#if defined(_WIN32)
        "Drives: set DOS_DRIVES=C=D:\\src;D=E:\\data (unset: Windows' own drives).\n"
#else
        "Drives: DOS_DRIVES='C=/home/ann;D=/mnt/data' (unset: C: is /).\n"
#endif
        "Exit status (a run-time error report gives its error number):\n"
        "  0      the end of the run, also after a file it could not open\n"
        "  1      --help or --version could not write its text\n"
        "  2      a bad DOS_DRIVES, DOS_LABELS, DOS_CURRENT, DOS_VERSION or DOS_PAUSE\n"
        "         setting, a working directory on no drive, or a disk image that is\n"
        "         damaged or in use by another program\n"
        "  6      standard output is closed\n"
        "  29     standard output failed (a full disk, a reader that has gone)\n"
        "  100    a read failed\n"
        "  other  the DOS error number of another failed console write\n"
        "  255    Ctrl-C, the end of input at a prompt, or an internal failure\n"
        "See seektext(1).\n"
};

}  // namespace

// scan_main is passed uncalled, since it needs a dos::Machine, which main does not build.
int main(int argc, char** argv) { return dos::run_program(argc, argv, program, texttools::scan_main); }
