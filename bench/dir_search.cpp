// Directory search and name look-up costs of the machine, beside the bare
// host loop that any listing needs.
//
// usage: bench_dir_search DIR
//
// DIR must be an empty scratch directory. Prints, in seconds (best of three):
//   - find first / find next over *.* with mask 37h in a directory of
//     100,000 files, a readdir + lstat loop (by full path, as a plain
//     listing does) over the same directory, and their ratio;
//   - 10,000 and 20,000 single-name look-ups (half of them missing, all in
//     another case than the host's) in a directory of 20,000 entries;
//   - 10,000 and 20,000 "copies" into one directory: a look-up of the name
//     (missing) followed by its create, as a copy tool does per file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "machine/machine.h"
#include "program/drive_map.h"

namespace {

class QuietConsole : public dos::Console {
public:
    dos::ErrorCode write(std::string_view) override { return dos::error::none; }
    dos::ErrorCode flush() override { return dos::error::none; }
    std::uint8_t read_key() override { throw dos::ProgramExit{255}; }
    bool key_waiting() override { return false; }
    std::string read_line() override { throw dos::ProgramExit{255}; }
    void begin_key_mode() override {}
    void end_key_mode() override {}
};

double best_of_three(const std::function<void()>& run) {
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        run();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

void make_files(const std::string& dir, int count, const char* prefix) {
    ::mkdir(dir.c_str(), 0755);
    char name[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/%s%06d.dat", prefix, i);
        int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::close(fd);
    }
}

dos::MachineConfig drive_on(const std::string& dir) {
    dos::MachineConfig config;
    config.drives = {{'C', dir}};
    config.host_working_directory = dir;
    return config;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s EMPTY_SCRATCH_DIR\n", argv[0]);
        return 2;
    }
    std::string scratch = argv[1];
    auto host = dos::make_posix_host();
    QuietConsole console;

    // ---- listing 100,000 entries
    std::string big = scratch + "/big";
    make_files(big, 100000, "file");
    // The new inodes are written out first and both loops alternate, so
    // that write-back and other load fall on both alike.
    ::sync();
    std::size_t found = 0, listed = 0;
    auto run_search = [&] {
        dos::MachineOnHost machine(drive_on(big), *host, console);
        dos::FindRecord record;
        found = 0;
        for (dos::ErrorCode e = machine.find_first("C:\\*.*", 0x37, record); e == 0; e = machine.find_next(record))
            ++found;
    };
    auto run_bare = [&] {
        listed = 0;
        DIR* stream = ::opendir(big.c_str());
        while (const dirent* entry = ::readdir(stream)) {
            struct stat info;
            if (::lstat((big + "/" + entry->d_name).c_str(), &info) == 0) ++listed;
        }
        ::closedir(stream);
    };
    run_bare();
    double search = 1e30, bare = 1e30;
    for (int round = 0; round < 5; ++round) {
        search = std::min(search, best_of_three(run_search));
        bare = std::min(bare, best_of_three(run_bare));
    }
    std::printf("search *.* 37h, %zu entries:   %.3f s\n", found, search);
    std::printf("readdir + lstat, %zu entries:  %.3f s\n", listed, bare);
    std::printf("ratio search / bare loop:        %.2f (goal <= 1.30)\n", search / bare);

    // ---- look-ups in 20,000 entries, half missing, none in the host's case
    std::string mid = scratch + "/mid";
    make_files(mid, 20000, "name");
    for (int lookups : {10000, 20000}) {
        double took = best_of_three([&] {
            dos::MachineOnHost machine(drive_on(mid), *host, console);
            dos::FindRecord record;
            char name[64];
            for (int i = 0; i < lookups; ++i) {
                // Even: an existing name in upper case; odd: a missing one.
                std::snprintf(name, sizeof name, "C:\\%s%06d.DAT", i % 2 == 0 ? "NAME" : "GONE", i);
                // Found or not, the look-up itself is what is timed.
                (void)machine.find_first(name, 0, record);
            }
        });
        std::printf("%5d look-ups in 20,000 entries: %.3f s\n", lookups, took);
    }

    // ---- look-up then create, as a copy into one directory
    for (int copies : {10000, 20000}) {
        double took = best_of_three([&] {
            std::string into = scratch + "/into" + std::to_string(copies);
            std::string wipe = "rm -rf '" + into + "'";
            if (std::system(wipe.c_str()) != 0) return;
            ::mkdir(into.c_str(), 0755);
            dos::MachineOnHost machine(drive_on(into), *host, console);
            dos::FindRecord record;
            char name[64];
            for (int i = 0; i < copies; ++i) {
                std::snprintf(name, sizeof name, "C:\\COPY%06d.DAT", i);
                // A copy asks first; the answer (none there yet) is not used.
                (void)machine.find_first(name, 0, record);
                auto handle = machine.create(name);
                if (handle.ok()) (void)machine.close(handle.value);  // an empty file: nothing to lose
            }
        });
        std::printf("%5d look-up + create into one directory: %.3f s\n", copies, took);
    }
    return 0;
}
