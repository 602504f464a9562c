// The password check of an encrypted entry, and the decryption keys kept in
// the run state.
#pragma once
#include <cstdint>

struct DecoderBuffers;
struct RunState;

void InitKeys(DecoderBuffers& io, const char* password);
void UpdateKeys(DecoderBuffers& io, uint8_t plain);
uint8_t DecryptByte(const DecoderBuffers& io);
// Reads and checks the 12-byte encryption header, or an AES entry's salt
// and verification value (then deriving its keys): 1 accepted, 0 refused
// or no password held.
int CheckPassword(RunState& rs);
// 0 when the 12th decrypted header byte is the check byte, -1 otherwise.
int VerifyPassword(RunState& rs, const uint8_t headerBytes[12]);
