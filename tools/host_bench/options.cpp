// options.cpp: the host bench's command line.
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Turns the command line into a BenchOptions and holds the help text. ParseOptions walks the
// arguments once from left to right and writes accepted values straight into the caller's options;
// small converters check each number or acknowledgement mode in full before they store it. The
// first bad argument ends the parse with a message, while rules about combinations wait until the
// walk is over, so the order of the options does not matter to them. The defaults and ranges
// quoted in the text are set elsewhere, in BenchOptions and in the parsing code, and must be
// changed together with it.
const char USAGE[] =
    "usage: host_bench [options] PLUGIN.exe\n"
    "       host_bench --external PROGRAM.exe\n"
    "\n"
    "Plays the host for a plugin: creates a block under a fresh name, starts the plugin with\n"
    "the name, takes its errors and captions, stops it and checks what it did.\n"
    "\n"
    "  --load N              load level 0..100 (default 100)\n"
    "  --cycles N            stop after N cycles (default 3)\n"
    "  --seconds S           stop after S seconds instead\n"
    "  --exit-timeout S      how long a stopped plugin may take to end (default 10)\n"
    "  --errors MODE         ack, never or delay=MS: how errorPending is taken (default ack)\n"
    "  --labels MODE         the same for labelsChanged\n"
    "  --gui                 a GUI plugin: the name follows the program's own name, and its\n"
    "                        windows are closed after the stop\n"
    "  --trace FILE          every change seen, as CSV: ms,field,value\n"
    "  --plot FILE.svg       a timeline of the run\n"
    "  --quiet               no live view; only the summary and the verdict\n"
    "  --external            run an external program, then check the sub-script it left\n"
    "                        beside itself (an older one is removed first)\n"
    "  --help                this text\n"
    "\n"
    "Exit code: 0 when every rule passed, 1 when one failed, 2 for a bad command line.\n";

namespace {

// The whole text must be one number within the range, and `value` keeps its old content otherwise.
// The limits must fit an int, because the result is narrowed to one.
bool ParseInt(const char* text, long low, long high, int* value) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // look like a failure.
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    // "12x" stops with `end` at the x, and an empty text leaves `end` at the start; both are
    // refused.
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

bool ParseSeconds(const char* text, double* value) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    // Written as !(parsed > 0) so that "nan", which strtod accepts, is refused as well: a
    // comparison with it is false. "inf" falls to the upper limit.
    if (errno != 0 || end == text || *end != '\0' || !(parsed > 0) || parsed > 86400) {
        return false;
    }
    *value = parsed;
    return true;
}

bool ParseAck(const char* text, AckPolicy* policy) {
    if (std::strcmp(text, "ack") == 0) {
        *policy = {AckMode::Ack, 0};
        return true;
    }
    if (std::strcmp(text, "never") == 0) {
        *policy = {AckMode::Never, 0};
        return true;
    }
    int delay = 0;
    // "delay=250" gives 250 from the text after the sixth character; "delay=" alone fails, as no
    // digits follow. The lower limit of 0 keeps the cast to unsigned exact.
    if (std::strncmp(text, "delay=", 6) == 0 && ParseInt(text + 6, 0, 600000, &delay)) {
        *policy = {AckMode::Delay, static_cast<unsigned>(delay)};
        return true;
    }
    return false;
}

} // namespace

// Values are stored as they are met, so after Help or Error `options` may be partly filled. When
// an option that takes a value is repeated, the last value stands.
ParseResult ParseOptions(int argc, const char* const* argv, BenchOptions* options,
                         std::string* message) {
    // `cycles` has a default, so its value alone cannot tell "--cycles 3" from no option at all.
    bool cyclesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        auto fail = [&](const std::string& why) {
            *message = why;
            return ParseResult::Error;
        };
        // Steps `i` past the value, so the loop does not read it as an option; call it at most
        // once per option. Whatever follows is taken: in "--load --gui" the second word becomes
        // the value and fails as a number.
        auto needValue = [&]() { return hasValue ? argv[++i] : nullptr; };

        if (option == "--help" || option == "-h") {
            return ParseResult::Help;
        } else if (option == "--quiet") {
            options->quiet = true;
        } else if (option == "--gui") {
            options->gui = true;
        } else if (option == "--external") {
            options->external = true;
        } else if (option == "--load") {
            const char* value = needValue();
            if (!value || !ParseInt(value, 0, 100, &options->loadLevel)) {
                return fail("--load takes a whole number from 0 to 100");
            }
        } else if (option == "--cycles") {
            const char* value = needValue();
            if (!value || !ParseInt(value, 1, 1000000, &options->cycles)) {
                return fail("--cycles takes a whole number from 1 to 1000000");
            }
            cyclesGiven = true;
        } else if (option == "--seconds") {
            const char* value = needValue();
            if (!value || !ParseSeconds(value, &options->seconds)) {
                return fail("--seconds takes a number of seconds above 0 and up to 86400");
            }
        } else if (option == "--exit-timeout") {
            const char* value = needValue();
            if (!value || !ParseSeconds(value, &options->exitTimeout)) {
                return fail("--exit-timeout takes a number of seconds above 0 and up to 86400");
            }
        } else if (option == "--errors" || option == "--labels") {
            const char* value = needValue();
            AckPolicy* policy = option == "--errors" ? &options->errors : &options->labels;
            if (!value || !ParseAck(value, policy)) {
                return fail(option + " takes ack, never or delay=MS (MS from 0 to 600000)");
            }
        } else if (option == "--trace" || option == "--plot") {
            const char* value = needValue();
            // An empty name could not be told from the option's absence, since the file names
            // start out empty.
            if (!value || value[0] == '\0') {
                return fail(option + " takes a file name");
            }
            (option == "--trace" ? options->traceFile : options->plotFile) = value;
        } else if (option.size() > 1 && option[0] == '-') {
            // A lone "-" is not taken for an option and falls through to the program's name.
            return fail("unknown option " + option);
        } else if (!options->program.empty()) {
            return fail("one program only; also given: " + option);
        } else {
            options->program = option;
        }
    }
    // Also reached when the only program given is an empty argument.
    if (options->program.empty()) {
        *message = "no program given";
        return ParseResult::Error;
    }
    // No second marker is needed for `seconds`: it starts at 0, and ParseSeconds accepts only
    // values above that.
    if (cyclesGiven && options->seconds > 0) {
        *message = "--cycles and --seconds both say when to stop: give one";
        return ParseResult::Error;
    }
    if (options->external && options->gui) {
        *message = "--external runs a program, not a plugin: --gui does not apply";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}
