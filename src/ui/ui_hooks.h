// The calls that the core makes into the user interface during a run. The
// Win32 build implements them in src/ui; the host build (sfxmake, unit tests)
// implements them in platform/host, where they do nothing unless a test or a
// tool scripts them.
#pragma once
#include <cstdint>

struct RunState;

// "Unzipping <name>" in the status line (or nothing while the meter shows).
void ShowUnzippingStatus(RunState& rs);
// Sets the meter's position (0..100) when the meter is shown, then repaints it.
void UpdateMeter(RunState& rs, uint16_t position);
// Drains the message queue; true when the user confirmed "Abort unzip operation?".
bool PollAbort(RunState& rs);
