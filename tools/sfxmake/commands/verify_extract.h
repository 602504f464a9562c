// sfxmake verify and sfxmake extract: a finished self-extractor run through
// the extractor's own core on the host.
#pragma once
#include <optional>
#include <string>

namespace sfxmake {

// Take the arguments behind "verify" and "extract" and return the exit code;
// failures are thrown as Failure.
int RunVerify(int argc, char** argv);
void HelpVerify();
int RunExtract(int argc, char** argv);
void HelpExtract();

// What sfxmake verify reports on a finished file, run quietly: "" when it
// passes, else its messages joined by "; ". Without `decode` (encrypted
// entries whose password sfxmake does not know), the entries that are not
// encrypted are decoded and checked and the encrypted ones stepped over; on
// a spanned set only the start-up checks run then.
std::string CheckFinishedFile(const std::string& file, const std::optional<std::string>& password, bool decode);

}  // namespace sfxmake
