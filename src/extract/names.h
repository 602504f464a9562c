// Entry names marked as UTF-8 (general-purpose flag bit 11).
//
// Hosts with the wide file API (the NT family) get the name as UTF-16 in
// rs.entry.storedNameWide and every file and folder call on it goes through
// the wide API; rs.entry.storedName then holds the ANSI rendering of the
// name, for the boxes and the dialog only. Hosts without it (Win32s,
// Windows 95 and 98) get the name in the ANSI code page in
// rs.entry.storedName, exactly as an unmarked name, and a name the code page
// cannot represent is refused.
#pragma once
#include <cstdint>

struct RunState;

inline constexpr uint16_t kFlagUtf8Name = 0x800;

// True when Windows takes the path component (length units of UTF-16, no
// separator) for a device rather than a file: CON, PRN, AUX, NUL, COM0 to
// COM9 and LPT0 to LPT9 (also with the digits ¹ ² ³), CONIN$ and CONOUT$,
// in any case, with or without an extension, with trailing dots or blanks
// ("nul.txt", "COM1 .log", "Aux..."). A file of such a name cannot be made:
// what is written to it goes to the device.
bool IsDeviceName(const uint16_t* component, uint32_t length);
// True when any component of the path ('\' or '/' between them) is a device.
bool PathHasDeviceName(const uint16_t* path);

// True when the entry's name (as converted by ConvertEntryName) names a
// device in any of its components, as Windows reads the name.
bool EntryNamesDevice(const RunState& rs);

// True when the system has the wide file API (the NT family, by the host
// version's high bit).
bool HostHasWideApi();

// Called with the stored name in rs.entry.storedName and its local header
// read: converts a name marked UTF-8 as described above (rs.entry.wideName tells which
// form the run uses), or leaves an unmarked or plain-ASCII name alone. A
// malformed or unrepresentable name, or one that reaches outside the target
// folder once converted, ends the run with its box.
void ConvertEntryName(RunState& rs);
