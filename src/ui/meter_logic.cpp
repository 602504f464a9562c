// The meter's arithmetic and display policy (see meter_logic.h).
#include "ui/meter_logic.h"

#include "base/state.h"
#include "base/sfx_config.h"

// From this end-record offset on, an archive counts as large enough that its
// run shows the meter at once.
static constexpr int32_t kLargeArchive = 0x80000;

MeterLayout LayoutMeter(int32_t width, int32_t height, uint16_t range, uint16_t position,
                        int32_t charHeight) {
    if (range == 0) {
        range = 1;
        position = 0;
    }
    int64_t fill = static_cast<int64_t>(width) * position / range;
    // Past the range the bar is simply full; the unfilled part is then empty.
    if (fill > width) fill = width;
    if (fill < 0) fill = 0;
    MeterLayout m;
    m.fillRight = static_cast<int32_t>(fill);
    m.textX = width / 2;
    // Half the spare height above the text, so that it sits on the bar's
    // middle at every size (arithmetic shift: a text taller than the bar
    // starts above it). When the text could not be measured it is put at
    // the top of the bar.
    m.textY = charHeight < 0 ? 0 : (height - charHeight) >> 1;
    return m;
}

int32_t MeterFontHeight(int32_t logPixelsY) { return (logPixelsY * -6) / 72; }

uint16_t MeterWord(uintptr_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

bool MeterShownAtOnce(const SfxConfig* cfg) {
    if (!cfg) return false;
    return static_cast<int32_t>(cfg->endRecordOffset) >= kLargeArchive ||
           (cfg->sfxFlags & SFX_SPANNED) != 0;
}

bool MeterDueOnTick(const Settings& settings, const Progress& progress) {
    if (!progress.inRun) return false;
    return progress.bytesOut < TotalSize(settings.cfg) / 3;
}

bool StatusRepaintDue(StatusPacer& pacer, uint32_t now) {
    if (pacer.drawn && now - pacer.drawnAt < kStatusRepaintMs) return false;
    pacer.drawn = true;
    pacer.drawnAt = now;
    return true;
}
