// Hands the self-extractor to the companion archiver, Korvel, through the
// open command it has registered for its file class.
#pragma once
#include <cstdint>

struct RunState;

inline constexpr char kArchiverKey[] = "korvel\\shell\\open\\command";
inline constexpr uint32_t kArchiverCommandSize = 264;
inline constexpr int32_t kArchiverReadSize = 261;

// Builds the command line from the registered command and the file's path:
// the registered program as Windows reads a command line (a quoted path, or
// an unquoted one up to the first ".exe" that ends a word, else up to the
// first blank), quoted when it holds a blank, then a blank and the path in
// double quotes. With zipVolumes the path's extension becomes ".zip" (the
// volumes of the set are .zip files). False when the result would not fit in
// size bytes: a command that does not fit is refused, never cut.
bool ComposeArchiverCommand(const char* registered, const char* path, bool zipVolumes, char* out,
                            uint32_t size);
// Starts the archiver on the file. True when it was started; otherwise false,
// after "Korvel not found on your system." when it is not registered (or
// SHIFT is held, or its command cannot be composed).
bool RunArchiver(RunState& rs);
