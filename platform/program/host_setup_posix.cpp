// The program entry's questions to a POSIX host.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "program/host_setup.h"

namespace dos {

EnvironmentValue::EnvironmentValue(const char* name) {
    // The text is copied, so value() stays valid when the environment changes later; a variable
    // set to nothing gives "", not null.
    if (const char* text = std::getenv(name)) value_ = text;
}

bool is_absolute_host_path(std::string_view path) { return !path.empty() && path[0] == '/'; }

DriveTarget canonical_drive_target(const std::string& given, std::string& canonical) {
    char resolved[PATH_MAX];
    struct stat info;
    // The whole name is tried first, so an existing file whose own name ends in "@2" is taken as
    // that file, not as a partition.
    if (::realpath(given.c_str(), resolved) != nullptr) {
        if (::stat(resolved, &info) != 0) return DriveTarget::missing;
        if (!(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) return DriveTarget::not_a_disk;
        canonical = resolved;
        return DriveTarget::found;
    }
    // "DISK@N": partition N of the disk (a file or a block device) DISK.
    const std::size_t at = given.rfind('@');
    // Only digits may follow the last '@': "disk@" and "disk@x" are missing.
    if (at == std::string::npos || at + 1 == given.size() ||
        given.find_first_not_of("0123456789", at + 1) != std::string::npos) {
        return DriveTarget::missing;
    }
    // A directory before "@N" counts as missing here, not as not_a_disk.
    if (::realpath(given.substr(0, at).c_str(), resolved) == nullptr || ::stat(resolved, &info) != 0 ||
        !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
        return DriveTarget::missing;
    }
    // With /d/link pointing to /d/a.img, "/d/link@2" becomes "/d/a.img@2".
    canonical = std::string(resolved) + given.substr(at);
    return DriveTarget::found;
}

std::map<char, std::string> host_default_drives() { return {{'C', std::string(1, '/')}}; }

int host_working_directory(std::string& working) {
    std::vector<char> buffer(PATH_MAX);
    // ERANGE means only that the buffer is too short, so it doubles and asks again; any other
    // errno goes to the caller.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return errno;
        buffer.resize(buffer.size() * 2);
    }
    working = buffer.data();
    return 0;
}

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
}

std::string program_name_from(std::string_view started_as) {
    // "/usr/bin/tool" gives "tool"; a name without a slash stays whole.
    if (const std::size_t slash = started_as.rfind('/'); slash != std::string_view::npos)
        started_as.remove_prefix(slash + 1);
    return std::string(started_as);
}

// The setting holds for the whole process and is inherited across exec.
void ignore_host_signals() {
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
}

std::unique_ptr<Host> make_host(const ShortMemory& memory, VolumeSettings settings) {
    // The flags go by position, so their order must match HostOptions.
    return make_posix_host(memory, HostOptions{settings.kernel_copy, settings.unnamed_files});
}

}  // namespace dos
