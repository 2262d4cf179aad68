// The running process's id and what proves which process made a temporary
// (Host::temporary_name, Host::stale_temporary).
#pragma once

#include <cstdint>
#include <string>

namespace dos {

unsigned long current_process_id();
// Only a process that is certainly gone: a live one, or one this user may
// not look at, counts as running.
bool process_certainly_gone(unsigned long id);

// What a temporary's name carries so that a later run can tell, without a
// doubt, whether the process that made it still runs: the boot it was made
// in, the process-id space (namespace) its id counts in, the id, the
// process's start time (POSIX: the kernel's clock ticks since the boot;
// Windows: its creation time), and the host. Windows' boot is the second
// it happened at, found a little apart by two processes, so told apart by
// a margin. A field the host cannot give is empty or 0, and then nothing
// made under it is ever taken for stale.
struct ProcessProof {
    std::string boot;            // hexadecimal digits of the boot's id
    std::uint64_t id_space = 0;  // the process-id namespace's number
    std::uint64_t id = 0;
    std::uint64_t start = 0;
    std::string host;  // letters, digits and '-' only
};

// The running process's own proof, found once.
const ProcessProof& current_process_proof();
// Whether the process `proof` names is certainly gone: made on this host,
// in this boot and process-id space, and no process runs now under its id
// with its start time. Anything else (another host or boot, a proof the
// host cannot check) counts as running.
bool proof_certainly_gone(const ProcessProof& proof);
// The running user, as file owners are told (0 where the host keeps none).
std::uint32_t current_user_id();

}  // namespace dos
