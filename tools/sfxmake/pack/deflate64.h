// A streaming decoder of Deflate64 (ZIP method 9, "enhanced Deflate"), which
// Windows' compressed folders write for large files. It is Deflate with a
// 64 KiB window, length code 285 meaning 3 plus 16 extra bits, and distance
// codes 30 and 31 (14 extra bits each). sfxmake decodes such entries only to
// pack them again as Deflate; the extractor never sees this format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sfxmake {

// Supplies compressed bytes: fills up to `room` bytes at buf and returns how
// many; 0 means the input has ended.
using ByteSupply = std::function<size_t(uint8_t* buf, size_t room)>;
// Takes decoded bytes in order.
using ByteTaker = std::function<void(const uint8_t* data, size_t size)>;

// Decodes one Deflate64 stream to its final block. Returns an empty string on
// success, else what is wrong with the data ("invalid block type", ...).
std::string InflateDeflate64(const ByteSupply& in, const ByteTaker& out);

}  // namespace sfxmake
