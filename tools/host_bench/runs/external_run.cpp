// external_run.cpp: one run of an external program, and the checks of its sub-script.
#include "runs/external_run.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "host/system_message.h"
#include "record/file_open.h"
#include "record/win32/wide_text.h"
#include "rules/command_line.h"
#include "rules/exit_status.h"
#include "rules/script_check.h"
#include "rules/shown_text.h"
#include "runs/left_behind.h"

namespace {

// Each of these texts goes unchanged to Fail and to Pass, so both verdicts on a rule name it in
// the same words.
const char RULE_ENDS[] = "the program ends by itself within the bound";
const char RULE_SCRIPT[] =
    "the sub-script beside the program holds exactly SETSERIAL, SETMACHINETYPE, SETNOTES and "
    "SETLOG, each once, in order, in CR LF lines, and nothing of an older file";
const char RULE_MESSAGE[] = "its message on standard output agrees with its exit code";
// Judged in place of RULE_SCRIPT when the plan puts a directory where the sub-script goes: a run
// judges one of the two, never both.
const char RULE_FAILURE[] =
    "a sub-script that cannot be written is reported: the failure message and a non-zero exit "
    "code";
const char RULE_NOWHERE_ELSE[] = "nothing is written into its working directory or beside it";

// The lines of its output that the summary shows, the last ones.
constexpr std::size_t SHOWN_LINES = 10;

// Ends in a space because Judge appends the sub-script's path directly to it. Says compares by
// exact characters, so a change of case or spacing here makes a sound program fail.
constexpr char WRITTEN_MESSAGE[] = "TEST SUB-SCRIPT FILE WRITTEN: ";
constexpr char FAILED_MESSAGE[] = "ERROR: TEST SUB-SCRIPT FILE NOT WRITTEN";

// Whether a line of the output holds `text`.
bool Says(const ProgramOutput& output, const std::string& text) {
    // Each line is searched by itself and the text may stand anywhere in it, so a message broken
    // over two lines is not found.
    for (const std::string& line : output.KeptLines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Names of the files and directories directly in `directory`, in UTF-8, without descending. A
// directory that cannot be searched gives the same empty list as an empty one.
std::vector<std::string> NamesIn(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(WidePath(directory + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    // FindFirstFileW has already filled `found` with the first entry, so the body runs before the
    // first FindNextFileW; a plain while loop would lose that entry.
    do {
        const std::string name = Utf8(found.cFileName);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Adds to `bytes` without clearing it, so the caller passes an empty string. Binary mode keeps CR
// LF as it lies in the file, which the rule on line ends depends on.
bool ReadWhole(const std::string& path, std::string* bytes) {
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes->append(buffer, got);
    }
    std::fclose(file);
    return true;
}

// An older sub-script, longer than any sound one, that must not survive the run in any part.
bool LeaveOlderFile(const std::string& path) {
    // Twelve lines against the four of a sound sub-script: a program that writes over the file
    // without truncating it leaves some of these SETNOTES lines at the end, and JudgeScript then
    // finds more than the four commands.
    std::string old;
    for (int line = 1; line <= 12; ++line) {
        old += "SETNOTES \"left by an older run, line " + std::to_string(line) + "\"\r\n";
    }
    std::FILE* file = OpenFile(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(old.data(), 1, old.size(), file) == old.size();
    // fclose comes first in the condition so that the file is closed after a short write too; its
    // own result counts because buffered bytes may reach the disk only then.
    if (std::fclose(file) != 0 || !written) {
        return false;
    }
    // A day older than now, as a file of an earlier session would be.
    const HANDLE handle = CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
        // FILETIME counts in units of 100 ns, 10,000,000 to the second, so a day is
        // 864,000,000,000 units. The time is set only after the file has been closed, since
        // writing would renew it.
        time.QuadPart -= 24ull * 3600 * 10000000;
        const FILETIME older{time.LowPart, time.HighPart};
        SetFileTime(handle, nullptr, nullptr, &older);
        CloseHandle(handle);
    }
    return true;
}

// Makes a new, empty directory under the system's temporary path and returns it, or "" on failure.
// CreateDirectoryW refuses a name that exists, so a leftover directory is never adopted: with
// process id 4120, host_bench_cwd_4120_0 is tried first, then host_bench_cwd_4120_1, up to _99.
std::string MakeWorkingDirectory() {
    wchar_t wide[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, wide);
    // Zero means that the call failed; a larger value than the buffer holds is the size it would
    // have needed, and then `wide` holds no path.
    if (length == 0 || length > MAX_PATH) {
        return "";
    }
    const std::string temp = Utf8(std::wstring(wide, length));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = std::string(temp) + "host_bench_cwd_" +
                                 std::to_string(GetCurrentProcessId()) + "_" +
                                 std::to_string(attempt);
        if (CreateDirectoryW(WidePath(path).c_str(), nullptr)) {
            return path;
        }
    }
    return "";
}

// The files go first because RemoveDirectoryW takes only an empty directory.
void RemoveWorkingDirectory(const std::string& path) {
    for (const std::string& name : NamesIn(path)) {
        DeleteFileW(WidePath(path + "\\" + name).c_str());
    }
    RemoveDirectoryW(WidePath(path).c_str());
}

} // namespace

ExternalRun::ExternalRun(ExternalPlan plan, RuleBook& rules)
    : plan_(std::move(plan)), rules_(rules) {
    // Reads plan_, since `plan` has been moved from. "C:\tools\gen.exe" gives the folder
    // "C:\tools"; a bare "gen.exe" gives ".". Start works out both paths again when it runs a
    // copy.
    const std::size_t slash = plan_.program.find_last_of("\\/");
    folder_ = slash == std::string::npos ? "." : plan_.program.substr(0, slash);
    script_ = folder_ + "\\" + SCRIPT_FILE_NAME;
}

// Judge clears workingDirectory_ after removing it, so the first branch serves runs that stopped
// short of judgement, such as a Start that failed later on. The made folder is kept until here in
// every case.
ExternalRun::~ExternalRun() {
    if (!workingDirectory_.empty()) {
        RemoveWorkingDirectory(workingDirectory_);
    }
    if (!madeFolder_.empty()) {
        RemoveExternalFolder(madeFolder_);
    }
}

bool ExternalRun::Start(std::string* benchError) {
    status_ = std::make_unique<RunStatus>("external program");
    if (plan_.folder != ExternalFolder::Own) {
        std::string copy;
        const bool made =
            MakeExternalFolder(plan_.folder, plan_.program, &madeFolder_, &copy, benchError);
        if (!made) {
            return false;
        }
        // From here on the copy is the program: the command line, the listing of its folder and
        // the expected path of the sub-script must all refer to it, or the checks would look
        // beside the wrong executable.
        plan_.program = copy;
        folder_ = madeFolder_;
        script_ = folder_ + "\\" + SCRIPT_FILE_NAME;
    }
    // One of the two calls fits whatever an earlier run left, a file or an empty directory; the
    // other fails, and with nothing there both do, so neither result is looked at.
    DeleteFileW(WidePath(script_).c_str());
    RemoveDirectoryW(WidePath(script_).c_str());
    if (plan_.directoryInPlace && !CreateDirectoryW(WidePath(script_).c_str(), nullptr)) {
        *benchError = "cannot make the directory " + script_ + ": " + SystemMessage(GetLastError());
        return false;
    }
    // olderFileInPlace is true by default, so the directory has to take precedence when both are
    // set.
    if (!plan_.directoryInPlace && plan_.olderFileInPlace && !LeaveOlderFile(script_)) {
        *benchError = "cannot leave an older file at " + script_;
        return false;
    }
    // Listed after the sub-script's place has been prepared and before the program starts, so that
    // JudgeStrays counts only names that appear during the run.
    besideBefore_ = NamesIn(folder_);
    workingDirectory_ = MakeWorkingDirectory();
    if (workingDirectory_.empty()) {
        *benchError = "cannot make a working directory for the program";
        return false;
    }
    // Taken before the launch, so the time to start counts towards the exit bound. The status
    // deadline lies 5 s past that bound: with the default of 10 s, 15 s after this moment.
    startedAt_ = BenchNowMs();
    if (!program_.Start(plan_.program, JoinTokens({plan_.program}), workingDirectory_,
                        benchError)) {
        return false;
    }
    status_->Update("the program to end by itself",
                    startedAt_ + static_cast<std::uint64_t>(plan_.exitBoundSeconds * 1000) + 5000);
    return true;
}

bool ExternalRun::Step() {
    const std::uint64_t ms = BenchNowMs() - startedAt_;
    // The end is noted once and the run stays open for AFTER_END_WATCH_MS: an end seen at 1200 ms
    // is judged at the first step from 1500 ms on. The exit bound below no longer applies by then,
    // as the branch on ended_ returns first.
    if (!ended_ && program_.EndSeen()) {
        // Judged a moment later, once it is seen what it left running.
        ended_ = true;
        endedMs_ = ms;
    }
    if (ended_) {
        if (ms - endedMs_ < AFTER_END_WATCH_MS) {
            return false;
        }
        Judge(true);
        return true;
    }
    if (ms > plan_.exitBoundSeconds * 1000) {
        program_.Kill();
        char what[96];
        std::snprintf(what, sizeof what, "did not end within %.1f s: killed",
                      plan_.exitBoundSeconds);
        rules_.Fail(RULE_ENDS, what);
        Judge(false);
        return true;
    }
    return false;
}

// Judges every rule of the run, then clears up. `ended` is false after a kill: the exit code is
// then not the program's own, so the checks that rest on it are skipped, while the sub-script and
// strays are still looked at.
void ExternalRun::Judge(bool ended) {
    rules_.Pass(RULE_ENDS);
    // What it left running ends first, so that nothing holds its output open.
    if (ended) {
        JudgeNothingLeft(rules_, program_, "the program");
    } else {
        rules_.Name(RULE_NOTHING_LEFT);
    }
    // Once it has ended, the last of its output is in the pipe: a moment to read it.
    const ProgramOutput output = program_.output(OUTPUT_DRAIN_MS);
    // Signed for the comparison with 0 and for JudgeMessage, which casts it back for its text;
    // 0xC0000005 becomes -1073741819 and still counts as a failure.
    const std::int32_t exitCode = static_cast<std::int32_t>(program_.exitCode());
    if (plan_.show) {
        std::printf("  output          %s",
                    OutputShown(output, SHOWN_LINES, "the program's", "    ").c_str());
        std::printf("  exit code       %s\n", ExitCodeText(program_.exitCode()).c_str());
    }
    // The file by its path as the program has it: the short form, where the system started the
    // program by its short name.
    const bool saysWritten =
        Says(output, WRITTEN_MESSAGE + script_) ||
        Says(output, WRITTEN_MESSAGE + ShortPathOf(folder_) + "\\" + SCRIPT_FILE_NAME);
    const bool saysFailed = Says(output, FAILED_MESSAGE);
    if (ended) {
        JudgeMessage(exitCode, saysWritten, saysFailed);
    }
    if (plan_.directoryInPlace) {
        // Both signs of failure are required: exit code 0 breaks the rule even with the failure
        // message printed, and so does a non-zero code without it.
        if (ended && (exitCode == 0 || !saysFailed)) {
            rules_.Fail(RULE_FAILURE, "with a directory in the file's place it printed " +
                                          std::string(saysWritten ? "the success message"
                                                                  : "no failure message") +
                                          " and exited with " + ExitCodeText(program_.exitCode()));
        }
        rules_.Pass(RULE_FAILURE);
    } else {
        JudgeScript();
    }
    // Must come before the removal below, which deletes the very files it looks for. Clearing the
    // path afterwards keeps the destructor from removing the directory again.
    JudgeStrays();
    if (plan_.output != nullptr) {
        *plan_.output = output;
    }
    RemoveWorkingDirectory(workingDirectory_);
    workingDirectory_.clear();
    if (plan_.directoryInPlace) {
        RemoveDirectoryW(WidePath(script_).c_str());
    }
    status_.reset();
}

void ExternalRun::JudgeMessage(std::int32_t exitCode, bool saysWritten, bool saysFailed) {
    // The first two branches ask for the message that belongs to the exit code; the third catches
    // the opposite one printed as well. Exit code 0 with both messages passes the first two and
    // fails there.
    if (exitCode == 0 && !saysWritten) {
        rules_.Fail(RULE_MESSAGE,
                    "exit code 0, and no line \"" + std::string(WRITTEN_MESSAGE) + script_ + "\"");
    } else if (exitCode != 0 && !saysFailed) {
        rules_.Fail(RULE_MESSAGE, "exit code " +
                                      ExitCodeText(static_cast<std::uint32_t>(exitCode)) +
                                      ", and no line \"" + FAILED_MESSAGE + "\"");
    } else if (saysWritten && saysFailed) {
        rules_.Fail(RULE_MESSAGE, "it printed both the success and the failure message");
    }
    rules_.Pass(RULE_MESSAGE);
}

void ExternalRun::JudgeScript() {
    std::string bytes;
    std::vector<ScriptCommand> commands;
    std::string fault;
    // The conditions run in order and stop at the first fault: the order of commands is checked
    // only once ParseScript has succeeded, and an empty `fault` from CommandOrderFault means that
    // the order is right.
    if (!ReadWhole(script_, &bytes)) {
        rules_.Fail(RULE_SCRIPT, "no file " + script_);
    } else if (!ParseScript(bytes, &commands, &fault) ||
               !(fault = CommandOrderFault(commands)).empty()) {
        rules_.Fail(RULE_SCRIPT,
                    script_ + " (" + std::to_string(bytes.size()) + " bytes): " + fault);
    }
    rules_.Pass(RULE_SCRIPT);
    if (plan_.show) {
        std::printf("  sub-script      %s (%zu bytes)\n", script_.c_str(), bytes.size());
        for (const ScriptCommand& command : commands) {
            // As the program wrote them: escaped.
            std::printf("    %-15s \"%s\"\n", EscapedLine(command.keyword).c_str(),
                        EscapedLine(command.argument).c_str());
        }
    }
}

// Whatever the program wrote into its working directory, or beside itself but the sub-script.
void ExternalRun::JudgeStrays() {
    std::string strays;
    for (const std::string& name : NamesIn(workingDirectory_)) {
        strays += (strays.empty() ? "" : ", ") + workingDirectory_ + "\\" + name;
    }
    for (const std::string& name : NamesIn(folder_)) {
        bool known = name == SCRIPT_FILE_NAME;
        // Compares names alone: a file that was there before the start is known, whatever has
        // become of its contents.
        for (const std::string& before : besideBefore_) {
            known = known || before == name;
        }
        if (!known) {
            strays += (strays.empty() ? "" : ", ") + folder_ + "\\" + name;
        }
    }
    if (!strays.empty()) {
        rules_.Fail(RULE_NOWHERE_ELSE, "it wrote " + strays);
    }
    rules_.Pass(RULE_NOWHERE_ELSE);
}
