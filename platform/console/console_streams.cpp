/*
 * Moves console text through two 64 KiB blocks, while the deriving console supplies the calls that
 * reach the host. Output enters at put, waits in the shared array between the two atomic offsets,
 * and leaves through write_gathered or, on a break, through a signal handler reading the same
 * offsets. An error met before a read waits in pending_error_ until the next put or flush returns
 * it. Input comes in by fill and goes out by take or take_line; take checks no bounds, so
 * available must have returned true just before it.
 */
#include "console/console_streams.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "console/console.h"

namespace dos {

char gathered[gather_capacity];
std::atomic<std::size_t> gathered_start{0};
std::atomic<std::size_t> gathered_end{0};

namespace {

// The host's reason for the first write to standard output that failed
// (0 while none has; -1 for a write that took nothing without a reason).
int output_failure = 0;

}  // namespace

ErrorCode console_write_error(int host_error) {
    // Later failures still get their DOS code below but leave the stored reason alone, so the
    // program's last line names the first cause.
    if (output_failure == 0) output_failure = host_error;
    switch (host_error) {
        case EBADF: return error::invalid_handle;
        case EACCES:
        case EPERM: return error::access_denied;
        case EIO:
        case ENOSPC:
#if defined(EDQUOT)
        case EDQUOT:
#endif
        case EFBIG:
        case EPIPE: return error::write_fault;
        default: return error::general_failure;
    }
}

std::string standard_output_failure() {
    if (output_failure == 0) return {};
    if (output_failure < 0) return "nothing could be written";
    return std::strerror(output_failure);
}

// ---------------------------------------------------------------- output

ErrorCode GatheringOutput::put(std::string_view text, bool straight) {
    ErrorCode result = std::exchange(pending_error_, error::none);
    auto note = [&result](ErrorCode error) {
        if (result == error::none) result = error;
    };
    if (straight || !first_write_done_) {
        first_write_done_ = true;
        note(write_straight(text));
        return result;
    }
    // Draining first keeps the order of the texts: with 65,000 bytes gathered, a text of 1,000
    // would reach 66,000, past 65,536, so the old bytes go out and the new text lands at offset 0.
    if (gathered_end.load() + text.size() > gather_capacity) note(write_gathered());
    if (text.size() >= gather_capacity) {
        note(write_straight(text));
    } else {
        const std::size_t at = gathered_end.load();
        std::memcpy(gathered + at, text.data(), text.size());
        // Stored after the copy, so that a break in between does not write bytes that are not
        // there yet.
        gathered_end.store(at + text.size());
    }
    return result;
}

ErrorCode GatheringOutput::flush() {
    const ErrorCode result = std::exchange(pending_error_, error::none);
    const ErrorCode error = write_gathered();
    return result != error::none ? result : error;
}

ErrorCode GatheringOutput::write_gathered() {
    std::size_t start = gathered_start.load();
    const std::size_t end = gathered_end.load();
    ErrorCode result = error::none;
    while (start < end) {
        std::size_t put = 0;
        const int failure = write_some(gathered + start, end - start, put);
        if (failure == 0 && put > 0) {
            start += put;
            // Published after each partial write, so that a break during the next one goes on from
            // here instead of repeating what already went out.
            gathered_start.store(start);
        } else {
            result = console_write_error(failure != 0 ? failure : -1);
            break;
        }
    }
    // End first: a break then sees nothing left at every moment.
    gathered_end.store(0);
    gathered_start.store(0);
    return result;
}

void GatheringOutput::keep_error(ErrorCode error) {
    if (error != error::none && pending_error_ == error::none) pending_error_ = error;
}

// ---------------------------------------------------------------- input

BufferedInput::BufferedInput() : block_(new char[capacity]) {}

bool BufferedInput::fill() {
    if (ended_) return false;
    // Drops whatever the block still holds, so callers come here once available() has returned
    // false.
    start_ = end_ = 0;
    std::size_t got = 0;
    if (read_some(block_.get(), capacity, got) && got > 0) {
        end_ = got;
        return true;
    }
    ended_ = true;
    return false;
}

bool BufferedInput::available() {
    // With an empty block the flag stays set: after "abc\r", an LF that opens the next block is
    // still dropped.
    if (skip_line_feed_ && start_ < end_) {
        if (block_[start_] == '\n') ++start_;
        skip_line_feed_ = false;
    }
    return start_ < end_;
}

bool BufferedInput::take_line(std::string& line) {
    line.clear();
    bool took_any = false;
    for (;;) {
        if (!available()) {
            // Going round again runs available() on the new block, which removes such an LF before
            // the scan below could take it for an empty line.
            if (fill()) continue;
            return took_any;  // a last line without a line end
        }
        const char* from = block_.get() + start_;
        const std::size_t count = end_ - start_;
        std::size_t length = 0;
        while (length < count && from[length] != '\r' && from[length] != '\n') ++length;
        line.append(from, length);
        took_any = true;
        start_ += length;
        if (length < count) {
            skip_line_feed_ = block_[start_] == '\r';
            ++start_;
            return true;
        }
    }
}

}  // namespace dos
