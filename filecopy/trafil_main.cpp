// trafil-en, trafil-fr and trafil-de: this entry, linked with one catalogue;
// DOSTOOLS_PROGRAM_NAME is the program's name.
#include "filecopy/copy_texts.h"
#include "filecopy/trafil.h"

int main(int argc, char** argv) {
    const dos::ProgramInfo program{DOSTOOLS_PROGRAM_NAME, filecopy::msg_usage};
    return toolframe::frame_main(argc, argv, program, filecopy::copy_tool());
}
