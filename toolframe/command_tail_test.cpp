// The command-tail conventions both file tools follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolframe/frame.h"

namespace toolframe {
namespace {

MessageText tail_of(const std::vector<std::string>& parameters) {
    auto host = dos::make_posix_host();
    dos::ScriptedConsole console;
    dos::MachineConfig config;
    config.parameters = parameters;
    dos::Machine machine(config, *host, console);
    MessageText command_text{"stale contents that are longer than the tail"};
    read_command_tail(machine, command_text);
    return command_text;
}

TEST(ReadCommandTail, EachParameterBehindOneBlankUpperCased) {
    struct Case {
        std::vector<std::string> parameters;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"*.pas", "b:/s"}, " *.PAS B:/S"},
        {{"*.PAS", "B:/S"}, " *.PAS B:/S"},
        {{"\x81" "ber\x84", "Tab\there"}, " \x81" "BER\x84 TAB\tHERE"},  // only a-z change
        {{"b:\\my dir"}, std::string(" B:\\MY") + parameter_blank + "DIR"},
        {{std::string(300, 'x')}, " " + std::string(300, 'X')},  // not cut
    };
    for (const Case& c : cases) EXPECT_EQ(tail_of(c.parameters).view(), c.expected);
}

TEST(ReadCommandTail, ParameterBlanksComeBack) {
    MessageText words = tail_of({"b:\\my dir", "a b"});
    restore_parameter_blanks(words);
    EXPECT_EQ(words.view(), " B:\\MY DIR A B");
}

TEST(OptionScan, TakesOptionsFromTheLeftAndBlanksThem) {
    MessageText text{" *.PAS B:/S/D 1.1.1990/A"};
    std::string letters;
    std::size_t slash = 0;
    while (find_option(text, slash)) {
        letters += text.byte(slash + 1);
        if (text.byte(slash + 1) == 'A') {
            dos::PackedDate date = 0;
            ASSERT_TRUE(parse_date(text, slash + 1, date));
            EXPECT_EQ(date, dos::pack_date(1990, 1, 1));
        }
        blank_option(text, slash);
    }
    EXPECT_EQ(letters, "SDA");
    EXPECT_EQ(text.view(), " *.PAS B:" + std::string(15, ' '));  // every option character blanked
    trim_blanks(text);
    EXPECT_EQ(text.view(), "*.PAS B:");
}

TEST(OptionScan, FindsNoSlashInAPlainTail) {
    std::size_t slash = 99;
    EXPECT_FALSE(find_option(MessageText{" *.PAS B:"}, slash));
    EXPECT_EQ(slash, 99u);
    EXPECT_TRUE(find_option(MessageText{"A/"}, slash));
    EXPECT_EQ(slash, 1u);
}

TEST(TrimBlanks, RemovesOnlyBlanksAtBothEnds) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"   *.PAS B:  ", "*.PAS B:"}, {"", ""},        {"     ", ""},
        {"\t*.PAS\t", "\t*.PAS\t"},     {"A  B", "A  B"}, {" X", "X"},
    };
    for (const Case& c : cases) {
        MessageText text{c.text};
        trim_blanks(text);
        EXPECT_EQ(text.view(), c.expected) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace toolframe
