/*
 * Gives the fuzz targets a small two-drive disk to run a tool on, the input cut into parts, and
 * the checks after the run. ToolTree::reset rebuilds the disk under a scratch directory before a
 * run, and config describes a machine over it with a fixed clock, so that a run depends on its
 * input and not on the day. What a run leaves behind is then read back or compared, and a broken
 * rule goes to finding, which ends the process. The example sources and the hosts are made once
 * and shared by all runs.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz {

namespace {

// project_time is the moment that the clock in config shows. The other two lie before and after
// it, so that in the saved directory one file is older than its working copy and one newer.
constexpr std::int64_t project_time = 630066600;  // 19.12.1989 10:30 UTC
constexpr std::int64_t older_time = 573206400;    // 1.03.1988
constexpr std::int64_t newer_time = 678283200;    // 30.06.1991

// Binary mode keeps line ends and Ctrl-Z as they are in the file. An example that cannot be read
// ends the process at once.
std::string read_example(const std::string& name) {
    const std::string path = std::string(DOSTOOLS_SOURCE_DIR) + "/examples/project/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) finding("cannot read the example source", path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Examples {
    std::string monitor = read_example("MONITOR.ASM");
    std::string io = read_example("IO.INC");
    std::string macros = read_example("MACROS.INC");
    // Must stay behind `monitor`, since members are initialised in the order of their declaration.
    std::string monitor_start = monitor.substr(0, 200);
};

const Examples& examples() {
    static const Examples loaded;
    return loaded;
}

}  // namespace

// Aborting makes the fuzzer count the input as a crash and keep it. The lengths are passed along
// because a string_view need not end with a zero byte.
void finding(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "\n==== fuzz finding: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    std::fflush(stderr);
    std::abort();
}

// Cuts the input at zero bytes into exactly `count` views into `data`. The last one takes the
// rest, zeros included: with count 3, "a", 0, "b", 0, "c", 0, "d" gives "a", "b" and "c", 0, "d".
// Sections the input does not reach are empty.
std::vector<std::string_view> sections(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const std::size_t zero = rest.find('\0');
        if (zero == std::string_view::npos) break;
        parts.push_back(rest.substr(0, zero));
        rest.remove_prefix(zero + 1);
    }
    parts.push_back(rest);
    parts.resize(count);
    return parts;
}

// One parameter per line, at most `limit`; later lines are dropped. An empty line gives an empty
// parameter, but a line feed at the very end adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> parameter_lines(std::string_view section, std::size_t limit) {
    std::vector<std::string> parameters;
    while (!section.empty() && parameters.size() < limit) {
        const std::size_t end = section.find('\n');
        parameters.emplace_back(section.substr(0, end));
        if (end == std::string_view::npos) break;
        section.remove_prefix(end + 1);
    }
    return parameters;
}

// Loads the examples up front, so that a missing one shows before the first input is run.
ToolTree::ToolTree() { (void)examples(); }

void ToolTree::reset(std::string_view fuzz_source) {
    std::error_code ignored;
    for (const char* drive : {"c", "d"}) {
        const std::filesystem::path root = scratch_.path_of(drive);
        // A read-only directory left by a run must not stop the clean-up.
        for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            // A directory gets its rights back before the iterator steps into it. Links are left
            // out, because permissions would follow them to a target that may lie outside the
            // tree.
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(root, ignored);
    }
    const Examples& project = examples();
    scratch_.make_directory("c");
    scratch_.make_directory("c/WORK");
    scratch_.make_directory("c/WORK/SUB");
    scratch_.make_directory("d");
    scratch_.make_directory("d/SAVE");
    const std::pair<const char*, std::string_view> files[] = {
        {"c/WORK/MONITOR.ASM", project.monitor},
        {"c/WORK/IO.INC", project.io},
        {"c/WORK/MACROS.INC", project.macros},
        {"c/WORK/FUZZ.ASM", fuzz_source},
        // A directive to a file that includes again (one level only), one to
        // a file that is missing, and one to a lower-case host name.
        {"c/WORK/PROG.ASM",
         "; PROG\r\n\tMOV AX,OLD\r\n.INS lib\r\n\t.ins nothere.inc\r\n.INS lower.asm ; x\r\nold OLD\r\n"},
        {"c/WORK/LIB.ASM", "lib OLD\r\n.INS PROG\r\nlast\x1A tail"},
        {"c/WORK/lower.asm", "mov ax,old\rbare LF\nline\r\n"},
        {"c/WORK/READONLY.ASM", "OLD\r\n"},
        {"c/WORK/SUB/Mixed.Txt", "text\r\n"},
        {"c/ROOT.TXT", "root\r\n"},
        {"d/SAVE/MONITOR.ASM", project.monitor_start},
        {"d/SAVE/IO.INC", project.io},
    };
    for (const auto& [name, bytes] : files) {
        // With an empty fuzz_source there is no FUZZ.ASM at all, rather than an empty one.
        if (bytes.empty()) continue;
        scratch_.write_file(name, bytes);
        scratch_.set_mtime(name, project_time);
    }
    // These come after the loop, which has given every file project_time. The write protection
    // comes last, when the file has its bytes and its time.
    scratch_.set_mtime("d/SAVE/MONITOR.ASM", older_time);
    scratch_.set_mtime("d/SAVE/IO.INC", newer_time);
    scratch_.make_read_only("c/WORK/READONLY.ASM");
}

dos::MachineConfig ToolTree::config(std::vector<std::string> parameters) const {
    dos::MachineConfig config;
    config.drives = {{'C', scratch_.path_of("c")}, {'D', scratch_.path_of("d")}};
    config.labels = {{'C', "FUZZDISK"}};
    config.version_major = 3;
    config.version_minor = 30;
    config.host_working_directory = scratch_.path_of("c/WORK");
    config.parameters = std::move(parameters);
    config.clock = [] { return std::pair{dos::DosDate{1989, 12, 19, 2}, dos::DosTime{10, 30, 0, 0}}; };
    return config;
}

void ToolTree::check_confined() const {
    const std::vector<std::string> names = scratch_.list();
    // The whole list is compared, so a drive directory that has gone is reported as well as an
    // extra name.
    FUZZ_CHECK((names == std::vector<std::string>{"c", "d"}), "a run left something outside its drives");
}

// The contents of all regular files, keyed by their path below the scratch directory, such as
// "c/WORK/IO.INC". Directories do not appear, so an empty one goes unnoticed here.
std::map<std::string, std::string> ToolTree::files() const {
    std::map<std::string, std::string> found;
    const std::filesystem::path root = scratch_.path();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = entry.path().lexically_relative(root).string();
        found.emplace(relative, scratch_.read_file(relative));
    }
    return found;
}

void check_exit_code(int code, std::initializer_list<int> allowed, std::string_view tool) {
    for (int expected : allowed) {
        if (code == expected) return;
    }
    finding("undocumented exit code", std::string(tool) + " ended with " + std::to_string(code));
}

dos::Host& posix_host() {
    static const std::unique_ptr<dos::Host> host = dos::make_posix_host();
    return *host;
}

namespace {

// Reports success for both sync calls without passing them on. The next reset throws the files
// away, so waiting for the disk would only slow the runs.
class NoSyncHost : public dos::FaultyHost {
public:
    using dos::FaultyHost::FaultyHost;
    int sync(int) override { return 0; }
    int sync_directory(const std::string&) override { return 0; }
};

NoSyncHost& no_sync_host() {
    static NoSyncHost host(posix_host());
    return host;
}

}  // namespace

// Both functions reach the same object, so faults set through scratch_faults belong to the host
// that scratch_host returns, and they stay set from one input to the next until changed.
dos::Host& scratch_host() { return no_sync_host(); }
dos::HostFaults& scratch_faults() { return no_sync_host().faults; }

std::string printable(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so that a printed \x0D can only mean the byte and not four
        // characters of the input.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += c;
        } else {
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
    }
    return text;
}

}  // namespace fuzz
