// command_line.h: a program's command line as a Windows program takes it apart: tokens joined by
// the quoting rules that the C run time undoes, and a line split back into argc and argv by those
// rules, so that the bench can say what a program really receives.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The longest command line the system hands to a program: 32,767 UTF-16 characters with the
// terminating zero.
constexpr std::size_t COMMAND_LINE_LIMIT = 32767;

// The tokens as one command line, each of which splits back into exactly that token. The first
// is the program's name, which the run time takes up to the next space outside quotes and in
// which it undoes no backslash: it is quoted when it is empty or holds a space or a tab. Any other
// token that is empty or holds a space, a tab or a quote is quoted, every quote in it escaped and
// the backslashes before a quote (or before the closing quote) doubled.
std::string JoinTokens(const std::vector<std::string>& tokens);

// The argument vector that a C program's main receives for `line` (UTF-8). An empty line gives
// the program's own path as argv[0], as the run time fills it in.
std::vector<std::string> SplitCommandLine(const std::string& line, const std::string& program);

// The length of a UTF-8 text in UTF-16 characters, the unit of the system's limit.
std::size_t Utf16Length(const std::string& text);

// How a run's messages show a command line: `the command line "LINE" (argc N, argv[0] "…", …)`,
// the arguments as the program receives them.
std::string DescribeCommandLine(const std::string& line, const std::string& program);
