#include "platform/program.h"

#include <signal.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/lookup_memo.h"

namespace dos {

namespace {

void write_to_standard_error(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int run_tool(Machine& machine, const std::function<void(Machine&)>& tool) {
    int code = 0;
    try {
        tool(machine);
    } catch (const ProgramExit& exit) {
        code = exit.code;
    }
    // Nothing is left to report a failure to at this point.
    machine.console().flush();
    return code;
}

int run_program(int argc, char** argv, const std::function<void(Machine&)>& tool) {
    // A file-size limit then shows as a full disk (a short write), not as the
    // end of the program.
    ::signal(SIGXFSZ, SIG_IGN);

    MachineConfig config;
    std::string problem;
    if (!config_from_environment(config, problem)) {
        write_to_standard_error(problem + "\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) config.parameters.emplace_back(argv[i]);

    std::unique_ptr<Host> posix_host = make_posix_host();
    LookupMemoHost host(*posix_host);
    std::unique_ptr<Console> console = make_terminal_console();
    install_break_handler();
    try {
        Machine machine(std::move(config), host, *console);
        return run_tool(machine, tool);
    } catch (const std::exception& failure) {
        // Not a way out of any tool (memory exhausted, say): the console is
        // flushed and the terminal restored on the way here; say what
        // happened rather than abort.
        console->flush();
        write_to_standard_error(std::string(argc > 0 ? argv[0] : "program") + ": " + failure.what() + "\n");
        return 255;
    }
}

}  // namespace dos
