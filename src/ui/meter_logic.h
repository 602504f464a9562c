// The arithmetic of the progress meter and the policy that decides when a
// run shows it instead of the status line.
#pragma once
#include <cstdint>

struct Progress;
struct Settings;
struct SfxConfig;

// Where one paint of the meter puts things, in client coordinates.
struct MeterLayout {
    int32_t fillRight;   // the filled part spans 0 .. fillRight, the rest fillRight .. width
    int32_t textX;       // centre of the text
    int32_t textY;       // top of the text
};

// range 0 paints an empty bar; a position above the range fills the whole
// bar. charHeight < 0 means the text could not be measured.
MeterLayout LayoutMeter(int32_t width, int32_t height, uint16_t range, uint16_t position,
                        int32_t charHeight);
// The meter font's height for the display's dots per inch: 6 points.
int32_t MeterFontHeight(int32_t logPixelsY);
// The meter stores only the low 16 bits of a range or position.
uint16_t MeterWord(uintptr_t value);

// True when a run shows the meter from its start: large archives (end
// record at 0x80000 or beyond) and spanned sets. Other runs start with the
// status line and the delay timer.
bool MeterShownAtOnce(const SfxConfig* cfg);
// At the delay timer's tick: true when the run is still going and has
// written less than a third of the total, so the meter is worth showing.
bool MeterDueOnTick(const Settings& settings, const Progress& progress);
