// The progress line of a long copy, for a person watching a terminal: it
// stands on standard error (the console's status line), so the tool's own
// output stays as it is, and only once a copy has run for a second, so a
// run of quick copies shows nothing but its lines.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "filecopy/copy_texts.h"
#include "filecopy/trafil.h"

namespace filecopy {

using toolframe::Fill;
using toolframe::TextCursor;

namespace {

constexpr std::size_t largest_unit = 2;
// Counts are shown in the smallest unit that keeps them below this, so a
// figure has at most five digits.
constexpr std::uint64_t unit_limit = 10240;
// A time left beyond this is no estimate worth showing.
constexpr std::uint64_t longest_time_left = 99 * 3600 + 59 * 60 + 59;

// Unit 0 is 1024 bytes, 1 is 1024 x 1024, 2 is 1024 x 1024 x 1024.
std::uint64_t in_unit(std::uint64_t bytes, std::size_t unit) { return bytes >> (10 * (unit + 1)); }

std::size_t unit_for(std::uint64_t bytes) {
    std::size_t unit = 0;
    while (unit < largest_unit && in_unit(bytes, unit) >= unit_limit) ++unit;
    return unit;
}

std::uint16_t digits_of(std::uint64_t value) {
    std::uint16_t digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

TextCursor put_two_digits(std::uint64_t value, TextCursor cursor) {
    return toolframe::format_uint64_padded(value, 2, Fill::zero, cursor);
}

// m:ss, or h:mm:ss from an hour on; "--:--" while nothing tells it.
TextCursor put_time_left(bool known, std::uint64_t seconds, TextCursor cursor) {
    if (!known || seconds > longest_time_left) return toolframe::put_bytes("--:--", cursor);
    if (seconds >= 3600) {
        cursor = toolframe::format_uint64(seconds / 3600, cursor);
        cursor = toolframe::put_char(':', cursor);
        cursor = put_two_digits(seconds / 60 % 60, cursor);
    } else {
        cursor = toolframe::format_uint64(seconds / 60, cursor);
    }
    cursor = toolframe::put_char(':', cursor);
    return put_two_digits(seconds % 60, cursor);
}

}  // namespace

void build_progress_line(std::string_view name, std::uint64_t done, std::uint64_t size,
                         std::chrono::milliseconds elapsed, MessageText& line) {
    const double seconds = static_cast<double>(elapsed.count()) / 1000;
    // Whole percent, 100 only once everything is there.
    std::uint64_t percent = 100;
    if (done < size) percent = std::min<std::uint64_t>(99, static_cast<std::uint64_t>(100.0 * done / size));
    TextCursor cursor = toolframe::format_uint64_padded(percent, 3, Fill::blank, toolframe::start_of(line));
    cursor = toolframe::put_bytes("%  ", cursor);

    // Done and in all in the unit of the size, done aligned under its width.
    const std::size_t unit = unit_for(size);
    cursor = toolframe::format_uint64_padded(in_unit(done, unit), digits_of(in_unit(size, unit)), Fill::blank, cursor);
    cursor = toolframe::put_char('/', cursor);
    cursor = toolframe::format_uint64(in_unit(size, unit), cursor);
    cursor = toolframe::put_char(' ', cursor);
    cursor = toolframe::copy_asciiz(msg_size_units[unit], cursor);
    cursor = toolframe::put_bytes("  ", cursor);

    // Bytes a second, in whole numbers that cannot overflow.
    const auto elapsed_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
    const std::uint64_t rate = elapsed_ms == 0 ? 0 : done / elapsed_ms * 1000 + done % elapsed_ms * 1000 / elapsed_ms;
    const std::size_t rate_unit = unit_for(rate);
    cursor = toolframe::format_uint64(in_unit(rate, rate_unit), cursor);
    cursor = toolframe::put_char(' ', cursor);
    cursor = toolframe::copy_asciiz(msg_size_units[rate_unit], cursor);
    cursor = toolframe::put_bytes("/s  ", cursor);

    // What is left at the rate so far, in whole seconds begun: 0:00 only
    // once everything is there.
    double left = 0;
    if (done < size && done != 0)
        left = std::ceil(seconds * static_cast<double>(size - done) / static_cast<double>(done));
    const bool in_range = (done != 0 || size == 0) && left <= static_cast<double>(longest_time_left);
    cursor = toolframe::copy_asciiz(msg_time_left_before, cursor);
    cursor = put_time_left(in_range, in_range ? static_cast<std::uint64_t>(left) : 0, cursor);
    cursor = toolframe::copy_asciiz(msg_time_left_after, cursor);
    cursor = toolframe::put_bytes("  ", cursor);
    toolframe::end_text(toolframe::put_bytes(name, cursor));
}

void start_progress(CopyRun& run) {
    dos::Machine& machine = run.frame.machine;
    CopyProgress& progress = run.progress;
    progress = CopyProgress{};
    progress.wanted = machine.console().status_line_available();
    if (progress.wanted) progress.started = machine.steady_time();
}

void advance_progress(CopyRun& run, std::uint64_t written) {
    CopyProgress& progress = run.progress;
    if (!progress.wanted) return;
    progress.done += written;
    dos::Machine& machine = run.frame.machine;
    const auto now = machine.steady_time();
    if (now - progress.started < progress_after) return;
    if (progress.shown && now - progress.last_shown < progress_every) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - progress.started);
    build_progress_line(run.file_name.view(), progress.done, run.source_record.size, elapsed, run.progress_line);
    machine.console().show_status(run.progress_line.view());
    progress.shown = true;
    progress.last_shown = now;
}

void end_progress(CopyRun& run) {
    if (std::exchange(run.progress.shown, false)) run.frame.machine.console().clear_status();
}

}  // namespace filecopy
