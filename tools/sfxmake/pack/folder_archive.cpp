#include "pack/folder_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

#include "pack/aes_encrypt.h"
#include "zip/archive_rewrite.h"
#include "io/bytes.h"
#include "io/file_io.h"
#include "zip/zip_records.h"

namespace sfxmake {

namespace {

constexpr uint16_t kMadeByUnix = 3 << 8 | 20;
// Every entry written here needs at most what version 2.0 reads, but for AES
// entries, which need 5.1.
constexpr uint16_t kVersionNeeded = 20;

// One record of the archive being written, its data ready; the compressed
// size is the data's.
struct Record : CentralFields {
    Record() { versionMadeBy = kMadeByUnix; }
    std::string name;
    std::vector<uint8_t> localExtra, centralExtra, comment;
    std::vector<uint8_t> data;
};

// Local records go out as they come; the central directory at the end.
// Sizes, offsets and the count past the 32-bit and 16-bit fields get their
// Zip64 records where they do (zip_records.h).
class ZipWriter {
public:
    explicit ZipWriter(const std::string& path) : out_(path) {}

    // An entry whose data is in r.data.
    void Add(Record r) {
        r.compressedSize = r.data.size();
        AddData(r, [&] { out_.Write(r.data); });
    }

    // An entry whose data, r.compressedSize bytes, is copied from in at
    // offset as it is.
    void AddCopied(Record r, const InputFile& in, uint64_t offset) {
        AddData(r, [&] { out_.CopyFrom(in, offset, r.compressedSize); });
    }

    // An entry whose data `write` puts out itself, at the position behind a
    // local header written as for `guess`; write returns the record with its
    // method, CRC-32 and sizes. When its header has the guessed size it is
    // written over the guess; `write` is called again with `fits` false
    // when it did not fit, and must then give the record of `guess`'s sizes.
    template <class Write>
    void AddWritten(Record guess, Write&& write) {
        CheckLengths(guess);
        guess.versionNeeded = VersionNeeded(guess);
        uint64_t offset = out_.position();
        std::vector<uint8_t> local;
        AppendLocalHeader(local, guess, guess.name, guess.localExtra);
        out_.Write(local);
        Record r = write(out_, true);
        std::vector<uint8_t> header;
        AppendLocalHeader(header, r, r.name, r.localExtra);
        if (header.size() != local.size()) {
            out_.TruncateTo(offset + local.size());
            r = write(out_, false);
            header.clear();
            AppendLocalHeader(header, r, r.name, r.localExtra);
            if (header.size() != local.size()) throw Failure("internal: local header size differs from its guess");
        }
        out_.WriteAt(offset, header);
        AddCentral(r, offset);
    }

    void Finish(const std::vector<uint8_t>& comment) {
        DirectoryEnd e;
        e.directoryOffset = out_.position();
        e.directorySize = central_.size();
        e.entriesOnDisk = e.entries = count_;
        out_.Write(central_);
        std::vector<uint8_t> end;
        AppendEndRecords(end, e, comment, out_.position());
        out_.Write(end);
        out_.Commit();
    }

    size_t count() const { return count_; }

private:
    // The local header, the data (`data` writes r.compressedSize bytes), the
    // descriptor where the record has one, and the central record.
    template <class Data>
    void AddData(Record& r, Data&& data) {
        CheckLengths(r);
        r.versionNeeded = VersionNeeded(r);
        uint64_t offset = out_.position();
        std::vector<uint8_t> local;
        AppendLocalHeader(local, r, r.name, r.localExtra, r.HasDescriptor());
        out_.Write(local);
        data();
        if (r.HasDescriptor()) {
            std::vector<uint8_t> d;
            AppendDescriptor(d, r);
            out_.Write(d);
        }
        AddCentral(r, offset);
    }

    static uint16_t VersionNeeded(const Record& r) { return r.method == kMethodAes ? kVersionNeededAes : kVersionNeeded; }

    static void CheckLengths(const Record& r) {
        if (r.name.size() > 0xFFFF || r.localExtra.size() > 0xFFFF || r.centralExtra.size() > 0xFFFF ||
            r.comment.size() > 0xFFFF)
            throw Failure(QuoteName(r.name) + ": a name or field longer than ZIP allows");
    }

    void AddCentral(const Record& r, uint64_t offset) {
        AppendCentralRecord(central_, r, r.name, r.centralExtra, r.comment, 0, offset);
        ++count_;
    }

    OutputFile out_;
    std::vector<uint8_t> central_;
    size_t count_ = 0;
};

// The traditional ZIP encryption (the extractor's decrypt.cpp reversed).
class Encryptor {
public:
    explicit Encryptor(const std::string& password) {
        for (unsigned char ch : password) Update(ch);
    }
    // The 12-byte header (11 random bytes and the check byte), then the data.
    std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& data, uint8_t check) {
        std::vector<uint8_t> out = Header(check);
        out.insert(out.end(), data.begin(), data.end());
        Apply(out.data() + kHeaderSize, out.size() - kHeaderSize);
        return out;
    }
    // The header alone, encrypted; the data follows through Apply.
    std::vector<uint8_t> Header(uint8_t check) {
        std::vector<uint8_t> out(kHeaderSize);
        if (::getrandom(out.data(), 11, 0) != 11) throw Failure("no random bytes for the encryption header");
        out[11] = check;
        Apply(out.data(), out.size());
        return out;
    }
    void Apply(uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint8_t plain = p[i];
            p[i] ^= Stream();
            Update(plain);
        }
    }
    static constexpr size_t kHeaderSize = 12;

private:
    uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
    static uint32_t Crc(uint32_t crc, uint8_t b) { return uint32_t(get_crc_table()[(crc ^ b) & 0xFF]) ^ (crc >> 8); }
    void Update(uint8_t b) {
        k0_ = Crc(k0_, b);
        k1_ = (k1_ + (k0_ & 0xFF)) * 134775813u + 1;
        k2_ = Crc(k2_, uint8_t(k1_ >> 24));
    }
    uint8_t Stream() const {
        uint32_t t = (k2_ | 2) & 0xFFFF;  // unsigned: the product passes 2^31
        return uint8_t((t * (t ^ 1)) >> 8);
    }
};

// The file's modification time as a DOS time and date in local time, as
// Windows shows it, clamped to the years DOS dates hold (1980-2107).
std::pair<uint16_t, uint16_t> DosTime(time_t t) {
    struct tm tm;
    if (!::localtime_r(&t, &tm) || tm.tm_year < 80) return {0, uint16_t(1 << 5 | 1)};
    if (tm.tm_year > 207) return {uint16_t(23 << 11 | 59 << 5 | 29), uint16_t(127 << 9 | 12 << 5 | 31)};
    uint16_t time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    uint16_t date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    return {time, date};
}

std::vector<uint8_t> ReadFile(const std::string& path, uint64_t size) {
    InputFile in(path);
    if (in.size() != size) throw Failure(QuoteName(path) + " changed while being packed");
    return in.ReadAt(0, size_t(size), "contents");
}

constexpr size_t kPiece = 1u << 20;

// Reads `in` in pieces, handing each to `take`, while it returns true.
template <class Take>
void ReadPieces(const InputFile& in, Take&& take) {
    std::vector<uint8_t> buf(kPiece);
    for (uint64_t at = 0; at < in.size();) {
        size_t n = size_t(std::min<uint64_t>(kPiece, in.size() - at));
        in.ReadAt(at, buf.data(), n, "contents");
        if (!take(buf.data(), n)) return;
        at += n;
    }
}

// Writes the data of a large file behind its local header: Deflate (zlib's
// strongest, in pieces) when that comes out shorter than the file, else
// the file as it is; with a password, encrypted as it goes out (AES: the
// entry becomes method 99 with the real method in its 0x9901 field). `r`
// has the file's size and CRC-32; returns it with its method and
// compressed size. With allowDeflate false the file is stored.
Record StreamFile(const InputFile& in, Record r, const PackOptions& o, OutputFile& out, bool allowDeflate) {
    const uint64_t dataStart = out.position();
    const bool aes = o.password && o.encryption == Encryption::Aes;
    const uint64_t overhead = !o.password ? 0 : aes ? AesEncryptor::kOverhead : Encryptor::kHeaderSize;
    std::optional<Encryptor> enc;
    std::optional<AesEncryptor> aesEnc;
    auto begin = [&] {
        enc.reset();
        aesEnc.reset();
        if (aes) {
            aesEnc.emplace(*o.password);
            out.Write(aesEnc->Header());
        } else if (o.password) {
            enc.emplace(*o.password);
            out.Write(enc->Header(uint8_t(r.crc >> 24)));
        }
    };
    auto put = [&](uint8_t* p, size_t n) {
        if (enc) enc->Apply(p, n);
        if (aesEnc) aesEnc->Apply(p, n);
        out.Write(p, n);
    };
    auto finish = [&](uint16_t method, uint64_t dataSize) {
        r.method = method;
        r.compressedSize = dataSize + overhead;
        if (aes) {
            out.Write(aesEnc->Code());
            std::vector<uint8_t> field = AesExtraBlock(method);
            r.localExtra.insert(r.localExtra.end(), field.begin(), field.end());
            r.centralExtra.insert(r.centralExtra.end(), field.begin(), field.end());
            r.method = kMethodAes;
            r.crc = 0;
        }
        return r;
    };
    if (allowDeflate) {
        begin();
        std::optional<uint64_t> packed =
            DeflatePiecesShorter([&](const TakePiece& take) { ReadPieces(in, take); }, r.uncompressedSize, put);
        if (packed) return finish(8, *packed);
        out.TruncateTo(dataStart);
    }
    begin();
    ReadPieces(in, [&](const uint8_t* p, size_t n) {
        put(const_cast<uint8_t*>(p), n);
        return true;
    });
    return finish(0, r.uncompressedSize);
}

struct Item {
    std::string path, name;
    struct stat st;
};

struct Walker {
    // Folders on the current path, by device and inode: a symbolic link back
    // to one of them would recurse forever.
    std::set<std::pair<dev_t, ino_t>> open;
    std::vector<Item> items;
    uint64_t bytes = 0;

    void Walk(const std::string& dir, const std::string& prefix, const struct stat& st) {
        if (!open.insert({st.st_dev, st.st_ino}).second)
            throw Failure(QuoteName(dir) + " leads back into a folder it is part of (a symbolic link loop)");
        DIR* d = ::opendir(dir.c_str());
        if (!d) throw Failure("cannot read folder " + QuoteName(dir) + ": " + std::strerror(errno));
        std::vector<std::string> names;
        errno = 0;
        while (dirent* ent = ::readdir(d)) {
            if (std::strcmp(ent->d_name, ".") != 0 && std::strcmp(ent->d_name, "..") != 0) names.push_back(ent->d_name);
        }
        int err = errno;
        ::closedir(d);
        if (err) throw Failure("cannot read folder " + QuoteName(dir) + ": " + std::strerror(err));
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            Item it{dir + "/" + n, prefix + n, {}};
            if (!IsUtf8(n))
                throw Failure(QuoteName(it.path) + ": the name is not UTF-8, so the extractor could not tell its "
                              "characters; rename it");
            if (NamesWindowsDevice(n))
                throw Failure(QuoteName(it.path) + ": named like a Windows device (CON, NUL, COM1...); Windows "
                              "cannot write a file of that name, and the extractor refuses it; rename it");
            if (std::string why = WindowsNameProblem(n); !why.empty())
                throw Failure(QuoteName(it.path) + ": " + why + "; rename it");
            // Symbolic links are followed: the archive holds what the link
            // points to, as Windows has no use for the link itself.
            if (::stat(it.path.c_str(), &it.st) != 0) throw Failure("cannot read " + QuoteName(it.path) + ": " + std::strerror(errno));
            if (S_ISDIR(it.st.st_mode)) {
                it.name += '/';
                struct stat cs = it.st;
                std::string path = it.path, name = it.name;
                items.push_back(std::move(it));
                Walk(path, name, cs);
            } else if (S_ISREG(it.st.st_mode)) {
                bytes += uint64_t(it.st.st_size);
                items.push_back(std::move(it));
            } else {
                throw Failure(QuoteName(it.path) + " is neither a file nor a folder");
            }
        }
        open.erase({st.st_dev, st.st_ino});
    }
};

// The exact modification time, in two extra fields. NTFS (0x000A): 4
// reserved bytes, then attribute 1 of 24 bytes, the modification, access and
// creation times as Windows FILETIMEs (100 ns since 1601, UTC); all three
// take the modification time, because the access time changes as the folder
// is read and Unix keeps no creation time, and only the modification time
// keeps the same folder giving the same file. The local header adds the
// extended timestamp (0x5455, flag 1: the modification time in Unix
// seconds), the field Info-ZIP unzip restores times from (it reads the local
// one); left out for times a signed 32-bit count of seconds cannot hold.
constexpr uint16_t kExtraNtfs = 0x000A;
constexpr uint16_t kExtraTimestamp = 0x5455;

struct TimeFields {
    std::vector<uint8_t> local, central;
};

TimeFields ExactTime(const struct timespec& mtime) {
    constexpr int64_t kUnixEpochIn1601 = 11644473600;  // seconds from 1601 to 1970
    int64_t seconds = int64_t(mtime.tv_sec) + kUnixEpochIn1601;
    uint64_t filetime = seconds < 0 ? 0 : uint64_t(seconds) * 10000000u + uint64_t(mtime.tv_nsec) / 100;
    std::vector<uint8_t> f(36, 0);
    Put16(&f[0], kExtraNtfs);
    Put16(&f[2], 32);
    Put16(&f[8], 1);
    Put16(&f[10], 24);
    for (size_t at = 12; at < 36; at += 8) {
        Put32(&f[at], uint32_t(filetime));
        Put32(&f[at + 4], uint32_t(filetime >> 32));
    }
    TimeFields t{f, f};
    if (mtime.tv_sec >= INT32_MIN && mtime.tv_sec <= INT32_MAX) {
        uint8_t ut[9] = {};
        Put16(ut, kExtraTimestamp);
        Put16(ut + 2, 5);
        ut[4] = 1;
        Put32(ut + 5, uint32_t(int32_t(mtime.tv_sec)));
        t.local.insert(t.local.end(), ut, ut + sizeof ut);
    }
    return t;
}

bool NeedsUtf8Flag(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) >= 0x80; });
}

}  // namespace

void PackFolder(const std::string& folder, const std::string& zipPath, const PackOptions& o) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw Failure(folder + " is not a folder");
    Walker w;
    w.Walk(folder, "", st);
    if (w.items.empty()) throw Failure(folder + " is empty: there is nothing to extract");
    // Names that differ only in case (README and readme) are one file on
    // Windows: the later in the sorted order stays.
    std::vector<std::string> names;
    for (const Item& it : w.items) names.push_back(it.name);
    NameClashes clashes = FindNameClashes(names, folder + ": ", [&](size_t i) { return QuoteName(w.items[i].name); });
    PrintNotes(clashes.notes);
    for (size_t i : clashes.dropped)
        if (S_ISREG(w.items[i].st.st_mode)) w.bytes -= uint64_t(w.items[i].st.st_size);
    DropEntries(w.items, clashes.dropped);
    const uint64_t streamFrom = PiecesFrom(w.bytes);
    ZipWriter zip(zipPath);
    ProgressLine progress("packing", w.bytes, w.items.size(), o.quiet);
    for (const Item& it : w.items) {
        Record r;
        r.name = it.name;
        if (NeedsUtf8Flag(r.name)) r.flags |= kFlagUtf8;
        auto [time, date] = DosTime(it.st.st_mtime);
        r.modTime = time;
        r.modDate = date;
        // The extractor reads the local header's extra field, other tools
        // the central directory's: both carry the exact time.
        TimeFields times = ExactTime(it.st.st_mtim);
        r.localExtra = std::move(times.local);
        r.centralExtra = std::move(times.central);
        bool dir = S_ISDIR(it.st.st_mode);
        // Unix mode above, the DOS attributes below (folder 0x10).
        r.externalAttributes = uint32_t(it.st.st_mode & 0xFFFF) << 16 | (dir ? 0x10 : 0);
        if (o.password && !dir) r.flags |= kFlagEncrypted;
        if (!dir && uint64_t(it.st.st_size) >= streamFrom) {
            InputFile in(it.path);
            if (in.size() != uint64_t(it.st.st_size)) throw Failure(QuoteName(it.path) + " changed while being packed");
            uLong crc = crc32(0L, Z_NULL, 0);
            ReadPieces(in, [&](const uint8_t* p, size_t n) {
                crc = crc32(crc, p, uInt(n));
                return true;
            });
            r.crc = uint32_t(crc);
            r.uncompressedSize = in.size();
            // The header is written for the stored size, the most the data
            // can take; Deflate that leaves it a different size (a Zip64
            // block no longer needed) is given up for storing.
            Record guess = r;
            guess.compressedSize = r.uncompressedSize;
            if (o.password && o.encryption == Encryption::Aes) {
                std::vector<uint8_t> field = AesExtraBlock(0);
                guess.localExtra.insert(guess.localExtra.end(), field.begin(), field.end());
                guess.centralExtra.insert(guess.centralExtra.end(), field.begin(), field.end());
                guess.method = kMethodAes;
                guess.crc = 0;
                guess.compressedSize += AesEncryptor::kOverhead;
            } else if (o.password) {
                guess.compressedSize += Encryptor::kHeaderSize;
            }
            zip.AddWritten(std::move(guess), [&](OutputFile& out, bool fits) {
                return StreamFile(in, r, o, out, fits);
            });
            progress.Advance(uint64_t(it.st.st_size));
            continue;
        }
        if (!dir) {
            std::vector<uint8_t> data = ReadFile(it.path, uint64_t(it.st.st_size));
            r.uncompressedSize = uint32_t(data.size());
            r.crc = uint32_t(crc32(0, data.data(), uInt(data.size())));
            if (auto z = DeflateShorter(data.data(), data.size(), data.size(), o.strength)) {
                r.method = kMethodDeflate;
                r.data = std::move(*z);
            } else {
                r.data = std::move(data);
            }
            if (o.password && o.encryption == Encryption::Aes) {
                // Method 99 outside, the real one in the 0x9901 field in
                // both headers; AE-2 stores no CRC-32 (AesExtraBlock).
                std::vector<uint8_t> aes = AesExtraBlock(r.method);
                r.localExtra.insert(r.localExtra.end(), aes.begin(), aes.end());
                r.centralExtra.insert(r.centralExtra.end(), aes.begin(), aes.end());
                r.method = kMethodAes;
                r.crc = 0;
                r.flags |= kFlagEncrypted;
                r.data = EncryptAes256(*o.password, r.data);
            } else if (o.password) {
                // Each entry starts from the password's keys afresh.
                Encryptor e(*o.password);
                r.data = e.Encrypt(r.data, uint8_t(r.crc >> 24));
            }
        }
        zip.Add(std::move(r));
        progress.Advance(dir ? 0 : uint64_t(it.st.st_size));
    }
    zip.Finish({});
}

namespace {

// Hands the data of a stored or Deflate entry, decoded, to `take` a piece at
// a time while it returns true, and checks all of it against the entry's
// size and CRC-32 whether or not `take` saw it all.
void DecodePieces(const InputFile& in, const ArchiveEntry& e, const std::string& who, const TakePiece& take) {
    std::vector<uint8_t> src(kPiece), plain;
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t total = 0;
    bool taking = true;
    auto hand = [&](const uint8_t* p, size_t n) {
        crc = crc32(crc, p, uInt(n));
        total += n;
        if (taking) taking = take(p, n);
    };
    if (e.method != kMethodDeflate) {
        for (uint64_t at = 0; at < e.compressedSize;) {
            size_t n = size_t(std::min<uint64_t>(kPiece, e.compressedSize - at));
            in.ReadAt(e.dataOffset + at, src.data(), n, "entry data");
            hand(src.data(), n);
            at += n;
        }
    } else {
        plain.resize(kPiece);
        z_stream zs{};
        if (inflateInit2(&zs, -15) != Z_OK) throw Failure("out of memory for inflate");
        int rc = Z_OK;
        for (uint64_t at = 0;;) {
            if (zs.avail_in == 0 && at < e.compressedSize) {
                size_t n = size_t(std::min<uint64_t>(kPiece, e.compressedSize - at));
                in.ReadAt(e.dataOffset + at, src.data(), n, "entry data");
                zs.next_in = src.data();
                zs.avail_in = uInt(n);
                at += n;
            }
            zs.next_out = plain.data();
            zs.avail_out = uInt(plain.size());
            rc = inflate(&zs, Z_NO_FLUSH);
            if (size_t n = plain.size() - zs.avail_out) hand(plain.data(), n);
            // Z_BUF_ERROR: the data ended before its stream did.
            if (rc != Z_OK || total > e.uncompressedSize) break;
        }
        inflateEnd(&zs);
        if (rc != Z_STREAM_END || total != e.uncompressedSize)
            throw Failure(who + ": the compressed data is damaged or its size is wrong");
    }
    if (uint32_t(crc) != e.crc) throw Failure(who + ": the data does not match its CRC-32");
}

}  // namespace

size_t RecompressArchive(const std::string& zipPath, const std::string& outPath, const PackOptions& o) {
    InputFile in(zipPath);
    Archive a = ReadZipInput(in, o.names);
    PrintNotes(a.notes);
    ZipWriter zip(outPath);
    ProgressLine progress("recompressing", a.totalUncompressed, a.entries.size(), o.quiet);
    const uint64_t piecesFrom = PiecesFrom(a.totalUncompressed);
    size_t shorter = 0;
    for (ArchiveEntry& e : a.entries) {
        Record r;
        r.name = e.name;
        r.versionMadeBy = e.versionMadeBy;
        r.flags = e.flags;
        r.method = e.method;
        r.modTime = e.modTime;
        r.modDate = e.modDate;
        r.crc = e.crc;
        r.uncompressedSize = e.uncompressedSize;
        r.compressedSize = e.compressedSize;
        r.internalAttributes = e.internalAttributes;
        r.externalAttributes = e.externalAttributes;
        r.localExtra = std::move(e.localExtra);
        r.centralExtra = std::move(e.centralExtra);
        r.comment = std::move(e.comment);
        const std::string who = zipPath + ": entry " + QuoteName(e.name);
        // An encrypted or empty entry is copied as it is.
        const bool candidate = !e.IsEncrypted() && e.uncompressedSize > 0;
        if (candidate && e.uncompressedSize >= piecesFrom) {
            // Packed again piece by piece; kept as it is when that is not
            // shorter. Either way its sizes stand in the local header.
            r.flags &= uint16_t(~kFlagDescriptor);
            bool packed = false;
            zip.AddWritten(r, [&](OutputFile& out, bool fits) {
                Record w = r;
                if (fits) {
                    const uint64_t start = out.position();
                    std::optional<uint64_t> n = DeflatePiecesShorter(
                        [&](const TakePiece& take) { DecodePieces(in, e, who, take); }, e.compressedSize,
                        [&](uint8_t* p, size_t k) { out.Write(p, k); });
                    if (n) {
                        w.method = kMethodDeflate;
                        w.compressedSize = *n;
                        packed = true;
                        return w;
                    }
                    out.TruncateTo(start);
                }
                packed = false;
                out.CopyFrom(in, e.dataOffset, e.compressedSize);
                return w;
            });
            if (packed) ++shorter;
            progress.Advance(e.uncompressedSize);
            continue;
        }
        // An entry past zlib's 32-bit counts (in a job packed whole) is
        // copied as it is.
        if (!candidate || e.uncompressedSize >= kZip64Marker || e.compressedSize >= kZip64Marker) {
            zip.AddCopied(std::move(r), in, e.dataOffset);
            progress.Advance(e.uncompressedSize);
            continue;
        }
        r.data = in.ReadAt(e.dataOffset, e.compressedSize, "entry data");
        std::vector<uint8_t> plain;
        if (e.method == kMethodDeflate) {
            plain.resize(size_t(e.uncompressedSize));
            z_stream zs{};
            if (inflateInit2(&zs, -15) != Z_OK) throw Failure("out of memory for inflate");
            zs.next_in = r.data.data();
            zs.avail_in = uInt(r.data.size());
            zs.next_out = plain.data();
            zs.avail_out = uInt(plain.size());
            int rc = inflate(&zs, Z_FINISH);
            bool ok = rc == Z_STREAM_END && zs.total_out == plain.size();
            inflateEnd(&zs);
            if (!ok) throw Failure(who + ": the compressed data is damaged or its size is wrong");
        } else {
            plain = r.data;
        }
        if (uint32_t(crc32(0, plain.data(), uInt(plain.size()))) != e.crc)
            throw Failure(who + ": the data does not match its CRC-32");
        if (auto z = DeflateShorter(plain.data(), plain.size(), r.data.size(), o.strength)) {
            r.method = kMethodDeflate;
            r.data = std::move(*z);
            ++shorter;
        }
        // Sizes now stand in the local header; no descriptor needed.
        r.flags &= uint16_t(~kFlagDescriptor);
        zip.Add(std::move(r));
        progress.Advance(e.uncompressedSize);
    }
    zip.Finish(a.comment);
    return shorter;
}

}  // namespace sfxmake
