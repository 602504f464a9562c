// The strongest Deflate the builder knows, for entries it packs itself or
// packs again: libdeflate's highest level by default; with Strength::Best
// also zopfli, keeping whichever stream is shorter. Both are deterministic:
// the same bytes in give the same stream out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sfxmake {

enum class Strength { Default, Best };

// The raw Deflate stream of data when it is shorter than `limit` bytes;
// nothing otherwise (the caller stores the data, or keeps what it had).
std::optional<std::vector<uint8_t>> DeflateShorter(const uint8_t* data, size_t size, size_t limit, Strength s);

// The same for data too large to hold, a piece at a time: `read` hands each
// piece of the data to the function it is given, and stops when that returns
// false. The stream (zlib's strongest Deflate) goes to `put` a piece at a
// time as it is made; its length is returned when it ends shorter than
// `limit`, nothing as soon as it reaches `limit` (the caller then drops
// what `put` took). Memory stays a few megabytes whatever the size.
using TakePiece = std::function<bool(const uint8_t* data, size_t size)>;
std::optional<uint64_t> DeflatePiecesShorter(const std::function<void(const TakePiece&)>& read, uint64_t limit,
                                             const std::function<void(uint8_t* data, size_t size)>& put);

// In a job of 4 GiB or more, data from 16 MiB on is packed piece by piece
// (DeflatePiecesShorter) rather than whole in memory, so that memory stays
// flat whatever the size. A smaller job, which fit the classic ZIP limits
// before Zip64 was written, is packed whole as it always was (libdeflate,
// zopfli with --best), so that its finished file keeps its bytes.
// SFXMAKE_PIECES_FROM (a size in bytes) packs data from that size on piece
// by piece in any job: the tests use it. Returns the size from which data
// goes piece by piece in a job of `totalBytes`.
uint64_t PiecesFrom(uint64_t totalBytes);

// A progress line on stderr for long runs: "\r<verb>: 42% (12 of 345 entries)",
// shown only when stderr is a terminal and the job is large; cleared at the end.
class ProgressLine {
public:
    ProgressLine(const char* verb, uint64_t totalBytes, size_t totalItems, bool quiet);
    ~ProgressLine();
    void Advance(uint64_t bytes);  // one more item of `bytes` done
private:
    const char* verb_;
    uint64_t total_, done_ = 0;
    size_t items_, doneItems_ = 0;
    int lastShown_ = -1;
    bool on_;
};

}  // namespace sfxmake
