#include "program/program.h"
#include "program/environment.h"
#include "program/host_setup.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/codepage.h"
#include "machine/drive_volumes.h"
#include "program/drive_map.h"

namespace dos {

namespace {

void write_to_standard_error(std::string_view text) { (void)write_whole(2, text); }

// The exit code of a --help or --version: 1 when its text could not be written.
int write_to_standard_output(std::string_view text) { return write_whole(1, text) == 0 ? 0 : 1; }

// The name the program was started under, by which every line the layer
// writes on standard error begins, as a Unix tool's do: "ordix-en:
// DOS_DRIVES: ...".
std::string program_name(const std::vector<std::string>& arguments) {
    return program_name_from(!arguments.empty() && !arguments[0].empty() ? arguments[0] : "program");
}

// One line of the layer's own on standard error, named by the program. Every
// such line passes here, the settings' complaints among them.
void report_line(std::string_view program, std::string_view what) {
    std::string line(program);
    line.append(": ").append(what).append("\n");
    write_to_standard_error(line);
}

// One line on standard error when standard output failed, so that a script
// sees why the program ended: "ordix-en: standard output: Broken pipe".
void report_output_failure(std::string_view program) {
    const std::string cause = standard_output_failure();
    if (!cause.empty()) report_line(program, "standard output: " + cause);
}

// The usage as the console would show it: in a UTF-8 locale its code page
// 437 letters become UTF-8.
std::string usage_as_shown(std::string_view usage) {
    if (!charset_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")))
        return std::string(usage);
    std::string shown;
    append_cp437_as_utf8(usage, shown);
    return shown;
}

}  // namespace

std::string_view project_version() { return DOSTOOLS_VERSION; }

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

namespace {

// How long a run's short memories last. The calls a tool makes on one file
// (a copy asks about its destination to decide, again to guard against
// copying a file onto itself, then creates it) follow one another within
// microseconds, so they all share one look at the host; and a change that
// someone else makes is seen at most 5 ms late, far sooner than a person
// could make one between a question of the tool and the key that answers it.
constexpr std::chrono::steady_clock::duration run_memory_lifetime = std::chrono::milliseconds(5);

}  // namespace

int run_program(int argc, char** argv, const ProgramInfo& info, const std::function<void(Machine&)>& tool) {
    // Neither word can be a DOS pattern or option anyone types, so the tools
    // lose nothing; the question is answered before the environment is read,
    // so it works whatever the drive map says.
    if (argc == 2 && !info.name.empty()) {
        const std::string_view word(argv[1]);
        if (word == "--help" || word == "--version") {
            // A reader that has gone (--help | head -1) makes a failed write
            // and exit code 1, not a death by signal.
            ignore_host_signals();
            if (word == "--help") return write_to_standard_output(usage_as_shown(info.usage));
            std::string text(info.name);
            text.append(" (dostools) ").append(project_version()).append("\n");
            return write_to_standard_output(text);
        }
    }
    return run_program(argc, argv, tool);
}

int run_program(int argc, char** argv, const std::function<void(Machine&)>& tool) {
    ignore_host_signals();

    const std::vector<std::string> arguments = program_arguments(argc, argv);
    const std::string program = program_name(arguments);
    MachineConfig config;
    std::string problem;
    if (!config_from_environment(config, problem)) {
        report_line(program, problem);
        return 2;
    }
    for (std::size_t i = 1; i < arguments.size(); ++i) config.parameters.push_back(arguments[i]);

    // One short memory for the whole run: the look-ups' answers, the
    // directories the host holds open, the machine's walks of paths and its
    // index's path checks all take what they found as still so for as long
    // as each other, and a change made behind the run's back is seen by all
    // of them at once.
    const ShortMemory memory{run_memory_lifetime, {}};
    // Disk images are checked before anything else, and opened and locked
    // when their drives are first used. The run's look-ups in host
    // directories live a few milliseconds (the volume's memo of them), and
    // so may the directories the host holds open to name files relative to
    // them.
    // Every setting that shapes the volumes is read here, once.
    const VolumeSettings settings = volume_settings(EnvironmentValue("DOS_COPY_FALLBACK").value());
    std::unique_ptr<HostDirectories> directories = make_host_directories(memory, settings);
    std::unique_ptr<DriveVolumes> drives = make_drive_volumes(config.drives, directories->volume(), problem, settings);
    if (!drives) {
        report_line(program, problem);
        return 2;
    }
    config.short_memory = memory;
    config.report = [program](std::string_view line) { report_line(program, line); };
    set_problem_reporter(config.report);
    std::unique_ptr<Console> console = make_terminal_console();
    // The causes of failed files go to standard error, named by the program,
    // unless DOS_QUIET=1 asks for the tools' own output alone.
    const char* quiet = std::getenv("DOS_QUIET");
    if (quiet == nullptr || std::string_view(quiet) != "1") {
        Console* shown_on = console.get();
        config.cause_lines = [&program, shown_on](std::string_view line) {
            shown_on->clear_status();
            report_line(program, usage_as_shown(line));
        };
    }
    install_break_handler();
    try {
        int code = 0;
        {
            Machine machine(std::move(config), *drives, *console);
            code = run_tool(machine, tool);
        }
        console.reset();  // the terminal restored and the last output written
        report_output_failure(program);
        return code;
    } catch (const SetupFailure& failure) {
        // DOS_CURRENT names no directory, or an image drive met at its first
        // use is held by another program: the run ends as a malformed entry
        // ends it at start, after what the tool wrote so far is written and
        // the terminal is restored.
        if (console) console->flush();
        console.reset();
        report_output_failure(program);
        report_line(program, failure.what());
        return 2;
    } catch (const std::exception& failure) {
        // Not a way out of any tool (memory exhausted, say): the console is
        // flushed and the terminal restored on the way here; say what
        // happened rather than abort.
        if (console) console->flush();
        report_output_failure(program);
        report_line(program, failure.what());
        return 255;
    }
}

}  // namespace dos
