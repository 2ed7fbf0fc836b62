// result_files.cpp: the suite's results as JUnit XML and as an HTML page.
#include "record/result_files.h"

#include <cstdio>

#include "record/recording.h"
#include "record/xml_text.h"
#include "rules/shown_text.h"

namespace {

// Stands in for the fault text of a rule that ended unchecked, in the JUnit skip message as well
// as in the HTML page.
const char UNCHECKED[] = "nothing in this run to check it on";

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::string OneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The order matters: Counts uses the value as an index into its tallies and its table of names.
// Error comes last because OutcomeOf never returns it, so five tallies are enough; a new outcome
// for a rule has to go before it, with its name added at the same place there.
enum class Outcome { Passed, Failed, NotReached, Unchecked, Advisory, Error };

// The flags are tried in order of weight, so a rule that carries several gets one outcome: failed
// hides advisory, and advisory hides not reached. `checked` is looked at only when none of the
// three is set, and it alone separates a pass from a rule that had nothing to judge.
Outcome OutcomeOf(const RuleResult& rule) {
    if (rule.failed) {
        return Outcome::Failed;
    }
    if (rule.advisory) {
        return Outcome::Advisory;
    }
    if (rule.notReached) {
        return Outcome::NotReached;
    }
    return rule.checked ? Outcome::Passed : Outcome::Unchecked;
}

// A scenario as a whole: an error when the bench could not run it, failed when a rule failed,
// else advisory when one gave advice, else not reached when one was.
Outcome ScenarioOutcome(const ScenarioResult& result) {
    if (!result.benchError.empty()) {
        return Outcome::Error;
    }
    const RuleCounts counts = result.rules.counts();
    // Rules that were merely unchecked do not show here: a scenario with nothing failed, advisory
    // or not reached counts as passed.
    return counts.failed       ? Outcome::Failed
           : counts.advisory   ? Outcome::Advisory
           : counts.notReached ? Outcome::NotReached
                               : Outcome::Passed;
}

// The word a cell shows and the class that colours it.
const char* Word(Outcome outcome) {
    switch (outcome) {
    case Outcome::Passed:
        return "PASS";
    case Outcome::Failed:
        return "FAIL";
    case Outcome::NotReached:
        return "NOT REACHED";
    case Outcome::Unchecked:
        return "SKIP";
    case Outcome::Advisory:
        return "ADVISORY";
    case Outcome::Error:
        return "ERROR";
    }
    // Reached only by a value outside the enum. The switch has no default label, so a compiler
    // that warns of unhandled enumerators can point at an outcome added without a word.
    return "";
}

// The names returned are selectors in STYLE and have to change together with it. An error shares
// the colour of a failure, so only the word from Word tells the two apart in a cell.
const char* Class(Outcome outcome) {
    switch (outcome) {
    case Outcome::Passed:
        return "pass";
    case Outcome::Failed:
        return "fail";
    case Outcome::NotReached:
        return "notreached";
    case Outcome::Unchecked:
        return "skip";
    case Outcome::Advisory:
        return "advisory";
    case Outcome::Error:
        return "fail";
    }
    return "";
}

// What a reader is told of a rule that is not a plain pass.
std::string Detail(const RuleResult& rule) {
    // For a rule that passed this gives whatever `fault` holds; the callers ask only about the
    // other outcomes.
    return OutcomeOf(rule) == Outcome::Unchecked ? UNCHECKED : rule.fault;
}

// "14 rules: 12 passed, 1 failed, 1 not reached", leaving out the kinds of which there is none.
std::string Counts(const RuleBook& rules) {
    // One tally for each outcome a rule can have, in the order of the enum. The passed ones are
    // written even when there are none, which is why the loop below starts at 1 and the first name
    // is empty.
    int counts[5] = {};
    for (const RuleResult& rule : rules.results()) {
        ++counts[static_cast<int>(OutcomeOf(rule))];
    }
    std::string text = std::to_string(rules.results().size()) +
                       (rules.results().size() == 1 ? " rule: " : " rules: ") +
                       std::to_string(counts[0]) + " passed";
    const char* names[] = {"", " failed", " not reached", " not checked", " advisory"};
    for (int kind = 1; kind < 5; ++kind) {
        if (counts[kind] > 0) {
            text += ", " + std::to_string(counts[kind]) + names[kind];
        }
    }
    return text;
}

// The kept lines of a program's output, escaped, as the text of an XML or HTML element.
std::string OutputText(const ProgramOutput& output) {
    std::string text;
    for (const std::string& line : output.KeptLines()) {
        // Two escapes in turn: KeptLines has already dealt with the program's odd bytes and cut
        // the line to its width, and XmlText then makes the result fit for markup.
        text += XmlText(line) + "\n";
    }
    return text;
}

// Null means that the scenario has no rule of that name, which the table shows as a dash. When a
// name occurs more than once, the first result is the one found.
const RuleResult* FindRule(const RuleBook& rules, const std::string& name) {
    for (const RuleResult& rule : rules.results()) {
        if (rule.name == name) {
            return &rule;
        }
    }
    return nullptr;
}

// An id for each scenario's section: its name in the characters an id and a link keep as they
// are, made unique.
std::vector<std::string> SectionIds(const std::vector<ScenarioRecord>& records) {
    std::vector<std::string> ids;
    for (const ScenarioRecord& record : records) {
        std::string id = "scenario-";
        for (const char c : record.name) {
            // Explicit ranges rather than isalnum, which depends on the locale and takes no
            // negative char. Each byte of a UTF-8 letter outside ASCII becomes a dash of its own.
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '-' || c == '_';
            id += plain ? c : '-';
        }
        std::string unique = id;
        // Different names can end up the same once their characters are replaced: "a b" and "a-b"
        // both give "scenario-a-b", so the second becomes "scenario-a-b-2". The candidate is
        // compared with every id already given, suffixed ones included, so a scenario really named
        // "a-b-2" that comes later moves on to "scenario-a-b-2-2".
        for (int n = 2;; ++n) {
            bool taken = false;
            for (const std::string& other : ids) {
                taken = taken || other == unique;
            }
            if (!taken) {
                break;
            }
            unique = id + "-" + std::to_string(n);
        }
        // One id is added for each record, in order, so ids[s] belongs to records[s]; the links
        // and the sections both rely on that.
        ids.push_back(unique);
    }
    return ids;
}

// The scenarios not reached for want of a button's id, each with the option that gives it.
std::string WantedHtml(const std::vector<ScenarioRecord>& records,
                       const std::vector<std::string>& ids) {
    std::string items;
    for (std::size_t s = 0; s < records.size(); ++s) {
        if (!records[s].result.wanted.empty()) {
            items += "<li><a href=\"#" + ids[s] + "\">" + XmlText(records[s].name) +
                     "</a>: give <code>" + XmlText(records[s].result.wanted) + "</code></li>\n";
        }
    }
    return items.empty() ? ""
                         : "<p class=\"wanted\">Not reached for want of a button's id (the "
                           "sample's ids were pressed):</p>\n<ul class=\"wanted\">\n" +
                               items + "</ul>\n";
}

// Written into the page itself, so that the report needs no stylesheet beside it. The outcome
// colours hang on the names that Class returns, the rest on the class names written out in
// WantedHtml and ReportHtml.
const char STYLE[] =
    "body{font-family:sans-serif;margin:2em;color:#212121}"
    "h2{margin-top:2em;border-top:1px solid #e0e0e0;padding-top:.8em}"
    ".verdict{font-size:1.15em}"
    ".badge{font-size:.75em;padding:1px 6px;border-radius:3px;vertical-align:middle}"
    "table.matrix{border-collapse:collapse;font-size:13px}"
    ".matrix th,.matrix td{border:1px solid #d0d0d0;padding:2px 4px}"
    ".matrix th.rule{text-align:left;font-weight:normal;max-width:34em;vertical-align:bottom}"
    ".matrix tr.broken th.rule{color:#b71c1c;font-weight:bold}"
    ".matrix th.scenario{vertical-align:bottom;padding:4px 2px}"
    ".matrix th.scenario a{writing-mode:vertical-rl;transform:rotate(180deg);white-space:nowrap;"
    "color:inherit;text-decoration:none}"
    ".matrix td{text-align:center;width:4.6em;font-size:11px;font-weight:bold}"
    ".matrix td a{display:block;color:inherit;text-decoration:none}"
    ".matrix tr.total td{font-size:11px}"
    ".pass{background:#e8f5e9;color:#2e7d32}.fail{background:#c62828;color:#fff}"
    ".notreached{background:#fff3e0;color:#e65100}.advisory{background:#e3f2fd;color:#0d47a1}"
    ".skip{background:#f5f5f5;color:#757575}"
    ".none{color:#bdbdbd;font-weight:normal}"
    ".key{font-size:12px;color:#616161}.key b{padding:1px 5px;margin:0 .3em 0 1em}"
    ".key b:first-child{margin-left:0}"
    "ul.findings{list-style:none;padding-left:0}ul.findings li{margin:.4em 0}"
    "ul.findings .badge{display:inline-block;min-width:7.5em;text-align:center;margin-right:.6em}"
    ".why{display:block;margin:.2em 0 0 9.4em;font-family:monospace;color:#424242}"
    ".timeline svg{max-width:100%;height:auto;border:1px solid #eeeeee}"
    ".output pre{background:#fafafa;border:1px solid #eeeeee;padding:.5em;max-height:30em;"
    "overflow:auto}";

} // namespace

RuleCounts TotalCounts(const std::vector<ScenarioRecord>& records) {
    RuleCounts total;
    for (const ScenarioRecord& record : records) {
        // A scenario the bench could not run adds nothing, even when some of its rules already
        // have results; it reaches the verdict through ScenarioErrors instead.
        if (record.result.benchError.empty()) {
            total += record.result.rules.counts();
        }
    }
    return total;
}

// Scenarios that stopped for the same reason are told of together. The first pass collects the
// distinct reasons in the order they first occur, the second names the scenarios behind each. The
// result is empty when every scenario ran, and JUnitXml relies on that.
std::string ScenarioErrors(const std::vector<ScenarioRecord>& records) {
    std::vector<std::string> reasons;
    for (const ScenarioRecord& record : records) {
        const std::string& reason = record.result.benchError;
        // Starting from "known" for an empty reason keeps the scenarios that did run out of the
        // list.
        bool known = reason.empty();
        for (const std::string& other : reasons) {
            known = known || other == reason;
        }
        if (!known) {
            reasons.push_back(reason);
        }
    }
    std::string text;
    for (const std::string& reason : reasons) {
        std::vector<std::string> names;
        for (const ScenarioRecord& record : records) {
            if (record.result.benchError == reason) {
                names.push_back(record.name);
            }
        }
        std::string which;
        // Up to three scenarios are named: "a", "a and b", "a, b and c". From four on only their
        // number is given, as in "4 of 9 scenarios", so that one cause shared by a whole suite
        // stays a short message.
        if (names.size() <= 3) {
            for (std::size_t n = 0; n < names.size(); ++n) {
                which += (n == 0 ? "" : n + 1 == names.size() ? " and " : ", ") + names[n];
            }
        } else {
            which = std::to_string(names.size()) + " of " + std::to_string(records.size()) +
                    " scenarios";
        }
        text = JoinErrors(text, which + " not run: " + reason);
    }
    return text;
}

// The one place where rule counts, scenario errors and the caller's own error come together, so
// that the JUnit file and the HTML page judge the same records by the same rule.
Verdict RecordsVerdict(const std::vector<ScenarioRecord>& records, bool strict,
                       const std::string& error) {
    return JudgeVerdict(TotalCounts(records), strict, JoinErrors(ScenarioErrors(records), error));
}

// Goes over the records twice: once for the totals, which stand as attributes on the root element
// and so must be known before the first suite is written, and once for the suites. Both passes use
// the same `fails` and `skips`, which keeps the totals equal to the sums of the suites.
std::string JUnitXml(const std::string& program, const std::vector<ScenarioRecord>& records,
                     bool strict, const std::string& error) {
    // Under --strict advice fails its test case; otherwise it is the test case's output.
    auto fails = [strict](const RuleResult& rule) {
        return OutcomeOf(rule) == Outcome::Failed ||
               (strict && OutcomeOf(rule) == Outcome::Advisory);
    };
    // No rule is counted by both `fails` and `skips`, since each rule has one outcome. Of four
    // rules, one each failed, advisory, unchecked and passed, there are 1 failure and 1 skipped,
    // or 2 failures and 1 skipped under --strict.
    auto skips = [](const RuleResult& rule) {
        return OutcomeOf(rule) == Outcome::NotReached || OutcomeOf(rule) == Outcome::Unchecked;
    };
    // An ERROR that no scenario's own error accounts for: a file not written, nothing judged.
    const Verdict verdict = RecordsVerdict(records, strict, error);
    // An error already shown by a scenario's own suite gets no second one here. The extra suite is
    // for an error passed in by the caller, or for a verdict of Error while no scenario reports
    // one, as might follow from records with nothing to judge.
    const bool benchError =
        verdict.kind == VerdictKind::Error && (!error.empty() || ScenarioErrors(records).empty());
    // The extra suite holds one test case, which is counted in advance as one test and one error.
    int tests = benchError ? 1 : 0, failures = 0, errors = benchError ? 1 : 0, skippedAll = 0;
    for (const ScenarioRecord& record : records) {
        if (!record.result.benchError.empty()) {
            ++tests;
            ++errors;
            // Such a scenario is written as a single erroneous test case, so its rules must stay
            // out of the totals too.
            continue;
        }
        for (const RuleResult& rule : record.result.rules.results()) {
            ++tests;
            failures += fails(rule);
            skippedAll += skips(rule);
        }
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"host_bench " + XmlText(program) + "\" tests=\"" +
           std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
           std::to_string(errors) + "\" skipped=\"" + std::to_string(skippedAll) + "\">\n";
    // The suite is left open: each caller adds the closing tag. `testCase` goes in as it stands,
    // so it has to be text that needs no escaping, as the fixed phrases passed below are; the name
    // and the message go through XmlText.
    const auto errorSuite = [](const std::string& name, const std::string& testCase,
                               const std::string& message, double seconds) {
        return "  <testsuite name=\"" + XmlText(name) +
               "\" tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\" time=\"" +
               Seconds(seconds) + "\">\n    <testcase classname=\"" + XmlText(name) + "\" name=\"" +
               testCase + "\">\n      <error message=\"" + XmlText(message) +
               "\"/>\n    </testcase>\n";
    };
    if (benchError) {
        xml += errorSuite("host_bench", "the bench judges the program", verdict.reason, 0) +
               "  </testsuite>\n";
    }
    for (const ScenarioRecord& record : records) {
        const RuleBook& rules = record.result.rules;
        if (!record.result.benchError.empty()) {
            xml += errorSuite(record.name, "the bench runs the scenario",
                              EscapedLine(record.result.benchError), record.seconds) +
                   "  </testsuite>\n";
            continue;
        }
        // The suite's own counts are attributes of its opening tag, so its rules are gone through
        // once before any test case is written.
        int skipped = 0, failed = 0;
        for (const RuleResult& rule : rules.results()) {
            failed += fails(rule);
            skipped += skips(rule);
        }
        xml += "  <testsuite name=\"" + XmlText(record.name) + "\" tests=\"" +
               std::to_string(rules.results().size()) + "\" failures=\"" + std::to_string(failed) +
               "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\" time=\"" +
               Seconds(record.seconds) + "\">\n";
        // The properties element is opened only when at least one of the two has something to say,
        // so that no suite carries an empty one.
        if (!record.result.fastChanges.empty() || !record.result.untraced.empty()) {
            xml += "    <properties>\n";
            if (!record.result.fastChanges.empty()) {
                xml += "      <property name=\"changed faster than any host reads\" value=\"" +
                       XmlText(FastText(record.result.fastChanges)) + "\"/>\n";
            }
            if (!record.result.untraced.empty()) {
                xml += "      <property name=\"trace\" value=\"" + XmlText(record.result.untraced) +
                       "\"/>\n";
            }
            xml += "    </properties>\n";
        }
        for (const RuleResult& rule : rules.results()) {
            // The opening tag is left without its end. Each case below finishes it, either with
            // "/>" for a test case without content or with ">" and a closing tag of its own; a
            // case that did neither would break the whole document.
            xml += "    <testcase classname=\"" + XmlText(record.name) + "\" name=\"" +
                   XmlText(rule.name) + "\"";
            switch (OutcomeOf(rule)) {
            case Outcome::Failed: {
                std::string lines;
                // Contexts are tied to rules by name alone. When several carry this rule's name,
                // their lines follow one another in the order they were recorded.
                for (const TraceCheck::Context& context : record.result.traceContexts) {
                    if (context.rule == rule.name) {
                        for (const std::string& line : context.lines) {
                            lines += line + "\n";
                        }
                    }
                }
                // Without any trace lines the failure element closes itself; otherwise they become
                // its text. XmlText takes them as one string, after the joining.
                xml += ">\n      <failure message=\"" + XmlText(rule.fault) + "\"" +
                       (lines.empty() ? "/>"
                                      : ">The trace before it:\n" + XmlText(lines) + "</failure>") +
                       "\n    </testcase>\n";
                break;
            }
            case Outcome::NotReached:
            case Outcome::Unchecked:
                xml += ">\n      <skipped message=\"" + XmlText(Detail(rule)) +
                       "\"/>\n    </testcase>\n";
                break;
            case Outcome::Advisory:
                // Has to agree with `fails` above: under --strict the advice is counted among the
                // failures, so it must be written as one.
                if (strict) {
                    xml += ">\n      <failure message=\"advisory, failed by --strict: " +
                           XmlText(rule.fault) + "\"/>\n    </testcase>\n";
                } else {
                    xml += ">\n      <system-out>ADVISORY: " + XmlText(rule.fault) +
                           "</system-out>\n    </testcase>\n";
                }
                break;
            case Outcome::Passed:
            case Outcome::Error: // a scenario's, never a rule's
                xml += "/>\n";
                break;
            }
        }
        // The output belongs to the scenario and not to one rule, so it stands once in the suite,
        // after its test cases.
        if (!record.result.output.empty()) {
            xml += "    <system-out>" + OutputText(record.result.output) + "</system-out>\n";
        }
        xml += "  </testsuite>\n";
    }
    xml += "</testsuites>\n";
    return xml;
}

bool WriteJUnit(const std::string& path, const std::string& program,
                const std::vector<ScenarioRecord>& records, bool strict, const std::string& error) {
    return WriteTextFile(path, JUnitXml(program, records, strict, error));
}

std::string ReportHtml(const std::string& heading, const std::vector<ScenarioRecord>& records,
                       double seconds, bool strict) {
    // Every rule of the suite, in the order the scenarios first name them.
    std::vector<std::string> ruleNames;
    // Scenarios need not share the same rules, so the table's rows are the union of all their
    // names, each taken once. The first scenario sets the order, and later ones add only what is
    // new to the end.
    for (const ScenarioRecord& record : records) {
        for (const RuleResult& rule : record.result.rules.results()) {
            bool known = false;
            for (const std::string& name : ruleNames) {
                known = known || name == rule.name;
            }
            if (!known) {
                ruleNames.push_back(rule.name);
            }
        }
    }
    const RuleCounts total = TotalCounts(records);
    const Verdict verdict = RecordsVerdict(records, strict);
    const std::vector<std::string> ids = SectionIds(records);

    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                       XmlText(heading) + "</title>\n<style>" + STYLE +
                       "</style></head><body>\n<h1 id=\"top\">" + XmlText(heading) + "</h1>\n";
    // Only numbers and fixed words go in here, no names, so the length hardly varies, and snprintf
    // cuts the text at the buffer's end in any case. The dash is an HTML entity, so the text is
    // added to the page as it is and not through XmlText.
    char totals[200];
    std::snprintf(totals, sizeof totals,
                  " &mdash; %d passed, %d failed, %d not reached, %d advisory%s; %zu scenario%s in "
                  "%.1f s",
                  total.passed, total.failed, total.notReached, total.advisory,
                  strict && total.advisory > 0 ? " (--strict counts advice as failures)" : "",
                  records.size(), records.size() == 1 ? "" : "s", seconds);
    // Each branch finishes the class attribute that the piece before it leaves open, so the colour
    // and the word are chosen together. An error takes the colour of a failure here as well.
    html += std::string("<p class=\"verdict\">Verdict: <b class=\"badge ") +
            (verdict.kind == VerdictKind::Pass   ? "pass\">PASS"
             : verdict.kind == VerdictKind::Fail ? "fail\">FAIL"
                                                 : "fail\">ERROR") +
            "</b>" + (verdict.reason.empty() ? "" : " &mdash; " + XmlText(verdict.reason)) +
            totals + "</p>\n";
    html += WantedHtml(records, ids);

    // The table: a row for each rule, a column for each scenario.
    html += "<table class=\"matrix\">\n<thead><tr><th class=\"rule\">Rule</th>";
    for (std::size_t s = 0; s < records.size(); ++s) {
        html += "<th class=\"scenario\"><a href=\"#" + ids[s] + "\">" + XmlText(records[s].name) +
                "</a></th>";
    }
    html += "</tr></thead>\n<tbody>\n";
    for (const std::string& name : ruleNames) {
        bool broken = false;
        for (const ScenarioRecord& record : records) {
            const RuleResult* rule = FindRule(record.result.rules, name);
            // Only an outright failure in some scenario marks the row; advice does not, with or
            // without --strict.
            broken = broken || (rule != nullptr && rule->failed);
        }
        html += std::string("<tr") + (broken ? " class=\"broken\"" : "") + "><th class=\"rule\">" +
                XmlText(name) + "</th>";
        for (std::size_t s = 0; s < records.size(); ++s) {
            const RuleResult* rule = FindRule(records[s].result.rules, name);
            // Tested before the missing rule, so that the whole column of a scenario that could
            // not be run reads ERROR rather than a mix of dashes and results.
            if (!records[s].result.benchError.empty()) {
                html += "<td class=\"fail\"><a href=\"#" + ids[s] + "\" title=\"" +
                        XmlText(records[s].result.benchError) + "\">ERROR</a></td>";
                continue;
            }
            if (rule == nullptr) {
                html += "<td class=\"none\">&ndash;</td>";
                continue;
            }
            const Outcome outcome = OutcomeOf(*rule);
            html += std::string("<td class=\"") + Class(outcome) + "\"><a href=\"#" + ids[s] + "\"";
            // A pass has no detail to tell, so its cell gets no tooltip.
            if (outcome != Outcome::Passed) {
                html += " title=\"" + XmlText(Detail(*rule)) + "\"";
            }
            html += std::string(">") + Word(outcome) + "</a></td>";
        }
        html += "</tr>\n";
    }
    html += "<tr class=\"total\"><th class=\"rule\">scenario</th>";
    for (std::size_t s = 0; s < records.size(); ++s) {
        // The bottom row sums up each column by the same function that gives the badge of the
        // section it links to, so the two cannot disagree.
        const Outcome outcome = ScenarioOutcome(records[s].result);
        html += std::string("<td class=\"") + Class(outcome) + "\"><a href=\"#" + ids[s] + "\">" +
                Word(outcome) + "</a></td>";
    }
    html += "</tr>\n</tbody></table>\n<p class=\"key\"><b class=\"pass\">PASS</b> passed "
            "<b class=\"fail\">FAIL</b> failed: its first observation under the scenario "
            "<b class=\"advisory\">ADVISORY</b> advice beyond the host's contract, no fault "
            "<b class=\"notreached\">NOT REACHED</b> the run never came to the rule's moment "
            "<b class=\"skip\">SKIP</b> nothing in the run to check it on "
            "<b class=\"fail\">ERROR</b> the bench could not run the scenario "
            "<b class=\"none\">&ndash;</b> not a rule of that scenario</p>\n";

    // Each scenario: what it did, what was not a plain pass, and its timeline.
    for (std::size_t s = 0; s < records.size(); ++s) {
        const ScenarioRecord& record = records[s];
        const RuleBook& rules = record.result.rules;
        const Outcome outcome = ScenarioOutcome(record.result);
        html += "<section id=\"" + ids[s] + "\">\n<h2>" + XmlText(record.name) +
                std::string(" <span class=\"badge ") + Class(outcome) + "\">" + Word(outcome) +
                "</span></h2>\n<p>" + XmlText(record.summary) + "</p>\n";
        // This branch closes the section itself, because `continue` skips the closing at the end
        // of the loop. Counts, findings, timeline and output are all left out for a scenario that
        // was not run.
        if (outcome == Outcome::Error) {
            html += "<p>The bench could not run it: " + XmlText(record.result.benchError) +
                    "</p>\n<p><a href=\"#top\">back to the table</a></p>\n</section>\n";
            continue;
        }
        html += "<p>" + Counts(rules) + "; " + OneDecimal(record.seconds) + " s</p>\n";
        std::string findings;
        for (const RuleResult& rule : rules.results()) {
            // The rule's outcome, which hides the scenario's variable of the same name inside this
            // loop.
            const Outcome outcome = OutcomeOf(rule);
            if (outcome == Outcome::Passed) {
                continue;
            }
            findings += std::string("<li class=\"finding\"><span class=\"badge ") + Class(outcome) +
                        "\">" + Word(outcome) + "</span>" + XmlText(rule.name) +
                        "<span class=\"why\">" + XmlText(Detail(rule)) + "</span></li>\n";
        }
        html += findings.empty() ? "<p>Every rule passed.</p>\n"
                                 : "<ul class=\"findings\">\n" + findings + "</ul>\n";
        if (!record.result.fastChanges.empty()) {
            html += "<p class=\"fast\">Changed faster than any host reads, shown in summary: " +
                    XmlText(FastText(record.result.fastChanges)) + "</p>\n";
        }
        if (!record.result.timeline.empty()) {
            // The timeline is itself markup and goes in unescaped; passed through XmlText it would
            // show as source text instead of a drawing.
            html += "<div class=\"timeline\">\n" + record.result.timeline + "</div>\n";
        }
        if (!record.result.output.empty()) {
            // OutputExtent gives nothing but numbers and fixed words, so it needs no escaping,
            // while the output itself gets it in OutputText. The details element keeps a long
            // output folded until the reader opens it.
            html += "<details class=\"output\"><summary>The program's output: " +
                    OutputExtent(record.result.output) + ", escaped</summary><pre>" +
                    OutputText(record.result.output) + "</pre></details>\n";
        }
        html += "<p><a href=\"#top\">back to the table</a></p>\n</section>\n";
    }
    html += "</body></html>\n";
    return html;
}

bool WriteReport(const std::string& path, const std::string& heading,
                 const std::vector<ScenarioRecord>& records, double seconds, bool strict) {
    return WriteTextFile(path, ReportHtml(heading, records, seconds, strict));
}
