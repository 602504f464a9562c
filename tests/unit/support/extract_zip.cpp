#include "support/extract_zip.h"

#include <zlib.h>

#include <stdexcept>

namespace ztest {

std::string Le16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16)); }
std::string Le64(uint64_t v) { return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32)); }

std::string Zip64Field(const std::vector<uint64_t>& values) {
    std::string s = Le16(0x0001) + Le16(static_cast<uint16_t>(8 * values.size()));
    for (uint64_t v : values) s += Le64(v);
    return s;
}

std::string Deflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

uint32_t Crc32(const std::string& data) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

namespace {

struct Keys {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    void Update(uint8_t c) {
        const z_crc_t* t = get_crc_table();
        k0 = t[(k0 ^ c) & 0xFF] ^ (k0 >> 8);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = t[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
    }
    uint8_t Stream() const {
        uint32_t t = (k2 | 2) & 0xFFFF;
        return static_cast<uint8_t>((t * (t ^ 1u)) >> 8);
    }
};

}  // namespace

std::string Encrypt(const std::string& password, uint8_t checkByte, const std::string& data) {
    Keys k;
    for (unsigned char c : password) k.Update(c);
    std::string plain = "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB";
    plain += static_cast<char>(checkByte);
    plain += data;
    std::string out;
    for (unsigned char c : plain) {
        out += static_cast<char>(c ^ k.Stream());
        k.Update(c);
    }
    return out;
}

namespace {

struct Resolved {
    uint16_t flags;
    uint32_t crc, csize, usize;
    uint64_t csize64, usize64;  // the Zip64 field's values
    uint16_t nameLength;
    std::string payload;
};

Resolved Resolve(const Entry& e) {
    Resolved r;
    r.flags = e.flags | (e.password.empty() ? 0 : 1) | (e.descriptor ? 8 : 0);
    r.crc = e.crc.value_or(Crc32(e.data));
    if (e.payload) {
        r.payload = *e.payload;
    } else {
        r.payload = e.method == 8 ? Deflate(e.data) : e.data;
        if (!e.password.empty()) {
            uint8_t check = (r.flags & 8) ? static_cast<uint8_t>(e.time >> 8) : static_cast<uint8_t>(r.crc >> 24);
            r.payload = Encrypt(e.password, check, r.payload);
        }
    }
    r.csize = e.compressedSize.value_or(static_cast<uint32_t>(r.payload.size()));
    r.usize = e.uncompressedSize.value_or(static_cast<uint32_t>(e.data.size()));
    r.nameLength = e.nameLength.value_or(static_cast<uint16_t>(e.name.size()));
    r.csize64 = r.payload.size();
    r.usize64 = e.zip64UncompressedSize.value_or(e.data.size());
    if (e.zip64) {
        r.csize = e.compressedSize.value_or(0xFFFFFFFFu);
        r.usize = e.uncompressedSize.value_or(0xFFFFFFFFu);
    }
    return r;
}

}  // namespace

std::string LocalRecord(const Entry& e) {
    Resolved r = Resolve(e);
    std::string s = "PK\x03\x04";
    s += Le16(20) + Le16(r.flags) + Le16(e.method) + Le16(e.time) + Le16(e.date);
    s += Le32(r.crc) + Le32(r.csize) + Le32(r.usize);
    std::string extra = e.zip64 ? Zip64Field({r.usize64, r.csize64}) + e.extra : e.extra;
    s += Le16(r.nameLength) + Le16(static_cast<uint16_t>(extra.size()));
    s += e.name + extra + r.payload;
    if (e.descriptor && e.zip64)
        s += std::string("PK\x07\x08", 4) + Le32(r.crc) + Le64(r.csize64) + Le64(r.usize64);
    else if (e.descriptor)
        s += std::string("PK\x07\x08", 4) + Le32(r.crc) + Le32(r.csize) + Le32(r.usize);
    return s;
}

std::string CentralRecord(const Entry& e, uint32_t localOffset, const std::string& comment) {
    Resolved r = Resolve(e);
    std::string s = "PK\x01\x02";
    s += Le16(20) + Le16(20) + Le16(r.flags) + Le16(e.method) + Le16(e.time) + Le16(e.date);
    s += Le32(r.crc) + Le32(r.csize) + Le32(r.usize);
    std::string extra = e.zip64 ? Zip64Field({r.usize64, r.csize64, localOffset}) + e.extra : e.extra;
    s += Le16(r.nameLength) + Le16(static_cast<uint16_t>(extra.size())) + Le16(static_cast<uint16_t>(comment.size()));
    s += Le16(0) + Le16(0) + Le32(0) + Le32(e.zip64 ? 0xFFFFFFFFu : localOffset);
    s += e.name + extra + comment;
    return s;
}

std::string EndRecord(uint16_t entries, uint32_t centralSize, uint32_t centralOffset, const std::string& comment) {
    std::string s = "PK\x05\x06";
    s += Le16(0) + Le16(0) + Le16(entries) + Le16(entries) + Le32(centralSize) + Le32(centralOffset);
    s += Le16(static_cast<uint16_t>(comment.size())) + comment;
    return s;
}

std::string Zip64EndRecord(uint64_t entries, uint64_t centralSize, uint64_t centralOffset, const std::string& sector) {
    std::string s = "PK\x06\x06";
    s += Le64(44 + sector.size()) + Le16(45) + Le16(45) + Le32(0) + Le32(0);
    s += Le64(entries) + Le64(entries) + Le64(centralSize) + Le64(centralOffset) + sector;
    return s;
}

std::string Zip64Locator(uint64_t zip64EndOffset) {
    return std::string("PK\x06\x07", 4) + Le32(0) + Le64(zip64EndOffset) + Le32(1);
}

std::string Zip(const std::vector<Entry>& entries, bool withCentral, bool zip64End) {
    std::string locals, central;
    for (const Entry& e : entries) {
        uint32_t offset = static_cast<uint32_t>(locals.size());
        locals += LocalRecord(e);
        central += CentralRecord(e, offset);
    }
    if (!withCentral) return locals;
    if (zip64End)
        return locals + central + Zip64EndRecord(entries.size(), central.size(), locals.size()) +
               Zip64Locator(locals.size() + central.size()) + EndRecord(0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu);
    return locals + central +
           EndRecord(static_cast<uint16_t>(entries.size()), static_cast<uint32_t>(central.size()),
                     static_cast<uint32_t>(locals.size()));
}

}  // namespace ztest
