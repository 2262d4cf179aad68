// ordix-en, ordix-fr and ordix-de: this entry, linked with one catalogue.
#include "dirlist/ordix.h"

int main(int argc, char** argv) { return toolframe::frame_main(argc, argv, dirlist::list_tool()); }
