// The order of a search over many names against a plain model: names
// upper-cased a-z compared byte by byte (bytes from 80h up after all
// others), ties by the exact bytes. The names share long beginnings, differ
// only in case, in their seventeenth byte or beyond, or end where another
// goes on, so that every step of the comparison is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "tests/support/scratch_dir.h"
#include "program/drive_map.h"

namespace dos {
namespace {

std::string upper(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return name;
}

// A few hundred names are sorted by comparing, more by their keys' digits;
// both orders must be the model's.
void check_order_of(std::size_t count) {
    SCOPED_TRACE(count);
    support::ScratchDir scratch;
    std::mt19937 random(31);
    const std::string stems[] = {"LONG_NAME_SHARED",
                                 "long_name_shared",
                                 "Long_Name_Shared_",
                                 "DATA",
                                 "data",
                                 "x",
                                 "LONG_NAME_SHARE",
                                 "\x81"
                                 "ber",
                                 "_under",
                                 "Zed"};
    std::set<std::string> names;
    while (names.size() < count) {
        std::string name = stems[random() % std::size(stems)];
        const std::size_t tail = random() % 4;
        for (std::size_t i = 0; i < tail; ++i) name += "aAbB_~\xE9"[random() % 7];
        if (random() % 3 == 0) name += ".DAT";
        names.insert(name);
    }
    for (const std::string& name : names) scratch.write_file(name, "");

    std::vector<std::string> model(names.begin(), names.end());
    std::sort(model.begin(), model.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = upper(a), ub = upper(b);
        return ua != ub ? ua < ub : a < b;
    });

    std::unique_ptr<Host> host = make_posix_host();
    ScriptedConsole console;
    MachineConfig config;
    config.drives = {{'C', scratch.path()}};
    config.host_working_directory = scratch.path();
    MachineOnHost machine(config, *host, console);
    std::vector<std::string> found;
    FindRecord record;
    for (ErrorCode status = machine.find_first("C:\\*", 0x37, record); status == error::none;
         status = machine.find_next(record)) {
        found.push_back(record.name);
    }
    // "*" finds the names without an extension only.
    std::vector<std::string> expected;
    for (const std::string& name : model) {
        if (name.find('.') == std::string::npos) expected.push_back(name);
    }
    EXPECT_EQ(found, expected);

    found.clear();
    for (ErrorCode status = machine.find_first("C:\\*.*", 0x37, record); status == error::none;
         status = machine.find_next(record)) {
        found.push_back(record.name);
    }
    EXPECT_EQ(found, model);
}

TEST(SearchOrder, ManyNamesAgreeWithThePlainModel) {
    for (const std::size_t count : {200, 3000}) check_order_of(count);
}

}  // namespace
}  // namespace dos
