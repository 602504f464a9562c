// The meter's arithmetic and the policy that decides when a run shows it.
#include "ui/meter_logic.h"
#include "ui_test_support.h"

TEST(MeterLayout, FillAndTextPosition) {
    struct Case {
        const char* label;
        int32_t width, height;
        uint16_t range, position;
        int32_t charHeight;
        MeterLayout expect;
    } cases[] = {
        {"half", 200, 20, 100, 50, 8, {100, 100, 6}},
        {"truncated toward zero", 217, 20, 100, 33, 8, {71, 108, 6}},
        {"empty", 200, 20, 100, 0, 8, {0, 100, 6}},
        {"full", 200, 20, 100, 100, 8, {200, 100, 6}},
        {"range 0 paints an empty bar", 200, 20, 0, 70, 8, {0, 100, 6}},
        {"position above the range fills the bar", 200, 20, 100, 150, 8, {200, 100, 6}},
        {"largest values do not overflow", 32767, 20, 1, 65535, 8, {32767, 16383, 6}},
        {"text taller than the bar rounds toward minus infinity", 200, 8, 100, 10, 13, {20, 100, -3}},
        {"text not measured sits at the top", 200, 20, 100, 10, -1, {20, 100, 0}},
    };
    for (const Case& c : cases) {
        MeterLayout m = LayoutMeter(c.width, c.height, c.range, c.position, c.charHeight);
        EXPECT_EQ(m.fillRight, c.expect.fillRight) << c.label;
        EXPECT_EQ(m.textX, c.expect.textX) << c.label;
        EXPECT_EQ(m.textY, c.expect.textY) << c.label;
    }
}

TEST(MeterLayout, StoredWordsAndFont) {
    EXPECT_EQ(MeterWord(65536 + 100), 100);
    EXPECT_EQ(MeterWord(0xFFFFFFFFu), 0xFFFF);
    EXPECT_EQ(MeterFontHeight(96), -8);
    EXPECT_EQ(MeterFontHeight(120), -10);
    EXPECT_EQ(MeterFontHeight(100), -8);   // -600 / 72 truncates toward zero
}

TEST(MeterPolicy, ShownAtOnceForLargeArchivesAndSpannedSets) {
    struct Case {
        uint32_t endRecordOffset, flags;
        bool expect;
    } cases[] = {
        {0, 0, false},
        {0x7FFFF, 0, false},
        {0x80000, 0, true},
        {0x7FFFF, SFX_SPANNED, true},
        {0x80000000u, 0, false},   // compared as a signed value: negative counts as small
        {0x7FFFFFFF, 0, true},
    };
    for (const Case& c : cases) {
        SfxConfig cfg = {};
        cfg.endRecordOffset = c.endRecordOffset;
        cfg.sfxFlags = c.flags;
        EXPECT_EQ(MeterShownAtOnce(&cfg), c.expect) << std::hex << c.endRecordOffset << " " << c.flags;
    }
}

TEST(MeterPolicy, TimerTickShowsTheMeterOnlyBeforeAThirdIsWritten) {
    SfxConfig cfg = {};
    RunState rs;
    rs.settings.cfg = &cfg;
    struct Case {
        uint32_t inRun, bytesOut, totalSize;
        bool expect;
    } cases[] = {
        {1, 32, 100, true},
        {1, 33, 100, false},   // 100 / 3 = 33
        {0, 0, 100, false},    // the run has ended
        {1, 0, 2, false},      // a third of 2 is 0
        {1, 0x55555554u, 0xFFFFFFFFu, true},   // unsigned arithmetic
    };
    for (const Case& c : cases) {
        rs.progress.inRun = c.inRun;
        rs.progress.bytesOut = c.bytesOut;
        cfg.totalSize = c.totalSize;
        EXPECT_EQ(MeterDueOnTick(rs.settings, rs.progress), c.expect) << c.inRun << " " << c.bytesOut << " " << c.totalSize;
    }
}

// The status line of a run of many small files: the first entry is drawn at
// once, then at most one every kStatusRepaintMs, across the tick count's wrap.
TEST(MeterPolicy, StatusLineDrawnAtOnceThenAtMostEveryFewTensOfMilliseconds) {
    struct Case {
        uint32_t start;
        const char* what;
    } starts[] = {{1000, "mid-range"}, {0xFFFFFFF0u, "the tick count wrapping past 0"}};
    for (const Case& c : starts) {
        SCOPED_TRACE(c.what);
        StatusPacer pacer;
        EXPECT_TRUE(StatusRepaintDue(pacer, c.start));
        EXPECT_FALSE(StatusRepaintDue(pacer, c.start));
        EXPECT_FALSE(StatusRepaintDue(pacer, c.start + kStatusRepaintMs - 1));
        EXPECT_TRUE(StatusRepaintDue(pacer, c.start + kStatusRepaintMs));
        // Measured from the last drawing, not from the refusals in between.
        EXPECT_FALSE(StatusRepaintDue(pacer, c.start + 2 * kStatusRepaintMs - 1));
        EXPECT_TRUE(StatusRepaintDue(pacer, c.start + 5 * kStatusRepaintMs));
    }
}
