// The DOS machine over its drives' volumes: its set-up on the drives, memory, the
// command tail, disks and the clock. Paths are walked in paths.cpp, files
// served in file_services.cpp and whole_files.cpp, directories searched in
// search.cpp.
#include "machine/machine.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "dos/packed_time.h"
#include "host/host.h"
#include "machine/machine_impl.h"

namespace dos {
namespace {

// A root without the slashes after it. On Windows a root is a drive's
// ("C:/SRC", '\\' taken for '/'), and a drive's own root keeps its slash:
// a bare "C:" names the drive's current directory there, not its root.
std::string normalised_root(std::string root) {
#if defined(_WIN32)
    std::replace(root.begin(), root.end(), '\\', '/');
    const std::size_t shortest = root.size() >= 2 && root[1] == ':' ? 3 : 1;
#else
    const std::size_t shortest = 1;
#endif
    while (root.size() > shortest && root.back() == '/') root.pop_back();
    return root.empty() ? "/" : root;
}

std::vector<std::string> host_components(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (!part.empty()) parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace

// ---------------------------------------------------------------- machine

Machine::Machine(MachineConfig config, DriveVolumes& drives, Console& console)
    : config_(std::move(config)), console_(console), impl_(std::make_unique<Impl>(config_, drives)) {
    start();
}

void Machine::start() {
    for (const auto& [letter, root] : config_.drives) {
        impl_->roots[letter] = normalised_root(root);
        impl_->current_directories[letter] = {};
    }
    if (!config_.current.empty()) {
        enter_current_directory();
    } else {
        enter_working_directory();
    }

    std::uint32_t end = std::min<std::uint32_t>(config_.memory_paragraphs, 0x10000);
    impl_->end_paragraph = end;
    impl_->next_free_paragraph = std::min(config_.image_paragraphs, end);
}

void Machine::enter_current_directory() {
    const std::string& current = config_.current;
    const char letter = upper_ascii(current[0]);
    current_drive_ = static_cast<std::uint8_t>(letter - 'A');
    const std::string quoted = "DOS_CURRENT: \"" + current + "\" ";
    if (current.size() < 2 || current[1] != ':' || impl_->roots.count(letter) == 0) {
        throw SetupFailure(quoted + "names no mapped drive");
    }
    // With a separator after it, every component of the path is walked as a
    // directory and the name left over is empty. The drive's own current
    // directory is still its root, so a path without a leading separator
    // starts there as well.
    std::string path = current;
    if (path.size() > 2 && !is_separator(path.back())) path += '\\';
    auto where = impl_->resolve(path, letter);
    if (!where.ok()) throw SetupFailure(quoted + "names no existing directory");
    impl_->current_directories[letter] = where.value.directories;
}

void Machine::enter_working_directory() {
    // The drive whose root lies deepest above the working directory; on a
    // tie the earlier letter (the map is in letter order).
    std::string working = normalised_root(config_.host_working_directory);
    char chosen = 0;
    std::size_t chosen_depth = 0;
    for (const auto& [letter, root] : impl_->roots) {
        bool below = root == "/" || working == root || lies_below(working, root);
        std::size_t depth = host_components(root).size();
        if (below && (chosen == 0 || depth > chosen_depth)) {
            chosen = letter;
            chosen_depth = depth;
        }
    }
    if (chosen != 0) {
        const std::string& root = impl_->roots[chosen];
        impl_->current_directories[chosen] =
            host_components(std::string_view(working).substr(root == "/" ? 0 : root.size()));
    } else if (impl_->roots.count('C') != 0 || impl_->roots.empty()) {
        // Only a machine set up without config_from_environment, which
        // refuses a working directory on no drive, gets here (in-process
        // tests): C:, or the first drive, at its root.
        chosen = 'C';
    } else {
        chosen = impl_->roots.begin()->first;
    }
    current_drive_ = static_cast<std::uint8_t>(chosen - 'A');
}

Machine::~Machine() {
    for (auto& slot : impl_->files) {
        if (!slot) continue;
        // A copy never committed is not left behind.
        if (slot->is_replacement()) {
            (void)slot->volume->discard_replacement(slot->file);
        } else {
            (void)slot->volume->close(slot->file);
        }
    }
}

// ---------------------------------------------------------------- program

// The image sits at the bottom of conventional memory and every block is
// taken above the previous one: the tools never free a block.
Result<std::uint16_t> Machine::allocate(std::uint32_t paragraphs, std::uint32_t& largest_free) {
    std::uint32_t available = impl_->end_paragraph - impl_->next_free_paragraph;
    if (paragraphs > available) {
        largest_free = available;
        return {error::insufficient_memory, 0};
    }
    auto segment = static_cast<std::uint16_t>(impl_->next_free_paragraph);
    impl_->next_free_paragraph += paragraphs;
    largest_free = impl_->end_paragraph - impl_->next_free_paragraph;
    return {error::none, segment};
}

std::string Machine::command_tail() const {
    std::string tail;
    for (const auto& parameter : config_.parameters) {
        tail += ' ';
        tail += parameter;
    }
    return tail;
}

void Machine::exit_program(int code) {
    // The end comes whatever the console says: a failed flush has nowhere
    // left to be reported.
    (void)console_.flush();
    throw ProgramExit{code};
}

// ---------------------------------------------------------------- directories and disks

Result<std::string> Machine::current_directory(std::uint8_t drive) {
    char letter = impl_->drive_letter(drive, static_cast<char>('A' + current_drive_));
    if (letter == 0) return {error::invalid_drive, {}};
    std::string text;
    for (const auto& name : impl_->current_directories[letter]) {
        if (!text.empty()) text += '\\';
        text += name;
    }
    return {error::none, std::move(text)};
}

Result<std::string> Machine::volume_label(std::uint8_t drive) {
    char letter = impl_->drive_letter(drive, static_cast<char>('A' + current_drive_));
    if (letter == 0) return {error::invalid_drive, {}};
    // A disk image keeps its own label in its root directory.
    std::string own;
    bool kept = false;
    const ErrorCode failure = impl_->volume(letter).label(impl_->roots[letter], own, kept);
    if (kept) {
        if (failure != error::none) return {failure, {}};
        if (own.empty()) return {error::no_more_files, {}};
        return {error::none, own};
    }
    auto label = config_.labels.find(letter);
    if (label == config_.labels.end() || label->second.empty()) return {error::no_more_files, {}};
    return {error::none, label->second};
}

Result<DiskSpace> Machine::disk_free(std::uint8_t drive) {
    char letter = impl_->drive_letter(drive, static_cast<char>('A' + current_drive_));
    if (letter == 0) return {error::invalid_drive, {}};
    Result<DiskSpace> space;
    space.error = impl_->volume(letter).space(impl_->roots[letter], space.value);
    return space;
}

Result<std::string> Machine::host_path(std::string_view path) {
    auto where = impl_->resolve(path, static_cast<char>('A' + current_drive_));
    if (!where.ok()) return {where.error, {}};
    if (where.value.name.empty()) return {error::none, where.value.directory_host};
    auto found = impl_->locate(where.value);
    if (!found.ok()) return {error::none, join_host(where.value.directory_host, where.value.name)};
    if (is_dot_name(where.value.name)) return {error::none, impl_->dot_directory(where.value).path};
    return {error::none, join_host(where.value.directory_host, found.value.name)};
}

// ---------------------------------------------------------------- clock

namespace {

std::pair<DosDate, DosTime> host_clock() {
    // The system clock is the realtime clock that timespec_get reads.
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
    std::tm local{};
    local_calendar(static_cast<std::time_t>(seconds.count()), local);
    DosDate date{static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                 static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_wday)};
    DosTime time{static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                 static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(nanoseconds / 10000000)};
    return {date, time};
}

}  // namespace

DosDate Machine::date() { return (config_.clock ? config_.clock() : host_clock()).first; }

DosTime Machine::time() { return (config_.clock ? config_.clock() : host_clock()).second; }

std::chrono::steady_clock::time_point Machine::steady_time() const { return monotonic_now(config_.monotonic_clock); }

}  // namespace dos
