// A small program on the real console and machine, driven by its first
// parameter, for the end-to-end tests of the console and the program entry.
//
//   write HEX...     each parameter, as hex bytes, is one console write
//   key              "key? ", one key without echo, "key=HH"
//   echo-key         "key? ", one key with echo, "key=HH"
//   line [N]         N times (default 1): "line? ", a line, "[line]"
//   line-key         a line, then key_waiting and a key
//   key-mode         key mode; keys until "q" (exit 3) or "e" (returns)
//   waiting          key_waiting and, while it says yes, a key
//   lines N          N numbered lines, then the end
//   break            two texts, then SIGINT
//   fill NAME COUNT  creates NAME and writes COUNT bytes in one write
//   status HEX...    each parameter, as hex bytes, shown as the status line;
//                    then "done" on standard output
#include <csignal>
#include <cstdio>
#include <string>

#include "program/program.h"

namespace {

std::string hex_byte(std::uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

std::string bytes_from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void say(dos::Machine& machine, const std::string& text) {
    if (machine.console().write(text) != dos::error::none) machine.exit_program(101);
}

// The line between brackets (built by append: GCC 12 warns wrongly about
// "literal" + std::string).
std::string bracketed(const std::string& line) {
    std::string text("[");
    text.append(line).append("]\r\n");
    return text;
}

void report_key(dos::Machine& machine, std::uint8_t key) { say(machine, "key=" + hex_byte(key) + "\r\n"); }

void probe(dos::Machine& machine) {
    const auto& parameters = machine.parameters();
    const std::string mode = parameters.empty() ? "" : parameters[0];
    auto number = [&](std::size_t index, int fallback) {
        return parameters.size() > index ? std::stoi(parameters[index]) : fallback;
    };
    dos::Console& console = machine.console();

    if (mode == "write") {
        for (std::size_t i = 1; i < parameters.size(); ++i) say(machine, bytes_from_hex(parameters[i]));
    } else if (mode == "key") {
        say(machine, "key? ");
        report_key(machine, console.read_key());
    } else if (mode == "echo-key") {
        say(machine, "key? ");
        const std::uint8_t key = console.read_key_with_echo();
        say(machine, "\r\n");
        report_key(machine, key);
    } else if (mode == "line") {
        for (int i = number(1, 1); i > 0; --i) {
            say(machine, "line? ");
            say(machine, bracketed(console.read_line()));
        }
    } else if (mode == "line-key") {
        say(machine, "line? ");
        say(machine, bracketed(console.read_line()));
        say(machine, console.key_waiting() ? "waiting\r\n" : "none\r\n");
        report_key(machine, console.read_key());
    } else if (mode == "key-mode") {
        console.begin_key_mode();
        say(machine, "keys? ");
        for (;;) {
            const std::uint8_t key = console.read_key();
            if (key == 'q') machine.exit_program(3);
            if (key == 'e') break;
            report_key(machine, key);
        }
        console.end_key_mode();
        say(machine, "end\r\n");
    } else if (mode == "waiting") {
        while (console.key_waiting()) report_key(machine, console.read_key());
        say(machine, "none\r\n");
    } else if (mode == "lines") {
        for (int i = 1; i <= number(1, 0); ++i) say(machine, "line " + std::to_string(i) + "\r\n");
    } else if (mode == "break") {
        say(machine, "first\r\n");
        say(machine, "second\r\n");
        std::raise(SIGINT);
        say(machine, "not reached\r\n");
    } else if (mode == "fill" && parameters.size() == 3) {
        const auto created = machine.create(parameters[1]);
        if (!created.ok()) machine.exit_program(created.error);
        const std::string bytes(static_cast<std::size_t>(number(2, 0)), 'x');
        const auto written = machine.write(created.value, bytes.data(), bytes.size());
        say(machine, "put=" + std::to_string(written.value) + " error=" + std::to_string(written.error) + "\r\n");
        // What the tests look at is the write's count and error.
        (void)machine.close(created.value);
    } else if (mode == "status") {
        for (std::size_t i = 1; i < parameters.size(); ++i) console.show_status(bytes_from_hex(parameters[i]));
        say(machine, "done\r\n");
    } else {
        std::fputs("console_probe: unknown mode\n", stderr);
        machine.exit_program(64);
    }
}

}  // namespace

int main(int argc, char** argv) { return dos::run_program(argc, argv, probe); }
