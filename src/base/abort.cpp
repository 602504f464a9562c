// Run abort: see base/abort.h.
#include "base/abort.h"

#include "platform/platform.h"

namespace {

// One thread: the innermost recovery point and the depth of callbacks the
// thread is in now.
RecoveryPoint* gInnermost = nullptr;
int gCallbackDepth = 0;

}  // namespace

void EnterRecoveryPoint(RecoveryPoint& point) {
    point.outer = gInnermost;
    point.callbackDepth = gCallbackDepth;
    point.code = 0;
    gInnermost = &point;
}

void LeaveRecoveryPoint(RecoveryPoint& point) {
    if (gInnermost == &point) gInnermost = point.outer;
}

void AbortRun(AbortCode code) {
    RecoveryPoint* point = gInnermost;
    // With no recovery point there is nothing left to return to.
    if (!point) plat::EndProcess(ExitCodeFor(code));
    if (point->callbackDepth != gCallbackDepth)
        plat::FailFast("Korvel Self-Extractor: an abort would leave a callback");
    point->code = code;
    KORVEL_LONGJMP(point->state, 1);
}

CallbackScope::CallbackScope() { ++gCallbackDepth; }
CallbackScope::~CallbackScope() { --gCallbackDepth; }
