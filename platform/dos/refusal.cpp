#include "dos/refusal.h"

namespace dos {

namespace {
// One per thread: a program runs its services on one, and tests that run
// machines side by side keep theirs apart.
thread_local Refusal kept = Refusal::none;
}  // namespace

void note_refusal(Refusal why) { kept = why; }
Refusal last_refusal() { return kept; }
void clear_refusal() { kept = Refusal::none; }

}  // namespace dos
