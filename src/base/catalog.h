// The message catalogue: the messages and the main dialog template, stored
// as one raw Deflate block in the extractor's data and decompressed once at
// start-up; and the password dialog template, a second block decompressed
// on demand.
#pragma once
#include <cstdint>

#include "base/messages.h"

struct RunState;
struct Texts;

// The compressed blocks and the offset table, generated from src/resources
// at build time. The catalogue is far below 64 KiB: 16-bit offsets.
extern const uint16_t kMessageOffsets[kCatalogEntries];
extern const uint8_t kMessageBlock[];
extern const uint32_t kMessageBlockSize;
extern const uint8_t kPasswordTemplateBlock[];
extern const uint32_t kPasswordTemplateBlockSize;

void LoadMessageCatalog(RunState& rs);
// The same from a given compressed block (the built-in one above at start-up).
void LoadMessageCatalogFrom(RunState& rs, const uint8_t* block, uint32_t blockSize);
const char* GetMessageText(const Texts& texts, uint32_t index);
