// ordix-en, ordix-fr and ordix-de: this entry, linked with one catalogue;
// DOSTOOLS_PROGRAM_NAME is the program's name.
#include "dirlist/list_texts.h"
#include "dirlist/ordix.h"

int main(int argc, char** argv) {
    const dos::ProgramInfo program{DOSTOOLS_PROGRAM_NAME, dirlist::msg_usage};
    return toolframe::frame_main(argc, argv, program, dirlist::list_tool());
}
