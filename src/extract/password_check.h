// The password check of an encrypted entry, and the decryption keys kept in
// the run state.
#pragma once
#include <cstdint>

struct RunState;

void InitKeys(RunState& rs, const char* password);
void UpdateKeys(RunState& rs, uint8_t plain);
uint8_t DecryptByte(const RunState& rs);
// Reads and checks the 12-byte encryption header: 1 accepted, 0 refused or
// no password held.
int CheckPassword(RunState& rs);
// 0 when the 12th decrypted header byte is the check byte, -1 otherwise.
int VerifyPassword(RunState& rs, const uint8_t headerBytes[12]);
