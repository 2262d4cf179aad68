// The entry of every program: builds the real machine from the environment,
// runs the tool, and turns its end into the exit code.
#pragma once

#include <functional>

#include "platform/machine.h"

namespace dos {

// Sets up the host (SIGXFSZ and SIGPIPE ignored, break handling, the drive map from the
// environment; a malformed DOS_DRIVES entry: one line on standard error, exit
// code 2), runs `tool`, and returns the exit code to give back from main:
// 0 when the tool returns, or the code of exit_program.
int run_program(int argc, char** argv, const std::function<void(Machine&)>& tool);

// Runs a tool on a given machine the way run_program does (for in-process
// tests): returns the exit code.
int run_tool(Machine& machine, const std::function<void(Machine&)>& tool);

}  // namespace dos
