// Traditional PKWARE encryption: three 32-bit keys set up from the password,
// advanced with every plain byte, and the 12-byte header that checks the
// password before an entry's data are read.
#include "decode/decrypt.h"

#include "platform/platform.h"
#include "startup/report.h"
#include "startup/run_state.h"

void InitKeys(RunState& rs, const char* password) {
    rs.key0 = 0x12345678u;
    rs.key1 = 0x23456789u;
    rs.key2 = 0x34567890u;
    for (const char* p = password; *p; ++p) UpdateKeys(rs, static_cast<uint8_t>(*p));
}

void UpdateKeys(RunState& rs, uint8_t plain) {
    rs.key0 = rs.crcTable[(rs.key0 ^ plain) & 0xFF] ^ (rs.key0 >> 8);
    rs.key1 = (rs.key1 + (rs.key0 & 0xFF)) * 134775813u + 1u;
    rs.key2 = rs.crcTable[(rs.key2 ^ (rs.key1 >> 24)) & 0xFF] ^ (rs.key2 >> 8);
}

uint8_t DecryptByte(const RunState& rs) {
    uint16_t t = static_cast<uint16_t>(rs.key2 | 2);
    return static_cast<uint8_t>((uint32_t(t) * uint32_t(t ^ 1)) >> 8);
}

int CheckPassword(RunState& rs) {
    if (!rs.password) return 0;
    uint8_t head[12];
    if (plat::ReadFile(rs.archiveFile, head, sizeof head) != static_cast<int32_t>(sizeof head))
        ReportReadError(rs, 14);
    // An entry too small to hold its own encryption header has no data left;
    // the count stays at 0 rather than wrapping round to 4 GiB.
    rs.header.compressedSize = rs.header.compressedSize >= 12 ? rs.header.compressedSize - 12 : 0;
    return VerifyPassword(rs, head) == 0 ? 1 : 0;
}

int VerifyPassword(RunState& rs, const uint8_t headerBytes[12]) {
    InitKeys(rs, rs.password ? rs.password : "");
    uint8_t plain = 0;
    for (int i = 0; i < 12; ++i) {
        plain = static_cast<uint8_t>(headerBytes[i] ^ DecryptByte(rs));
        UpdateKeys(rs, plain);
    }
    uint8_t expected = rs.hasDataDescriptor ? static_cast<uint8_t>(rs.header.modTime >> 8)
                                            : static_cast<uint8_t>(rs.header.crc32 >> 24);
    return plain == expected ? 0 : -1;
}
