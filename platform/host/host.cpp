// What every host has unless it does better: the defaults of the host
// primitives (those of a host directory, answered by asking the other
// primitives or by ENOSYS), the temporaries' names, and the small helpers
// beside them.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dos/packed_time.h"
#include "host/host.h"
#include "host/process_ids.h"

namespace dos {

int Host::scan_directory(const std::string& dir, DirectoryScan& scan) {
    std::vector<std::string> names;
    if (int failure = list_directory(dir, names)) return failure;
    scan.expect(names.size());
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    std::size_t base = path.size();
    for (auto& name : names) {
        if (!scan.wanted(name)) continue;
        path.resize(base);
        path += name;
        HostStat status;
        if (this->status(path, status) == 0) scan.found(name, status);
    }
    return 0;
}

std::string Host::temporary_name(const std::string&, std::string_view target, unsigned number) {
    // A host name longer than this leaves no room for the temporary's marks.
    constexpr std::size_t longest_kept_name = 200;
    std::string name = ".";
    name.append(target.substr(0, longest_kept_name));
    name += '?';
    name += std::to_string(current_process_id());
    name += '-';
    name += std::to_string(number);
    return name;
}

bool Host::stale_temporary(const std::string&, std::string_view name) {
    // ".NAME?PID-N": the marks after the last '?', digits only.
    const std::size_t mark = name.rfind('?');
    if (name.size() < 5 || name[0] != '.' || mark == std::string_view::npos || mark < 2) return false;
    const std::string_view marks = name.substr(mark + 1);
    const std::size_t dash = marks.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == marks.size()) return false;
    auto digits = [](std::string_view text) {
        return text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(marks.substr(0, dash)) || !digits(marks.substr(dash + 1))) return false;
    const long pid = std::strtol(std::string(marks.substr(0, dash)).c_str(), nullptr, 10);
    if (pid <= 0 || static_cast<unsigned long>(pid) == current_process_id()) return false;
    return process_certainly_gone(static_cast<unsigned long>(pid));
}


int Host::rename_no_replace(const std::string& from, const std::string& to) {
    HostStat existing;
    const int looked = status(to, existing);
    bool link = false;
    if (looked == 0 || is_symbolic_link(to, link) == 0) return EEXIST;
    if (looked != ENOENT) return looked;
    return rename(from, to);
}

int Host::rename_exchange(const std::string&, const std::string&) { return ENOSYS; }

int Host::take_owner_and_mode(int, const HostStat&) { return ENOSYS; }

int Host::watch_names(const std::string&, std::uint64_t&) { return ENOSYS; }

void Host::unwatch_names(std::uint64_t) {}

int Host::name_changes(std::vector<NameChange>&) { return 0; }

int Host::open_unnamed(const std::string&, int& fd) {
    fd = -1;
    return ENOSYS;
}

int Host::link_unnamed(int, const std::string&) { return ENOSYS; }

int Host::start_write_back(int) { return 0; }

int Host::hold_file(int) { return ENOSYS; }

int Host::copy_attributes(int, int) { return 0; }

int Host::may_write(const std::string&, bool& allowed) {
    allowed = true;
    return 0;
}

std::uint32_t Host::new_file_mode() { return 0644; }

int Host::watch_file(int, std::uint64_t&) { return ENOSYS; }

bool Host::file_changed(std::uint64_t) { return false; }

void Host::unwatch_file(std::uint64_t) {}

int Host::copy_range(int, int, std::size_t, std::size_t& moved) {
    moved = 0;
    return ENOSYS;
}

namespace {
std::function<void(std::string_view)>& problem_reporter() {
    static std::function<void(std::string_view)> reporter;
    return reporter;
}
}  // namespace

void report_problem(std::string_view line) {
    if (problem_reporter()) {
        problem_reporter()(line);
        return;
    }
    std::string whole(line);
    whole += '\n';
    std::fputs(whole.c_str(), stderr);
}

void set_problem_reporter(std::function<void(std::string_view)> reporter) { problem_reporter() = std::move(reporter); }

bool lies_below(std::string_view path, std::string_view directory) {
    return path.size() > directory.size() && path.substr(0, directory.size()) == directory &&
           ((!directory.empty() && directory.back() == '/') || path[directory.size()] == '/');
}

bool still_as_judged(const HostStat& now, const HostStat& judged) {
    // (Its change time is not compared: a swap of names itself moves it.)
    return now.kind == HostFileKind::regular && now.device == judged.device && now.inode == judged.inode &&
           now.born_ns == judged.born_ns && now.size == judged.size && now.change_stamp_ns == judged.change_stamp_ns;
}

int Host::open_temporary(const std::string& path, int& fd) { return open_new(path, fd); }

int Host::show_temporary(int) { return 0; }

int Host::replace_judged(const std::string& from, const std::string& to, const HostStat& judged) {
    HostStat now;
    if (status(to, now) != 0 || !still_as_judged(now, judged)) return not_as_judged;
    // No write permission for the owner: read-only as DOS sees it.
    if ((now.mode & 0200) == 0) return EACCES;
    return rename(from, to);
}

int Host::find_name(const std::string&, std::string_view, std::string& real) {
    real.clear();
    return ENOSYS;
}

bool Host::own_attributes() { return false; }

void Host::pack_time(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time) {
    pack_host_time(seconds, date, time);
}

std::int64_t Host::unpack_time(std::uint16_t date, std::uint16_t time) { return unpack_host_time(date, time); }

}  // namespace dos
