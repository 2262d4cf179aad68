#include "volume/lookup_memo.h"

#include <string_view>
#include <utility>

#include "host/path_hash.h"

namespace dos {

template <std::size_t count>
LookupMemoHost::Answer* LookupMemoHost::find(std::array<Answer, count>& slots, const std::string& path,
                                             std::uint64_t hash) {
    for (Answer& slot : slots) {
        if (slot.hash == hash && slot.valid && slot.path == path) return &slot;
    }
    return nullptr;
}

int LookupMemoHost::status(const std::string& path, HostStat& out) {
    if (!memory_.remembers()) return inner().status(path, out);
    const std::uint64_t hash = path_hash(path);
    Answer* answer = find(files_, path, hash);
    if (answer == nullptr) answer = find(directories_, path, hash);
    const Clock::time_point now = memory_.now();
    if (answer == nullptr || !memory_.fresh(answer->when, now)) {
        // A new status each time: a host fills in only the fields it keeps
        // (a disk image's DOS entry, say), and leaves the rest as built.
        HostStat asked;
        const int failure = inner().status(path, asked);
        const bool directory = failure == 0 && asked.kind == HostFileKind::directory;
        if (answer == nullptr) {
            answer = directory ? &directories_[next_directory_++ % directories_.size()]
                               : &files_[next_file_++ % files_.size()];
            // The slot's own text takes the path, so that a run of
            // look-ups allocates nothing for them.
            answer->path.assign(path);
            answer->hash = hash;
        }
        answer->failure = failure;
        if (failure == 0) answer->status = std::move(asked);
        answer->when = now;
        answer->valid = true;
    }
    if (answer->failure == 0) out = answer->status;
    return answer->failure;
}

void LookupMemoHost::forget() {
    for (Answer& answer : files_) answer.valid = false;
    for (Answer& answer : directories_) answer.valid = false;
}

void LookupMemoHost::forget_files() {
    for (Answer& answer : files_) answer.valid = answer.valid && answer.is_directory();
    for (Answer& answer : directories_) answer.valid = answer.valid && answer.is_directory();
}

int LookupMemoHost::open_write(const std::string& path, bool truncate, int& fd) {
    forget();
    return inner().open_write(path, truncate, fd);
}

int LookupMemoHost::write(int fd, const void* buffer, std::size_t n, std::size_t& put) {
    forget_files();
    return inner().write(fd, buffer, n, put);
}

int LookupMemoHost::copy_range(int from, int to, std::size_t n, std::size_t& moved) {
    forget_files();
    return inner().copy_range(from, to, n, moved);
}

int LookupMemoHost::open_new(const std::string& path, int& fd) {
    forget();
    return inner().open_new(path, fd);
}

// A new name changes the answers of files (its own among them) and of the
// directory that holds it, and of no other directory: the directories a
// run of copies goes through keep theirs.
int LookupMemoHost::link_unnamed(int fd, const std::string& path) {
    forget_files();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        forget();
    } else {
        const std::string_view directory = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
        for (Answer& answer : directories_) answer.valid = answer.valid && answer.path != directory;
    }
    return inner().link_unnamed(fd, path);
}

int LookupMemoHost::unlink(const std::string& path) {
    forget();
    return inner().unlink(path);
}

int LookupMemoHost::rename(const std::string& from, const std::string& to) {
    forget();
    return inner().rename(from, to);
}

int LookupMemoHost::rename_no_replace(const std::string& from, const std::string& to) {
    forget();
    return inner().rename_no_replace(from, to);
}

int LookupMemoHost::rename_exchange(const std::string& a, const std::string& b) {
    forget();
    return inner().rename_exchange(a, b);
}

int LookupMemoHost::take_owner_and_mode(int fd, const HostStat& like) {
    forget_files();
    return inner().take_owner_and_mode(fd, like);
}

int LookupMemoHost::open_temporary(const std::string& path, int& fd) {
    forget();
    return inner().open_temporary(path, fd);
}

int LookupMemoHost::show_temporary(int fd) {
    forget_files();
    return inner().show_temporary(fd);
}

// The check is the host's own, made against the disk, never against an
// answer remembered here.
int LookupMemoHost::replace_judged(const std::string& from, const std::string& to, const HostStat& judged) {
    forget();
    return inner().replace_judged(from, to, judged);
}

int LookupMemoHost::set_mode(const std::string& path, std::uint32_t mode) {
    forget();
    return inner().set_mode(path, mode);
}

int LookupMemoHost::set_mtime(int fd, std::int64_t seconds) {
    forget_files();
    return inner().set_mtime(fd, seconds);
}

// A file closed after writing can still change its size on some file
// systems (delayed errors aside, the time of the last write is its own).
int LookupMemoHost::close(int fd) {
    forget_files();
    return inner().close(fd);
}

}  // namespace dos
