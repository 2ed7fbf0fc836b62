// live_view.h: the block as the bench shows it while a run goes: redrawn in place on a console,
// one line a change otherwise.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "interface_block.h"
#include "record/field_rates.h"

class LiveView {
  public:
    LiveView(bool quiet, int cycles, double seconds);
    // `stopped`: the host has asked for the stop, so the cycle goal no longer applies.
    void Show(std::uint64_t ms, const PluginInterfaceBlock& before, const PluginInterfaceBlock& now,
              bool force, bool stopped);
    void Say(const char* text);
    // Whatever is still to be said of fields shown in summary (record/field_rates.h), for the
    // view's end.
    void Flush();

  private:
    std::string Goal() const;
    void Draw(std::uint64_t ms, const PluginInterfaceBlock& b);

    bool quiet_;
    bool stopped_ = false;
    int cycles_;
    double seconds_;
    HANDLE console_;
    bool inPlace_ = false;
    COORD origin_{};
    std::uint64_t lastDraw_ = 0;
    std::uint64_t lastMinor_ = 0;
    PluginInterfaceBlock shown_{};
    // Off a console: fields that change faster than any host reads them are shown in summary.
    FieldRates rates_;
    std::uint64_t lastMs_ = 0;
    void Bursts(std::uint64_t ms, bool all);
};
