// options.cpp: the host bench's command line.
#include "commands/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Turns the bench's command line into a BenchOptions, or into a refusal with a message saying why.
// ParseOptions walks argv once and hands numbers, acknowledgement modes and button ids to small
// parsers that write their result when the text is valid and otherwise leave it alone. Whether the
// options agree with one another is judged after that walk, so their order on the command line
// does not matter to those checks. The checks themselves have an order: listing and watching
// return before a program is demanded. The usage text repeats ranges and defaults that the parsers
// and BenchOptions hold, so a change to one needs the other.
const char USAGE[] =
    "usage: host_bench [options] PLUGIN.exe [-- TOKEN...]\n"
    "       host_bench --suite [--gui [--button exit=ID] [--button action=ID]...]\n"
    "                  [--scenario NAME] [--jobs N] [--junit FILE] [--report FILE.html]\n"
    "                  [--strict] [--no-trace] PLUGIN.exe\n"
    "       host_bench --external [--suite ...] PROGRAM.exe\n"
    "       host_bench --list [--gui | --external]\n"
    "       host_bench --watch [NAME] [--seconds S] [--trace FILE] [--plot FILE.svg]\n"
    "                  [--report FILE.html] [--quiet]\n"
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
    "  --strict              count advice as failures: what the host's contract leaves open\n"
    "                        (load levels outside 0..100, say) must be handled robustly too\n"
    "  --no-trace            look at the plugin's block only, as a host does, rather than\n"
    "                        trace each store and wait of the plugin's (the default)\n"
    "  --external            run an external program, then check the sub-script it left\n"
    "                        beside itself (an older, longer one is left in its place first)\n"
    "  --suite               the full conformance run: every scenario, each on a new block\n"
    "                        and a new run of the program, then every rule per scenario\n"
    "  --scenario NAME       only that scenario of the suite (see --list)\n"
    "  --list                the suite's scenarios, for a console plugin, --gui or --external\n"
    "  --jobs N              at most N scenarios of the suite at once (default: all of them;\n"
    "                        1 for a plugin that cannot run twice at once)\n"
    "  --junit FILE          the suite's results as JUnit XML\n"
    "  --report FILE.html    the suite's results as one page, with each scenario's timeline\n"
    "  --button exit=ID      the id of the Exit button of a GUI plugin's own window, for the\n"
    "                        GUI scenarios of --suite to press (default 1000, the sample's)\n"
    "  --button action=ID    the id of an action button of its window; once for each (default\n"
    "                        1007 and 1008, the sample's Action 1 and Action 2)\n"
    "  -- TOKEN...           more tokens for the plugin's command line, after the block name\n"
    "  --watch [NAME]        without NAME, list the interface blocks that exist now; with it,\n"
    "                        watch that block in the host that runs it, reading only, and\n"
    "                        check every rule that holds whoever the host is (until --seconds,\n"
    "                        Ctrl+C, or the plugin's final state and a still block)\n"
    "  --help                this text\n"
    "\n"
    "A program named without .exe is found as a shell finds it.\n"
    "Exit code: 0 when every rule passed, 1 when one failed, 2 for a bad command line, 3 when\n"
    "the bench itself failed (the program could not be started, the block not created, a file\n"
    "not written).\n";

namespace {

// Reads a whole decimal number from low to high, both included, and leaves *value as it was on
// failure, so a default survives. The callers' bounds all fit an int, so the cast loses nothing.
bool ParseInt(const char* text, long low, long high, int* value) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    // With "12x" end stops at the x and with an empty text it stays at the start; both are
    // refused, as is a number too long for a long.
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

// Reads a time in seconds, fractions allowed, above 0 and up to one day. Zero has to be refused
// because BenchOptions uses seconds == 0 to mean that the run stops by cycles.
bool ParseSeconds(const char* text, double* value) {
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    // Written as !(parsed > 0) so that NaN, which strtod accepts as text, is refused too: parsed
    // <= 0 is false for it. Infinity is caught by the upper bound.
    if (errno != 0 || end == text || *end != '\0' || !(parsed > 0) || parsed > 86400) {
        return false;
    }
    *value = parsed;
    return true;
}

// Shared by --errors and --labels. The policy is written as a whole, mode and delay together, so a
// repeated option leaves nothing of the earlier one behind.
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
    // For "delay=250" the six characters of the prefix are skipped and 250 is read. A bare
    // "delay=" leaves an empty text, which ParseInt refuses. The lower bound of 0 keeps the cast
    // to unsigned exact.
    if (std::strncmp(text, "delay=", 6) == 0 && ParseInt(text + 6, 0, 600000, &delay)) {
        *policy = {AckMode::Delay, static_cast<unsigned>(delay)};
        return true;
    }
    return false;
}

// --button exit=ID or action=ID: a button of a GUI plugin's own window. The first action named
// takes the place of the sample's two.
bool ParseButton(const char* text, WindowButtons* buttons, std::string* message) {
    const std::string given = text;
    // "action=1009" gives equals 6, the role "action" and the id text "1009". Without an equals
    // sign the role is the whole text, so a bare "exit" looks like a valid role and is refused by
    // the npos test alone.
    const std::size_t equals = given.find('=');
    const std::string role = given.substr(0, equals);
    int id = 0;
    // The npos test must stay in front: it keeps the pointer sum in the ParseInt call from being
    // made with npos.
    if (equals == std::string::npos || (role != "exit" && role != "action") ||
        !ParseInt(text + equals + 1, 1, 65535, &id)) {
        *message = "--button takes exit=ID or action=ID, ID a control's id from 1 to 65535";
        return false;
    }
    if (role == "exit") {
        if (buttons->exitNamed) {
            *message = "--button exit=ID given twice: the GUI scenarios press one Exit button";
            return false;
        }
        buttons->exit = id;
        buttons->exitNamed = true;
    } else {
        // The flag makes the clearing happen once. With action=5 and then action=6 the list ends
        // as 5, 6; clearing each time would lose the 5, and not clearing would keep the defaults
        // in front.
        if (!buttons->actionsNamed) {
            buttons->actions.clear();
            buttons->actionsNamed = true;
        }
        // Searched after the clearing above, so naming one of the default ids is not taken for a
        // repetition of it.
        if (std::find(buttons->actions.begin(), buttons->actions.end(), id) !=
            buttons->actions.end()) {
            *message = "--button action=" + std::to_string(id) + " given twice";
            return false;
        }
        buttons->actions.push_back(id);
    }
    return true;
}

// What --watch takes: a block's name in the program's place, and of a run's options only those
// about what it records and how long it goes.
ParseResult CheckWatch(BenchOptions* options, const std::vector<std::string>& runOptions,
                       std::string* message) {
    // The main loop puts the one bare argument into program whatever the mode is. Here it becomes
    // the block's name, and it may be empty, which asks for the list of blocks.
    options->watchName = options->program;
    options->program.clear();
    // Goes by the names that were typed and not by the values: --load 100 equals the default and
    // could not be told from an option that was not given.
    for (const std::string& given : runOptions) {
        if (given != "--seconds" && given != "--trace" && given != "--plot") {
            *message = given + " does not apply to --watch, which only looks at another host's run";
            return ParseResult::Error;
        }
    }
    // A given --scenario is caught here as well, since it has already switched suite on. jobs > 0
    // is enough to show that --jobs was given, because its parser refuses 0.
    if (options->suite || options->external || options->list || !options->junitFile.empty() ||
        options->jobs > 0 || !options->extraTokens.empty()) {
        *message = "--watch looks at another host's run: --suite, --external, --list, --junit, "
                   "--jobs and tokens after -- do not apply";
        return ParseResult::Error;
    }
    if (options->gui) {
        *message = "--gui does not apply to --watch: the rules it judges hold for a console and a "
                   "GUI plugin alike";
        return ParseResult::Error;
    }
    // The options refused here passed the checks above, as they do make sense once there is a
    // block to record or to time.
    if (options->watchName.empty() &&
        (options->seconds > 0 || !options->traceFile.empty() || !options->plotFile.empty() ||
         !options->reportFile.empty())) {
        *message = "--watch without a name lists the blocks; --seconds, --trace, --plot and "
                   "--report need a block to watch";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

} // namespace

// Expects options to hold its defaults on entry: an empty string or a false flag is read as not
// given. The message is to be read on Error alone, and after Error or Help the options may be
// partly filled.
ParseResult ParseOptions(int argc, const char* const* argv, BenchOptions* options,
                         std::string* message) {
    bool cyclesGiven = false;
    bool jobsGiven = false;
    bool buttonsGiven = false;
    // The options that say how one run goes, which the suite and --external choose themselves.
    std::vector<std::string> runOptions;
    // Starts at 1 because argv[0] is the bench's own name.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        auto fail = [&](const std::string& why) {
            *message = why;
            return ParseResult::Error;
        };
        // Moves i on to the value, so that the loop does not meet it again as an option; a branch
        // must therefore call this once. The value is taken even if it starts with a dash: "--load
        // -5" is refused for its range and not as an unknown option. At the end of argv it gives
        // null, which the branches test for.
        auto needValue = [&]() { return hasValue ? argv[++i] : nullptr; };

        if (option == "--") {
            // Everything behind the separator is kept word for word, even what looks like an
            // option of the bench, and the loop ends here.
            options->extraTokens.assign(argv + i + 1, argv + argc);
            break;
        }
        const bool runOption = option == "--load" || option == "--cycles" ||
                               option == "--seconds" || option == "--exit-timeout" ||
                               option == "--errors" || option == "--labels" ||
                               option == "--trace" || option == "--plot";
        // The name is kept before the value is parsed, for the later checks and CheckWatch to
        // refuse it by name.
        if (runOption) {
            runOptions.push_back(option);
        }
        // Ends the parse at once: a bad option in front of it has already been refused, and one
        // behind it is not looked at.
        if (option == "--help" || option == "-h") {
            return ParseResult::Help;
        } else if (option == "--suite") {
            options->suite = true;
        } else if (option == "--list") {
            options->list = true;
        } else if (option == "--watch") {
            options->watch = true;
        } else if (option == "--scenario" || option == "--junit" || option == "--report") {
            const char* value = needValue();
            // An empty value is refused because an empty string in BenchOptions means that the
            // option was not given; it would pass unnoticed.
            if (!value || value[0] == '\0') {
                return fail(option + (option == "--scenario" ? " takes a scenario's name"
                                                             : " takes a file name"));
            }
            // The other options that take a single value let a later one replace an earlier one,
            // but a second scenario would silently drop the first.
            if (option == "--scenario" && !options->scenario.empty()) {
                return fail("--scenario names one scenario: run the suite once for each, or "
                            "without --scenario for all of them");
            }
            (option == "--scenario" ? options->scenario
             : option == "--junit"  ? options->junitFile
                                    : options->reportFile) = value;
        } else if (option == "--jobs") {
            const char* value = needValue();
            if (!value || !ParseInt(value, 1, 1000, &options->jobs)) {
                return fail("--jobs takes a whole number of scenarios at once, from 1 to 1000");
            }
            // A flag of its own, so that the check after the loop need not rely on the value of
            // jobs.
            jobsGiven = true;
        } else if (option == "--button") {
            const char* value = needValue();
            // A missing value is passed as an empty text, which ParseButton refuses with its own
            // message. That message is already in place, so fail is not used here.
            if (!ParseButton(value ? value : "", &options->buttons, message)) {
                return ParseResult::Error;
            }
            buttonsGiven = true;
        } else if (option == "--quiet") {
            options->quiet = true;
        } else if (option == "--strict") {
            options->strict = true;
        } else if (option == "--no-trace") {
            options->noTrace = true;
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
            // cycles has a default of 3, so its value cannot show whether the option was given,
            // and the clash with --seconds needs this flag.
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
            if (!value || value[0] == '\0') {
                return fail(option + " takes a file name");
            }
            (option == "--trace" ? options->traceFile : options->plotFile) = value;
        } else if (option.size() > 1 && option[0] == '-') {
            return fail("unknown option " + option);
        } else if (!options->program.empty()) {
            return fail("one program only; also given: " + option);
        } else {
            options->program = option;
        }
    }
    // Naming a scenario implies the suite. This has to come before the checks below, which go by
    // suite.
    if (!options->scenario.empty()) {
        options->suite = true;
    }
    auto refuse = [&](const std::string& why) {
        *message = why;
        return ParseResult::Error;
    };
    if (buttonsGiven && (!options->suite || !options->gui || options->list || options->watch)) {
        return refuse("--button names the buttons that the GUI scenarios of --suite press: give "
                      "--suite --gui");
    }
    // Looked at after the loop, when the action list is final. exit=1007 alone clashes with a
    // default action, while exit=1007 with action=5 is accepted, since the list is then just 5.
    const std::vector<int>& actions = options->buttons.actions;
    if (options->buttons.exitNamed &&
        std::find(actions.begin(), actions.end(), options->buttons.exit) != actions.end()) {
        return refuse("--button: " + std::to_string(options->buttons.exit) +
                      " cannot be both Exit and an action button");
    }
    // Listing needs no program, so it returns before the check for one. The clash of --external
    // and --gui is tested here too, because the same test further down is not reached.
    if (options->list) {
        return options->external && options->gui
                   ? refuse("--external runs a program, not a plugin: --gui does not apply")
                   : ParseResult::Run;
    }
    if (options->noTrace && (options->watch || options->external || options->list)) {
        return refuse("--no-trace applies to the runs of a plugin: the watch never traces, and "
                      "an external program is not traced");
    }
    // Also ahead of the check for a program: a watch may go without a name.
    if (options->watch) {
        return CheckWatch(options, runOptions, message);
    }
    if (options->program.empty()) {
        return refuse("no program given");
    }
    // The suite is tested first, so --external --suite refuses --exit-timeout as well, although a
    // single external run takes it.
    for (const std::string& given : runOptions) {
        if (options->suite) {
            return refuse(given + " does not apply to --suite, which sets up each run itself");
        }
        // A single external run honours its time bound and nothing else of a plugin's run.
        if (options->external && given != "--exit-timeout") {
            return refuse(given + " does not apply to --external, which runs a program once");
        }
    }
    if (jobsGiven && !options->suite) {
        return refuse("--jobs says how many scenarios of --suite run at once");
    }
    if (!options->suite && (!options->junitFile.empty() || !options->reportFile.empty())) {
        return refuse("--junit and --report write the results of --suite");
    }
    if (!options->extraTokens.empty() && (options->external || options->suite)) {
        return refuse("tokens after -- go to the command line of a single plugin run: not for "
                      "--external or --suite, which make their own command lines");
    }
    // A comparison with the value is enough for seconds, since its parser accepts nothing but
    // numbers above 0.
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
