// The passwords the extractor can take: its password box hands over what was
// typed as ANSI code page bytes for traditionally encrypted entries, and as
// UTF-8 for AES entries (the form 7-Zip derives AES keys from), read into a
// buffer of 254 characters. A password encrypted from other bytes could
// never be entered.
#pragma once
#include <cstddef>
#include <string>

#include "base/state.h"

namespace sfxmake {

// The longest password the extractor's password box reads (its edit box is
// limited to the same length).
constexpr size_t kLongestPassword = kPasswordMaxLength;

// Fails (naming the option and the reason) when the password holds anything
// but printable ASCII, space to '~', which is typed as the same bytes in
// every code page, or is longer than the password box reads.
void CheckPassword(const std::string& password);
// The same for AES entries: any text of up to 254 characters (UTF-16 units,
// as the box counts them) in valid UTF-8, without control characters.
void CheckAesPassword(const std::string& password);

}  // namespace sfxmake
