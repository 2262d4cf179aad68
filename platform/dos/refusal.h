// Why the last refusal was made, where its DOS error number alone cannot
// tell: error 5 stands for a name a drive cannot hold as much as for a full
// directory. DOS kept the same beside its numbers (its extended error); the
// services still answer with the number only, and a tool that explains a
// failure to the user asks here what lay behind it.
#pragma once

#include <cstdint>

namespace dos {

enum class Refusal : std::uint8_t {
    none,
    name_not_short,         // no 8.3 name: the drive holds nothing else
    name_not_in_code_page,  // a character that code page 437 lacks
    directory_full,         // a fixed root directory with no free slot
};

// Keeps `why` as the reason of the refusal being answered now.
void note_refusal(Refusal why);
// The reason kept since the last clear_refusal, or none.
Refusal last_refusal();
// Forgets it: a caller clears before the services whose failure it explains.
void clear_refusal();

}  // namespace dos
