// The run's user-interface hooks (placeholder until the main dialog lands).
#include "startup/run_state.h"
#include "ui/ui_hooks.h"

void ShowUnzippingStatus(RunState&) {}
void UpdateMeter(RunState&, uint16_t) {}
bool PollAbort(RunState&) { return false; }
