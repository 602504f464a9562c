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

// The status line's "Unzipping <name>" is drawn at most once in this many
// milliseconds: in a run of many small files each file would otherwise cost
// a repaint of its own, through the font code, which takes longer than
// writing the file. What is drawn is always the entry being written then.
inline constexpr uint32_t kStatusRepaintMs = 40;

// When the status line was drawn last; a new one draws at once.
struct StatusPacer {
    uint32_t drawnAt = 0;
    bool drawn = false;
};
// True when the status line may be drawn at `now` (a tick count in
// milliseconds, which wraps after 49.7 days): the first time, and from
// kStatusRepaintMs after the last; records `now` as the last then.
bool StatusRepaintDue(StatusPacer& pacer, uint32_t now);
