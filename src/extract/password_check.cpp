// The password check: the 12-byte encryption header in front of an
// encrypted entry's data, decrypted with the keys of the password held.
#include "extract/password_check.h"

#include "decode/decrypt.h"
#include "platform/platform.h"
#include "startup/report.h"
#include "startup/run_state.h"

void InitKeys(RunState& rs, const char* password) { InitZipKeys(rs.keys, rs.crcTables.table[0], password); }

void UpdateKeys(RunState& rs, uint8_t plain) { UpdateZipKeys(rs.keys, rs.crcTables.table[0], plain); }

uint8_t DecryptByte(const RunState& rs) { return ZipKeyByte(rs.keys); }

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
