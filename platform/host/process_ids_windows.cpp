#include "host/process_ids.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace dos {
namespace {

std::uint64_t value_of(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A process's creation time (100 ns since 1601), 0 where it cannot be read.
std::uint64_t created_at(HANDLE process) {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &ended, &kernel, &user)) return 0;
    return value_of(created);
}

// The boot, as the second since 1601 it happened at: the time now less the
// time since the boot. Two processes of one boot may find it a little apart
// (the tick's grain, a clock set meanwhile), so it is told apart by a margin
// (same_boot), never by its digits alone.
std::uint64_t boot_second() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const std::uint64_t since_boot = ::GetTickCount64() * 10000;  // in 100 ns
    const std::uint64_t at = value_of(now);
    return at > since_boot ? (at - since_boot) / 10000000 : 0;
}

constexpr std::uint64_t boot_margin_seconds = 120;

bool same_boot(const std::string& a, const std::string& b) {
    if (a.size() != 12 || b.size() != 12) return false;
    const std::uint64_t first = std::strtoull(a.c_str(), nullptr, 16);
    const std::uint64_t second = std::strtoull(b.c_str(), nullptr, 16);
    return (first > second ? first - second : second - first) <= boot_margin_seconds;
}

ProcessProof find_own_proof() {
    ProcessProof proof;
    proof.id = ::GetCurrentProcessId();
    const std::uint64_t boot = boot_second();
    if (boot != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%012llx", static_cast<unsigned long long>(boot));
        proof.boot = digits;
    }
    // Windows counts every process of the machine in one id space.
    proof.id_space = 1;
    proof.start = created_at(::GetCurrentProcess());
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (::GetComputerNameW(name, &length)) {
        for (DWORD i = 0; i < length && proof.host.size() < 63; ++i) {
            const wchar_t c = name[i];
            const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
            proof.host += plain ? static_cast<char>(c) : '-';
        }
    }
    return proof;
}

}  // namespace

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

const ProcessProof& current_process_proof() {
    static const ProcessProof own = find_own_proof();
    return own;
}

bool proof_certainly_gone(const ProcessProof& proof) {
    const ProcessProof& own = current_process_proof();
    if (own.boot.empty() || own.start == 0 || own.host.empty()) return false;
    if (!same_boot(proof.boot, own.boot) || proof.id_space != own.id_space || proof.host != own.host) return false;
    if (proof.id == 0 || proof.start == 0) return false;
    if (proof.id == own.id && proof.start == own.start) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(proof.id));
    if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    // Ended (someone still holds it), or the id in use again by a process
    // that started at another time. A time that cannot be read proves
    // nothing.
    DWORD code = 0;
    const bool ended = ::GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE;
    const std::uint64_t start = created_at(process);
    ::CloseHandle(process);
    return ended || (start != 0 && start != proof.start);
}

std::uint32_t current_user_id() { return 0; }

}  // namespace dos
