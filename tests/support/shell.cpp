/*
 * Runs a command line through popen, gathers its output up to end of file, and only then waits in
 * pclose for the status; a failed popen leaves the default result.
 */
#include "tests/support/shell.h"

#include <sys/wait.h>

#include <cstdio>

namespace support {

ShellResult shell(const std::string& command) {
    ShellResult result;
    FILE* pipe =
        ::popen(("PATH=\"$PATH:/usr/sbin:/sbin\"; LC_ALL=C; export LC_ALL; " + command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace support
