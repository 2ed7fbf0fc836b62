// command_line_test.cpp: a plugin's command line joined from tokens by the quoting rules, and split
// back as the C run time splits it for main.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/command_line.h"

namespace {

using Tokens = std::vector<std::string>;

// Lines as a C program's main received them under the run time (each seen so from a program that
// printed its argv), and lines the quoting rules make of tokens.
struct SplitCase {
    const char* line;
    Tokens argv;
};

const SplitCase SPLIT_CASES[] = {
    {"", {"C:\\bin\\p.exe"}}, // no line at all: the run time names the program itself
    {"\"\"", {""}},
    {" lead", {"", "lead"}}, // a blank first: an empty program name
    {"name \"a b\\\" next", {"name", "a b\" next"}},
    {"name \"a b\\\\\" next", {"name", "a b\\", "next"}},
    {"name \"\" x", {"name", "", "x"}},
    {"name\tb", {"name", "b"}},
    {"name x  ", {"name", "x"}},
    {"name a\\\\\\\\\"b c\"", {"name", "a\\\\b c"}},
    {"name a\\b\\ c", {"name", "a\\b\\", "c"}},
    {"n \"a\\\\\\\\\\\"b\"", {"n", "a\\\\\"b"}},
    {"name \"a\"\"b\" c", {"name", "a\"b", "c"}},
    {"name \"a b\"\"c d\" e", {"name", "a b\"c d", "e"}},
    {"\"C:\\x y\\p.exe\" n", {"C:\\x y\\p.exe", "n"}},
};

TEST(CommandLine, SplitAsTheRunTimeSplitsIt) {
    for (const SplitCase& c : SPLIT_CASES) {
        EXPECT_EQ(SplitCommandLine(c.line, "C:\\bin\\p.exe"), c.argv) << "line: " << c.line;
    }
}

struct JoinCase {
    Tokens tokens;
    const char* line;
};

const JoinCase JOIN_CASES[] = {
    {{"CDX_PLUGIN_INT_bench_1"}, "CDX_PLUGIN_INT_bench_1"},
    // A backslash before the closing quote is doubled, or it would escape the quote.
    {{"CDX_n", "a b\\", "next"}, "CDX_n \"a b\\\\\" next"},
    {{"n", ""}, "n \"\""},
    {{"n", "say \"hi\""}, "n \"say \\\"hi\\\"\""},
    {{"n", "a\\\\\"b"}, "n \"a\\\\\\\\\\\"b\""},
    {{"n", "tab\there"}, "n \"tab\there\""},
    {{"n", "C:\\dir\\"}, "n C:\\dir\\"},
    {{"n", "C:\\my dir\\"}, "n \"C:\\my dir\\\\\""},
    {{"n", "a\\b"}, "n a\\b"},
    {{"C:\\Program Files\\p.exe", "CDX_n"}, "\"C:\\Program Files\\p.exe\" CDX_n"},
    {{"", "x"}, "\"\" x"},
    {{}, ""},
};

TEST(CommandLine, JoinedByTheQuotingRulesAndSplitBackWhole) {
    for (const JoinCase& c : JOIN_CASES) {
        const std::string line = JoinTokens(c.tokens);
        EXPECT_EQ(line, c.line);
        if (!c.tokens.empty()) {
            EXPECT_EQ(SplitCommandLine(line, "p.exe"), c.tokens) << "line: " << line;
        }
    }
}

// Every token of up to five characters made of the characters that quoting is about, alone and
// beside another, comes back as it went.
TEST(CommandLine, EveryShortTokenComesBackUnchanged) {
    const char alphabet[] = {'a', ' ', '\t', '"', '\\'};
    std::vector<std::string> tokens{""};
    for (std::size_t begin = 0, length = 0; length < 5; ++length) {
        const std::size_t end = tokens.size();
        for (std::size_t i = begin; i < end; ++i) {
            for (const char c : alphabet) {
                tokens.push_back(tokens[i] + c);
            }
        }
        begin = end;
    }
    ASSERT_EQ(tokens.size(), 1u + 5 + 25 + 125 + 625 + 3125);
    for (const std::string& token : tokens) {
        const Tokens alone{"CDX_n", token};
        ASSERT_EQ(SplitCommandLine(JoinTokens(alone), "p.exe"), alone) << JoinTokens(alone);
        const Tokens beside{"CDX_n", token, token + "\\", "x"};
        ASSERT_EQ(SplitCommandLine(JoinTokens(beside), "p.exe"), beside) << JoinTokens(beside);
    }
}

TEST(CommandLine, DescribedAsTheProgramReceivesIt) {
    EXPECT_EQ(DescribeCommandLine("CDX_n \"a b\\\" next", "p.exe"),
              "the command line \"CDX_n \"a b\\\" next\" (argc 2, argv[0] \"CDX_n\", argv[1] "
              "\"a b\" next\")");
    EXPECT_EQ(DescribeCommandLine("", "C:\\p.exe"),
              "the command line \"\" (argc 1, argv[0] \"C:\\p.exe\")");
}

TEST(CommandLine, LengthInTheSystemsCharacters) {
    EXPECT_EQ(Utf16Length(""), 0u);
    EXPECT_EQ(Utf16Length("abc"), 3u);
    EXPECT_EQ(Utf16Length("\xC3\xA9"), 1u);                 // é
    EXPECT_EQ(Utf16Length("\xE6\x8F\x92\xE4\xBB\xB6"), 2u); // two CJK characters
    EXPECT_EQ(Utf16Length("-\xF0\x9F\x94\xA5.exe"), 7u);    // a surrogate pair
    EXPECT_EQ(Utf16Length(std::string(COMMAND_LINE_LIMIT, 'x')), COMMAND_LINE_LIMIT);
}

} // namespace
