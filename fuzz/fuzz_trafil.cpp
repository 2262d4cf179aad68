// Trafil's command line (options, dates, patterns, drives) and the keys of
// its questions, in-process on the English build (see tool_target.h for the
// input). The frame tools end with 0, 5 after a fatal report (a drive that
// does not exist), or 255 at a break or the end of the keys.
#include "filecopy/trafil.h"
#include "fuzz/tool_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::run_tool_input(
        data, size, [](dos::Machine& machine) { toolframe::frame_start(machine, filecopy::copy_tool()); }, {0, 5, 255},
        fuzz::FileRule::only_copies, "trafil");
}
