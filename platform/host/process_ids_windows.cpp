#include "host/process_ids.h"

#include <windows.h>

namespace dos {

unsigned long current_process_id() { return ::GetCurrentProcessId(); }

// A process that cannot be opened because no process has the id is gone;
// one that denies access is alive. An ended process whose handle someone
// still holds has an exit code other than STILL_ACTIVE.
bool process_certainly_gone(unsigned long id) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool ended = ::GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE;
    ::CloseHandle(process);
    return ended;
}

}  // namespace dos

namespace dos {

// Windows' folders name their temporaries by the process id alone
// (windows_whole_files.cpp); the host's default names are not used there,
// and a proof that cannot be checked never makes a temporary stale.
const ProcessProof& current_process_proof() {
    static const ProcessProof own = [] {
        ProcessProof proof;
        proof.id = ::GetCurrentProcessId();
        return proof;
    }();
    return own;
}

bool proof_certainly_gone(const ProcessProof&) { return false; }

std::uint32_t current_user_id() { return 0; }

}  // namespace dos
