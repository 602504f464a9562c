#include "pack/method_convert.h"

#include <algorithm>
#include <bzlib.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <lzma.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#include <zstd.h>

#include "zip/archive_rewrite.h"
#include "io/bytes.h"
#include "pack/deflate64.h"
#include "zip/entry_names.h"
#include "io/file_io.h"
#include "io/temp_files.h"
#include "zip/zip_records.h"

namespace sfxmake {

namespace {

// General-purpose bits 1 and 2 describe the method's options (Deflate's
// level, LZMA's end marker); they mean nothing once the method changes.
constexpr uint16_t kFlagMethodOptions = 0x6;
constexpr size_t kPiece = 1u << 16;
// Data below this size is decoded into memory and packed whole.
constexpr uint64_t kWholeBelow = 16u << 20;
// A converted entry may decode to at most this many times its compressed
// size unless --allow-expansion is given. Real data rarely passes 1:100
// even with the strongest methods; a decompression bomb (a few hundred
// bytes that decode to gigabytes) lies far beyond.
constexpr uint64_t kMaxExpansion = 1000;

uint64_t ExpansionBound(uint64_t compressed) {
    return compressed > UINT64_MAX / kMaxExpansion ? UINT64_MAX : compressed * kMaxExpansion;
}

std::string ExpansionAdvice() {
    return " compressed bytes, an expansion beyond " + std::to_string(kMaxExpansion) +
           " to 1, as a decompression bomb has; --allow-expansion converts it anyway";
}

std::string Who(const std::string& path, const std::string& name) { return path + ": entry " + QuoteName(name); }

// The compressed data of one entry, read in pieces.
class EntryReader {
public:
    EntryReader(const InputFile& in, const ArchiveEntry& e) : in_(in), at_(e.dataOffset), left_(e.compressedSize) {}
    size_t Read(uint8_t* buf, size_t room) {
        size_t n = size_t(std::min<uint64_t>(room, left_));
        in_.ReadAt(at_, buf, n, "entry data");
        at_ += n;
        left_ -= n;
        return n;
    }
    uint64_t left() const { return left_; }

private:
    const InputFile& in_;
    uint64_t at_, left_;
};

// Where decoded data goes: counted, its CRC-32 taken, held to the entry's
// declared size, then handed on a piece at a time. A stream that decodes to
// more than it declares stops at the piece that crosses it; as the declared
// size was held to the bound on expansion, so is the decoded one.
class EntrySink {
public:
    using Put = std::function<void(const uint8_t* data, size_t size)>;
    EntrySink(const ArchiveEntry& e, const std::string& who, Put put)
        : declared_(e.uncompressedSize), who_(who), put_(std::move(put)) {}

    void Take(const uint8_t* p, size_t n) {
        if (n == 0) return;
        if (n > declared_ - size_)
            throw Failure(who_ + ": the data decodes to more than its declared " + std::to_string(declared_) + " bytes");
        crc_ = uint32_t(crc32(crc_, p, uInt(n)));
        size_ += n;
        put_(p, n);
    }
    uint64_t size() const { return size_; }
    uint32_t crc() const { return crc_; }

private:
    uint64_t declared_;
    uint64_t size_ = 0;
    uint32_t crc_ = 0;
    std::string who_;
    Put put_;
};

// Thrown by a Put that wants no more of the data (Deflate reached the size
// of the data itself: the entry is stored instead).
struct EnoughData {};

// Each decoder reads the entry's data to its stream's end, hands what it
// decodes to out, and returns "" or what is wrong with the data.
constexpr const char* kEndsEarly = "it ends before its stream does";

std::string DecodeBzip2(EntryReader& r, EntrySink& out) {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) throw Failure("out of memory for the BZip2 decoder");
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, BZ2_bzDecompressEnd);
    std::vector<uint8_t> in(kPiece), buf(kPiece);
    for (;;) {
        if (s.avail_in == 0) {
            s.next_in = reinterpret_cast<char*>(in.data());
            s.avail_in = unsigned(r.Read(in.data(), in.size()));
        }
        bool inputEnded = s.avail_in == 0;
        s.next_out = reinterpret_cast<char*>(buf.data());
        s.avail_out = unsigned(buf.size());
        int rc = BZ2_bzDecompress(&s);
        out.Take(buf.data(), buf.size() - s.avail_out);
        if (rc == BZ_STREAM_END) return {};
        if (rc != BZ_OK) return "the decoder rejects it (libbz2 error " + std::to_string(rc) + ")";
        if (inputEnded && s.avail_out == buf.size()) return kEndsEarly;
    }
}

// Runs an lzma_stream set up by the caller over the entry's data.
std::string RunLzma(lzma_stream& s, EntryReader& r, EntrySink& out, const char* what) {
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&s, lzma_end);
    std::vector<uint8_t> in(kPiece), buf(kPiece);
    lzma_action action = LZMA_RUN;
    for (;;) {
        if (s.avail_in == 0 && action == LZMA_RUN) {
            s.next_in = in.data();
            s.avail_in = r.Read(in.data(), in.size());
            if (s.avail_in == 0) action = LZMA_FINISH;
        }
        s.next_out = buf.data();
        s.avail_out = buf.size();
        lzma_ret rc = lzma_code(&s, action);
        out.Take(buf.data(), buf.size() - s.avail_out);
        if (rc == LZMA_STREAM_END) return {};
        if (rc == LZMA_MEM_ERROR) throw Failure(std::string("out of memory for the ") + what + " decoder");
        if (rc == LZMA_BUF_ERROR) return kEndsEarly;
        if (rc != LZMA_OK) return "the decoder rejects it (liblzma error " + std::to_string(int(rc)) + ")";
    }
}

// ZIP's LZMA: a 4-byte header (the encoder's version, then the size of the
// properties, 5), the properties, then the raw LZMA stream, with or without
// an end marker (flag bit 1). The entry's declared size ends the stream.
std::string DecodeLzma(EntryReader& r, EntrySink& out, uint64_t size) {
    uint8_t head[9];
    if (r.left() < sizeof head) return "its 9-byte header is cut short";
    r.Read(head, sizeof head);
    if (LoadLe16(head + 2) != 5) return "its header gives properties of " + std::to_string(LoadLe16(head + 2)) + " bytes, not 5";
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, head + 4, 5) != LZMA_OK) return "invalid properties";
    auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
    std::unique_ptr<void, void (*)(void*)> freeOpt(opt, std::free);
    opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*opt, size);
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_ret rc = lzma_raw_decoder(&s, filters);
    if (rc == LZMA_MEM_ERROR) throw Failure("out of memory for the LZMA decoder");
    if (rc != LZMA_OK) return "invalid properties";
    return RunLzma(s, r, out, "LZMA");
}

std::string DecodeXz(EntryReader& r, EntrySink& out) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, UINT64_MAX, 0) != LZMA_OK) throw Failure("out of memory for the XZ decoder");
    return RunLzma(s, r, out, "XZ");
}

std::string DecodeZstd(EntryReader& r, EntrySink& out) {
    std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream*)> s(ZSTD_createDStream(), ZSTD_freeDStream);
    if (!s) throw Failure("out of memory for the Zstandard decoder");
    // Archivers write windows up to 2 GiB at their strongest levels.
    ZSTD_DCtx_setParameter(s.get(), ZSTD_d_windowLogMax, 31);
    std::vector<uint8_t> in(kPiece), buf(ZSTD_DStreamOutSize());
    ZSTD_inBuffer ib{in.data(), 0, 0};
    for (;;) {
        if (ib.pos == ib.size) {
            ib.size = r.Read(in.data(), in.size());
            ib.pos = 0;
        }
        bool inputEnded = ib.size == 0;
        ZSTD_outBuffer ob{buf.data(), buf.size(), 0};
        size_t rc = ZSTD_decompressStream(s.get(), &ob, &ib);
        if (ZSTD_isError(rc)) return std::string("the decoder rejects it (") + ZSTD_getErrorName(rc) + ")";
        out.Take(buf.data(), ob.pos);
        if (rc == 0) return {};
        if (inputEnded && ob.pos == 0) return kEndsEarly;
    }
}

std::string DecodeEntry(const InputFile& in, const ArchiveEntry& e, EntrySink& out) {
    EntryReader r(in, e);
    switch (e.method) {
        case kMethodDeflate64:
            return InflateDeflate64([&](uint8_t* buf, size_t room) { return r.Read(buf, room); },
                                    [&](const uint8_t* p, size_t n) { out.Take(p, n); });
        case kMethodBzip2: return DecodeBzip2(r, out);
        case kMethodLzma: return DecodeLzma(r, out, e.uncompressedSize);
        case kMethodZstd: return DecodeZstd(r, out);
        case kMethodXz: return DecodeXz(r, out);
    }
    throw Failure("internal: no decoder for method " + std::to_string(e.method));
}

}  // namespace

bool ConvertMethods(const std::string& zipPath, const std::string& outPath, const ConvertOptions& o) {
    InputFile in(zipPath);
    // The names are settled here, once: the converted archive stores them as
    // they will stay, so its notes (dropped duplicates) are told here too.
    Archive a = ReadZipInput(in, o.names, true);
    uint64_t work = 0, room = 0;
    size_t count = 0;
    for (const ArchiveEntry& e : a.entries) {
        // What the entry may take in the converted archive: its record with
        // the data as it is or, converted, at most the declared size (stored
        // where Deflate does not come out shorter), and its central record.
        uint64_t records = 2 * (e.LocalRecordSize() - e.compressedSize) + e.comment.size() + e.centralExtra.size() + 128;
        if (!IsConvertibleMethod(e.method)) {
            room += records + e.compressedSize;
            continue;
        }
        const std::string who = Who(zipPath, e.name);
        if (e.IsEncrypted())
            throw Failure(who + " is encrypted and compressed with " + MethodName(e.method) +
                          "; sfxmake cannot decrypt it to pack it again as Deflate, which the extractor needs "
                          "(pack it with Deflate, or unencrypted)");
        if (!o.allowExpansion && e.uncompressedSize > ExpansionBound(e.compressedSize))
            throw Failure(who + " declares " + std::to_string(e.uncompressedSize) + " bytes from " +
                          std::to_string(e.compressedSize) + ExpansionAdvice());
        room += records + e.uncompressedSize;
        work += e.uncompressedSize;
        ++count;
    }
    if (count == 0) return false;
    // Refused before a byte is written, rather than when the folder is full.
    CheckTempRoom(outPath, room + a.comment.size() + 128, "converting the " + std::to_string(count) + " " +
                  (count == 1 ? "entry" : "entries") + " of other methods to Deflate");
    PrintNotes(a.notes);

    OutputFile out(outPath);
    ProgressLine progress("converting", work, count, o.quiet);
    // Data from 16 MiB on (or from where a job of 4 GiB packs piece by piece,
    // or SFXMAKE_PIECES_FROM says) goes from the decoder into the Deflate
    // packer a piece at a time; smaller data is packed whole, as a folder's
    // files are (libdeflate, zopfli with --best).
    const uint64_t piecesFrom = std::min<uint64_t>(PiecesFrom(a.totalUncompressed), kWholeBelow);
    std::vector<uint8_t> directory;
    for (ArchiveEntry& e : a.entries) {
        uint64_t offset = out.position();
        if (!IsConvertibleMethod(e.method)) {
            WriteLocalRecord(out, e, in);
            AppendCentralRecord(directory, e, e.name, e.centralExtra, e.comment, 0, offset);
            continue;
        }
        const std::string who = Who(zipPath, e.name);
        // Decodes the whole entry as the archive holds it (`e` then changes
        // to the entry as written) into put, and holds the outcome against
        // the entry's CRC-32 and size.
        const ArchiveEntry source = e;
        auto decode = [&](const EntrySink::Put& put) {
            EntrySink plain(source, who, put);
            std::string damage = DecodeEntry(in, source, plain);
            if (!damage.empty())
                throw Failure(who + ": the " + MethodName(source.method) + " data is damaged: " + damage);
            if (plain.size() != e.uncompressedSize)
                throw Failure(who + ": the data decodes to " + std::to_string(plain.size()) +
                              " bytes, not its declared " + std::to_string(e.uncompressedSize));
            if (plain.crc() != e.crc) {
                char buf[64];
                std::snprintf(buf, sizeof buf, " (0x%08X, the archive says 0x%08X)", plain.crc(), e.crc);
                throw Failure(who + ": the decoded data does not match its CRC-32" + std::string(buf));
            }
        };
        const uint64_t size = e.uncompressedSize;
        e.flags = uint16_t(e.flags & ~(kFlagDescriptor | kFlagMethodOptions));
        e.versionNeeded = 20;
        if (size >= piecesFrom) {
            // Piece by piece: the header is written for the stored data and
            // rewritten for Deflate when that comes out shorter (its size is
            // the same: a Zip64 block carries both sizes or neither).
            e.method = kMethodStored;
            e.compressedSize = size;
            std::vector<uint8_t> record;
            AppendLocalHeader(record, e, e.name, e.localExtra);
            out.Write(record);
            const uint64_t dataStart = out.position();
            std::optional<uint64_t> n = DeflatePiecesShorter(
                [&](const TakePiece& take) {
                    // The decoder stops where Deflate has reached the data's size.
                    try {
                        decode([&](const uint8_t* p, size_t k) {
                            if (!take(p, k)) throw EnoughData{};
                        });
                    } catch (const EnoughData&) {
                    }
                },
                size, [&](uint8_t* p, size_t k) { out.Write(p, k); });
            if (n) {
                e.method = kMethodDeflate;
                e.compressedSize = *n;
                record.clear();
                AppendLocalHeader(record, e, e.name, e.localExtra);
                out.WriteAt(offset, record);
            } else {
                // Deflate does not come out shorter: decoded once more,
                // straight into the stored entry.
                out.TruncateTo(dataStart);
                decode([&](const uint8_t* p, size_t k) { out.Write(p, k); });
            }
            AppendCentralRecord(directory, e, e.name, e.centralExtra, e.comment, 0, offset);
            progress.Advance(size);
            continue;
        }
        std::vector<uint8_t> data;
        data.reserve(size_t(size));
        decode([&](const uint8_t* p, size_t k) { data.insert(data.end(), p, p + k); });
        std::optional<std::vector<uint8_t>> packed = DeflateShorter(data.data(), data.size(), data.size(), o.strength);
        e.method = packed ? kMethodDeflate : kMethodStored;
        e.compressedSize = packed ? packed->size() : data.size();
        std::vector<uint8_t> record;
        AppendLocalHeader(record, e, e.name, e.localExtra);
        out.Write(record);
        out.Write(packed ? *packed : data);
        AppendCentralRecord(directory, e, e.name, e.centralExtra, e.comment, 0, offset);
        progress.Advance(size);
    }
    DirectoryEnd end;
    end.directoryOffset = out.position();
    end.directorySize = directory.size();
    end.entriesOnDisk = end.entries = a.entries.size();
    AppendEndRecords(directory, end, a.comment, end.directoryOffset + end.directorySize);
    out.Write(directory);
    out.Commit();
    return true;
}

}  // namespace sfxmake
