// The run's questions as message boxes (ui/question_logic.h).
#include "ui/question_logic.h"

#include "base/messages.h"

OverwriteAnswer AskOverwriteBox(plat::Handle owner, const OverwriteQuestion& q) {
    int answer = plat::ShowMessageBox(owner, q.question, kCaption, plat::kMbYesNoCancel);
    if (answer == plat::kIdYes) return OverwriteAnswer::kOverwrite;
    if (answer == plat::kIdNo) return OverwriteAnswer::kKeep;
    return OverwriteAnswer::kCancel;
}

DiskAnswer AskForDiskBox(plat::Handle owner, const DiskRequest& r) {
    bool insert = r.prompt == DiskPrompt::kInsert;
    int answer = plat::ShowMessageBox(owner, r.question, kCaption,
                                      insert ? plat::kMbOkCancel : plat::kMbIconQuestion | plat::kMbAbortRetryIgnore);
    if (answer == plat::kIdOk || answer == plat::kIdRetry) return DiskAnswer::kProceed;
    if (answer == plat::kIdIgnore) return DiskAnswer::kTakeAsIs;
    return DiskAnswer::kStop;
}
