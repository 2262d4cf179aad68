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

#include "host/host.h"

namespace dos {

class LookupMemoHost : public Host {
public:
    using Clock = std::chrono::steady_clock;

    LookupMemoHost(Host& inner, ShortMemory memory) : inner_(inner), memory_(std::move(memory)) {}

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
    int set_dos_time(int fd, std::uint16_t date, std::uint16_t time) override;
    int link_unnamed(int fd, const std::string& path) override;
    int rename_no_replace(const std::string& from, const std::string& to) override;
    int rename_exchange(const std::string& a, const std::string& b) override;
    int take_owner_and_mode(int fd, const HostStat& like) override;

    // Passed on as they are.
    int list_directory(const std::string& dir, std::vector<std::string>& names) override {
        return inner_.list_directory(dir, names);
    }
    int scan_directory(const std::string& dir, const std::function<bool(std::string_view)>& wanted,
                       std::vector<HostEntry>& entries) override {
        return inner_.scan_directory(dir, wanted, entries);
    }
    int open_read(const std::string& path, int& fd) override { return inner_.open_read(path, fd); }
    int read(int fd, void* buffer, std::size_t n, std::size_t& got) override { return inner_.read(fd, buffer, n, got); }
    int read_at(int fd, void* buffer, std::size_t n, std::uint64_t offset, std::size_t& got) override {
        return inner_.read_at(fd, buffer, n, offset, got);
    }
    int seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) override {
        return inner_.seek(fd, offset, whence, position);
    }
    int sync(int fd) override { return inner_.sync(fd); }
    int file_status(int fd, HostStat& out) override { return inner_.file_status(fd, out); }
    int space(const std::string& path, HostSpace& out) override { return inner_.space(path, out); }
    int sync_directory(const std::string& dir) override { return inner_.sync_directory(dir); }
    int is_symbolic_link(const std::string& path, bool& link) override { return inner_.is_symbolic_link(path, link); }
    int real_path(const std::string& path, std::string& out) override { return inner_.real_path(path, out); }
    std::string temporary_name(const std::string& directory, std::string_view target, unsigned number) override {
        return inner_.temporary_name(directory, target, number);
    }
    bool keeps_dos_order(const std::string& dir) override { return inner_.keeps_dos_order(dir); }
    bool lists_every_name(const std::string& dir) override { return inner_.lists_every_name(dir); }
    int volume_label(const std::string& root, std::string& label) override { return inner_.volume_label(root, label); }
    // A file without a name changes no answer until it is named.
    int open_unnamed(const std::string& directory, int& fd) override { return inner_.open_unnamed(directory, fd); }
    int open_unnamed_for(const std::string& directory, std::string_view name, int& fd) override {
        return inner_.open_unnamed_for(directory, name, fd);
    }
    int start_write_back(int fd) override { return inner_.start_write_back(fd); }
    int watch_names(const std::string& dir, std::uint64_t& watch) override { return inner_.watch_names(dir, watch); }
    void unwatch_names(std::uint64_t watch) override { inner_.unwatch_names(watch); }
    int name_changes(std::vector<NameChange>& changes) override { return inner_.name_changes(changes); }
    bool stale_temporary(const std::string& dir, std::string_view name) override {
        return inner_.stale_temporary(dir, name);
    }
    bool finds_case_blind(const std::string& dir) override { return inner_.finds_case_blind(dir); }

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

    Host& inner_;
    ShortMemory memory_;
    // Directories have slots of their own, so that a run of look-ups of
    // files in a directory does not push out the directory's own answer,
    // which every path below it needs.
    std::array<Answer, 8> files_{};
    std::array<Answer, 4> directories_{};
    std::size_t next_file_ = 0;       // the slot to fill next
    std::size_t next_directory_ = 0;
};

}  // namespace dos
