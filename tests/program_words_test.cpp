// The two words every program answers itself: a lone --help writes a short
// usage in the build's language and a lone --version the program's name and the project's version,
// both on standard output with exit code 0, whatever the environment says
// and without reading a key. Any other command line, also one that holds
// these words beside others or in another case, goes to the tool as before.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::vector<std::string> programs = {"swaptext",  "seektext", "trafil-en", "trafil-fr",
                                           "trafil-de", "ordix-en", "ordix-fr",  "ordix-de"};

class ProgramWords : public ::testing::Test {
protected:
    support::RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                           std::vector<std::pair<std::string, std::string>> environment = {}) {
        support::RunOptions options;
        options.working_directory = scratch.path_of("");
        options.environment = std::move(environment);
        bool drives_given = false;
        for (const auto& variable : options.environment) drives_given |= variable.first == "DOS_DRIVES";
        if (!drives_given) options.environment.push_back({"DOS_DRIVES", "C=" + scratch.path_of("")});
        return support::run_program(support::program_path(program), arguments, "keys", options);
    }
    support::ScratchDir scratch;
};

// The codes a usage lists: the first word of each line of its exit status
// section (the lines after `heading` that begin with two blanks).
std::vector<std::string> listed_exit_codes(const std::string& usage, const std::string& heading) {
    std::vector<std::string> codes;
    std::size_t at = usage.find(heading + "\n");
    if (at == std::string::npos) return codes;
    at += heading.size() + 1;
    // A code stands at the third column; the lines that carry its causes on
    // stand further in.
    while (usage.compare(at, 2, "  ") == 0) {
        const std::size_t end = usage.find('\n', at);
        const std::size_t word = usage.find_first_not_of(' ', at);
        if (word == at + 2) codes.push_back(usage.substr(word, usage.find(' ', word) - word));
        at = end + 1;
    }
    return codes;
}

std::string cp437_as_utf8(const std::string& bytes) {
    std::string text;
    iconv_t converter = iconv_open("UTF-8", "CP437");
    if (converter == reinterpret_cast<iconv_t>(-1)) return text;
    std::string in = bytes;
    std::string out(bytes.size() * 3, '\0');
    char* in_at = in.data();
    char* out_at = out.data();
    std::size_t in_left = in.size(), out_left = out.size();
    if (iconv(converter, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1))
        text.assign(out.data(), out.size() - out_left);
    iconv_close(converter);
    return text;
}

// In the build's language, with every exit code the program can give.
TEST_F(ProgramWords, LoneHelpWritesTheUsageInTheBuildsLanguage) {
    struct Row {
        std::string program;
        std::string first_words, heading, last_line;
        std::vector<std::string> exit_codes;
        std::string sample;  // a word of the build's language, in UTF-8
    };
    const std::vector<std::string> file_tool_codes = {"0", "1", "2", "5", "26", "255"};
    const Row rows[] = {
        {"trafil-en", "Usage: trafil-en ", "Exit status:", "See trafil(1).", file_tool_codes, "destination"},
        {"trafil-fr", "Utilisation : trafil-fr ", "Code de retour :", "Voir trafil(1).", file_tool_codes,
         "d\xC3\xA9truit"},
        {"trafil-de", "Aufruf: trafil-de ", "Exit-Status:", "Siehe trafil(1).", file_tool_codes,
         "\xC3\xBC"
         "berpr\xC3\xBC"
         "fen"},
        {"ordix-en", "Usage: ordix-en ", "Exit status:", "See ordix(1).", file_tool_codes, "entries"},
        {"ordix-fr", "Utilisation : ordix-fr ", "Code de retour :", "Voir ordix(1).", file_tool_codes,
         "entr\xC3\xA9"
         "es"},
        {"ordix-de", "Aufruf: ordix-de ", "Exit-Status:", "Siehe ordix(1).", file_tool_codes,
         "Eintr\xC3\xA4"
         "ge"},
        {"swaptext",
         "Usage: swaptext ",
         "Exit status (a run-time error report gives its error number):",
         "See swaptext(1).",
         {"0", "1", "2", "6", "29", "100", "101", "other", "255"},
         "replace"},
        {"seektext",
         "Usage: seektext ",
         "Exit status (a run-time error report gives its error number):",
         "See seektext(1).",
         {"0", "1", "2", "6", "29", "100", "other", "255"},
         "line numbers"},
    };
    for (const Row& row : rows) {
        const auto result = run(row.program, {"--help"});
        EXPECT_EQ(result.exit_code, 0) << row.program;
        EXPECT_EQ(result.out.rfind(row.first_words, 0), 0u) << row.program << ":\n" << result.out;
        EXPECT_TRUE(result.out.ends_with("\n" + row.last_line + "\n")) << row.program;
        EXPECT_EQ(listed_exit_codes(result.out, row.heading), row.exit_codes) << row.program << ":\n" << result.out;
        EXPECT_EQ(result.out.find('\r'), std::string::npos) << row.program;
        EXPECT_EQ(result.err, "") << row.program;

        // Code page 437 like every text of the tools: in a UTF-8 locale its
        // letters come as UTF-8.
        const auto utf8 = run(row.program, {"--help"}, {{"LC_ALL", "C.UTF-8"}});
        EXPECT_EQ(utf8.out, cp437_as_utf8(result.out)) << row.program;
        EXPECT_NE(utf8.out.find(row.sample), std::string::npos) << row.program << ":\n" << utf8.out;
    }
}

TEST_F(ProgramWords, LoneVersionWritesNameAndVersion) {
    for (const std::string& program : programs) {
        const auto result = run(program, {"--version"});
        EXPECT_EQ(result.exit_code, 0) << program;
        EXPECT_EQ(result.out, program + " (dostools) " DOSTOOLS_VERSION "\n") << program;
        EXPECT_EQ(result.err, "") << program;
    }
}

// Asked before the environment is read: a malformed setting does not stop it.
TEST_F(ProgramWords, AnsweredWhateverTheEnvironment) {
    for (const std::string& program : programs) {
        const auto result = run(program, {"--version"}, {{"DOS_DRIVES", "C=relative"}, {"DOS_PAUSE", "maybe"}});
        EXPECT_EQ(result.exit_code, 0) << program;
        EXPECT_EQ(result.out, program + " (dostools) " DOSTOOLS_VERSION "\n") << program;
    }
    EXPECT_EQ(run("ordix-en", {"x"}, {{"DOS_DRIVES", "C=relative"}}).exit_code, 2);
}

// Not alone, or not exactly these bytes: the tool reads its command line as
// it always has.
TEST_F(ProgramWords, AnyOtherCommandLineGoesToTheTool) {
    struct Row {
        std::string program;
        std::vector<std::string> arguments;
        std::string expected;  // a piece of the tool's own output
    };
    const Row rows[] = {
        {"trafil-en", {"--help", "/x"}, "\aBad entry! Explications:\r\n"},
        {"trafil-de", {"--version", "/x"}, "\aFalsche Eingabe! Erkl"},
        {"trafil-en", {"--Help"}, "\\--HELP not found\r\n"},
        {"ordix-en", {"--HELP"}, "\\--HELP\\*.* not found\r\n"},
        {"ordix-fr", {"--version", "/q"}, "\aMauvaise commande! Aide:\r\n"},
        {"seektext", {"--help", "x"}, "SEEKTEXT   1.0   24-III-1989\r\n"},
        {"swaptext", {"-help"}, "SWAPTEXT   1.0   19-XII-1989\r\n"},
        {"swaptext", {"--help "}, "SWAPTEXT   1.0   19-XII-1989\r\n"},
    };
    for (const Row& row : rows) {
        const auto result = run(row.program, row.arguments);
        EXPECT_NE(result.out.find(row.expected), std::string::npos) << row.program << ":\n" << result.out;
        EXPECT_EQ(result.out.find("Usage:"), std::string::npos) << row.program;
        EXPECT_EQ(result.out.find("(dostools)"), std::string::npos) << row.program;
    }
}

}  // namespace
