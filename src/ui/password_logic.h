// The stored password: kept in a block of exactly its length + 1 bytes, and
// wiped before that block is given back.
#pragma once
#include <cstddef>
#include <cstdint>

struct Settings;

// Overwrites n bytes with zeros in a way the compiler may not drop.
void WipeBytes(void* p, size_t n);
// Replaces the stored password (wiped and freed) by text, the bytes of
// traditionally encrypted entries, and utf8, those of AES entries (none:
// AES entries take text as well). False when a new block could not be had:
// then no password is stored.
bool StorePassword(Settings& settings, const char* text, const char* utf8 = nullptr);
// The UTF-8 form of a NUL-terminated UTF-16 text, into out (size bytes,
// NUL included): its length, or 0 when it does not fit.
//
// An unpaired surrogate (no keyboard types one) is kept as its own three
// bytes.
//
// 7-Zip derives an AES entry's keys from the UTF-8 of the password as typed
// (an archive whose keys come from the UTF-8 bytes of "pässwörd" opens in
// 7-Zip with that password, one made from its Windows-1252 bytes does not),
// whatever the code page; traditional entries take the ANSI bytes instead.
uint32_t Utf16ToUtf8(const uint16_t* text, char* out, uint32_t size);
