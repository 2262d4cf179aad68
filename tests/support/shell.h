// A command line of the Debian tools that judge the tests (mkfs.fat,
// fsck.fat, mtools), run through sh.
#pragma once

#include <string>

namespace support {

struct ShellResult {
    std::string out;  // standard output and standard error, joined
    int status = -1;  // the exit code; -1 when it did not exit
};

// Runs `command` in the C locale, so that the tools' words are the same
// everywhere, with sbin on the PATH (where mkfs.fat and fsck.fat live,
// which a user's PATH may lack).
ShellResult shell(const std::string& command);

// `text` as one word of a command line (it must hold no single quote).
inline std::string in_quotes(const std::string& text) { return "'" + text + "'"; }

}  // namespace support
