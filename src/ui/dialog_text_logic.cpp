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

void FormatUnzippingText(const Texts& texts, const EntryState& entry, char* out, uint32_t size) {
    char shown[kReadableNameSize];
    plat::FormatText(out, size, GetMessageText(texts, IDS_UNZIPPING), ReadableName(shown, PathLastComponent(entry.displayName)));
    DropSplitCharacter(out);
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
