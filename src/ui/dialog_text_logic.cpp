// Composition of the main dialog's texts (see dialog_text_logic.h).
#include "ui/dialog_text_logic.h"

#include <cstring>

#include "extract/paths.h"
#include "platform/platform.h"
#include "base/catalog.h"
#include "base/path_text.h"
#include "base/messages.h"
#include "base/state.h"

// The longest file name the intro line shows; a longer one would break the
// line's layout, so the intro then names "this self-extractor file".
static constexpr size_t kIntroNameMax = 24;

void DropSplitCharacter(char* text) {
    char* p = text;
    while (*p) {
        char* next = const_cast<char*>(plat::NextChar(p));
        if (next == p + 1 && p[1] == 0) {
            // The last byte stands alone; it is half a character when it
            // would take a following byte with it.
            char probe[3] = {*p, 'A', 0};
            if (plat::NextChar(probe) == probe + 2) *p = 0;
            return;
        }
        p = next;
    }
}

void CopyText(char* dst, const char* src, uint32_t size) {
    if (size == 0) return;
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
    DropSplitCharacter(dst);
}

static const char* SelfName(const RunState& rs) { return PathLastComponent(rs.archive.selfPath); }

void FormatIntroText(const RunState& rs, char* out, uint32_t size) {
    const char* name = SelfName(rs);
    if (strlen(name) > kIntroNameMax) name = GetMessageText(rs.texts, IDS_THIS_FILE);
    plat::FormatText(out, size, GetMessageText(rs.texts, IDS_INTRO), name);
    DropSplitCharacter(out);
}

void FormatWindowTitle(const RunState& rs, char* out, uint32_t size) {
    if (rs.settings.cfg && (rs.settings.cfg->sfxFlags & SFX_SETUP_TITLE)) {
        const char* setup = (rs.texts.title && rs.texts.title[0]) ? rs.texts.title : GetMessageText(rs.texts, IDS_SETUP);
        CopyText(out, setup, size);
        return;
    }
    plat::FormatText(out, size, "%s - %s", kCaption, SelfName(rs));
    DropSplitCharacter(out);
}

uint32_t FormatUnzippingText(const Texts& texts, const EntryState& entry, char* out, uint32_t size) {
    char shown[kReadableNameSize];
    const char* format = GetMessageText(texts, IDS_UNZIPPING);
    plat::FormatText(out, size, format, ReadableName(shown, PathLastComponent(entry.displayName)));
    DropSplitCharacter(out);
    // The name stands where the format has its "%s".
    size_t nameAt = 0;
    while (format[nameAt] && !(format[nameAt] == '%' && format[nameAt + 1] == 's')) ++nameAt;
    if (!format[nameAt]) nameAt = 0;
    size_t length = strlen(out);
    return static_cast<uint32_t>(nameAt < length ? nameAt : length);
}

namespace {

// One candidate of FitTextMiddle: text[0, head) "..." text[tail, end).
struct MiddleCut {
    const char* text;
    uint32_t end;
    TextWidthFn measure;
    void* context;
    char* out;
    uint32_t size;

    // Writes the candidate into out; false when it does not fit in width
    // pixels or in the buffer.
    bool Fits(uint32_t head, uint32_t tail, int32_t width) const {
        uint32_t length = head + 3 + (end - tail);
        if (length >= size) return false;
        memcpy(out, text, head);
        memcpy(out + head, "...", 3);
        memcpy(out + head + 3, text + tail, end - tail);
        out[length] = 0;
        return measure(out, length, context) <= width;
    }
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The offset of the character before the one at offset at (at > from).
uint32_t PreviousChar(const char* text, uint32_t from, uint32_t at) {
    uint32_t previous = from;
    for (uint32_t p = from; p < at; p = static_cast<uint32_t>(plat::NextChar(text + p) - text)) previous = p;
    return previous;
}

uint32_t NextCharAt(const char* text, uint32_t at) {
    return static_cast<uint32_t>(plat::NextChar(text + at) - text);
}

}  // namespace

void FitTextMiddle(const char* text, uint32_t keep, int32_t width, TextWidthFn measure, void* context,
                   char* out, uint32_t size) {
    if (size == 0) return;
    uint32_t end = static_cast<uint32_t>(strlen(text));
    if (end < size && measure(text, end, context) <= width) {
        memcpy(out, text, end + 1);
        return;
    }
    // The kept start ends on a character boundary; the file's own name starts
    // behind the last separator of the rest that a character follows.
    uint32_t start = 0;
    while (start < keep && start < end) start = NextCharAt(text, start);
    uint32_t own = start;
    for (uint32_t p = start; p < end;) {
        uint32_t next = NextCharAt(text, p);
        if (IsSeparator(text[p]) && next < end) own = next;
        p = next;
    }
    // A name shortened before holds an ellipsis already: the cut takes it in,
    // so that one "..." shows, not two.
    uint32_t headMax = end, tailMin = start;
    for (uint32_t p = start; p + 3 <= end; p = NextCharAt(text, p))
        if (memcmp(text + p, "...", 3) == 0) {
            headMax = p;
            tailMin = p + 3;
            break;
        }
    MiddleCut cut{text, end, measure, context, out, size};
    uint32_t head = start, tail = end;
    if (own > start && own >= tailMin && cut.Fits(start, own, width)) {
        // The whole name, and as much of its folders as fits before it.
        tail = own;
        for (uint32_t next = NextCharAt(text, head); next <= own && next <= headMax && cut.Fits(next, own, width);
             next = NextCharAt(text, head))
            head = next;
    } else {
        // Start and end of the rest grow by turns, the end first.
        for (bool grew = true; grew;) {
            grew = false;
            if (tail > head) {
                uint32_t previous = PreviousChar(text, head, tail);
                if (previous >= tailMin && cut.Fits(head, previous, width)) tail = previous, grew = true;
            }
            if (head < tail) {
                uint32_t next = NextCharAt(text, head);
                if (next <= tail && next <= headMax && cut.Fits(next, tail, width)) head = next, grew = true;
            }
        }
    }
    if (!cut.Fits(head, tail, width) && head + 3 + (end - tail) >= size) {
        // Not even the kept start fits the buffer with "...": cut as any text.
        CopyText(out, text, size);
    }
}

void FormatHelpText(const RunState& rs, char* out, uint32_t size) {
    plat::FormatText(out, size, GetMessageText(rs.texts, IDS_HELP), SelfName(rs));
    DropSplitCharacter(out);
}

void FormatAboutText(const RunState& rs, char* out, uint32_t size) {
    // The About text takes no arguments. It is copied as it stands rather
    // than used as a format, so that a '%' in it can never reach for an
    // argument that is not there.
    CopyText(out, GetMessageText(rs.texts, IDS_ABOUT), size);
}

void FormatDoneText(const Texts& texts, const Progress& progress, char* out, uint32_t size) {
    plat::FormatText(out, size, GetMessageText(texts, IDS_DONE), static_cast<int>(progress.filesProcessed));
}
