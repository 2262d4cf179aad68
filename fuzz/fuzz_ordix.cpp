// Ordix's command line (options, dates, sizes, patterns, drives) and the
// keys of its pauses and delete questions, in-process on the English build
// (see tool_target.h for the input). Exit codes as for Trafil.
#include "dirlist/ordix.h"
#include "fuzz/tool_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::run_tool_input(
        data, size, [](dos::Machine& machine) { toolframe::frame_start(machine, dirlist::list_tool()); }, {0, 5, 255},
        fuzz::FileRule::only_deletes, "ordix");
}
