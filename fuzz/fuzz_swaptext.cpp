// SWAPTEXT's command line, dialogue keys and sources, in-process (see
// tool_target.h for the input). The text tools end with 0, or with 255 at a
// break or the end of the keys; the scratch tree gives no run-time error.
#include "fuzz/tool_target.h"
#include "texttools/swaptext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::run_tool_input(data, size, texttools::replace_main, {0, 255}, fuzz::FileRule::working_copies,
                                "swaptext");
}
