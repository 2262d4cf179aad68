// What a header of the project declares, read from its text: for the tests
// that check a list against the calls of an interface.
#pragma once

#include <string>
#include <vector>

namespace support {

// The names of the calls that `class class_name` in the header at
// `header_path` declares with `ending` in their declaration ("= 0" for the
// pure calls, "override" for the overrides, "virtual" for any virtual one),
// comments left out, in their order.
std::vector<std::string> calls_declared(const std::string& header_path, const std::string& class_name,
                                        const char* ending);

}  // namespace support
