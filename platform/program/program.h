// The entry of every program: builds the real machine from the environment,
// runs the tool, and turns its end into the exit code.
#pragma once

#include <functional>
#include <string_view>

#include "machine/machine.h"

namespace dos {

// What a program says of itself to a lone --help or --version.
struct ProgramInfo {
    std::string_view name;  // the name it is installed under: "trafil-en"
    // A short usage in the build's language with every exit status, lines
    // ending in LF; code page 437 like the tool's texts, and so turned into
    // UTF-8 in a UTF-8 locale as the console turns them.
    std::string_view usage;
};

// Sets up the host (SIGXFSZ and SIGPIPE ignored, break handling, the drive map from the
// environment; a malformed DOS_DRIVES entry: one line on standard error, exit
// code 2), runs `tool`, and returns the exit code to give back from main:
// 0 when the tool returns, or the code of exit_program. A SetupFailure (an
// image found locked at its drive's first use) ends the run with its line
// on standard error and 2. Every line it writes on standard error begins
// with the name the program was started under and a colon
// ("ordix-en: DOS_DRIVES: ...").
//
// A command line that is exactly "--help" or exactly "--version" is the
// host's question, not the tool's: it writes `info`'s usage, or the name and
// the project's version, to standard output and returns 0 before anything
// else is set up. Any other command line goes to the tool as it stands.
int run_program(int argc, char** argv, const ProgramInfo& info, const std::function<void(Machine&)>& tool);
// The same without the two host words (the test probes).
int run_program(int argc, char** argv, const std::function<void(Machine&)>& tool);

// The project's version, as --version shows it.
std::string_view project_version();

// Runs a tool on a given machine the way run_program does (for in-process
// tests): returns the exit code.
int run_tool(Machine& machine, const std::function<void(Machine&)>& tool);

}  // namespace dos
