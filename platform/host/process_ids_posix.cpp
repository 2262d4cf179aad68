#include "host/process_ids.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/posix_calls.h"

namespace dos {
namespace {

// The first bytes of a small file under /proc, or "" when it cannot be read.
std::string read_small_file(const char* path) {
    const int fd = posix::retry_open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    const ssize_t count = posix::retry_read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

// Field 22 of /proc/PID/stat, the start time in clock ticks since the boot;
// the name of the program (field 2) is in parentheses and may hold blanks,
// so the fields are counted from its closing parenthesis. 0 when unread.
std::uint64_t start_time_in(const std::string& stat) {
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::size_t at = close + 1;
    // Fields 3 to 21 come first.
    for (int field = 3; field <= 22; ++field) {
        while (at < stat.size() && stat[at] == ' ') ++at;
        const std::size_t end = stat.find(' ', at);
        if (field == 22) {
            const std::string value = stat.substr(at, end == std::string::npos ? std::string::npos : end - at);
            return std::strtoull(value.c_str(), nullptr, 10);
        }
        if (end == std::string::npos) return 0;
        at = end;
    }
    return 0;
}

ProcessProof find_own_proof() {
    ProcessProof proof;
    proof.id = static_cast<std::uint64_t>(::getpid());
    // Twelve hexadecimal digits of the boot's random id are proof enough.
    for (char c : read_small_file("/proc/sys/kernel/random/boot_id")) {
        if (proof.boot.size() == 12) break;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) proof.boot += c;
    }
    if (proof.boot.size() != 12) proof.boot.clear();
    char link[64];
    const ssize_t length = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    if (length > 0) {
        link[length] = 0;
        const char* number = std::strchr(link, '[');
        if (number != nullptr) proof.id_space = std::strtoull(number + 1, nullptr, 10);
    }
    proof.start = start_time_in(read_small_file("/proc/self/stat"));
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        for (const char* c = host; *c != 0 && proof.host.size() < 63; ++c) {
            const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
            proof.host += plain ? *c : '-';
        }
    }
    return proof;
}

}  // namespace

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

// A process this user may not signal (EPERM) is alive.
bool process_certainly_gone(unsigned long id) { return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH; }

const ProcessProof& current_process_proof() {
    static const ProcessProof own = find_own_proof();
    return own;
}

bool proof_certainly_gone(const ProcessProof& proof) {
    const ProcessProof& own = current_process_proof();
    if (own.boot.empty() || own.id_space == 0 || own.start == 0 || own.host.empty()) return false;
    if (proof.boot != own.boot || proof.id_space != own.id_space || proof.host != own.host) return false;
    if (proof.id == 0 || proof.start == 0) return false;
    if (proof.id == own.id && proof.start == own.start) return false;
    const std::string path = "/proc/" + std::to_string(proof.id) + "/stat";
    const int fd = posix::retry_open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    ::close(fd);
    // The id is in use again: by another process if it started at another
    // time. A file that cannot be read proves nothing.
    const std::uint64_t start = start_time_in(read_small_file(path.c_str()));
    return start != 0 && start != proof.start;
}

std::uint32_t current_user_id() { return static_cast<std::uint32_t>(::geteuid()); }

}  // namespace dos
