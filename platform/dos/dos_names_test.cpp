// DOS's own rules of names: wildcards as DOS matches them.
#include <gtest/gtest.h>

#include "dos/dos_names.h"

namespace dos {
namespace {

// One row of the table below: wildcard_match takes both texts as views, so they end at their first
// zero byte.
struct WildcardCase {
    const char* pattern;
    const char* name;
    // True only when base and extension both match: "*" fails on README.TXT because its empty
    // extension cannot take TXT.
    bool matches;
};

TEST(WildcardMatch, FollowsTheDosRules) {
    // '?' may match nothing only once the name part is used up: in "?OO" against "OO" it takes the
    // first O, the next O matches, and the pattern's last O is left over.
    const WildcardCase cases[] = {
        {"*.*", "README", true},
        {"*.*", "foo.pas", true},
        {"*.*", ".profile", true},
        {"*.PAS", "foo.pas", true},
        {"*.PAS", "foo.pasx", false},
        {"FOO?.PAS", "FOO.PAS", true},
        {"FOO?.PAS", "FOOD.PAS", true},
        {"FOO?.PAS", "FOODS.PAS", false},
        {"?OO.PAS", "OO.PAS", false},
        {"*", "README", true},
        {"*", "README.TXT", false},
        {"README", "readme", true},
        {"README", "README.TXT", false},
        {"*.", "README", true},
        {"A*B.C", "AxyzB.C", true},
        {"A*B.C", "AB.C", true},
        {"A*B.C", "AxyzBq.C", false},
        {"*B*.*", "abc.d", true},
        {"*.tar.gz", "a.tar.gz", true},
        {"*.tar.gz", "a.b.gz", false},  // the pattern's base is "*.tar"
        {"*.gz", "backup.2024.tar.gz", true},
        {"backup.2024.*", "backup.2024.tar", true},
        {"backup.2024.*", "backup.2024.tar.gz", false},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"\xE4*.*", "\xC4.x", false},  // only a-z fold
        {"\xE4*.*", "\xE4.x", true},
        {"?.?", "a.b", true},
        {"??.??", "a.b", true},
    };
    for (const auto& row : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the message has to tell which row
        // failed.
        EXPECT_EQ(wildcard_match(row.pattern, row.name), row.matches) << row.pattern << " vs " << row.name;
    }
}

}  // namespace
}  // namespace dos
