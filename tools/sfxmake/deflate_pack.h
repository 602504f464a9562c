// The strongest Deflate the builder knows, for entries it packs itself or
// packs again: libdeflate's highest level by default; with Strength::Best
// also zopfli, keeping whichever stream is shorter. Both are deterministic:
// the same bytes in give the same stream out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sfxmake {

enum class Strength { Default, Best };

// The raw Deflate stream of data when it is shorter than `limit` bytes;
// nothing otherwise (the caller stores the data, or keeps what it had).
std::optional<std::vector<uint8_t>> DeflateShorter(const uint8_t* data, size_t size, size_t limit, Strength s);

// A progress line on stderr for long runs: "\r<verb>: 42% (12 of 345 entries)",
// shown only when stderr is a terminal and the job is large; cleared at the end.
class Progress {
public:
    Progress(const char* verb, uint64_t totalBytes, size_t totalItems, bool quiet);
    ~Progress();
    void Advance(uint64_t bytes);  // one more item of `bytes` done
private:
    const char* verb_;
    uint64_t total_, done_ = 0;
    size_t items_, doneItems_ = 0;
    int lastShown_ = -1;
    bool on_;
};

}  // namespace sfxmake
