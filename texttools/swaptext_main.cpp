#include "platform/program.h"
#include "texttools/swaptext.h"

int main(int argc, char** argv) { return dos::run_program(argc, argv, texttools::replace_main); }
