// The watcher of a run without one: shows nothing, never aborts.
#include "extract/run_events.h"

#include "base/state.h"

namespace {
class Unwatched final : public RunEvents {};
Unwatched gUnwatched;
}  // namespace

RunEvents& EventsOf(RunState& rs) { return rs.events ? *rs.events : gUnwatched; }
