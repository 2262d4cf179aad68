// What the fuzz targets share: the input taken apart into sections, a scratch
// tree of drives rebuilt for every input, a machine on it with a scripted
// console, and the check that ends the run on a finding.
//
// Every target runs the real code in-process, exactly as the programs and
// the in-process tests do, and keeps no state from one input to the next:
// the same input always takes the same path (a reproducer reproduces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "host/host.h"
#include "testing/faulty_host.h"
#include "machine/machine.h"
#include "tests/support/scratch_dir.h"

namespace fuzz {

// A finding: writes what was wrong to standard error and aborts, so that the
// fuzzer (and the replay test) stops with the input that showed it.
[[noreturn]] void finding(std::string_view what, std::string_view detail = {});
// FUZZ_CHECK(condition, what[, detail]): a finding unless the condition
// holds. The message and its detail are worked out only for a finding, so
// that a check costs nothing else on the way.
#define FUZZ_CHECK(condition, ...)                      \
    do {                                                \
        if (!(condition)) ::fuzz::finding(__VA_ARGS__); \
    } while (false)

// The input cut at its zero bytes: section 0 up to the first zero byte, and
// so on; at most `count` sections, the last one takes the rest (zero bytes
// included). Sections that the input does not reach are empty.
std::vector<std::string_view> sections(const std::uint8_t* data, std::size_t size, std::size_t count);

// A section read as program parameters: one per line (LF). A final LF ends
// the last parameter rather than starting an empty one; at most `limit`.
std::vector<std::string> parameter_lines(std::string_view section, std::size_t limit = 16);

// The tools' scratch tree, created once per process under TMPDIR and laid
// out afresh by reset(): drive C is c/ with the current directory c/WORK,
// which holds the example project (MONITOR.ASM, IO.INC, MACROS.INC), a few
// sources with insert directives, a name in lower case, a read-only file and
// a subdirectory; drive D is d/ with the directory SAVE and an older copy of
// one source. Every file gets a fixed date.
class ToolTree {
public:
    ToolTree();
    // Removes whatever the last run left and lays the tree out again; the
    // file FUZZ.ASM in c/WORK holds `fuzz_source` (no such file when it is
    // empty: no file of the tree is empty, so an emptied one shows).
    void reset(std::string_view fuzz_source);
    // The drive map and working directory of the tree, with a fixed clock.
    dos::MachineConfig config(std::vector<std::string> parameters) const;
    // Names directly in the scratch directory: only c and d may be there; a
    // tool never reaches outside its drives.
    void check_confined() const;
    // Every regular file below the drives: its path (from the scratch
    // directory) and its bytes.
    std::map<std::string, std::string> files() const;
    const support::ScratchDir& scratch() const { return scratch_; }

private:
    support::ScratchDir scratch_;
};

// The exit codes a run may end with: `allowed` lists them.
void check_exit_code(int code, std::initializer_list<int> allowed, std::string_view tool);

// The real host, one for the process.
dos::Host& posix_host();
// The real host without flushes to the disk (sync and sync_directory do
// nothing): a scratch tree needs no durability, and a flush per input would
// cost the fuzzer most of its time.
dos::Host& scratch_host();
// The faults of scratch_host, so that a target can bound what one input
// writes into files (write_budget).
dos::HostFaults& scratch_faults();

// Bytes 80h-FFh and control characters written as \xNN, for messages.
std::string printable(std::string_view bytes);

}  // namespace fuzz
