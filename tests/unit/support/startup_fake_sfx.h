// Small fake finished files for the start-up tests: an MZ/PE32 header with
// an entry point, the configuration block, the header strings area and an end
// record, written into a folder that stands for drive C:.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/state.h"
#include "base/sfx_config.h"

namespace startup_test {

inline constexpr uint32_t kLfanew = 0x80;
inline constexpr uint32_t kConfigAt = 0x200;
inline constexpr uint32_t kStringsAt = 0x300;
inline constexpr uint32_t kEntryPoint = 0x1234;

struct FakeSfx {
    SfxConfig cfg{};                 // the block as the builder filled it in
    std::string strings = std::string("\0\0\0\0Packed by the test\0", 23);
    bool noStrings = false;          // headerStringsOffset 0
    bool withStubCrc = false;        // compute stubCrc over the extractor region
    uint32_t fileEntryPoint = kEntryPoint;  // AddressOfEntryPoint in the PE header
    std::string archive;             // a whole ZIP behind the strings; empty: an end record alone

    FakeSfx();
    // The finished file's bytes (offsets in cfg are filled in here).
    std::vector<uint8_t> Build();
};

// CRC-32 of ZIP (zlib's) over the region the self check covers.
uint32_t RegionCrc(const std::vector<uint8_t>& file, uint32_t start, uint32_t end);
void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v);

// A temporary folder mapped as drive C: of the host platform, removed at the end.
struct FakeDrive {
    std::string dir;
    FakeDrive();
    ~FakeDrive();
    // Writes the file as C:\<name> and makes it the module file name.
    void Install(const std::vector<uint8_t>& bytes, const std::string& name = "SETUP.EXE");
};

// A fresh RunState with the blocks of start-up allocated and cfg pointing at
// the given block.
std::unique_ptr<RunState> NewRunState(const SfxConfig* cfg);
void FreeRunState(RunState& rs);
// Decoder buffers and the built-in message catalogue, as start-up makes them.
void LoadCatalog(RunState& rs);

}  // namespace startup_test
