// result_files.cpp: the suite's results as JUnit XML and as an HTML page.
#include "result_files.h"

#include <cstdio>

#include "recording.h"

namespace {

// Both writers first add up the totals over all records, because the head of each document shows
// them. Then they walk the records again, build the whole document in one string and return what
// WriteTextFile says of it. Names, summaries and faults pass through Escaped in both formats,
// while the timeline goes in as ready markup. Escaped leaves the apostrophe alone, so its result
// belongs between tags or in an attribute in double quotes.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // The cast keeps bytes from 128 up, such as the parts of a UTF-8 character, as they are.
        // As a signed char, 0xC3 is -61 and would count as below 32. A carriage return does become
        // '?'.
        default:
            // XML 1.0 has no place for the other control characters.
            out += static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' ? '?' : c;
        }
    }
    return out;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

} // namespace

bool WriteJUnit(const std::string& path, const std::string& program,
                const std::vector<ScenarioRecord>& records) {
    int tests = 0, failures = 0;
    for (const ScenarioRecord& record : records) {
        tests += static_cast<int>(record.result.rules.results().size());
        failures += record.result.rules.failedCount();
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<testsuites name=\"host_bench " + Escaped(program) + "\" tests=\"" +
           std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\">\n";
    for (const ScenarioRecord& record : records) {
        const RuleBook& rules = record.result.rules;
        // The rule book gives counts of passed and failed rules only, so the unchecked ones are
        // counted here, each adding 1.
        int skipped = 0;
        for (const RuleResult& rule : rules.results()) {
            skipped += !rule.checked;
        }
        xml += "  <testsuite name=\"" + Escaped(record.name) + "\" tests=\"" +
               std::to_string(rules.results().size()) + "\" failures=\"" +
               std::to_string(rules.failedCount()) + "\" skipped=\"" + std::to_string(skipped) +
               "\" time=\"" + Seconds(record.seconds) + "\">\n";
        for (const RuleResult& rule : rules.results()) {
            xml += "    <testcase classname=\"" + Escaped(record.name) + "\" name=\"" +
                   Escaped(rule.name) + "\"";
            // The fault decides first: a failed rule is written as a failure whatever its checked
            // mark says. Only a rule with neither mark is written as skipped.
            if (rule.failed) {
                xml += ">\n      <failure message=\"" + Escaped(rule.fault) +
                       "\"/>\n    </testcase>\n";
            } else if (!rule.checked) {
                xml += ">\n      <skipped message=\"nothing in this run to check it on\"/>\n"
                       "    </testcase>\n";
            } else {
                xml += "/>\n";
            }
        }
        xml += "  </testsuite>\n";
    }
    xml += "</testsuites>\n";
    return WriteTextFile(path, xml);
}

bool WriteReport(const std::string& path, const std::string& program,
                 const std::vector<ScenarioRecord>& records) {
    int passed = 0, failed = 0;
    for (const ScenarioRecord& record : records) {
        passed += record.result.rules.passedCount();
        failed += record.result.rules.failedCount();
    }
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>host_bench: " +
        Escaped(program) +
        "</title>\n<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
        "td{border:1px solid #ccc;padding:3px 8px;vertical-align:top}.PASS{color:#2e7d32}"
        ".FAIL{color:#c62828;font-weight:bold}.SKIP{color:#757575}svg{max-width:100%;height:auto}"
        "</style></head><body>\n";
    // The verdict rests on the fault count alone, so an empty list of records reads PASS (0
    // passed, 0 failed). Each choice closes the class attribute and gives the visible word too:
    // FAIL">FAIL.
    html += "<h1>host_bench --suite " + Escaped(program) + "</h1>\n<p>Verdict: <span class=\"" +
            std::string(failed ? "FAIL\">FAIL" : "PASS\">PASS") + "</span> (" +
            std::to_string(passed) + " passed, " + std::to_string(failed) + " failed)</p>\n";
    for (const ScenarioRecord& record : records) {
        const RuleBook& rules = record.result.rules;
        html += "<h2 id=\"" + Escaped(record.name) + "\">" + Escaped(record.name) +
                " <span class=\"" + (rules.failedCount() ? "FAIL\">FAIL" : "PASS\">PASS") +
                "</span></h2>\n<p>" + Escaped(record.summary) + " (" + Seconds(record.seconds) +
                " s)</p>\n<table>\n";
        for (const RuleResult& rule : rules.results()) {
            const char* verdict = rule.failed ? "FAIL" : rule.checked ? "PASS" : "SKIP";
            // The verdict serves as the style class and as the visible word, so its three texts
            // must match the class names in the style sheet above.
            html += "<tr><td class=\"" + std::string(verdict) + "\">" + verdict + "</td><td>" +
                    Escaped(rule.name) + "</td><td>" + Escaped(rule.fault) + "</td></tr>\n";
        }
        // The timeline is not escaped, since that would show its tags as text; it must arrive as
        // well-formed markup.
        html += "</table>\n" + record.result.timeline + "\n";
    }
    html += "</body></html>\n";
    return WriteTextFile(path, html);
}
