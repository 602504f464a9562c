// The events an extraction run raises for whoever watches it: the Win32
// dialog (ui/), sfxmake's progress line, a test's recorder. The watcher is
// set in RunState::events before the run; without one nothing is shown and
// nothing aborts.
//
// Each event is a callback out of the run, marked as one (CallbackScope): a
// watcher never ends the run itself (an AbortRun inside stops the process,
// base/abort.h). It answers, and the run decides: AbortWanted() true stops
// the run after the piece just written.
#pragma once
#include <cstdint>

#include "base/abort.h"

struct RunState;

class RunEvents {
public:
    // The entry in EntryState::displayName starts to be written ("Unzipping
    // <name>" in the status line, unless the meter shows).
    void EntryStarted() {
        CallbackScope scope;
        OnEntryStarted();
    }
    // Another 64 KiB were written: the meter's position (0..100).
    void MeterMoved(uint16_t position) {
        CallbackScope scope;
        OnMeterMoved(position);
    }
    // A question is about to cover the dialog: the meter catches up first.
    void BeforeQuestion(uint16_t position) {
        CallbackScope scope;
        OnBeforeQuestion(position);
    }
    // Asked after every piece written; true when the user confirmed
    // "Abort unzip operation?".
    bool AbortWanted() {
        CallbackScope scope;
        return OnAbortWanted();
    }
    // Disk `disk` of a spanned set is wanted; the prompt that asks for it
    // follows.
    void DiskWanted(uint16_t disk) {
        CallbackScope scope;
        OnDiskWanted(disk);
    }

protected:
    ~RunEvents() = default;
    virtual void OnEntryStarted() {}
    virtual void OnMeterMoved(uint16_t) {}
    virtual void OnBeforeQuestion(uint16_t) {}
    virtual bool OnAbortWanted() { return false; }
    virtual void OnDiskWanted(uint16_t) {}
};

// The run's watcher, or one that shows nothing and never aborts.
RunEvents& EventsOf(RunState& rs);
