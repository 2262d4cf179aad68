// The text tools' line reader, their bulk line helpers and the insert
// directive rules over arbitrary bytes, against a plain line-by-line reading
// of the same bytes written here (any difference is a finding).
//
// Input: byte 0 picks the reader's buffer size (1 to 32 bytes, so that the
// lines cross many buffer ends, or the real 1 MiB), byte 1 picks for
// each line whether it is taken with next_line or through the bulk path
// (buffered_lines, line_at, take), byte 2 the length of a search text that
// the next bytes give; the rest is the source file.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "texttools/byte_scan.h"
#include "texttools/seektext.h"
#include "texttools/text_common.h"
#include "program/drive_map.h"

namespace {

// The plain reading: nothing after Ctrl-Z; a line ends at CR, an LF right
// after the CR belongs to the line end, an LF alone is part of the line.
std::vector<std::string> model_lines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines;
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t cr = bytes.find('\r', position);
        if (cr == std::string_view::npos) {
            lines.emplace_back(bytes.substr(position));
            break;
        }
        lines.emplace_back(bytes.substr(position, cr - position));
        position = cr + 1;
        if (position < bytes.size() && bytes[position] == '\n') ++position;
    }
    return lines;
}

bool blank_or_tab(char c) { return c == ' ' || c == '\t'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool name_char(char c) {
    c = upper(c);
    return c == '#' || c == '.' || (c >= '0' && c <= '9') || c == ':' || (c >= 'A' && c <= 'Z') || c == '\\' ||
           c == '_';
}

// The directive: after blanks and tabs a ".", then I, N, S in either case and
// a blank or tab with at least one character behind it. The separator's
// position counts from 1.
std::optional<std::size_t> model_directive(std::string_view line) {
    std::size_t p = 0;
    while (p + 1 < line.size() && blank_or_tab(line[p])) ++p;
    if (line.size() < 6 || p > line.size() - 6) return std::nullopt;
    if (line[p] != '.' || upper(line[p + 1]) != 'I' || upper(line[p + 2]) != 'N' || upper(line[p + 3]) != 'S' ||
        !blank_or_tab(line[p + 4]))
        return std::nullopt;
    return p + 5;
}

std::string model_insert_name(std::string_view line, std::size_t separator) {
    std::size_t i = separator - 1;
    while (i < line.size() && blank_or_tab(line[i])) ++i;
    std::string name;
    while (i < line.size() && name_char(line[i])) name += upper(line[i++]);
    // ".ASM" goes to a name whose last component holds no ".": a "." in a
    // directory part (..\LIB\IO) makes no extension.
    const std::size_t backslash = name.rfind('\\');
    const std::size_t last = backslash == std::string::npos ? 0 : backslash + 1;
    if (!name.empty() && name.find('.', last) == std::string::npos) name += ".ASM";
    return name;
}

std::size_t model_find(std::string_view text, std::string_view needle, std::size_t from, bool upper_case) {
    if (!upper_case) return text.find(needle, from);
    for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < needle.size() && same; ++i) same = upper(text[at + i]) == needle[i];
        if (same) return at;
    }
    return std::string_view::npos;
}

struct Scratch {
    support::ScratchDir dir;
};

void check_lines_of_reader(const std::vector<std::string>& expected, const std::string& path_in_dos,
                           dos::Machine& machine, std::size_t buffer_bytes, std::uint8_t mode,
                           std::string_view source) {
    dos::Result<dos::FileHandle> opened = machine.open(path_in_dos);
    FUZZ_CHECK(opened.ok(), "the scratch source does not open");
    texttools::SourceReader reader(machine, opened.value, buffer_bytes);
    std::size_t index = 0;
    unsigned step = 0;
    while (!reader.at_end()) {
        const bool bulk = ((mode >> (step++ % 8)) & 1) != 0;
        if (bulk) {
            const std::string_view lines = reader.buffered_lines();
            if (!lines.empty()) {
                FUZZ_CHECK(lines.back() == '\r' || lines.back() == '\n', "buffered_lines does not end with a line end",
                           fuzz::printable(source));
                // Walk the lines with line_at; check line_start on each and
                // that every directive line is a directive candidate.
                std::size_t start = 0;
                std::size_t candidate = texttools::next_directive_candidate(lines, 0);
                while (start < lines.size()) {
                    const texttools::LineAt line = texttools::line_at(lines, start);
                    FUZZ_CHECK(index < expected.size() && line.text == expected[index],
                               "line_at differs from the plain reading", fuzz::printable(source));
                    if (!line.text.empty())
                        FUZZ_CHECK(texttools::line_start(lines, start + line.text.size()) == start,
                                   "line_start does not find the line's start", fuzz::printable(source));
                    while (candidate != std::string_view::npos && candidate < start)
                        candidate = texttools::next_directive_candidate(lines, candidate + 1);
                    if (texttools::match_insert_directive(line.text))
                        FUZZ_CHECK(candidate != std::string_view::npos && candidate < start + line.text.size(),
                                   "a directive line is no directive candidate", fuzz::printable(source));
                    ++index;
                    start = line.next;
                }
                FUZZ_CHECK(start == lines.size(), "line_at runs past buffered_lines");
                reader.take(lines.size());
                continue;
            }
        }
        const std::string_view line = reader.next_line();
        FUZZ_CHECK(index < expected.size(), "the reader gives more lines than the plain reading",
                   fuzz::printable(source));
        FUZZ_CHECK(line == expected[index], "next_line differs from the plain reading",
                   "line " + std::to_string(index) + ": " + fuzz::printable(line) + " / " +
                       fuzz::printable(expected[index]) + "\nsource: " + fuzz::printable(source));
        ++index;
    }
    FUZZ_CHECK(index == expected.size(), "the reader gives fewer lines than the plain reading",
               fuzz::printable(source));
    FUZZ_CHECK(machine.close(opened.value) == dos::error::none, "the source does not close", fuzz::printable(source));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    if (size < 3) return 0;
    const std::size_t buffer_bytes = data[0] >= 0xF0 ? texttools::SourceReader::buffer_size : 1 + data[0] % 32;
    const std::uint8_t mode = data[1];
    const std::size_t search_length = std::min<std::size_t>(data[2] % 8, size - 3);
    const std::string search(reinterpret_cast<const char*>(data + 3), search_length);
    const std::string_view source(reinterpret_cast<const char*>(data + 3 + search_length), size - 3 - search_length);

    scratch.dir.write_file("S.ASM", source);
    dos::ScriptedConsole console;
    dos::MachineConfig config;
    config.drives = {{'C', scratch.dir.path()}};
    config.host_working_directory = scratch.dir.path();
    dos::MachineOnHost machine(config, fuzz::posix_host(), console);

    const std::vector<std::string> expected = model_lines(source);
    check_lines_of_reader(expected, "s.asm", machine, buffer_bytes, mode, source);

    // The directive rules and the search on every line.
    std::string upper_search = search;
    for (char& c : upper_search) c = upper(c);
    for (const std::string& line : expected) {
        const std::optional<std::size_t> separator = texttools::match_insert_directive(line);
        const std::optional<std::size_t> model = model_directive(line);
        FUZZ_CHECK(separator == model, "match_insert_directive differs from the rules", fuzz::printable(line));
        if (separator) {
            FUZZ_CHECK(texttools::insert_file_name(line, *separator) == model_insert_name(line, *separator),
                       "insert_file_name differs from the rules", fuzz::printable(line));
        }
        if (!search.empty()) {
            for (bool upper_case : {false, true}) {
                const std::string& needle = upper_case ? upper_search : search;
                const bool holds = model_find(line, needle, 0, upper_case) != std::string_view::npos;
                FUZZ_CHECK(texttools::line_holds(line, needle, upper_case) == holds,
                           "line_holds differs from a plain search",
                           fuzz::printable(line) + " / " + fuzz::printable(needle));
            }
        }
    }

    // The whole-buffer searches over the source, from every start.
    const std::string_view whole = source.substr(0, source.find('\x1A'));
    FUZZ_CHECK(
        texttools::count_byte(whole, '\r') == static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\r')),
        "count_byte differs from a plain count");
    for (std::size_t from = 0; from <= whole.size(); from += 1 + from / 8) {
        std::size_t bare = std::string_view::npos;
        for (std::size_t i = from; i < whole.size(); ++i) {
            if (whole[i] == '\r' && (i + 1 == whole.size() || whole[i + 1] != '\n')) {
                bare = i;
                break;
            }
        }
        FUZZ_CHECK(texttools::find_bare_cr(whole, from) == bare, "find_bare_cr differs from a plain search",
                   fuzz::printable(whole));
        if (!search.empty()) {
            FUZZ_CHECK(texttools::find_exact(whole, search, from) == whole.find(search, from),
                       "find_exact differs from a plain search", fuzz::printable(whole));
            for (bool upper_case : {false, true}) {
                const std::string& needle = upper_case ? upper_search : search;
                texttools::HitFinder finder(whole, needle, upper_case);
                const std::size_t model = model_find(whole, needle, from, upper_case);
                FUZZ_CHECK(finder.next(from) == (model == std::string_view::npos ? texttools::HitFinder::none : model),
                           "HitFinder differs from a plain search",
                           fuzz::printable(whole) + " / " + fuzz::printable(needle));
            }
        }
    }
    return 0;
}
