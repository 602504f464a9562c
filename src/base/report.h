// Reporting: every condition that ends the current activity is shown once in
// a message box and then aborts with kAbortError (base/abort.h).
#pragma once
#include <cstdint>

#include "base/abort.h"

struct RunState;

// The short reads that end a run, each with its own number: the number is
// shown after the read-error text (" <4>"), so a user's report tells which
// read came short. No other numbers are used.
enum ReadErrorCode : int32_t {
    kReadEntryName = 1,           // an entry name, of a local header or a central record
    kReadEntryData = 2,           // a refill of compressed data (in a set: after the next volume was tried)
    kReadLocalHeaderNextVolume = 3,  // a local header's 26 bytes, after the next volume was asked for
    kReadLocalHeader = 4,         // a local header's 26 bytes
    kReadCentralRecord = 6,       // the 42 fixed bytes of a central directory record
    kReadEndRecord = 7,           // the 18 fixed bytes of the end record; the size of a Zip64 end record; its locator
    kReadSignatureNextVolume = 8,  // a record signature, after the next volume was asked for
    kReadSignature = 9,           // a record signature
    kReadEncryptionHeader = 14,   // the 12-byte encryption header of an encrypted entry
};

// Shows text in an error box owned by the main dialog (when it exists), then
// aborts with kAbortError.
[[noreturn]] void ShowFatalError(RunState& rs, const char* text);
// The catalogue's message (one %s) with the name made readable
// (ReadableName, base/path_text.h) in an error box, then the abort.
[[noreturn]] void ReportWithName(RunState& rs, uint32_t message, const char* name);
[[noreturn]] void ReportHeaderCorrupt(RunState& rs);
// "Error reading <selfPath>. ..." followed by " <code>".
[[noreturn]] void ReportReadError(RunState& rs, ReadErrorCode code);
// An OK/Cancel question; true for OK.
bool AskOkCancel(RunState& rs, const char* text);
// A Retry/Cancel question; true for Retry.
bool AskRetryCancel(RunState& rs, const char* text);
