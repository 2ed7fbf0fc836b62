// options_test.cpp: the host bench's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/options.h"

namespace {

// Runs made-up command lines through ParseOptions and checks the outcome: the result, the filled
// BenchOptions and, on refusal, the message. Parse puts the three into one Parsed, so a test
// states a command line and then what must come of it. Accepted lines are checked field by field,
// defaults included; refused ones stand in a table that pairs the arguments with a piece of the
// expected message. Each call fills a fresh BenchOptions, so nothing set by one command line
// reaches the next.
struct Parsed {
    ParseResult result;
    BenchOptions options;
    std::string message;
};

// Takes the list by value because it puts a program name in front as argv[0]; the const rows of
// the error table stay as they are. {"plugin.exe"} reaches the parser as two arguments, and {} as
// one.
Parsed Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "host_bench");
    Parsed parsed;
    // Unlike the argv of main, this array has no null pointer after its last entry, so the parser
    // may read only as far as argc says.
    parsed.result =
        ParseOptions(static_cast<int>(args.size()), args.data(), &parsed.options, &parsed.message);
    return parsed;
}

TEST(BenchOptions, DefaultsAndEveryOption) {
    Parsed p = Parse({"plugin.exe"});
    // ASSERT rather than EXPECT: after a refused command line the option fields say nothing
    // useful, so the test stops here.
    ASSERT_EQ(p.result, ParseResult::Run);
    EXPECT_EQ(p.options.program, "plugin.exe");
    EXPECT_EQ(p.options.loadLevel, 100);
    EXPECT_EQ(p.options.cycles, 3);
    EXPECT_EQ(p.options.seconds, 0);
    EXPECT_EQ(p.options.errors.mode, AckMode::Ack);
    EXPECT_FALSE(p.options.quiet || p.options.gui || p.options.external);

    // Values differ from the defaults checked above, so an option that is parsed but not stored
    // shows up: 0 against 100 for the load, 12 against 3 for the cycles.
    p = Parse({"--load", "0", "--cycles", "12", "--errors", "delay=250", "--labels", "never",
               "--trace", "t.csv", "--plot", "p.svg", "--quiet", "--gui", "Quillet.exe"});
    ASSERT_EQ(p.result, ParseResult::Run) << p.message;
    EXPECT_EQ(p.options.loadLevel, 0);
    EXPECT_EQ(p.options.cycles, 12);
    EXPECT_EQ(p.options.errors.mode, AckMode::Delay);
    // delay=250 sets two fields, the mode and the number behind the equals sign; never, given to
    // --labels, sets a mode alone.
    EXPECT_EQ(p.options.errors.delayMs, 250u);
    EXPECT_EQ(p.options.labels.mode, AckMode::Never);
    EXPECT_EQ(p.options.traceFile, "t.csv");
    EXPECT_EQ(p.options.plotFile, "p.svg");
    EXPECT_TRUE(p.options.quiet && p.options.gui);

    p = Parse({"--seconds", "2.5", "--exit-timeout", "3", "p.exe"});
    ASSERT_EQ(p.result, ParseResult::Run);
    // Seconds may have a fraction, while the load is held to whole numbers. --cycles is left out
    // here because the two together are refused.
    EXPECT_DOUBLE_EQ(p.options.seconds, 2.5);
    EXPECT_DOUBLE_EQ(p.options.exitTimeout, 3);

    p = Parse({"--suite", "--gui", "--junit", "r.xml", "--report", "r.html", "Quillet.exe"});
    ASSERT_EQ(p.result, ParseResult::Run) << p.message;
    EXPECT_TRUE(p.options.suite && p.options.gui);
    EXPECT_EQ(p.options.junitFile, "r.xml");
    EXPECT_EQ(p.options.reportFile, "r.html");

    // A scenario by name is a suite of one.
    p = Parse({"--scenario", "slow-host", "plugin"});
    ASSERT_EQ(p.result, ParseResult::Run) << p.message;
    EXPECT_TRUE(p.options.suite);
    // The name alone must switch the suite on: --suite is not on this command line.
    EXPECT_EQ(p.options.scenario, "slow-host");

    // Everything after -- goes to the plugin, options included.
    p = Parse({"--gui", "Quillet.exe", "--", "--mode", "fast", "-x"});
    ASSERT_EQ(p.result, ParseResult::Run) << p.message;
    // The -- itself is dropped and the three tokens after it are kept in order. Read as the
    // bench's own, --mode would be an unknown option.
    EXPECT_EQ(p.options.extraTokens, (std::vector<std::string>{"--mode", "fast", "-x"}));

    // --list is accepted without a program, which an empty command line is not.
    p = Parse({"--list", "--external"});
    ASSERT_EQ(p.result, ParseResult::Run) << p.message;
    EXPECT_TRUE(p.options.list && p.options.external);

    p = Parse({"--external", "--exit-timeout", "4", "w.exe"});
    ASSERT_EQ(p.result, ParseResult::Run) << p.message;
    // --exit-timeout goes with --external, although --suite refuses it.
    EXPECT_DOUBLE_EQ(p.options.exitTimeout, 4);

    EXPECT_EQ(Parse({"--help"}).result, ParseResult::Help);
    // Help wins wherever it stands: after a program here, and without one in the line above, where
    // a missing program would otherwise be an error.
    EXPECT_EQ(Parse({"p.exe", "-h"}).result, ParseResult::Help);
}

TEST(BenchOptions, ButtonsOfTheWindowsOwnTakeThePlaceOfTheSamples) {
    Parsed p = Parse({"--suite", "--gui", "g.exe"});
    ASSERT_EQ(p.result, ParseResult::Run) << p.message;
    EXPECT_EQ(p.options.buttons.exit, 1000);
    EXPECT_EQ(p.options.buttons.actions, (std::vector<int>{1007, 1008}));
    // The two named flags tell a default from a value given on the command line, which the ids
    // alone could not do if someone named 1000 or 1007.
    EXPECT_FALSE(p.options.buttons.exitNamed || p.options.buttons.actionsNamed);

    // The first action named replaces both of the sample's; each further one is added, in order.
    p = Parse({"--suite", "--gui", "--button", "action=301", "--button", "exit=2", "--button",
               "action=65535", "--button", "action=1007", "g.exe"});
    ASSERT_EQ(p.result, ParseResult::Run) << p.message;
    EXPECT_EQ(p.options.buttons.exit, 2);
    // 301 drops 1007 and 1008, then 65535, the highest id allowed, and 1007 are appended. 1007 is
    // no duplicate here, because the sample's own 1007 went with the first action named.
    EXPECT_EQ(p.options.buttons.actions, (std::vector<int>{301, 65535, 1007}));
    EXPECT_TRUE(p.options.buttons.exitNamed && p.options.buttons.actionsNamed);

    // Exit alone keeps the sample's actions.
    p = Parse({"--scenario", "exit-button", "--gui", "--button", "exit=1", "g.exe"});
    ASSERT_EQ(p.result, ParseResult::Run) << p.message;
    EXPECT_EQ(p.options.buttons.exit, 1);
    EXPECT_EQ(p.options.buttons.actions, (std::vector<int>{1007, 1008}));
    // Exit and actions are tracked apart, so naming one must not mark the other as named.
    EXPECT_FALSE(p.options.buttons.actionsNamed);
}

TEST(BenchOptions, BadOptionsAndValuesSayWhatIsWrong) {
    const struct {
        // The arguments without the program name, which Parse adds. An option that needs a value
        // takes the next argument whatever it is: in {"--report", "p.exe"} the program becomes the
        // report's file name, and the error is the missing program.
        std::vector<const char*> args;
        // A piece of the message, not all of it: long enough to tell which rule refused the line,
        // while the rest of the wording may change.
        const char* message;
    } cases[] = {
        {{}, "no program given"},
        {{"--load", "101", "p.exe"}, "--load takes a whole number from 0 to 100"},
        {{"--load", "-1", "p.exe"}, "--load takes"},
        {{"--load", "5x", "p.exe"}, "--load takes"},
        {{"p.exe", "--load"}, "--load takes"},
        {{"--cycles", "0", "p.exe"}, "--cycles takes"},
        {{"--seconds", "0", "p.exe"}, "--seconds takes"},
        {{"--seconds", "nan", "p.exe"}, "--seconds takes"},
        {{"--errors", "sometimes", "p.exe"}, "--errors takes ack, never or delay=MS"},
        {{"--labels", "delay=", "p.exe"}, "--labels takes"},
        {{"--labels", "delay=-5", "p.exe"}, "--labels takes"},
        {{"--trace", "", "p.exe"}, "--trace takes a file name"},
        {{"--frobnicate", "p.exe"}, "unknown option --frobnicate"},
        {{"a.exe", "b.exe"}, "one program only; also given: b.exe"},
        {{"--cycles", "2", "--seconds", "3", "p.exe"}, "give one"},
        {{"--external", "--gui", "p.exe"}, "--gui does not apply"},
        // What a run of its own would ignore is refused.
        {{"--external", "--cycles", "3", "w.exe"}, "--cycles does not apply to --external"},
        {{"--external", "--trace", "t.csv", "w.exe"}, "--trace does not apply to --external"},
        {{"--suite", "--errors", "never", "p.exe"}, "--errors does not apply to --suite"},
        {{"--suite", "--exit-timeout", "3", "p.exe"}, "--exit-timeout does not apply to --suite"},
        {{"--junit", "r.xml", "p.exe"}, "--junit and --report write the results of --suite"},
        {{"--suite", "p.exe", "--", "x"}, "tokens after -- go to the command line of a single"},
        {{"--external", "w.exe", "--", "x"}, "tokens after --"},
        {{"--scenario", "", "p.exe"}, "--scenario takes a scenario's name"},
        {{"--report", "p.exe"}, "no program given"},
        // The buttons of a GUI plugin's window, for the suite's GUI scenarios only.
        {{"--suite", "--gui", "--button", "exit", "g.exe"}, "--button takes exit=ID or action=ID"},
        {{"--suite", "--gui", "--button", "quit=3", "g.exe"}, "--button takes exit=ID"},
        {{"--suite", "--gui", "--button", "action=0", "g.exe"}, "from 1 to 65535"},
        {{"--suite", "--gui", "--button", "action=65536", "g.exe"}, "from 1 to 65535"},
        {{"--suite", "--gui", "--button", "action=12a", "g.exe"}, "from 1 to 65535"},
        {{"--suite", "--gui", "g.exe", "--button"}, "--button takes exit=ID or action=ID"},
        {{"--suite", "--gui", "--button", "exit=2", "--button", "exit=3", "g.exe"},
         "--button exit=ID given twice"},
        {{"--suite", "--gui", "--button", "action=5", "--button", "action=5", "g.exe"},
         "--button action=5 given twice"},
        {{"--suite", "--gui", "--button", "exit=5", "--button", "action=5", "g.exe"},
         "5 cannot be both Exit and an action button"},
        {{"--suite", "--button", "exit=2", "p.exe"}, "give --suite --gui"},
        {{"--gui", "--button", "exit=2", "g.exe"}, "give --suite --gui"},
        {{"--list", "--gui", "--button", "exit=2"}, "give --suite --gui"},
        {{"--watch", "CDX_PLUGIN_INT_x", "--gui"}, "--gui does not apply to --watch"},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        // EXPECT lets the remaining rows run after a failure; the expected text names the row, as
        // the rows have no other label.
        EXPECT_EQ(p.result, ParseResult::Error) << c.message;
        // find returns npos when the piece occurs nowhere in the message, so its position does not
        // matter.
        EXPECT_NE(p.message.find(c.message), std::string::npos)
            << "said: " << p.message << "; expected: " << c.message;
    }
}

} // namespace
