// What the consoles of every host share, internal to the console room:
// standard output gathered while it is no terminal (kept where a break may
// still write it), and standard input read in blocks and taken key by key
// or line by line. Each host's console gives the calls that move the bytes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dos/dos_types.h"

namespace dos {

constexpr std::size_t gather_capacity = 64 * 1024;

// The gathered output, bytes [start, end) not yet written, where a break
// handler may read it: the main flow publishes each change with one store.
extern char gathered[gather_capacity];
extern std::atomic<std::size_t> gathered_start;
extern std::atomic<std::size_t> gathered_end;

// The DOS error of a failed write to standard output (a host errno value;
// -1 for a write that took nothing without a reason). The first failure's
// reason is kept for the program's last line (standard_output_failure).
ErrorCode console_write_error(int host_error);

// Standard output, written at once or gathered.
class GatheringOutput {
public:
    virtual ~GatheringOutput() = default;

    // `text` for standard output: written at once on a terminal (`straight`)
    // and for the first text of a run (so that an output that takes nothing
    // at all, closed or a full device, fails the tool's first write rather
    // than one at some later point), else gathered. The error of this write,
    // or one kept since the last.
    ErrorCode put(std::string_view text, bool straight);
    // Writes what was gathered; the first error kept or met.
    ErrorCode flush();
    // Writes what was gathered and empties it; what could not be written is
    // dropped, the error is what counts.
    ErrorCode write_gathered();
    // An error met outside a write or flush (before a read): the next write
    // or flush reports it.
    void keep_error(ErrorCode error);

protected:
    // All of `bytes` to standard output, as the console shows them.
    virtual ErrorCode write_straight(std::string_view bytes) = 0;
    // Some of `bytes`, as they are; `put` is how many went. 0 or the host's
    // errno value (-1: nothing went without a reason).
    virtual int write_some(const char* bytes, std::size_t n, std::size_t& put) = 0;

private:
    bool first_write_done_ = false;
    ErrorCode pending_error_ = error::none;
};

// Standard input, read a block at a time.
class BufferedInput {
public:
    BufferedInput();
    virtual ~BufferedInput() = default;

    // Reads the next block; false at the end of input (a read error ends it
    // as well), and every call after.
    bool fill();
    bool ended() const { return ended_; }
    // Whether a byte waits in the block (an LF that ends a line begun with
    // CR in an earlier block is no byte).
    bool available();
    std::uint8_t take() { return static_cast<std::uint8_t>(block_[start_++]); }
    // The next line without its end (CR, LF or CR LF), read on as needed; a
    // last line without an end counts. False when input ends before a byte.
    bool take_line(std::string& line);

protected:
    // Reads up to `n` bytes into `buffer`; `got` 0 or false: the end.
    virtual bool read_some(char* buffer, std::size_t n, std::size_t& got) = 0;

private:
    static constexpr std::size_t capacity = 64 * 1024;
    std::unique_ptr<char[]> block_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    // A line ended at CR: an LF that follows belongs to that line end, even
    // when it arrives with a later read.
    bool skip_line_feed_ = false;
};

}  // namespace dos
