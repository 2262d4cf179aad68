// SEEKTEXT's command line, pause keys and sources, in-process (see
// tool_target.h for the input). Exit codes as for SWAPTEXT.
#include "fuzz/tool_target.h"
#include "texttools/seektext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::run_tool_input(data, size, texttools::scan_main, {0, 255}, fuzz::FileRule::unchanged, "seektext");
}
