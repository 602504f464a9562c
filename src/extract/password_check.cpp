// The password check: the 12-byte encryption header in front of a
// traditionally encrypted entry's data, decrypted with the keys of the
// password held; or, in front of an AES entry's data, the salt and the
// 2-byte verification value the password's derived keys must reproduce.
#include "extract/password_check.h"

#include <cstring>

#include "decode/aes.h"
#include "decode/decrypt.h"
#include "extract/archive_io.h"
#include "platform/platform.h"
#include "base/messages.h"
#include "base/report.h"
#include "base/state.h"

void InitKeys(DecoderBuffers& io, const char* password) { InitZipKeys(io.keys, io.crcTables.table[0], password); }

void UpdateKeys(DecoderBuffers& io, uint8_t plain) { UpdateZipKeys(io.keys, io.crcTables.table[0], plain); }

uint8_t DecryptByte(const DecoderBuffers& io) { return ZipKeyByte(io.keys); }

namespace {

// The AES entry's salt and verification value are read and its keys
// derived; the compressed size left is that of the encrypted data, without
// the authentication code behind it.
int CheckAesPassword(RunState& rs) {
    uint32_t saltSize = ZipAesSaltSize(rs.entry.aesStrength);
    uint8_t head[16 + kZipAesVerifierSize];
    uint32_t headSize = saltSize + kZipAesVerifierSize;
    if (ReadArchive(rs, head, headSize) != static_cast<int32_t>(headSize))
        ReportReadError(rs, kReadEncryptionHeader);
    uint64_t& size = rs.entry.inputLeft;
    // An entry too small for its salt, value and code is damaged: where its
    // data would end, the walk could not go on.
    if (size < headSize + kZipAesCodeSize) ReportWithName(rs, IDS_BAD_DATA, rs.entry.targetPath);
    size -= headSize + kZipAesCodeSize;
    const char* password = rs.settings.aesPassword ? rs.settings.aesPassword : rs.settings.password;
    return ZipAesStart(rs.io.aes, rs.entry.aesStrength, reinterpret_cast<const uint8_t*>(password),
                       static_cast<uint32_t>(strlen(password)), head, head + saltSize)
               ? 1
               : 0;
}

}  // namespace

int CheckPassword(RunState& rs) {
    if (!rs.settings.password) return 0;
    if (rs.entry.aesStrength) return CheckAesPassword(rs);
    uint8_t head[12];
    if (ReadArchive(rs, head, sizeof head) != static_cast<int32_t>(sizeof head))
        ReportReadError(rs, kReadEncryptionHeader);
    // An entry too small to hold its own encryption header has no data left;
    // the count stays at 0 rather than wrapping round to 4 GiB.
    rs.entry.inputLeft = rs.entry.inputLeft >= 12 ? rs.entry.inputLeft - 12 : 0;
    return VerifyPassword(rs, head) == 0 ? 1 : 0;
}

int VerifyPassword(RunState& rs, const uint8_t headerBytes[12]) {
    InitKeys(rs.io, rs.settings.password ? rs.settings.password : "");
    uint8_t plain = 0;
    for (int i = 0; i < 12; ++i) {
        plain = static_cast<uint8_t>(headerBytes[i] ^ DecryptByte(rs.io));
        UpdateKeys(rs.io, plain);
    }
    uint8_t expected = rs.entry.hasDataDescriptor ? static_cast<uint8_t>(rs.entry.header.modTime >> 8)
                                            : static_cast<uint8_t>(rs.entry.header.crc32 >> 24);
    return plain == expected ? 0 : -1;
}
