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

// A failed listing is returned before the scan has heard anything. After that a name passes
// through expect, wanted, status and found in that order, and an entry whose status fails is
// skipped without failing the whole scan.
int Host::scan_directory(const std::string& dir, DirectoryScan& scan) {
    std::vector<std::string> names;
    if (int failure = list_directory(dir, names)) return failure;
    scan.expect(names.size());
    std::string path = dir;
    // An empty `dir` becomes "/", while one that already ends in a slash gets no second one.
    if (path.empty() || path.back() != '/') path += '/';
    std::size_t base = path.size();
    for (auto& name : names) {
        if (!scan.wanted(name)) continue;
        // Cuts the previous name off again, so that one buffer serves all entries: with "/d/" the
        // base is 3, and each name is appended from there.
        path.resize(base);
        path += name;
        HostStat status;
        if (this->status(path, status) == 0) scan.found(name, status);
    }
    return 0;
}

// The marks that follow a temporary's target name, before its proof.
constexpr std::string_view temporary_mark = "~dos-";

// Builds the name from the target, the running process's proof and `number`; the directory plays
// no part. The order of the fields and the dashes between them must match what
// parse_temporary_name takes apart, or stale_temporary no longer knows these files.
std::string Host::temporary_name(const std::string&, std::string_view target, unsigned number) {
    // A host name longer than this leaves no room for the temporary's marks
    // within the 255 bytes every file system takes.
    constexpr std::size_t longest_kept_name = 100;
    const ProcessProof& proof = current_process_proof();
    std::string name = ".";
    // Long targets that share their first 100 bytes get the same name for the same number, so only
    // another `number` tells them apart.
    name.append(target.substr(0, longest_kept_name));
    name += temporary_mark;
    name += proof.boot;
    for (std::uint64_t field : {proof.id_space, proof.id, proof.start}) {
        name += '-';
        name += std::to_string(field);
    }
    name += '-';
    name += proof.host;
    name += '-';
    name += std::to_string(number);
    return name;
}

bool parse_temporary_name(std::string_view name, ProcessProof& proof) {
    // ".NAME~dos-BOOT-SPACE-ID-START-HOST-N": the fields after the last
    // mark, the host (which may hold '-') between the start and the number.
    const std::size_t mark = name.rfind(temporary_mark);
    // At least one character must stand between the dot and the mark: ".~dos-" has its mark at 1
    // and is refused, ".A~dos-" has it at 2 and goes on.
    if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2) return false;
    std::string_view rest = name.substr(mark + temporary_mark.size());
    auto digits = [](std::string_view text, std::size_t longest) {
        return !text.empty() && text.size() <= longest &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Takes the text up to the next dash off the front of `rest`; without a dash it fails and
    // leaves `rest` as it was.
    auto next_field = [&rest](std::string_view& field) {
        const std::size_t dash = rest.find('-');
        if (dash == std::string_view::npos) return false;
        field = rest.substr(0, dash);
        rest.remove_prefix(dash + 1);
        return true;
    };
    std::string_view boot, space, id, start;
    if (!next_field(boot) || !next_field(space) || !next_field(id) || !next_field(start)) return false;
    // Splitting at the last dash keeps the dashes of the host: "my-pc-3" gives the host "my-pc"
    // and the number "3". A dash at 0 would mean an empty host.
    const std::size_t last_dash = rest.rfind('-');
    if (last_dash == std::string_view::npos || last_dash == 0) return false;
    const std::string_view host = rest.substr(0, last_dash);
    const std::string_view number = rest.substr(last_dash + 1);
    if (boot.size() != 12 || !std::all_of(boot.begin(), boot.end(),
                                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
        return false;
    }
    // Nineteen digits stay below 10^19, which fits in 64 bits, so the conversions below cannot
    // overflow.
    if (!digits(space, 19) || !digits(id, 19) || !digits(start, 19) || !digits(number, 9)) return false;
    // `proof` is written only once every check has passed; a refused name leaves it untouched.
    proof.boot.assign(boot);
    proof.id_space = std::strtoull(std::string(space).c_str(), nullptr, 10);
    proof.id = std::strtoull(std::string(id).c_str(), nullptr, 10);
    proof.start = std::strtoull(std::string(start).c_str(), nullptr, 10);
    proof.host.assign(host);
    return true;
}

// Whatever cannot be established answers false, so a failed look-up keeps the file. The name is
// parsed first, which spares ordinary names any question to the host.
bool Host::stale_temporary(const std::string& dir, std::string_view name) {
    ProcessProof proof;
    if (!parse_temporary_name(name, proof)) return false;
    // Only a regular file of the running user's, never through a link.
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    path.append(name);
    bool link = true;
    HostStat found;
    // The link question must come before status, which follows links and would describe the target
    // instead.
    if (is_symbolic_link(path, link) != 0 || link || status(path, found) != 0) return false;
    if (found.kind != HostFileKind::regular || found.owner != current_user_id()) return false;
    return proof_certainly_gone(proof);
}

int Host::rename_no_replace(const std::string& from, const std::string& to) {
    HostStat existing;
    const int looked = status(to, existing);
    bool link = false;
    // A link that points nowhere makes status answer ENOENT, yet its name is taken.
    // is_symbolic_link succeeds for it, and that success alone, whatever `link` says, means an
    // entry exists.
    if (looked == 0 || is_symbolic_link(to, link) == 0) return EEXIST;
    // Only ENOENT shows that the name is free; after another failure nothing is renamed.
    if (looked != ENOENT) return looked;
    return rename(from, to);
}

int Host::rename_exchange(const std::string&, const std::string&) { return ENOSYS; }

int Host::take_owner_and_mode(int, const HostStat&) { return ENOSYS; }

int Host::set_created_mode(int) { return 0; }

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
// Held inside a function so that it is constructed at first use, even when a reporter is set while
// other globals are still being initialised.
std::function<void(std::string_view)>& problem_reporter() {
    static std::function<void(std::string_view)> reporter;
    return reporter;
}
}  // namespace

// A reporter gets the line without a newline; standard error gets one added. The copy is needed
// because a string_view need not end in a null, which fputs relies on.
void report_problem(std::string_view line) {
    if (problem_reporter()) {
        problem_reporter()(line);
        return;
    }
    std::string whole(line);
    whole += '\n';
    std::fputs(whole.c_str(), stderr);
}

// An empty function brings back the output to standard error.
void set_problem_reporter(std::function<void(std::string_view)> reporter) { problem_reporter() = std::move(reporter); }

// Compares text only, resolving neither links nor "..". The character after the prefix decides:
// "/a/bc" is not below "/a/b", since 'c' follows instead of a slash. The size test comes first and
// keeps that index in range.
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
    // A failed status, even for a missing `to`, also counts as no longer the judged file; its own
    // errno is not passed on. This test precedes the read-only one, so a changed read-only file
    // answers not_as_judged.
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
