#include "platform/program.h"
#include "texttools/seektext.h"

int main(int argc, char** argv) { return dos::run_program(argc, argv, texttools::scan_main); }
