// external_run.h: one run of an external program as the host runs it, and the checks of the
// sub-script it leaves beside its executable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/program_under_test.h"
#include "host/run_status.h"
#include "host/stepped_run.h"
#include "rules/rule_book.h"
#include "runs/external_folders.h"

constexpr char SCRIPT_FILE_NAME[] = "cdx-script-input.txt";

struct ExternalPlan {
    std::string program;           // full path
    bool olderFileInPlace = true;  // an older, longer file of that name left where it goes
    bool directoryInPlace = false; // a directory of that name in its place: it cannot be written
    // Where it runs from: where it lies, or a copy of it in a folder of the bench's own.
    ExternalFolder folder = ExternalFolder::Own;
    double exitBoundSeconds = 10;
    bool show = true; // print the program's output, its exit code and the commands found
    ProgramOutput* output = nullptr; // where its output goes when it ends; may be null
};

// One run of the program from an empty directory of the bench's own, so that one that writes into
// its working directory instead of beside itself shows. Its start fails, with the bench's reason,
// when the bench could not set the run up.
class ExternalRun : public SteppedRun {
  public:
    ExternalRun(ExternalPlan plan, RuleBook& rules);
    ~ExternalRun() override;

    bool Start(std::string* benchError) override;
    bool Step() override;
    // Runs of the same program from where it lies share its folder: they go one after the other.
    // A copy in a folder of its own shares nothing.
    std::string exclusiveKey() const override {
        return plan_.folder == ExternalFolder::Own ? folder_ : "";
    }

  private:
    void Judge(bool ended);
    void JudgeMessage(std::int32_t exitCode, bool saysWritten, bool saysFailed);
    void JudgeScript();
    void JudgeStrays();

    ExternalPlan plan_;
    RuleBook& rules_;
    std::string folder_;
    std::string script_;
    std::string madeFolder_; // the folder of the bench's own it runs from, if any
    std::string workingDirectory_;
    std::vector<std::string> besideBefore_;
    std::unique_ptr<RunStatus> status_;
    ProgramUnderTest program_;
    std::uint64_t startedAt_ = 0;
    bool ended_ = false;
    std::uint64_t endedMs_ = 0;
};
