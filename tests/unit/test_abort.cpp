// Aborts return to the innermost recovery point with their code, through
// the same setjmp/longjmp path the extractor takes; an abort that would
// leave a platform callback stops the process instead.
#include <gtest/gtest.h>

#include "base/abort.h"
#include "base/report.h"
#include "base/state.h"
#include "extract/run_events.h"
#include "platform/host/host_script.h"

namespace {

TEST(Abort, ReachesTheInnermostPointWithItsCode) {
    int after = 0;
    EXPECT_EQ(RunRecoverable([&] { AbortRun(kAbortCancelled); }), kAbortCancelled);
    EXPECT_EQ(RunRecoverable([&] { after = 1; }), 0);
    EXPECT_EQ(after, 1);

    // Nested: the inner point takes the abort, and once it has returned the
    // outer one is the innermost again.
    int inner = -1;
    int outer = RunRecoverable([&] {
        inner = RunRecoverable([&] { AbortRun(kAbortError); });
        AbortRun(kAbortCancelled);
    });
    EXPECT_EQ(inner, kAbortError);
    EXPECT_EQ(outer, kAbortCancelled);
}

TEST(Abort, ReportsEndWithTheErrorCode) {
    plat::host::ResetHost();
    RunState rs;
    char buf[kMsgBufSize] = {};
    rs.texts.msgBuf = buf;
    EXPECT_EQ(RunRecoverable([&] { ShowFatalError(rs, "boom"); }), kAbortError);
    ASSERT_EQ(plat::host::Host().boxes.size(), 1u);
    EXPECT_EQ(plat::host::Host().boxes[0].text, "boom");
}

TEST(Abort, APointInsideACallbackKeepsItsAbortsThere) {
    int code = -1;
    {
        CallbackScope callback;
        code = RunRecoverable([&] { AbortRun(kAbortError); });
    }
    EXPECT_EQ(code, kAbortError);
}

// A watcher that ends the run itself, as no watcher may.
class AbortingWatcher final : public RunEvents {
    void OnEntryStarted(const char*) override { AbortRun(kAbortError); }
};

TEST(AbortDeathTest, AnAbortLeavingACallbackStopsTheProcess) {
    EXPECT_DEATH(RunRecoverable([&] {
        CallbackScope callback;
        AbortRun(kAbortError);
    }),
                 "an abort would leave a callback");
    AbortingWatcher watcher;
    EXPECT_DEATH(RunRecoverable([&] { watcher.EntryStarted("a.txt"); }), "an abort would leave a callback");
}

}  // namespace
