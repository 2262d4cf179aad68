// DOS_DRIVES, DOS_LABELS, DOS_VERSION, DOS_PAUSE and DOS_CURRENT, read as
// the program entry reads them (config_from_variables is what
// config_from_environment does with the values it takes from the
// environment).
//
// Input: up to five sections cut at zero bytes (a zero byte cannot stand in
// an environment value): the values of DOS_DRIVES, DOS_LABELS, DOS_VERSION,
// DOS_PAUSE, DOS_CURRENT;
// a section left out stands for an unset variable. So that the drive map can
// name existing directories, "@" in DOS_DRIVES stands for the scratch
// directory (which has the subdirectories A and b).
//
// What must hold: a malformed value gives false and a message that begins
// with the variable's name; an accepted one gives drives at absolute
// directories or image files that exist (C=/ when none is given), labels of
// at most 11 characters without a-z, a version whose numbers read back as
// written, a pause set only by always or never (or left to the terminal
// when unset or empty), and a current drive and directory that is a mapped
// letter, a colon and a path without wildcards, kept as given.
// An accepted map and labels, written out again in the same form, read back
// to the same configuration.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "program/environment.h"

namespace {

struct Scratch {
    Scratch() {
        dir.make_directory("A");
        dir.make_directory("b");
    }
    support::ScratchDir dir;
};

// A drive's root: a directory, or a regular file that names a disk image
// (whether it holds a FAT file system is judged when the drive is opened).
bool is_drive_root(const std::string& path) {
    std::error_code failed;
    return std::filesystem::is_directory(path, failed) || std::filesystem::is_regular_file(path, failed);
}

std::string expand(std::string_view value, const std::string& scratch) {
    std::string text;
    for (char c : value) {
        if (c == '@') {
            text += scratch;
        } else {
            text += c;
        }
    }
    return text;
}

bool starts_with(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> values;
    std::size_t position = 0;
    while (values.size() < 5 && position <= input.size()) {
        const std::size_t zero = input.find('\0', position);
        values.emplace_back(
            input.substr(position, zero == std::string_view::npos ? std::string_view::npos : zero - position));
        if (zero == std::string_view::npos) break;
        position = zero + 1;
    }
    if (!values.empty()) values[0] = expand(values[0], scratch.dir.path());

    dos::EnvironmentVariables variables;
    if (values.size() > 0) variables.drives = values[0].c_str();
    if (values.size() > 1) variables.labels = values[1].c_str();
    if (values.size() > 2) variables.version = values[2].c_str();
    if (values.size() > 3) variables.pause = values[3].c_str();
    if (values.size() > 4) variables.current = values[4].c_str();

    dos::MachineConfig config;
    std::string problem;
    if (!dos::config_from_variables(config, variables, problem)) {
        FUZZ_CHECK(starts_with(problem, "DOS_DRIVES: ") || starts_with(problem, "DOS_LABELS: ") ||
                       starts_with(problem, "DOS_VERSION: ") || starts_with(problem, "DOS_PAUSE: ") ||
                       starts_with(problem, "DOS_CURRENT: "),
                   "a malformed value's message does not name its variable", fuzz::printable(problem));
        return 0;
    }
    FUZZ_CHECK(problem.empty(), "an accepted set-up leaves a message", problem);

    FUZZ_CHECK(!config.drives.empty(), "no drive at all");
    for (const auto& [letter, root] : config.drives) {
        FUZZ_CHECK(letter >= 'A' && letter <= 'Z', "a drive letter outside A-Z", std::string(1, letter));
        FUZZ_CHECK(!root.empty() && root[0] == '/' && is_drive_root(root),
                   "a drive root that is neither a directory nor a file", root);
    }
    if (values.empty() || values[0].find_first_not_of(';') == std::string::npos) {
        FUZZ_CHECK(config.drives.size() == 1 && config.drives.count('C') == 1 && config.drives.at('C') == "/",
                   "without a drive map the machine is not C=/");
    }
    for (const auto& [letter, label] : config.labels) {
        FUZZ_CHECK(letter >= 'A' && letter <= 'Z', "a label's drive letter outside A-Z");
        FUZZ_CHECK(!label.empty() && label.size() <= 11, "a label is empty or longer than 11", label);
        for (char c : label) FUZZ_CHECK(!(c >= 'a' && c <= 'z'), "a label keeps lower case", label);
    }
    if (values.size() > 2 && !values[2].empty()) {
        const std::string written = std::to_string(config.version_major) + "." + std::to_string(config.version_minor);
        // Leading zeros are the one way to write the same version otherwise.
        std::string given = values[2];
        const std::size_t dot = given.find('.');
        FUZZ_CHECK(dot != std::string::npos, "a version without a dot is accepted", given);
        const std::string major = given.substr(0, dot), minor = given.substr(dot + 1);
        FUZZ_CHECK(!major.empty() && !minor.empty() && major.size() <= 3 && minor.size() <= 3,
                   "a version of an odd form is accepted", given);
        FUZZ_CHECK(std::stoi(major) == config.version_major && std::stoi(minor) == config.version_minor,
                   "the version does not read back", given + " -> " + written);
    } else {
        FUZZ_CHECK(config.version_major == 5 && config.version_minor == 0, "the default version is not 5.0");
    }

    if (values.size() > 3 && !values[3].empty()) {
        FUZZ_CHECK(values[3] == "always" || values[3] == "never",
                   "a pause value other than always or never is accepted", values[3]);
        FUZZ_CHECK(config.page_pause == (values[3] == "always"), "the pause does not follow its value", values[3]);
    }

    const std::string current = values.size() > 4 ? values[4] : std::string();
    // A doubled separator is one ("%~dp0\SRC" of a batch file): the rest
    // is kept as given.
    std::string single;
    for (const char c : current) {
        const bool separator = c == '\\' || c == '/';
        if (!(separator && !single.empty() && (single.back() == '\\' || single.back() == '/'))) single += c;
    }
    FUZZ_CHECK(config.current == single, "the current drive and directory are not kept as given", current);
    if (!current.empty()) {
        const char letter = current[0] >= 'a' && current[0] <= 'z' ? static_cast<char>(current[0] - 32) : current[0];
        FUZZ_CHECK(current.size() >= 2 && current[1] == ':' && config.drives.count(letter) == 1 &&
                       current.find_first_of("*?") == std::string::npos,
                   "a current directory on no mapped drive, or of another form, is accepted", current);
    }

    // Written out again, the map and the labels read back the same. A root
    // with ";" in it cannot be written in the list form.
    std::string drives_again, labels_again;
    bool writable = true;
    for (const auto& [letter, root] : config.drives) {
        if (root.find(';') != std::string::npos) writable = false;
        drives_again += std::string(1, letter) + "=" + root + ";";
    }
    for (const auto& [letter, label] : config.labels) {
        if (label.find(';') != std::string::npos) writable = false;
        labels_again += std::string(1, letter) + "=" + label + ";";
    }
    if (writable) {
        dos::EnvironmentVariables again;
        again.drives = drives_again.c_str();
        again.labels = labels_again.c_str();
        dos::MachineConfig reread;
        std::string reread_problem;
        FUZZ_CHECK(dos::config_from_variables(reread, again, reread_problem), "the written-out set-up is refused",
                   reread_problem);
        FUZZ_CHECK(reread.drives == config.drives, "the drive map does not read back", drives_again);
        FUZZ_CHECK(reread.labels == config.labels, "the labels do not read back", labels_again);
    }
    return 0;
}
