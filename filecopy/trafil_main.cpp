#include "filecopy/trafil.h"

int main(int argc, char** argv) { return toolframe::frame_main(argc, argv, filecopy::copy_tool()); }
