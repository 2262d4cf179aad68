// The machine's set-up read from the environment.
#pragma once

#include <string>

#include "machine/machine.h"

namespace dos {

// Reads DOS_DRIVES, DOS_LABELS, DOS_VERSION, DOS_PAUSE, DOS_CURRENT and the
// working directory.
// On a malformed entry, or a working directory on no mapped drive while
// DOS_CURRENT is unset, returns false and sets `problem` to a one-line
// message naming it. Whether DOS_CURRENT's directory exists is found when
// the machine starts (Machine's constructor).
bool config_from_environment(MachineConfig& config, std::string& problem);

// The values of those variables, null where one is unset.
struct EnvironmentVariables {
    const char* drives = nullptr;
    const char* labels = nullptr;
    const char* version = nullptr;
    const char* pause = nullptr;
    const char* current = nullptr;
};

// What config_from_environment does with the values it reads, apart from the
// working directory: the same checks and the same messages.
bool config_from_variables(MachineConfig& config, const EnvironmentVariables& variables, std::string& problem);

}  // namespace dos
