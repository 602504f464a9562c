// The extractor's state, split by what each part serves. RunState is the
// aggregate the process holds (one, created at start-up, passed explicitly
// as RunState& rs); a function that needs only one part takes that part.
//
//   Settings       what the run is told to do: the configuration block, the
//                  target folder, overwrite, auto mode, the password
//   Texts          the message catalogue and the text blocks of start-up
//   ArchiveFile  the extractor's own file and the spanned set it reads
//   EntryState     the entry being extracted: its header, names and file
//   DecoderBuffers the decoder's buffers, the CRC-32 and the keys (both forms)
//   Progress       what the run has done: bytes written, files, meter step
//   FolderCache    the folder the run last made sure of (extract's cache)
//   UiState        the windows, fonts, cursors and the dialog's flags
#pragma once
#include <cstdint>

#include "base/run_command.h"
#include "base/sfx_config.h"
#include "decode/aes.h"
#include "decode/crc32.h"
#include "decode/decrypt.h"
#include "decode/inflate.h"
#include "platform/platform.h"

class RunEvents;

// The 26 bytes behind a local file header signature, little-endian on disk.
struct LocalFileHeader {
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t modTime;
    uint16_t modDate;
    uint32_t crc32;
    // 64-bit: a Zip64 field in the local extra field replaces the 0xFFFFFFFF
    // that stands in the header for a size it cannot hold.
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};

inline constexpr uint32_t kPathSize = 261;       // 260 characters and the NUL
inline constexpr uint32_t kTitleSize = 65;
inline constexpr uint32_t kInfoTextSize = 512;
inline constexpr uint32_t kMsgBufSize = 500;
inline constexpr uint32_t kStartupMessageSize = 514;
// The longest password the password box takes (its edit box is limited to
// it); sfxmake refuses a longer one, which could never be typed in.
inline constexpr uint32_t kPasswordMaxLength = 254;
// Archive reads and output writes go in pieces of this size (at most).
inline constexpr uint32_t kIoPiece = 65536;
inline constexpr uint32_t kIoBufSize = kIoPiece;
inline constexpr uint32_t kWindowAlloc = kInflateWindowSize;
// A path in the form of the target path (ANSI bytes, or UTF-16 for a wide
// name), with room for a temporary name in its folder.
inline constexpr uint32_t kAnyPathUnits = kPathSize + 32;

struct Settings {
    // The configuration block in force: the extractor's own, or (host tools,
    // tests) one read from a finished file.
    const SfxConfig* cfg = nullptr;
    char targetFolder[kPathSize] = {};
    bool autoMode = false;
    // Replace existing files without asking: the configuration's default,
    // then the dialog's check box.
    bool overwriteAll = false;
    // Ask for the password when Unzip is pressed, before the run: the
    // configuration's choice, set at start-up. Once a run has read an entry,
    // Progress::lastEntryEncrypted decides instead.
    bool askPasswordFirst = false;
    // The password, NUL-terminated, or none: from the first OK of the
    // password dialog to the end of the process.
    char* password = nullptr;
    // The same password as UTF-8, the bytes an AES entry's keys are derived
    // from; none: the bytes of `password` are used.
    char* aesPassword = nullptr;
    // The command line to start after a completed run (SFX_RUN_PROGRAM),
    // from the header strings; empty when none is configured.
    char runCommand[kRunCommandSize] = {};
    // The folder made for this run under TEMP (SFX_RUN_IN_TEMP), removed
    // with its contents when the process ends; empty when none was made.
    char tempFolder[kPathSize] = {};
    // What the extractor's own command line hands on to the program
    // (SFX_RUN_IN_TEMP: its whole tail, blanks in front skipped); "" none.
    const char* passOn = "";
};

struct Texts {
    uint8_t* catalog = nullptr;        // kCatalogSize-byte block: the decompressed messages
    char* msgBuf = nullptr;            // 500-byte block shared by the boxes
    char* title = nullptr;             // 65-byte block
    char* infoText = nullptr;          // 512-byte block
    char* startupMessage = nullptr;    // 514-byte block, or none
};

struct ArchiveFile {
    char selfPath[kPathSize] = {};     // the extractor's own file (disk 1 of a set)
    plat::File file = 0;               // the file read now; 0 = not open
    char sigLocal[5] = {};
    char sigCentral[5] = {};
    char sigEnd[5] = {};
    char sigDescriptor[5] = {};
    char sigSpan[5] = {};
    bool spanned = false;
    bool exeVolumes = false;
    // The archive is the ".ZIP" file beside the extractor (SFX_ARCHIVE_BESIDE).
    bool beside = false;
    uint16_t currentDisk = 1;
    // Where the archive part of the open volume ends: on disk 1 of a signed
    // set of ".EXE" volumes, where its certificate table begins; 0 = at the
    // file's end. Reads go no further (ReadArchive).
    uint64_t partEnd = 0;
    // The digest record of the archive outside this file (SfxConfig::
    // digestsOffset), its slots inside it; none: nothing is checked.
    uint8_t* digests = nullptr;
    // The open volume is held against the record: it is read a piece at a
    // time into `piece` (kDigestPiece bytes), each piece checked before any
    // of its bytes is handed out; `at` is the read position in the volume,
    // pieceHeld the number of the piece held plus 1 (0: none).
    bool checked = false;
    uint8_t* piece = nullptr;
    uint32_t pieceHeld = 0;
    uint32_t pieceLength = 0;
    uint64_t at = 0;
};

struct EntryState {
    LocalFileHeader header = {};
    // The entry's name as stored, once converted (extract/names.h); for a
    // wide name its ANSI rendering, which the checks and the boxes use.
    char storedName[kPathSize] = {};
    // Where the entry goes: the target folder joined with the stored name,
    // separators made '\\' (extract/paths.h: BuildTargetPath); for a wide
    // name its ANSI rendering.
    char targetPath[kPathSize] = {};
    char displayName[kPathSize] = {};  // what the boxes and the status line show
    // A name marked UTF-8 on a host with the wide API (extract/names.h): the
    // file calls take the UTF-16 forms of the stored name and target path.
    bool wideName = false;
    uint16_t storedNameWide[kPathSize] = {};
    uint16_t targetPathWide[kPathSize] = {};
    plat::File outputFile = 0;         // 0 = not open
    // The output file is written under a new name in the target's folder
    // (extract/paths.cpp: TempPathFor) and takes the target's name only once
    // its checks passed: in the target path's form, ANSI or UTF-16.
    uint16_t tempPath[kAnyPathUnits] = {};
    uint32_t tempSerial = 0;           // the number of the last such name
    // The attributes of the file the entry replaces (extract/paths.cpp:
    // ConfirmOverwrite); 0: none there.
    uint32_t targetAttributes = 0;
    bool hasDataDescriptor = false;
    bool encrypted = false;            // the header's encryption bit
    uint64_t written = 0;              // bytes of the entry written so far
    // Bytes of the entry's data not yet read: the header's compressed size
    // at first, less an encryption header and an AES entry's code behind
    // its data; counts down as the data is read (extract/entry_io.h).
    uint64_t inputLeft = 0;
    // The local extra field holds a Zip64 field: the entry's data descriptor,
    // if it has one, carries 64-bit sizes.
    bool zip64 = false;
    // The modification time the local extra field gives exactly (NTFS or
    // extended timestamp field), as a FILETIME in UTC; 0 = none, the DOS
    // time of the header is used.
    uint64_t exactTime = 0;
    // An AES-encrypted entry (method 99 with the AES extra field): its key
    // strength, 1 to 3 for 128 to 256 bits (0: not AES), and its form, 1
    // (AE-1, the CRC-32 stored and checked) or 2 (AE-2, no CRC-32: the
    // authentication code is the only check). The header's method is then
    // the one of the data inside.
    uint32_t aesStrength = 0;
    uint32_t aesVersion = 0;
    // Set while the entry's output file exists under its temporary name
    // and is not yet complete, verified and in place: a run that ends then
    // removes that file, and the file under the entry's name (an older one,
    // or none) stays as it was.
    bool unfinished = false;
};

struct DecoderBuffers {
    uint8_t* inBuf = nullptr;          // kIoBufSize-byte block: refills of compressed data
    uint8_t* window = nullptr;         // kWindowAlloc-byte block: the decoder's window
    Inflater inflater = {};
    uint32_t sinkStop = 0;             // why the output sink stopped: kSinkWriteFailed, kSinkAborted, kSinkTooLong
    // CRC-32: the running value and the tables (built at start-up, in
    // memory, not in the file).
    uint32_t crc = 0;
    Crc32Tables crcTables = {};
    ZipKeys keys = {};
    ZipAes aes = {};                   // an AES entry's keys, counter and running code
};

struct Progress {
    bool inRun = false;
    uint64_t bytesOut = 0;             // bytes written during the current extraction run
    uint64_t meterMark = 0;            // bytesOut at the meter's last move
    uint32_t filesProcessed = 0;
    bool completed = false;            // the last run reached the end record
    // A run has read an entry's header, and the encryption bit of the last
    // one read: a later Unzip asks for the password first when it was set.
    bool entryRead = false;
    bool lastEntryEncrypted = false;
};

// The folder the run last made sure of, every folder of its path there and
// its drive valid (extract/paths.cpp): ANSI, or UTF-16 for a wide name;
// empty at the start of a run and after a question.
struct FolderCache {
    char ansi[kPathSize] = {};
    uint16_t wide[kPathSize] = {};
};

struct UiState {
    plat::Handle hInstance = nullptr;
    bool farEastFont = false;          // flag: a far-east code page is in use
    plat::Handle farEastFontHandle = nullptr;
    plat::Handle introFontHandle = nullptr;   // the intro's far-east font, fitted to its label
    plat::Handle statusFontHandle = nullptr;  // the status line's far-east font, fitted to its line
    plat::Handle promptFontHandle = nullptr;  // the password prompt's, fitted once to its label
    plat::Handle waitCursor = nullptr;
    plat::Handle arrowCursor = nullptr;
    bool browseAvailable = false;
    plat::Handle shell32 = nullptr;
    void* pSHBrowseForFolder = nullptr;
    void* pSHGetMalloc = nullptr;
    void* pSHGetPathFromIDList = nullptr;
    void* mainTemplate = nullptr;      // 1024-byte copy of IDD_MAIN while the main dialog runs
    plat::Handle hMainDlg = nullptr;
    bool meterShown = false;
    uintptr_t timerId = 0;
    // Set when the window is closed (Close, the close box, Alt+F4, the
    // system menu, WM_CLOSE from another program). During a run the pump
    // then asks whether to abort, as it does for a click, and clears it;
    // outside a run the dialog ends, and an Unzip command still waiting in
    // the password dialog starts no run.
    bool closeRequested = false;
};

struct RunState {
    Settings settings;
    Texts texts;
    ArchiveFile archive;
    EntryState entry;
    DecoderBuffers io;
    Progress progress;
    FolderCache knownFolder;
    UiState ui;
    // Who watches the run (extract/run_events.h); none: nobody.
    RunEvents* events = nullptr;
    // How the process went (ExitCode, base/abort.h: 0, 1 or 2): set by
    // start-up's refusals and its question, and by each extraction run.
    int exitCode = 0;
    // The exit code of the program started after the run and waited for
    // (SFX_RUN_IN_TEMP): what the process ends with once it has one.
    bool programWaited = false;
    uint32_t programExitCode = 0;
    // The program started after the run, until start-up has waited for it
    // (or not) and closed it, and the job that holds it and the processes
    // it starts (nullptr: none).
    plat::Program program = {};
    plat::Handle programJob = nullptr;
};
