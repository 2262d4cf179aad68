#include "host/process_ids.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace dos {

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

// A process this user may not signal (EPERM) is alive.
bool process_certainly_gone(unsigned long id) {
    return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
}

}  // namespace dos
