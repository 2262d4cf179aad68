// The running process's id and whether another one has ended, for the
// names of temporaries (Host::temporary_name, Host::stale_temporary).
#pragma once

namespace dos {

unsigned long current_process_id();
// Only a process that is certainly gone: a live one, or one this user may
// not look at, counts as running.
bool process_certainly_gone(unsigned long id);

}  // namespace dos
