// The body shared by the four command-line targets. The input is three
// sections cut at zero bytes (a zero byte cannot stand in a program
// argument, so no parameter loses one):
//   0: the program's parameters, one per line, blanks and quotes as typed;
//   1: the keys the console hands out, one byte each (lines end at CR or LF);
//   2: the contents of FUZZ.ASM in the current directory.
// The run ends as the program would: normally, through an exit code, or at
// the end of the keys with 255 (a closed standard input), which run_tool
// catches like any other end. The work per input is bounded by the small
// scratch tree, by the keys, and by what one input may write (below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "program/program.h"
#include "program/drive_map.h"

namespace fuzz {

// What a tool may do to the files of the tree.
enum class FileRule {
    // SWAPTEXT replaces text by design; after any end but a break it leaves
    // no working copy, but beside the tree's one read-only source.
    working_copies,
    // SEEKTEXT changes no file.
    unchanged,
    // Ordix: a file stays as it was or is deleted.
    only_deletes,
    // Trafil: every file holds the bytes of a file that was there before (a
    // copy is whole; nothing is emptied or cut short).
    only_copies,
};

inline bool working_copy(const std::string& path) {
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return extension == ".COP";
}

inline void check_files(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after, FileRule rule, int code,
                        std::string_view name) {
    if (rule == FileRule::working_copies) {
        if (code == 255) return;
        for (const auto& [path, bytes] : after) {
            FUZZ_CHECK(!working_copy(path) || path == "c/WORK/READONLY.COP", "a working copy is left behind", path);
        }
        return;
    }
    if (rule == FileRule::unchanged) {
        FUZZ_CHECK(after == before, "a tool that changes no file changed one", name);
        return;
    }
    for (const auto& [path, bytes] : after) {
        if (rule == FileRule::only_deletes) {
            const auto was = before.find(path);
            FUZZ_CHECK(was != before.end() && was->second == bytes, "a file was made or changed", path);
        } else {
            bool known = false;
            for (const auto& [old_path, old_bytes] : before) known = known || old_bytes == bytes;
            FUZZ_CHECK(known, "a file holds bytes that no file held before (a cut or emptied copy)", path);
        }
    }
}

// What one input may make a tool write, to the console and into files. The
// text tools read an insert file again after each swap, as they must, so a
// new text that holds the search text grows a file geometrically with each
// directive that names it: a fuzz run stops such a run (the console fails
// its writes past its bound, the disk is full past the files' bound) rather
// than fill the disk. A run that met a bound may end with any exit code,
// and is cut off from outside as a break cuts it (its working copies may
// stay); every other rule about the files still holds.
constexpr std::size_t console_bound = std::size_t{1} << 20;
constexpr std::uint64_t file_bound = std::uint64_t{8} << 20;

class BoundedConsole : public dos::ScriptedConsole {
public:
    using dos::ScriptedConsole::ScriptedConsole;
    bool bounded = false;
    dos::ErrorCode write(std::string_view bytes) override {
        if (output.size() + bytes.size() > console_bound) {
            bounded = true;
            return dos::error::write_fault;
        }
        return dos::ScriptedConsole::write(bytes);
    }
};

inline int run_tool_input(const std::uint8_t* data, std::size_t size, const std::function<void(dos::Machine&)>& tool,
                          std::initializer_list<int> allowed_exits, FileRule rule, std::string_view name) {
    static ToolTree tree;
    const std::vector<std::string_view> parts = sections(data, size, 3);
    tree.reset(parts[2]);
    const std::map<std::string, std::string> before = tree.files();
    BoundedConsole console{std::string(parts[1])};
    dos::HostFaults& faults = scratch_faults();
    faults.write_budget = file_bound;
    int code = -1;
    {
        dos::MachineOnHost machine(tree.config(parameter_lines(parts[0])), scratch_host(), console);
        code = dos::run_tool(machine, tool);
    }
    const bool bounded = console.bounded || faults.write_budget == std::uint64_t{0};
    faults.write_budget.reset();
    if (!bounded) check_exit_code(code, allowed_exits, name);
    tree.check_confined();
    check_files(before, tree.files(), rule, bounded ? 255 : code, name);
    return 0;
}

}  // namespace fuzz
