// The stored password: kept in a block of exactly its length + 1 bytes, and
// wiped before that block is given back.
#pragma once
#include <cstddef>

struct Settings;

// Overwrites n bytes with zeros in a way the compiler may not drop.
void WipeBytes(void* p, size_t n);
// Replaces the stored password (wiped and freed) by text. False when the new
// block could not be had: then no password is stored.
bool StorePassword(Settings& settings, const char* text);
