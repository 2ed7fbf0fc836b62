// command_line.cpp: a command line joined from tokens and split back as the C run time splits it.
#include "rules/command_line.h"

namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

// A token after the program's name, quoted so that it splits back unchanged.
void AppendQuoted(const std::string& token, std::string* line) {
    if (!token.empty() && token.find_first_of(" \t\"") == std::string::npos) {
        *line += token;
        return;
    }
    *line += '"';
    std::size_t backslashes = 0;
    for (const char c : token) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stay.
        line->append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        *line += c;
    }
    // The closing quote follows: the backslashes before it are doubled too.
    line->append(2 * backslashes, '\\');
    *line += '"';
}

} // namespace

std::string JoinTokens(const std::vector<std::string>& tokens) {
    std::string line;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) {
            line += ' ';
            AppendQuoted(tokens[i], &line);
        } else if (tokens[i].empty() || tokens[i].find_first_of(" \t") != std::string::npos) {
            line += '"' + tokens[i] + '"';
        } else {
            line += tokens[i];
        }
    }
    return line;
}

std::vector<std::string> SplitCommandLine(const std::string& line, const std::string& program) {
    if (line.empty()) {
        return {program};
    }
    std::vector<std::string> argv;
    std::size_t at = 0;
    // The program's name: quotes switch the quoting on and off, and nothing else is undone.
    std::string name;
    bool quoted = false;
    for (; at < line.size() && (quoted || !Blank(line[at])); ++at) {
        if (line[at] == '"') {
            quoted = !quoted;
        } else {
            name += line[at];
        }
    }
    argv.push_back(name);
    for (;;) {
        while (at < line.size() && Blank(line[at])) {
            ++at;
        }
        if (at >= line.size()) {
            return argv;
        }
        std::string argument;
        quoted = false;
        while (at < line.size() && (quoted || !Blank(line[at]))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == '\\') {
                ++backslashes;
                ++at;
            }
            if (at >= line.size() || line[at] != '"') {
                // Backslashes not before a quote are themselves.
                argument.append(backslashes, '\\');
                if (at < line.size() && (quoted || !Blank(line[at]))) {
                    argument += line[at++];
                }
                continue;
            }
            argument.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                argument += '"'; // an escaped quote
            } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                argument += '"'; // a doubled quote within quotes is one quote, still quoted
                ++at;
            } else {
                quoted = !quoted;
            }
            ++at;
        }
        argv.push_back(argument);
    }
}

std::size_t Utf16Length(const std::string& text) {
    std::size_t length = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A lead byte counts one; a character beyond the first plane (lead byte 0xF0 and up) is
        // a pair of surrogates.
        if ((byte & 0xC0) != 0x80) {
            length += byte >= 0xF0 ? 2 : 1;
        }
    }
    return length;
}

std::string DescribeCommandLine(const std::string& line, const std::string& program) {
    const std::vector<std::string> argv = SplitCommandLine(line, program);
    std::string text = "the command line \"" + line + "\" (argc " + std::to_string(argv.size());
    for (std::size_t i = 0; i < argv.size(); ++i) {
        text += ", argv[" + std::to_string(i) + "] \"" + argv[i] + "\"";
    }
    return text + ")";
}
