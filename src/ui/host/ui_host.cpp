// The user interface on the host (ui/host/ui_host.h).
#include "ui/host/ui_host.h"

#include "base/state.h"
#include "platform/host/host_script.h"
#include "ui/ui.h"

void HostWatcher::OnEntryStarted() { statusLines.emplace_back(rs_.entry.displayName); }

// The meter moves only where it shows, as on Windows.
void HostWatcher::OnMeterMoved(uint16_t position) {
    if (rs_.ui.meterShown) meterPositions.push_back(position);
}

void HostWatcher::OnBeforeQuestion(uint16_t position) {
    if (rs_.ui.meterShown) meterPositions.push_back(position);
}

bool HostWatcher::OnAbortWanted() {
    ++pollCount;
    return abort ? abort() : false;
}

void HostWatcher::OnDiskWanted(uint16_t disk) { disksWanted.push_back(disk); }

void RegisterMeterClass(RunState&) { plat::host::Host().events.emplace_back("RegisterMeterClass"); }
std::function<void(RunState&)>& HostDialogAction() {
    static std::function<void(RunState&)> action;
    return action;
}

void RunMainDialog(RunState& rs) {
    plat::host::Host().events.emplace_back("RunMainDialog");
    if (HostDialogAction()) HostDialogAction()(rs);
}
bool AskPassword(RunState&, plat::Handle) {
    plat::host::Host().events.emplace_back("AskPassword");
    return true;
}
