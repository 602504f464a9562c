// Start-up entry points of the user interface (placeholder until the main
// dialog lands).
#include "startup/run_state.h"
#include "ui/ui.h"

void RegisterMeterClass(RunState&) {}
void RunMainDialog(RunState&) {}
bool AskPassword(RunState&, plat::Handle) { return true; }
