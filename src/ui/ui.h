// The user interface's entry points for start-up and the run. Win32 builds
// implement them in src/ui; the host build records the calls.
#pragma once
#include <cstdint>

#include "platform/platform.h"

struct RunState;
struct Settings;

// Makes the "Meter" window class known.
void RegisterMeterClass(RunState& rs);
// Shows the main dialog (from the IDD_MAIN template of the catalogue) and
// returns when it has ended.
void RunMainDialog(RunState& rs);
// Asks for the password when one is wanted; false when the user cancelled.
bool AskPassword(RunState& rs, plat::Handle owner);
// Wipes the stored password from memory and releases it; the shutdown calls
// it, and so does every way out of the process after a password was typed.
void ForgetPassword(Settings& settings);
