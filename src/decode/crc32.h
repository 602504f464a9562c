// CRC-32 of ZIP (reflected polynomial 0xEDB88320), table driven.
#pragma once
#include <cstdint>

struct RunState;

void BuildCrcTable(RunState& rs);
// Runs rs.crc over length bytes; presetting and complementing are the caller's.
void UpdateCrc(RunState& rs, const uint8_t* data, uint32_t length);
