// result_files_test.cpp: the suite's HTML report and JUnit XML, from scenarios with made-up
// results: a failure, a rule not reached, a rule nothing checked, rules a scenario does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/result_files.h"

namespace {

// Builds the HTML report and the JUnit XML from records filled in by hand and looks for exact
// pieces of markup in them. Records gives four scenarios whose rules between them pass, fail, are
// not reached or are never checked; ReportHtml or JUnitXml turns them into text, and Row, Cells
// and Section cut out the part a test is about. The constants serve both as rule names in the
// records and as search keys, so the two sides stay in step. The last two tests add program output
// and advisory results.
const char VERSION[] = "interfaceVersion is 4";
const char FINAL[] = "final state";
const char ACTIONS[] = "each request of Action 1 and Action 2 gives one error";
const char REFUSED[] = "a bad command line ends it within 3 s with a non-zero exit code";
const char NO_BUTTON[] = "the plugin has no \"Action 1\" button";

// The tests' figures are counted from here: nine rules in all, of which 5 passed, 1 failed, 2 were
// not reached and 1 was named without a check. A rule added or changed here shifts the totals in
// both formats, and the order of the records fixes the order of the table's columns.
std::vector<ScenarioRecord> Records() {
    std::vector<ScenarioRecord> records;
    ScenarioRecord first{"first-cycles", "two cycles", 6.1, {}};
    first.result.rules.Pass(VERSION);
    first.result.rules.Pass(FINAL);
    first.result.timeline = "<svg id=\"first-timeline\"></svg>";
    records.push_back(first);

    ScenarioRecord actions{"actions", "the two actions during a cycle", 9.4, {}};
    actions.result.rules.Pass(VERSION);
    // The angle brackets are there to be escaped: both outputs must show them as &lt;writing&gt;.
    // The quotes in NO_BUTTON do the same for &quot;.
    actions.result.rules.Fail(FINAL, 5012, "the last state is 3 <writing>");
    actions.result.rules.NotReached(ACTIONS, NO_BUTTON);
    records.push_back(actions);

    ScenarioRecord refused{"no-token", "no token", 1.2, {}};
    refused.result.rules.Pass(REFUSED);
    refused.result.rules.Name(VERSION); // named, never checked
    records.push_back(refused);

    ScenarioRecord slot{"caption-slot", "captions never taken", 28.0, {}};
    slot.result.rules.Pass(VERSION);
    slot.result.rules.NotReached(ACTIONS, "no second caption set within 14 cycles");
    records.push_back(slot);
    return records;
}

// The matrix's row of a rule, as text.
std::string Row(const std::string& html, const std::string& rule) {
    const std::size_t from = html.find("<th class=\"rule\">" + rule + "</th>");
    if (from == std::string::npos) {
        return "";
    }
    return html.substr(from, html.find("</tr>", from) - from);
}

// The row's cells, one a scenario in the order of the columns.
std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    for (std::size_t at = row.find("<td"); at != std::string::npos; at = row.find("<td", at + 1)) {
        cells.push_back(row.substr(at, row.find("</td>", at) - at));
    }
    return cells;
}

// Ends at the first "</section>" after the start, so it relies on sections not being nested.
std::string Section(const std::string& html, const std::string& id) {
    const std::size_t from = html.find("<section id=\"" + id + "\">");
    if (from == std::string::npos) {
        return "";
    }
    return html.substr(from, html.find("</section>", from) - from);
}

// Moves on by one character after a match, so overlapping matches count: "aa" is in "aaa" twice.
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

TEST(Report, MatrixHasEveryScenarioAgainstEveryRule) {
    // The four scenarios add up to 44.7 s, so the 28.3 given here cannot be mistaken for their
    // sum.
    const std::string html = ReportHtml("host_bench --suite plugin.exe", Records(), 28.3);
    EXPECT_NE(html.find("<h1 id=\"top\">host_bench --suite plugin.exe</h1>"), std::string::npos);
    // The time it all took, not the sum of the scenarios that ran side by side.
    EXPECT_NE(html.find("Verdict: <b class=\"badge fail\">FAIL</b> &mdash; 5 passed, 1 failed, "
                        "2 not reached, 0 advisory; 4 scenarios in 28.3 s"),
              std::string::npos);
    // A scenario as a whole: failed, passed, or not reached where nothing failed.
    const std::vector<std::string> totals = Cells(Row(html, "scenario"));
    // An assertion, not an expectation: the indexing below would run past the end of a shorter
    // vector.
    ASSERT_EQ(totals.size(), 4u);
    EXPECT_NE(totals[0].find(">PASS<"), std::string::npos);
    EXPECT_NE(totals[1].find(">FAIL<"), std::string::npos);
    // caption-slot has one rule passed and one not reached, and the latter decides.
    EXPECT_NE(totals[3].find(">NOT REACHED<"), std::string::npos);
    EXPECT_NE(Section(html, "scenario-caption-slot")
                  .find("<span class=\"badge notreached\">NOT "
                        "REACHED</span>"),
              std::string::npos);

    // The union of the rules in the order the scenarios name them, a column a scenario.
    const std::size_t version = html.find(Row(html, VERSION)), final = html.find(Row(html, FINAL));
    const std::size_t actions = html.find(Row(html, ACTIONS));
    const std::size_t refused = html.find(Row(html, REFUSED));
    // A missing row is an empty string, which find places at 0. Without this check, a missing
    // first row would still seem to come before the others.
    ASSERT_TRUE(!Row(html, VERSION).empty() && !Row(html, ACTIONS).empty() &&
                !Row(html, REFUSED).empty());
    EXPECT_TRUE(version < final && final < actions && actions < refused);

    // Columns 0 to 3 are first-cycles, actions, no-token and caption-slot. A rule the scenario
    // does not have gets a dash and no link, as there is no result to lead to.
    const std::vector<std::string> finals = Cells(Row(html, FINAL));
    ASSERT_EQ(finals.size(), 4u);
    EXPECT_NE(finals[0].find("class=\"pass\"><a href=\"#scenario-first-cycles\""),
              std::string::npos);
    EXPECT_NE(finals[1].find("class=\"fail\"><a href=\"#scenario-actions\""), std::string::npos);
    EXPECT_NE(finals[1].find(">FAIL</a>"), std::string::npos);
    EXPECT_NE(finals[2].find("&ndash;"), std::string::npos) << "no-token has no final state";
    EXPECT_EQ(finals[2].find("href"), std::string::npos);
    // One failed cell marks the whole row. This is searched for in the page because Row leaves the
    // <tr> tag out.
    EXPECT_NE(html.find("<tr class=\"broken\"><th class=\"rule\">final state</th>"),
              std::string::npos);

    const std::vector<std::string> reached = Cells(Row(html, ACTIONS));
    ASSERT_EQ(reached.size(), 4u);
    EXPECT_NE(reached[1].find("class=\"notreached\"><a href=\"#scenario-actions\""),
              std::string::npos);
    EXPECT_NE(reached[1].find(">NOT REACHED</a>"), std::string::npos);
    // no-token names this rule but never checks it, which shows as SKIP and not as the dash of a
    // rule it does not have.
    EXPECT_NE(Cells(Row(html, VERSION))[2].find(">SKIP</a>"), std::string::npos);
}

TEST(Report, SectionListsOnlyWhatWasNotAPlainPass) {
    const std::string html = ReportHtml("host_bench --suite plugin.exe", Records(), 28.3);
    const std::string actions = Section(html, "scenario-actions");
    ASSERT_FALSE(actions.empty());
    EXPECT_NE(actions.find("at 5012 ms: the last state is 3 &lt;writing&gt;"), std::string::npos);
    EXPECT_NE(actions.find("the plugin has no &quot;Action 1&quot; button"), std::string::npos);
    EXPECT_NE(actions.find("3 rules: 1 passed, 1 failed, 1 not reached; 9.4 s"), std::string::npos);
    // A passing rule appears once in the whole page: its row in the table.
    EXPECT_EQ(actions.find(VERSION), std::string::npos);
    // REFUSED passed in the one scenario that has it, so no section has a reason to list it again.
    EXPECT_EQ(Occurrences(html, REFUSED), 1u);

    const std::string first = Section(html, "scenario-first-cycles");
    EXPECT_NE(first.find("Every rule passed."), std::string::npos);
    EXPECT_NE(first.find("<svg id=\"first-timeline\">"), std::string::npos);
    EXPECT_NE(Section(html, "scenario-no-token").find("nothing in this run to check it on"),
              std::string::npos);
}

TEST(JUnit, FailuresAndRulesNotReached) {
    const std::string xml = JUnitXml("plugin.exe", Records());
    EXPECT_NE(xml.find("<testsuites name=\"host_bench plugin.exe\" tests=\"9\" failures=\"1\" "
                       "errors=\"0\" skipped=\"3\">"),
              std::string::npos);
    EXPECT_NE(xml.find("<testsuite name=\"actions\" tests=\"3\" failures=\"1\" errors=\"0\" "
                       "skipped=\"1\""),
              std::string::npos);
    EXPECT_NE(xml.find("name=\"final state\">\n      <failure message=\"at 5012 ms: the last state "
                       "is 3 &lt;writing&gt;\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("<skipped message=\"the plugin has no &quot;Action 1&quot; button\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("name=\"interfaceVersion is 4\">\n      <skipped message=\"nothing in this "
                       "run to check it on\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("<testcase classname=\"first-cycles\" name=\"final state\"/>"),
              std::string::npos);
}

// What the program wrote goes with its scenario, escaped for the file and for a reader; a
// scenario whose program wrote nothing has none.
TEST(ResultFiles, TheProgramsOutputWithItsScenario) {
    std::vector<ScenarioRecord> records = Records();
    // Holds markup characters, an escape sequence, a CR LF and a byte that is not UTF-8. Each line
    // is escaped for a reader and its markup for the file, so ESC becomes the text \x1B, < becomes
    // &lt;, and the CR goes with the line's end.
    const std::string written = "Verdict: PASS <faked> & \x1b[2K\r\n\xff\n";
    records[1].result.output.Append(written.data(), written.size());

    const std::string xml = JUnitXml("plugin.exe", records);
    EXPECT_EQ(Occurrences(xml, "<system-out>"), 1u);
    const std::size_t actions = xml.find("<testsuite name=\"actions\"");
    const std::size_t output =
        xml.find("<system-out>Verdict: PASS &lt;faked&gt; &amp; \\x1B[2K\n\\xFF\n</system-out>");
    // Must stop the test here: npos is the largest value, so the comparison with actions below
    // would pass on it.
    ASSERT_NE(output, std::string::npos) << xml;
    EXPECT_LT(actions, output);
    // The first closing tag after the suite's start is its own, so output lying before it is
    // inside "actions" and not in a later suite.
    EXPECT_LT(output, xml.find("</testsuite>", actions));

    const std::string html = ReportHtml("host_bench --suite plugin.exe", records, 28.3);
    EXPECT_NE(Section(html, "scenario-actions")
                  .find("<summary>The program's output: 2 lines, escaped</summary><pre>Verdict: "
                        "PASS &lt;faked&gt; &amp; \\x1B[2K\n\\xFF\n</pre>"),
              std::string::npos)
        << Section(html, "scenario-actions");
    EXPECT_EQ(Section(html, "scenario-first-cycles").find("<summary>"), std::string::npos);
}

// Advice is no fault: the test case's output, a cell of its own, counted apart; under --strict
// it fails its test case and the verdict.
TEST(Results, AdviceIsOutputUnlessStrict) {
    std::vector<ScenarioRecord> records;
    ScenarioRecord beyond{"load-beyond-range", "load levels outside 0..100", 3.5, {}};
    beyond.result.rules.Pass(VERSION);
    beyond.result.rules.AdviseOnly({FINAL});
    beyond.result.rules.AdviseFrom(1000);
    beyond.result.rules.Fail(FINAL, 2100, "a pause lasted 7062 ms at loadLevel 101");
    records.push_back(beyond);

    const std::string plain = JUnitXml("plugin.exe", records);
    EXPECT_NE(plain.find("tests=\"2\" failures=\"0\" errors=\"0\" skipped=\"0\""),
              std::string::npos)
        << plain;
    EXPECT_NE(plain.find("<system-out>ADVISORY: at 2100 ms: a pause lasted 7062 ms at loadLevel "
                         "101</system-out>"),
              std::string::npos)
        << plain;
    EXPECT_EQ(plain.find("<failure"), std::string::npos);

    const std::string strict = JUnitXml("plugin.exe", records, true);
    EXPECT_NE(strict.find("tests=\"2\" failures=\"1\""), std::string::npos) << strict;
    EXPECT_NE(strict.find("<failure message=\"advisory, failed by --strict: at 2100 ms"),
              std::string::npos)
        << strict;

    const std::string html = ReportHtml("host_bench --suite plugin.exe", records, 3.5);
    EXPECT_NE(html.find("Verdict: <b class=\"badge pass\">PASS</b> &mdash; 1 passed, 0 failed, 0 "
                        "not reached, 1 advisory;"),
              std::string::npos);
    EXPECT_NE(Cells(Row(html, FINAL))[0].find("class=\"advisory\""), std::string::npos);
    const std::string strictHtml = ReportHtml("host_bench --suite plugin.exe", records, 3.5, true);
    EXPECT_NE(strictHtml.find("Verdict: <b class=\"badge fail\">FAIL</b>"), std::string::npos);
}

// A scenario the bench could not run is an error, not a skip, in the file and on the page, and its
// rules (named before the program failed to start) are not listed as if they had been looked at.
TEST(Results, AScenarioNotRunIsAnError) {
    std::vector<ScenarioRecord> records = Records();
    ScenarioRecord notRun{"stop-read", "the stop half way into a read phase", 0, {}};
    notRun.result.rules.Name(VERSION);
    notRun.result.benchError = "cannot start my.exe: Bad EXE format for the program (error 193)";
    records.push_back(notRun);

    const std::string xml = JUnitXml("my.exe", records);
    EXPECT_NE(xml.find("tests=\"10\" failures=\"1\" errors=\"1\" skipped=\"3\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<testsuite name=\"stop-read\" tests=\"1\" failures=\"0\" errors=\"1\" "
                       "skipped=\"0\" time=\"0.000\">\n    <testcase classname=\"stop-read\" "
                       "name=\"the bench runs the scenario\">\n      <error message=\"cannot start "
                       "my.exe: Bad EXE format for the program (error 193)\"/>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("classname=\"stop-read\" name=\"interfaceVersion"), std::string::npos);
    // The scenario's error accounts for the verdict's: no test suite of the bench's own.
    EXPECT_EQ(xml.find("<testsuite name=\"host_bench\""), std::string::npos);

    const std::string html = ReportHtml("host_bench --suite my.exe", records, 30);
    EXPECT_NE(html.find("Verdict: <b class=\"badge fail\">ERROR</b> &mdash; stop-read not run: "
                        "cannot start my.exe"),
              std::string::npos)
        << html;
    EXPECT_NE(Section(html, "scenario-stop-read").find("The bench could not run it: cannot start"),
              std::string::npos);
    EXPECT_NE(Cells(Row(html, VERSION))[4].find(">ERROR</a>"), std::string::npos);
}

// Every way to an ERROR verdict shows in the JUnit file as an error: a scenario's own, a file the
// bench could not write, and a run in which nothing was judged at all.
TEST(JUnit, ErrorsWhereTheVerdictIsAnError) {
    struct Case {
        const char* what;
        bool notRun;              // the one scenario could not be run
        bool judged;              // a rule of it passed
        const char* error;        // besides the scenarios'
        int errors;               // the errors in the file
        const char* benchMessage; // of the test suite "host_bench", or null for none
    };
    const Case cases[] = {
        {"judged, nothing wrong", false, true, "", 0, nullptr},
        {"not run", true, false, "", 1, nullptr},
        {"nothing judged", false, false, "", 1,
         "nothing was judged: no rule passed, failed or gave advice"},
        {"report not written", false, true, "cannot write r.html", 1, "cannot write r.html"},
        {"not run, report not written", true, false, "cannot write r.html", 2,
         "first-cycles not run: x; cannot write r.html"},
    };
    for (const Case& c : cases) {
        ScenarioRecord record{"first-cycles", "two cycles", 1, {}};
        record.result.rules.Name(VERSION);
        if (c.judged) {
            record.result.rules.Pass(FINAL);
        }
        if (c.notRun) {
            record.result.benchError = "x";
        }
        const std::string xml = JUnitXml("p.exe", {record}, false, c.error);
        EXPECT_NE(xml.find("errors=\"" + std::to_string(c.errors) + "\" skipped="),
                  std::string::npos)
            << c.what << "\n"
            << xml;
        const std::size_t bench = xml.find("<testsuite name=\"host_bench\"");
        if (c.benchMessage == nullptr) {
            EXPECT_EQ(bench, std::string::npos) << c.what << "\n" << xml;
        } else {
            EXPECT_NE(xml.find(std::string("<error message=\"") + c.benchMessage + "\"/>", bench),
                      std::string::npos)
                << c.what << "\n"
                << xml;
        }
    }
}

// Fields changed faster than any host reads go with their scenario, in the file and on the page.
TEST(ResultFiles, FastChangesWithTheirScenario) {
    std::vector<ScenarioRecord> records = Records();
    records[0].result.fastChanges = {{"stateText", 412345, 45678}};
    const std::string xml = JUnitXml("plugin.exe", records);
    EXPECT_NE(xml.find("<testsuite name=\"first-cycles\" tests=\"2\" failures=\"0\" errors=\"0\" "
                       "skipped=\"0\" time=\"6.100\">\n    <properties>\n      <property "
                       "name=\"changed faster than any host reads\" value=\"stateText 412345 "
                       "times, at most 45678 in a second\"/>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(Occurrences(xml, "<properties>"), 1u);
    EXPECT_NE(
        Section(ReportHtml("host_bench --suite plugin.exe", records, 28.3), "scenario-first-cycles")
            .find("Changed faster than any host reads, shown in summary: stateText 412345 "
                  "times, at most 45678 in a second"),
        std::string::npos);
}

} // namespace
