// The user interface on the host (ui/host/ui_host.h).
#include "ui/host/ui_host.h"

#include "base/launch.h"
#include "base/state.h"
#include "platform/host/host_script.h"
#include "ui/question_logic.h"
#include "ui/ui.h"

void HostWatcher::OnBusy(bool busy) { plat::SetCursor(busy ? rs_.ui.waitCursor : rs_.ui.arrowCursor); }

void HostWatcher::OnEntryStarted(const char* displayName) { statusLines.emplace_back(displayName); }

// The meter moves only where it shows, as on Windows.
void HostWatcher::OnMeterMoved(uint16_t position) {
    if (rs_.ui.meterShown) meterPositions.push_back(position);
}

// The meter catches up before the question, as on Windows.
OverwriteAnswer HostWatcher::OnAskOverwrite(const OverwriteQuestion& q) {
    if (rs_.ui.meterShown) meterPositions.push_back(q.meterPosition);
    return AskOverwriteBox(rs_.ui.hMainDlg, q);
}

bool HostWatcher::OnAbortWanted() {
    ++pollCount;
    return abort ? abort() : false;
}

DiskAnswer HostWatcher::OnAskForDisk(const DiskRequest& r) {
    disksWanted.push_back(r.disk);
    return AskForDiskBox(rs_.ui.hMainDlg, r);
}

void RegisterMeterClass(RunState&) { plat::host::Host().events.emplace_back("RegisterMeterClass"); }
std::function<void(RunState&)>& HostDialogAction() {
    static std::function<void(RunState&)> action;
    return action;
}

void RunMainDialog(RunState& rs) {
    plat::host::Host().events.emplace_back("RunMainDialog");
    // The dialog's window, as the system would give it.
    static int dialog;
    rs.ui.hMainDlg = &dialog;
    if (HostDialogAction()) HostDialogAction()(rs);
    // After the first completed run the dialog starts the program of a file
    // that has one, and ends.
    if (rs.settings.cfg && (rs.settings.cfg->sfxFlags & SFX_RUN_PROGRAM) && rs.progress.completed)
        LaunchRunProgram(rs, &dialog);
}
bool AskPassword(RunState&, plat::Handle) {
    plat::host::Host().events.emplace_back("AskPassword");
    return true;
}
