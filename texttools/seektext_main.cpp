#include "platform/program.h"
#include "texttools/seektext.h"

namespace {

const dos::ProgramInfo program{
    "seektext",
    "Usage: seektext [INPUT_FILE [STRING]] [/U]\n"
    "Shows with their line numbers the lines of INPUT_FILE (.ASM when it has\n"
    "no extension) and of the insert files its .INS lines name that hold\n"
    "STRING; asks at the console for what the command line leaves out.\n"
    "  /U  ignore the case of a-z\n"
    "Keys during the scan: D do not wait, S stop, W wait after each line.\n"
    "Drives: DOS_DRIVES='C=/home/ann;D=/mnt/data' (unset: C: is /).\n"
    "Exit status 0; a run-time error number (100 read); 255 on Ctrl-C or\n"
    "end of input at a prompt. See seektext(1).\n"};

}  // namespace

int main(int argc, char** argv) { return dos::run_program(argc, argv, program, texttools::scan_main); }
