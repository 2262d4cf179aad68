// A Host that remembers the answers of `status` for a few milliseconds, so
// that the look-ups a tool makes of the same names one right after the
// other (a copy looks up its destination to decide, again to guard against
// copying a file onto itself, and once more to create it) cost the host one
// examination each. Every call that can change a name or a mode forgets all
// answers at once, but for the naming of a file without a name, which keeps
// the answers of directories other than its own; a call that changes an
// open file's bytes or date (the layer opens no directory for that) forgets
// all but the answers that are directories, whose entries it cannot change.
// An answer older than the run's short memory is asked again, so a change
// made by someone else is seen as soon as a person could have made it
// (between a question and its answer, say). A memory of zero remembers
// nothing: every look-up goes to the host.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "host/forwarding_host.h"

namespace dos {

class LookupMemoHost : public ForwardingHost {
public:
    using Clock = std::chrono::steady_clock;

    LookupMemoHost(Host& inner, ShortMemory memory) : ForwardingHost(inner), memory_(std::move(memory)) {}

    int status(const std::string& path, HostStat& out) override;

    // Changes: each forgets what was remembered.
    int open_write(const std::string& path, bool truncate, int& fd) override;
    int write(int fd, const void* buffer, std::size_t n, std::size_t& put) override;
    int copy_range(int from, int to, std::size_t n, std::size_t& moved) override;
    int unlink(const std::string& path) override;
    int rename(const std::string& from, const std::string& to) override;
    int set_mode(const std::string& path, std::uint32_t mode) override;
    int set_mtime(int fd, std::int64_t seconds) override;
    int close(int fd) override;
    int open_new(const std::string& path, int& fd) override;
    int link_unnamed(int fd, const std::string& path) override;
    int rename_no_replace(const std::string& from, const std::string& to) override;
    int rename_exchange(const std::string& a, const std::string& b) override;
    int take_owner_and_mode(int fd, const HostStat& like) override;
    int open_temporary(const std::string& path, int& fd) override;
    int show_temporary(int fd) override;
    int replace_judged(const std::string& from, const std::string& to, const HostStat& judged) override;

    // The other calls are passed on as they are: they change no name, and a
    // file without a name (open_unnamed) changes no answer until it is named.

    // Forgets every answer.
    void forget();

private:
    struct Answer {
        std::uint64_t hash = 0;  // path_hash of `path`
        bool valid = false;
        int failure = 0;
        std::string path;
        HostStat status;
        Clock::time_point when;
        bool is_directory() const { return failure == 0 && status.kind == HostFileKind::directory; }
    };
    template <std::size_t count>
    static Answer* find(std::array<Answer, count>& slots, const std::string& path, std::uint64_t hash);
    // Forgets every answer but those that are directories.
    void forget_files();

    ShortMemory memory_;
    // Directories have slots of their own, so that a run of look-ups of
    // files in a directory does not push out the directory's own answer,
    // which every path below it needs.
    std::array<Answer, 8> files_{};
    std::array<Answer, 4> directories_{};
    std::size_t next_file_ = 0;  // the slot to fill next
    std::size_t next_directory_ = 0;
};

}  // namespace dos
