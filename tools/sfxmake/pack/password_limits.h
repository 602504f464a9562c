// The passwords the extractor can take. Its password box reads up to 254
// characters. For the traditional encryption it hands over what was typed as
// ANSI code page bytes, so only printable ASCII, the same bytes in every code
// page, is sure to arrive as it was encrypted. For AES it hands over the
// typed text as UTF-8, the bytes 7-Zip derives an AES key from for the same
// text (7-Zip opens an AES entry whose key came from the UTF-8 bytes of a
// non-ASCII password, and refuses one whose key came from the Windows-1252
// bytes), so any text that can be typed will do. A password encrypted from
// other bytes could never be entered.
#pragma once
#include <cstddef>
#include <string>

#include "base/state.h"

namespace sfxmake {

// How --password encrypts: AES-256 (the default), or the traditional ZIP
// encryption that old tools read.
enum class Encryption { Aes, ZipCrypto };

// The longest password the extractor's password box reads (its edit box is
// limited to the same length).
constexpr size_t kLongestPassword = kPasswordMaxLength;

// The longest AES password 7-Zip takes, in bytes: with a longer one it opens
// no AES entry (it says the password is wrong), where the extractor and
// other readers take up to kLongestPassword.
constexpr size_t kLongestAesPasswordFor7Zip = 99;

// Fails (naming the option and the reason) when the password could not be
// typed into the password box for entries of that encryption. Traditional:
// anything but printable ASCII, space to '~', or longer than the box reads.
// AES: bytes that are not UTF-8, a control character, or more than the box's
// 254 bytes in UTF-8 (which keeps it within the box's 254 characters too).
void CheckPasswordLimits(const std::string& password, Encryption encryption);

}  // namespace sfxmake
