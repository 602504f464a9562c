// The events an extraction run raises for whoever watches it: the Win32
// dialog (ui/), sfxmake's progress line, a test's recorder. The watcher is
// set in RunState::events before the run; without one nothing is shown,
// nothing aborts, and the questions get the answers of a run nobody
// watches (see each question).
//
// Each event is a callback out of the run, marked as one (CallbackScope): a
// watcher never ends the run itself (an AbortRun inside stops the process,
// base/abort.h). It answers, and the run decides: AbortWanted() true stops
// the run after the piece just written, a question's answer may end it.
// An event carries what a watcher needs to know of the run; a watcher reads
// nothing of the run's state.
#pragma once
#include <cstdint>

#include "base/abort.h"

struct RunState;

// The answer to "File ... already exists. Overwrite file?".
enum class OverwriteAnswer : uint8_t {
    kOverwrite,   // Yes: the entry replaces the file
    kKeep,        // No: the file stays, the entry is stepped over
    kCancel,      // Cancel: the run ends (kAbortCancelled)
};

// The entry to be written over an existing file.
struct OverwriteQuestion {
    const char* question;      // the question as the message catalogue words it
    const char* displayName;   // the file as the boxes show it (its target path)
    uint64_t size;             // the entry's size once written
    uint64_t compressedSize;   // its size in the archive
    uint16_t meterPosition;    // the meter's position (0..100): it catches up before the question covers the dialog
};

// What a disk prompt of a spanned set asks.
enum class DiskPrompt : uint8_t {
    // "Please insert disk N ...": the drive holds another disk of the set,
    // or there is no drive whose label could be read (OK / Cancel).
    kInsert,
    // The drive holds no disk, or one without the set's label (Abort /
    // Retry / Ignore).
    kNoLabel,
};

// The answer to a disk prompt.
enum class DiskAnswer : uint8_t {
    kProceed,    // OK or Retry: the wanted disk is in (its label is read again where there is one)
    kTakeAsIs,   // Ignore (kNoLabel only): the disk in the drive is taken as the wanted one
    kStop,       // Cancel or Abort: the run ends (kAbortStopped)
};

struct DiskRequest {
    const char* question;   // the prompt as the message catalogue words it
    uint16_t disk;          // the disk wanted, from 1
    DiskPrompt prompt;
};

class RunEvents {
public:
    // The run starts (busy: the wait cursor) and ends (the arrow).
    void Busy(bool busy) {
        CallbackScope scope;
        OnBusy(busy);
    }
    // The entry named displayName starts to be written ("Unzipping <name>"
    // in the status line, unless the meter shows).
    void EntryStarted(const char* displayName) {
        CallbackScope scope;
        OnEntryStarted(displayName);
    }
    // Another 64 KiB were written: the meter's position (0..100).
    void MeterMoved(uint16_t position) {
        CallbackScope scope;
        OnMeterMoved(position);
    }
    // Asked after every piece written; true when the user confirmed
    // "Abort unzip operation?".
    bool AbortWanted() {
        CallbackScope scope;
        return OnAbortWanted();
    }
    // An entry's file exists and overwriting was not chosen beforehand.
    // Unwatched: overwrite.
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& q) {
        CallbackScope scope;
        return OnAskOverwrite(q);
    }
    // A disk of a spanned set is wanted. Unwatched: OK to kInsert (proceed),
    // Abort to kNoLabel (stop).
    DiskAnswer AskForDisk(const DiskRequest& r) {
        CallbackScope scope;
        return OnAskForDisk(r);
    }

protected:
    ~RunEvents() = default;
    virtual void OnBusy(bool) {}
    virtual void OnEntryStarted(const char*) {}
    virtual void OnMeterMoved(uint16_t) {}
    virtual bool OnAbortWanted() { return false; }
    virtual OverwriteAnswer OnAskOverwrite(const OverwriteQuestion&) { return OverwriteAnswer::kOverwrite; }
    virtual DiskAnswer OnAskForDisk(const DiskRequest& r) {
        return r.prompt == DiskPrompt::kInsert ? DiskAnswer::kProceed : DiskAnswer::kStop;
    }
};

// The run's watcher, or one that shows nothing and never aborts.
RunEvents& EventsOf(RunState& rs);
