// The texts of the main dialog, the status line and the meter, composed in
// fixed buffers. Every text is cut to fit its buffer: a text cut in the
// middle of a double-byte character loses that lone lead byte as well, so
// no half character is ever shown.
#pragma once
#include <cstdint>

struct EntryState;
struct Progress;
struct RunState;
struct Texts;

// The intro line: the file's name, or "this self-extractor file" when the
// name is longer than 24 characters.
void FormatIntroText(const RunState& rs, char* out, uint32_t size);
// The window title: "Korvel Self-Extractor - <name>", or the setup title
// (the custom title, else "Setup") when the configuration asks for it.
void FormatWindowTitle(const RunState& rs, char* out, uint32_t size);
// "Unzipping <last component of displayName>". Returns where the name
// begins in out (the length of the text before it).
uint32_t FormatUnzippingText(const Texts& texts, const EntryState& entry, char* out, uint32_t size);
// The Help text with the file's name.
void FormatHelpText(const RunState& rs, char* out, uint32_t size);
// The About text.
void FormatAboutText(const RunState& rs, char* out, uint32_t size);
// "<n> file(s) unzipped successfully".
void FormatDoneText(const Texts& texts, const Progress& progress, char* out, uint32_t size);

// The width in pixels of the first length bytes of text, as a window would
// draw them.
using TextWidthFn = int32_t (*)(const char* text, uint32_t length, void* context);

// Fits text into width pixels by taking characters out of its middle and
// putting "..." in their place. The first keep bytes (the "Unzipping " before
// a name) always stay. When the last path component of the rest (the file's
// own name) fits behind them with the ellipsis, it stays whole and as much of
// the folders as fits comes before it; otherwise the rest is cut in its
// middle, its start and its end (the extension) growing alike. Cuts fall
// between characters of the ANSI code page only, and take in an ellipsis
// the rest holds already (a name shortened before). A text that fits is copied
// unchanged; when not even the kept start and "..." fit, they are shown all
// the same. out holds size bytes, NUL included.
void FitTextMiddle(const char* text, uint32_t keep, int32_t width, TextWidthFn measure, void* context,
                   char* out, uint32_t size);

// Copies src into dst (size bytes, NUL included), cut like the texts above.
void CopyText(char* dst, const char* src, uint32_t size);
// Removes a lead byte that a cut has left without its second byte.
void DropSplitCharacter(char* text);
