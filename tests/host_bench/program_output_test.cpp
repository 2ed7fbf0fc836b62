// program_output_test.cpp: a program's output kept within its bounds however it comes, and every
// line of it shown escaped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "record/program_output.h"

namespace {

using Lines = std::vector<std::string>;

// Checks that a program's output, handed to Append in pieces, comes back as escaped lines within
// the bounds set for it. The table pairs a raw line with what EscapedLine must give; Kept passes a
// whole text in one Append, while the tests after it also cut the text up. KeptLines returns lines
// already escaped, so the expectations spell \x0D out as text. Past its head and tail bounds an
// output keeps its two ends with a marker between them.
struct EscapeCase {
    const char* line;
    const char* shown;
};

const EscapeCase ESCAPE_CASES[] = {
    {"Verdict: PASS (1 passed, 0 failed)", "Verdict: PASS (1 passed, 0 failed)"},
    {"tab\tstays", "tab\tstays"},
    {"\rover the line", "\\x0Dover the line"},
    {"\x1b[1A\x1b[2Kup and clear", "\\x1B[1A\\x1B[2Kup and clear"},
    {"\x7f", "\\x7F"},
    {"caf\xC3\xA9", "caf\xC3\xA9"}, // é
    {"\xE6\x8F\x92\xE4\xBB\xB6-\xF0\x9F\x94\xA5", "\xE6\x8F\x92\xE4\xBB\xB6-\xF0\x9F\x94\xA5"},
    {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},     // U+10FFFF, the last there is
    {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // past it
    {"\xC2\x85", "\\xC2\\x85"},                   // a C1 control, NEL
    {"a\xE2\x80\xA8"
     "b",
     "a\\xE2\\x80\\xA8"
     "b"},                               // the line separator
    {"\xE2\x80\xA9", "\\xE2\\x80\\xA9"}, // the paragraph separator
    {"\xE2\x80\xAE"
     "ssap",
     "\\xE2\\x80\\xAE"
     "ssap"},                                                 // right-to-left override
    {"\xE2\x81\xA6", "\\xE2\\x81\\xA6"},                      // left-to-right isolate
    {"\xE2\x80\xA7\xE2\x80\xAF", "\xE2\x80\xA7\xE2\x80\xAF"}, // their neighbours are text
    {"\x80 alone", "\\x80 alone"},                            // a continuation byte with no lead
    {"\xC0\xAF", "\\xC0\\xAF"},                               // an overlong slash
    {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                      // a surrogate
    {"\xEF\xBF\xBE", "\\xEF\\xBF\\xBE"},                      // U+FFFE, no character in XML
    {"cut \xE6\x8F", "cut \\xE6\\x8F"}, // a character cut short by the line's end
    {"\xff\xfe", "\\xFF\\xFE"},
};

TEST(ProgramOutput, EveryLineShownEscaped) {
    for (const EscapeCase& c : ESCAPE_CASES) {
        EXPECT_EQ(EscapedLine(c.line), c.shown) << c.line;
    }
    // The length is given because a NUL ends a C string: from the literal alone the string would
    // be just "a".
    EXPECT_EQ(EscapedLine(std::string("a\0b", 3)), "a\\x00b");
}

Lines Kept(const std::string& text) {
    ProgramOutput output;
    output.Append(text.data(), text.size());
    return output.KeptLines();
}

TEST(ProgramOutput, LinesAsWrittenWithTheirEnds) {
    EXPECT_EQ(Kept(""), Lines{});
    EXPECT_EQ(Kept("a\r\nb\n"), (Lines{"a", "b"}));
    EXPECT_EQ(Kept("a\nb"), (Lines{"a", "b"}));
    // A CR belongs to the line's end when an LF follows it; elsewhere it stays in the line,
    // escaped. The second LF ends an empty line, which is kept.
    EXPECT_EQ(Kept("a\rb\n\n"), (Lines{"a\\x0Db", ""}));
    EXPECT_EQ(Kept("\r\n"), Lines{""});

    ProgramOutput output;
    // The first CR and its LF arrive in different pieces and "two" is cut in half: 4 + 3 + 7 = 14
    // bytes. "three" has no LF but still counts as the third line.
    for (const char* piece : {"one\r", "\ntw", "o\nthree"}) {
        output.Append(piece, std::string(piece).size());
    }
    EXPECT_EQ(output.lines(), 3u);
    EXPECT_EQ(output.total(), 14u);
    EXPECT_EQ(output.KeptLines(), (Lines{"one", "two", "three"}));
    EXPECT_EQ(output.LastLines(2), (Lines{"two", "three"}));
    EXPECT_EQ(output.LastLines(10), (Lines{"one", "two", "three"}));
}

// What a program wrote in pieces of every size, against what keeping its first and last bytes
// of the whole should give.
TEST(ProgramOutput, KeepsItsHeadAndTailWhateverThePieces) {
    std::string whole;
    for (int n = 0; whole.size() < 5000; ++n) {
        whole += "line " + std::to_string(n) + (n % 7 == 0 ? "\r\n" : "\n");
    }
    const std::size_t head = 40, tail = 300;
    // 299 to 301 lie around the tail's bound, and 4096 exceeds head and tail together. The text
    // comes to 5001 bytes, so pieces of 5000 end with an Append of one byte.
    for (const std::size_t piece : {1u, 3u, 64u, 299u, 300u, 301u, 4096u, 5000u}) {
        ProgramOutput output(head, tail);
        for (std::size_t at = 0; at < whole.size(); at += piece) {
            output.Append(whole.data() + at, std::min(piece, whole.size() - at));
        }
        ASSERT_EQ(output.total(), whole.size());
        EXPECT_EQ(output.leftOut(), whole.size() - head - tail) << "pieces of " << piece;
        EXPECT_EQ(output.tailKept(), tail);

        ProgramOutput first(head, tail), last(head, tail);
        first.Append(whole.data(), head);
        last.Append(whole.data() + whole.size() - tail, tail);
        Lines expected = first.KeptLines();
        std::string marker = "[";
        marker += std::to_string(whole.size() - head - tail);
        expected.push_back(marker + " bytes left out]");
        const Lines tailLines = last.KeptLines();
        expected.insert(expected.end(), tailLines.begin(), tailLines.end());
        EXPECT_EQ(output.KeptLines(), expected) << "pieces of " << piece;
        EXPECT_EQ(output.LastLines(2), last.LastLines(2));
        // The count covers the lines left out too, not just those kept.
        EXPECT_EQ(output.lines(),
                  static_cast<std::uint64_t>(std::count(whole.begin(), whole.end(), '\n')));
    }
}

// A line however long is shown to a bounded width, what is left out counted; a character or an
// escape is never cut in two.
TEST(ProgramOutput, LinesCutToAWidth) {
    EXPECT_EQ(EscapedLine("abcdef", 4), "abcd [2 more bytes of this line left out]");
    EXPECT_EQ(EscapedLine("abcd", 4), "abcd");
    EXPECT_EQ(EscapedLine("ab\x1b"
                          "c",
                          5),
              "ab [2 more bytes of this line left out]");
    EXPECT_EQ(EscapedLine("ab\xC3\xA9", 3), "ab [2 more bytes of this line left out]");

    std::string controls(4 * 1024 * 1024, '\x1b');
    controls += '\n';
    ProgramOutput output;
    output.Append(controls.data(), controls.size());
    const Lines kept = output.KeptLines();
    ASSERT_EQ(kept.size(), 3u); // the head's part of the line, the bytes left out, the tail's
    for (const std::string& line : kept) {
        EXPECT_LE(line.size(), ProgramOutput::LINE_WIDTH + 50) << line.substr(0, 80);
    }
    EXPECT_NE(kept[0].find(" [16309 more bytes of this line left out]"), std::string::npos)
        << kept[0].substr(0, 80);
    EXPECT_EQ(output.LastLines(1), Lines{kept[2]});
}

TEST(ProgramOutput, ShownInASummary) {
    EXPECT_EQ(OutputShown(ProgramOutput(), 3, "the plugin's", "  "), "none\n");
    ProgramOutput output;
    // 18 is the literal's length without its closing NUL; it has to change with the text.
    output.Append("a\nVerdict: PASS\n\x1b\n", 18);
    EXPECT_EQ(OutputShown(output, 3, "the plugin's", "    "),
              "3 lines, the plugin's own, escaped:\n    | a\n    | Verdict: PASS\n    | \\x1B\n");
    EXPECT_EQ(OutputShown(output, 1, "the plugin's", "  "),
              "3 lines; the last 1, the plugin's own, escaped:\n  | \\x1B\n");

    // No LF in 100 bytes makes one line; 4 + 8 are kept and 88 left out.
    ProgramOutput flood(4, 8);
    const std::string text(100, 'x');
    flood.Append(text.data(), text.size());
    EXPECT_EQ(OutputExtent(flood),
              "1 line, 100 bytes, of which the first 4 and the last 8 are kept");
}

} // namespace
