// The extraction layer's side of the decoder: the byte source that refills
// from the archive (bounded by the entry's remaining compressed size, across
// the volumes of a spanned set, decrypting), and the output sink (CRC-32, the
// output file, the meter, the abort poll).
#pragma once
#include <cstdint>

#include "decode/inflate.h"
#include "decode/zip_methods.h"

struct Progress;
struct RunState;
struct Settings;

// Why the file sink stopped the decoder (DecoderBuffers::sinkStop).
inline constexpr uint32_t kSinkWriteFailed = 1;
inline constexpr uint32_t kSinkAborted = 2;
inline constexpr uint32_t kSinkTooLong = 3;   // more output than the entry declares

// The meter position (0..100) for the bytes written so far.
uint16_t MeterPosition(const Settings& settings, const Progress& progress);

// Next refill of the entry's compressed data into inBuf: the count read (0
// = the entry's data is used up). A short read ends the run with a read
// error, or asks for the next disk of a spanned set.
uint32_t FillInputBuffer(RunState& rs);
// Writes output to outputFile in pieces of at most kIoPiece bytes, each
// CRC'd, counted for the meter and followed by an abort poll. False when a
// write failed or the user aborted (rs.io.sinkStop says which).
bool WriteOutput(RunState& rs, const uint8_t* data, uint32_t length);
// Reads the 10-byte authentication code behind an AES entry's data (all of
// which has been read): true when it is the code of that data.
bool AesCodeMatches(RunState& rs);

// "file ... does not have the N bytes its header declares", then the abort.
[[noreturn]] void ReportBadSize(RunState& rs);

// Decodes the current entry's data into outputFile as its method's coding
// says (decode/zip_methods.h). The archive stands at the entry's first
// data byte and EntryState::inputLeft holds what is left of it. Reports a
// failed write and ends the run on an abort; otherwise returns the decoder's
// status. After Inflate, rs.io.inflater.unused holds input delivered but
// not used.
InflateStatus DecodeEntryData(RunState& rs, EntryCoding coding);
