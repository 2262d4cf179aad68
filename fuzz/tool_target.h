// The body shared by the four command-line targets. The input is three
// sections cut at zero bytes (a zero byte cannot stand in a program
// argument, so no parameter loses one):
//   0: the program's parameters, one per line, blanks and quotes as typed;
//   1: the keys the console hands out, one byte each (lines end at CR or LF);
//   2: the contents of FUZZ.ASM in the current directory.
// The run ends as the program would: normally, through an exit code, or at
// the end of the keys with 255 (a closed standard input), which run_tool
// catches like any other end. The work per input is bounded by the small
// scratch tree and by the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/program.h"

namespace fuzz {

inline int run_tool_input(const std::uint8_t* data, std::size_t size, const std::function<void(dos::Machine&)>& tool,
                          std::initializer_list<int> allowed_exits, std::string_view name) {
    static ToolTree tree;
    const std::vector<std::string_view> parts = sections(data, size, 3);
    tree.reset(parts[2]);
    dos::ScriptedConsole console{std::string(parts[1])};
    int code = -1;
    {
        dos::Machine machine(tree.config(parameter_lines(parts[0])), scratch_host(), console);
        code = dos::run_tool(machine, tool);
    }
    check_exit_code(code, allowed_exits, name);
    tree.check_confined();
    return 0;
}

}  // namespace fuzz
