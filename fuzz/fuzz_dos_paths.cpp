// DOS path and wildcard resolution on a small scratch tree: drive letters,
// "." and "..", "\" and "/", case-blind look-up, find first / find next.
//
// Input: byte 0 is the attribute mask of the search; the rest up to the first
// zero byte is a path (a zero byte ends a path for the services, so what
// follows it is also handed in unchanged); what follows the first zero byte
// is also a name for the wildcard comparison.
//
// What must hold: a resolved path lies under one drive's root and holds no
// "." or ".." component (nothing leads above a root); whether a file exists
// does not depend on the case of a-z in its path; every name a search finds
// matches its pattern, by the matcher and by a plain reading of the rules
// written here, comes in the documented order, carries attributes that the
// mask lets through, and can be opened or resolved under its own name.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "program/drive_map.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char swap_case(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    return c;
}

// One part: '*' any run, '?' one character or nothing once the name part is
// used up, others the same byte after upper-casing a-z.
bool model_part(std::string_view pattern, std::string_view name) {
    // matches[i][j]: pattern from i matches name from j.
    const std::size_t p = pattern.size(), n = name.size();
    std::vector<char> matches((p + 1) * (n + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> char& { return matches[i * (n + 1) + j]; };
    at(p, n) = 1;
    for (std::size_t i = p; i-- > 0;) {
        for (std::size_t j = n + 1; j-- > 0;) {
            const char c = pattern[i];
            bool result;
            if (c == '*') {
                result = at(i + 1, j) || (j < n && at(i, j + 1));
            } else if (c == '?') {
                result = j < n ? at(i + 1, j + 1) : at(i + 1, j);
            } else {
                result = j < n && upper(c) == upper(name[j]) && at(i + 1, j + 1);
            }
            at(i, j) = result ? 1 : 0;
        }
    }
    return at(0, 0) != 0;
}

void split(std::string_view whole, std::string_view& base, std::string_view& extension) {
    const std::size_t dot = whole.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        base = whole;
        extension = {};
    } else {
        base = whole.substr(0, dot);
        extension = whole.substr(dot + 1);
    }
}

bool model_match(std::string_view pattern, std::string_view name) {
    std::string_view pb, pe, nb, ne;
    split(pattern, pb, pe);
    split(name, nb, ne);
    return model_part(pb, nb) && model_part(pe, ne);
}

// The tree, made once: it is only read.
struct Tree {
    Tree() {
        scratch.make_directory("c");
        scratch.make_directory("c/WORK");
        scratch.make_directory("c/WORK/SUB");
        scratch.make_directory("c/WORK/SUB/deep");
        scratch.make_directory("c/WORK/DIR.EXT");
        scratch.make_directory("d");
        scratch.make_directory("d/Lower");
        for (const char* name :
             {"c/ROOT.TXT", "c/WORK/Prog.Asm", "c/WORK/PROG.ASM", "c/WORK/noext", "c/WORK/a.b.c", "c/WORK/.hidden",
              "c/WORK/READ.ME", "c/WORK/SUB/deep/File.TXT", "c/WORK/SUB/x.y", "d/D1.TXT", "d/Lower/inner.asm"}) {
            scratch.write_file(name, name);
        }
        scratch.make_read_only("c/WORK/READ.ME");
        config.drives = {{'C', scratch.path_of("c")}, {'D', scratch.path_of("d")}};
        config.host_working_directory = scratch.path_of("c/WORK");
        roots = {scratch.path_of("c"), scratch.path_of("d")};
    }
    support::ScratchDir scratch;
    dos::MachineConfig config;
    std::vector<std::string> roots;
};

void check_confined(const Tree& tree, const std::string& host, std::string_view path) {
    for (const std::string& root : tree.roots) {
        if (host == root ||
            (host.size() > root.size() && host.compare(0, root.size(), root) == 0 && host[root.size()] == '/')) {
            std::string_view rest = std::string_view(host).substr(root.size());
            std::size_t position = 0;
            while (position < rest.size()) {
                const std::size_t next = std::min(rest.find('/', position + 1), rest.size());
                const std::string_view component = rest.substr(position + 1, next - position - 1);
                FUZZ_CHECK(component != "." && component != "..", "a resolved path keeps . or ..",
                           fuzz::printable(path) + " -> " + fuzz::printable(host));
                position = next;
            }
            return;
        }
    }
    fuzz::finding("a path resolves outside every drive", fuzz::printable(path) + " -> " + fuzz::printable(host));
}

std::string swapped(std::string_view path) {
    std::string result(path);
    for (char& c : result) c = swap_case(c);
    return result;
}

// The last component of a path: after its last "\" or "/", or after "X:".
std::string_view last_component(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos) return path.substr(separator + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(2);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Tree tree;
    if (size < 1) return 0;
    const std::uint8_t mask = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view path = rest.substr(0, std::min<std::size_t>(rest.size(), 300));
    const std::size_t zero = path.find('\0');
    const std::string_view dos_path = path.substr(0, zero);
    const std::string_view extra_name = zero == std::string_view::npos ? std::string_view() : path.substr(zero + 1);

    dos::ScriptedConsole console;
    dos::MachineOnHost machine(tree.config, fuzz::posix_host(), console);

    const dos::Result<std::string> host = machine.host_path(path);
    if (host.ok()) check_confined(tree, host.value, path);

    // Existence does not depend on the case of a-z.
    const dos::Result<dos::FileIdentity> identity = machine.identify(dos_path);
    const dos::Result<dos::FileIdentity> other_case = machine.identify(swapped(dos_path));
    FUZZ_CHECK(identity.ok() == other_case.ok(), "whether a path exists depends on its case",
               fuzz::printable(dos_path));

    // The wildcard rules, by the matcher and by the plain reading.
    const std::string_view pattern = last_component(dos_path);
    for (std::string_view name : {extra_name, std::string_view("Prog.Asm"), std::string_view("noext"),
                                  std::string_view("a.b.c"), std::string_view(".hidden"), std::string_view("")}) {
        FUZZ_CHECK(dos::wildcard_match(pattern, name) == model_match(pattern, name),
                   "wildcard_match differs from the rules", fuzz::printable(pattern) + " / " + fuzz::printable(name));
    }

    // A search: every find matches, in order, with attributes the mask lets
    // through, and resolves under its own name.
    dos::FindRecord record;
    if (machine.find_first(path, mask, record) == dos::error::none) {
        const std::string directory(dos_path.substr(0, dos_path.size() - pattern.size()));
        std::string previous_key;
        bool previous_dots = true;
        for (int found = 0; found < 64; ++found) {
            const bool dots = record.name == "." || record.name == "..";
            if (!dots) {
                FUZZ_CHECK(dos::wildcard_match(pattern, record.name),
                           "a search finds a name its pattern does not match",
                           fuzz::printable(pattern) + " / " + fuzz::printable(record.name));
                std::string key = record.name;
                for (char& c : key) c = upper(c);
                FUZZ_CHECK(previous_dots || previous_key <= key, "a search is out of order",
                           fuzz::printable(previous_key) + " / " + fuzz::printable(key));
                previous_key = std::move(key);
            } else {
                FUZZ_CHECK(previous_dots, ". or .. after a name");
            }
            previous_dots = dots;
            constexpr std::uint8_t searched =
                dos::attribute::hidden | dos::attribute::system | dos::attribute::directory;
            FUZZ_CHECK((record.attribute & searched & ~mask) == 0, "a search finds an entry its mask leaves out",
                       fuzz::printable(record.name));
            const std::string again = directory + record.name;
            const dos::Result<dos::FileIdentity> entry = machine.identify(again);
            if (!dots && (record.attribute & dos::attribute::directory) == 0) {
                FUZZ_CHECK(entry.ok(), "a found file cannot be found by its name", fuzz::printable(again));
                const dos::Result<dos::FileHandle> opened = machine.open(again);
                FUZZ_CHECK(opened.ok(), "a found file does not open", fuzz::printable(again));
                FUZZ_CHECK(machine.close(opened.value) == dos::error::none, "a found file does not close",
                           fuzz::printable(again));
            }
            const dos::Result<std::string> found_host = machine.host_path(again);
            if (found_host.ok()) check_confined(tree, found_host.value, again);
            if (machine.find_next(record) != dos::error::none) break;
        }
    }

    // The current directory text never changes through look-ups.
    const dos::Result<std::string> current = machine.current_directory(0);
    FUZZ_CHECK(current.ok() && current.value == "WORK", "the current directory changed", current.value);
    return 0;
}
