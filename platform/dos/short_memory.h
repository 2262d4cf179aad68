// The setting that the run's short memories share (the directories a host
// holds open, the remembered answers of look-ups and walks of paths): one
// length of time and the clock it runs on, made once by the program entry.
#pragma once

#include <chrono>
#include <functional>

namespace dos {

// The clock that the layer's short memories (held directories, remembered
// answers and walks) run on: steady time, and one that tests can set.
// Empty: the real steady clock.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
inline std::chrono::steady_clock::time_point monotonic_now(const MonotonicClock& clock) {
    return clock ? clock() : std::chrono::steady_clock::now();
}

// How long the layer's short memories take what they found as still so: the
// directories the host holds open, the answers of look-ups, the machine's
// walks of paths and its check that a listed directory's path still leads
// to it. A run has one, so that no memory outlives another and a change made
// behind the layer's back is seen by all of them at once. Zero (as built by
// default): nothing is remembered, and every question goes to the host.
// Whatever a memory holds only saves asking again; no memory decides
// whether a file is written, replaced or removed.
struct ShortMemory {
    using Clock = std::chrono::steady_clock;

    Clock::duration lifetime{};
    MonotonicClock clock;

    bool remembers() const { return lifetime.count() > 0; }
    Clock::time_point now() const { return monotonic_now(clock); }
    // Whether what was found at `when` may still stand at `now`.
    bool fresh(Clock::time_point when, Clock::time_point now) const { return remembers() && now - when <= lifetime; }
};

}  // namespace dos
