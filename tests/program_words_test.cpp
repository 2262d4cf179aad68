// The two words every program answers itself: a lone --help writes a short
// usage and a lone --version the program's name and the project's version,
// both on standard output with exit code 0, whatever the environment says
// and without reading a key. Any other command line, also one that holds
// these words beside others or in another case, goes to the tool as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::vector<std::string> programs = {"swaptext",  "seektext",  "trafil-en", "trafil-fr",
                                           "trafil-de", "ordix-en",  "ordix-fr",  "ordix-de"};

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

TEST_F(ProgramWords, LoneHelpWritesTheUsage) {
    for (const std::string& program : programs) {
        const auto result = run(program, {"--help"});
        EXPECT_EQ(result.exit_code, 0) << program;
        EXPECT_EQ(result.out.rfind("Usage: " + program + " ", 0), 0u) << program << ":\n" << result.out;
        EXPECT_NE(result.out.find("See " + program.substr(0, program.find('-')) + "(1).\n"), std::string::npos)
            << program;
        EXPECT_EQ(result.out.find('\r'), std::string::npos) << program;
        EXPECT_EQ(result.err, "") << program;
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
