// The machine's set-up from the environment: DOS_DRIVES, DOS_LABELS,
// DOS_VERSION, DOS_PAUSE, DOS_CURRENT and the working directory.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "program/environment.h"
#include "program/host_setup.h"

namespace dos {
namespace {

std::vector<std::string_view> split_entries(std::string_view list) {
    std::vector<std::string_view> entries;
    while (!list.empty()) {
        std::size_t end = list.find(';');
        std::string_view entry = list.substr(0, end);
        // An empty entry (";;" or a trailing ";") names nothing.
        if (!entry.empty()) entries.push_back(entry);
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return entries;
}

std::string entry_problem(const char* variable, std::string_view entry, const char* what) {
    std::string problem(variable);
    problem.append(": entry \"").append(entry).append("\" ").append(what);
    return problem;
}

// "X=VALUE": the letter upper-cased and the value, or a message.
bool split_entry(const char* variable, std::string_view entry, char& letter, std::string_view& value,
                 std::string& problem) {
    std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
        problem = entry_problem(variable, entry, "has no '='");
        return false;
    }
    std::string_view name = entry.substr(0, equals);
    if (name.size() != 1 || !((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        problem = entry_problem(variable, entry, "does not begin with a drive letter");
        return false;
    }
    letter = upper_ascii(name[0]);
    value = entry.substr(equals + 1);
    return true;
}

bool read_drives(const char* list, MachineConfig& config, std::string& problem) {
    std::map<char, std::string> drives;
    for (std::string_view entry : split_entries(list == nullptr ? "" : list)) {
        char letter;
        std::string_view directory;
        if (!split_entry("DOS_DRIVES", entry, letter, directory, problem)) return false;
        if (!is_absolute_host_path(directory)) {
            problem = entry_problem("DOS_DRIVES", entry, "does not name an absolute directory");
            return false;
        }
        // The canonical path, so that the working directory (which the host
        // gives canonical) is found below the root it lies in.
        std::string canonical;
        // A regular file or a block device is a disk; the image host checks it.
        const DriveTarget target = canonical_drive_target(std::string(directory), canonical);
        if (target == DriveTarget::missing) {
            problem = entry_problem("DOS_DRIVES", entry, "does not name an existing directory");
            return false;
        }
        if (target == DriveTarget::not_a_disk) {
            problem = entry_problem("DOS_DRIVES", entry,
                                    "names neither a directory nor a disk (a disk is a file or a block device)");
            return false;
        }
        if (drives.count(letter) != 0) {
            problem = entry_problem("DOS_DRIVES", entry, "maps a drive a second time");
            return false;
        }
        drives[letter] = canonical;
    }
    if (drives.empty()) drives = host_default_drives();
    config.drives = std::move(drives);
    return true;
}

bool read_labels(const char* list, MachineConfig& config, std::string& problem) {
    config.labels.clear();
    for (std::string_view entry : split_entries(list == nullptr ? "" : list)) {
        char letter;
        std::string_view label;
        if (!split_entry("DOS_LABELS", entry, letter, label, problem)) return false;
        if (label.size() > 11) {
            problem = entry_problem("DOS_LABELS", entry, "has a label longer than 11 characters");
            return false;
        }
        if (!label.empty()) config.labels[letter] = upper_ascii(label);
    }
    return true;
}

bool read_number(std::string_view digits, std::uint8_t& number) {
    if (digits.empty() || digits.size() > 3) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
    number = static_cast<std::uint8_t>(value);
    return true;
}

bool read_version(const char* text, MachineConfig& config, std::string& problem) {
    if (text == nullptr || *text == 0) return true;
    std::string_view version(text);
    std::size_t dot = version.find('.');
    std::uint8_t major = 0, minor = 0;
    if (dot == std::string_view::npos || !read_number(version.substr(0, dot), major) ||
        !read_number(version.substr(dot + 1), minor)) {
        problem.assign("DOS_VERSION: \"").append(version).append("\" is not a version M.m");
        return false;
    }
    config.version_major = major;
    config.version_minor = minor;
    return true;
}

// The page pause is for a person at a screen: on a terminal only, unless
// DOS_PAUSE says "always" (exact DOS transcripts) or "never".
bool read_pause(const char* text, MachineConfig& config, std::string& problem) {
    const std::string_view value(text == nullptr ? "" : text);
    if (value.empty()) {
        config.page_pause = output_is_terminal();
    } else if (value == "always") {
        config.page_pause = true;
    } else if (value == "never") {
        config.page_pause = false;
    } else {
        problem.assign("DOS_PAUSE: \"").append(value).append("\" is neither always nor never");
        return false;
    }
    return true;
}

// "X:\DIR": a mapped drive and a directory path from its root, without
// wildcards. Whether the directory exists is asked when the machine starts,
// of the drive's own host (an image drive's is opened then).
bool read_current(const char* text, MachineConfig& config, std::string& problem) {
    const std::string_view value(text == nullptr ? "" : text);
    config.current.clear();
    if (value.empty()) return true;
    const bool letter = (value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z');
    if (value.size() < 2 || !letter || value[1] != ':' || value.find_first_of("*?") != std::string_view::npos) {
        problem.assign("DOS_CURRENT: \"").append(value).append("\" is not a drive and directory such as C:\\SRC");
        return false;
    }
    const char drive = upper_ascii(value[0]);
    if (config.drives.count(drive) == 0) {
        problem.assign("DOS_CURRENT: \"").append(value).append("\" names no mapped drive");
        return false;
    }
    // A doubled separator is one, as it is in a host path: a batch file's
    // "%~dp0\SRC" has two, as its %~dp0 ends with one.
    config.current.clear();
    for (const char c : value) {
        const bool separator = c == '\\' || c == '/';
        if (separator && !config.current.empty() && (config.current.back() == '\\' || config.current.back() == '/'))
            continue;
        config.current += c;
    }
    return true;
}

// Without DOS_CURRENT the working directory picks the current drive: it
// must lie on one, or every relative path would name another directory
// than the one the user stands in.
bool check_working_directory(const MachineConfig& config, std::string& problem) {
    if (!config.current.empty()) return true;
    const std::string& working = config.host_working_directory;
    for (const auto& drive : config.drives) {
        const std::string& root = drive.second;
        if (root == "/" || working == root || lies_below(working, root)) return true;
    }
    problem.assign("DOS_DRIVES: no drive holds the working directory \"")
        .append(working)
        .append("\" (DOS_CURRENT=X:\\DIR says where to work)");
    return false;
}

}  // namespace

bool config_from_variables(MachineConfig& config, const EnvironmentVariables& variables, std::string& problem) {
    if (!read_drives(variables.drives, config, problem)) return false;
    if (!read_labels(variables.labels, config, problem)) return false;
    if (!read_version(variables.version, config, problem)) return false;
    if (!read_pause(variables.pause, config, problem)) return false;
    return read_current(variables.current, config, problem);
}

bool config_from_environment(MachineConfig& config, std::string& problem) {
    EnvironmentVariables variables;
    const EnvironmentValue drives("DOS_DRIVES"), labels("DOS_LABELS"), version("DOS_VERSION"), pause("DOS_PAUSE"),
        current("DOS_CURRENT");
    variables.drives = drives.value();
    variables.labels = labels.value();
    variables.version = version.value();
    variables.pause = pause.value();
    variables.current = current.value();
    if (!config_from_variables(config, variables, problem)) return false;
    std::string working;
    if (const int failure = host_working_directory(working)) {
        // A working directory that has gone names no directory to work
        // in; DOS_CURRENT may still say where.
        if (config.current.empty()) {
            problem.assign("working directory: ")
                .append(std::strerror(failure))
                .append(" (DOS_CURRENT=X:\\DIR says where to work)");
            return false;
        }
        working.assign(1, '/');
    }
    config.host_working_directory = std::move(working);
    return check_working_directory(config, problem);
}

}  // namespace dos
