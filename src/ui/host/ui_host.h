// The user interface on the host (sfxmake, the unit tests): no windows. The
// start-up's calls into the user interface are recorded as events of the
// host script, and HostWatcher records what a run shows, for tests to read.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "extract/run_events.h"

struct RunState;

// Records the status lines and meter positions a run shows; asks `abort`
// whether the user aborts (never, without one). Its cursors and questions
// are the dialog's: the cursor is set, the questions are message boxes of
// the host platform (answered by its script).
class HostWatcher final : public RunEvents {
public:
    explicit HostWatcher(RunState& rs) : rs_(rs) {}

    std::vector<std::string> statusLines;
    std::vector<uint16_t> meterPositions;
    std::vector<uint16_t> disksWanted;   // the disk of each disk prompt
    std::function<bool()> abort;
    long pollCount = 0;

private:
    void OnBusy(bool busy) override;
    void OnEntryStarted(const char* displayName) override;
    void OnMeterMoved(uint16_t position) override;
    bool OnAbortWanted() override;
    OverwriteAnswer OnAskOverwrite(const OverwriteQuestion& q) override;
    DiskAnswer OnAskForDisk(const DiskRequest& r) override;

    RunState& rs_;
};

// What the main dialog stand-in does while it is up: nothing unless a test
// sets it (a test of the whole start-up runs an extraction there, as the
// dialog's Unzip command would).
std::function<void(RunState&)>& HostDialogAction();
