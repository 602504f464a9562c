// RunState: the one record that holds all state of the extractor process.
// It is passed explicitly (RunState& rs); every test starts from a fresh one.
// Each group of fields names the subsystem that owns it.
#pragma once
#include <cstdint>

#include "decode/crc32.h"
#include "decode/decrypt.h"
#include "decode/inflate.h"
#include "platform/platform.h"
#include "startup/sfx_config.h"

// The 26 bytes behind a local file header signature, little-endian on disk.
struct LocalFileHeader {
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t modTime;
    uint16_t modDate;
    uint32_t crc32;
    uint32_t compressedSize;   // counts down as the entry's data is read
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};

inline constexpr uint32_t kPathSize = 261;       // 260 characters and the NUL
inline constexpr uint32_t kTitleSize = 65;
inline constexpr uint32_t kInfoTextSize = 512;
inline constexpr uint32_t kMsgBufSize = 500;
inline constexpr uint32_t kStartupMessageSize = 514;
// Archive reads and output writes go in pieces of this size (at most).
inline constexpr uint32_t kIoPiece = 65536;
inline constexpr uint32_t kIoBufSize = kIoPiece;
inline constexpr uint32_t kWindowAlloc = kInflateWindowSize;

struct RunState {
    // The configuration block in force: the extractor's own, or (host tools,
    // tests) one read from a finished file.
    const SfxConfig* cfg = nullptr;

    // Start-up (process entry, WinMain)
    plat::Handle hInstance = nullptr;
    char selfPath[kPathSize] = {};
    char* commandTail = nullptr;
    uint32_t farEastFont = 0;          // flag: a far-east code page is in use
    plat::Handle farEastFontHandle = nullptr;
    plat::Handle waitCursor = nullptr;
    plat::Handle arrowCursor = nullptr;
    uint32_t browseAvailable = 0;
    plat::Handle shell32 = nullptr;
    void* pSHBrowseForFolder = nullptr;
    void* pSHGetMalloc = nullptr;
    void* pSHGetPathFromIDList = nullptr;
    char* title = nullptr;             // 65-byte block
    char* infoText = nullptr;          // 512-byte block
    char* msgBuf = nullptr;            // 500-byte block
    void* mainTemplate = nullptr;      // 1024-byte copy of IDD_MAIN while the main dialog runs
    uint32_t autoMode = 0;
    uint32_t overwriteAll = 0;
    uint32_t passwordWanted = 0;

    // Configuration and header strings
    char targetFolder[kPathSize] = {};
    char* startupMessage = nullptr;    // 514-byte block, or none

    // Message catalogue
    uint8_t* catalog = nullptr;        // 5619-byte block

    // Start-up initialisation
    char sigLocal[5] = {};
    char sigCentral[5] = {};
    char sigEnd[5] = {};
    char sigDescriptor[5] = {};
    char sigSpan[5] = {};
    plat::File archiveFile = 0;        // 0 = not open
    uint32_t spanned = 0;
    uint32_t exeVolumes = 0;

    // Extraction run
    uint32_t inRun = 0;

    // Entry extraction
    LocalFileHeader header = {};
    char entryPath[kPathSize] = {};
    char displayName[kPathSize] = {};
    // A name marked UTF-8 on a host with the wide API (extract/names.h):
    // rs.widePath holds the stored name in UTF-16, then its target path.
    uint32_t wideName = 0;
    uint16_t widePath[kPathSize] = {};
    plat::File outputFile = 0;         // 0 = not open
    uint32_t hasDataDescriptor = 0;
    uint32_t filesProcessed = 0;

    // Spanned sets
    uint16_t currentDisk = 1;

    // CRC-32: the running value and the tables (built at start-up, in
    // memory, not in the file).
    uint32_t crc = 0;
    Crc32Tables crcTables = {};

    // Decoder input and output
    uint8_t* inBuf = nullptr;          // kIoBufSize-byte block: refills of compressed data
    uint8_t* window = nullptr;         // kWindowAlloc-byte block: the decoder's window
    uint32_t bytesOut = 0;             // bytes written during the current extraction run
    uint32_t meterMark = 0;
    uint32_t sinkStop = 0;             // why the output sink stopped: kSinkWriteFailed, kSinkAborted
    Inflater inflater = {};

    // Traditional decryption
    ZipKeys keys = {};

    // Main dialog
    plat::Handle hMainDlg = nullptr;
    uint32_t meterShown = 0;
    uintptr_t timerId = 0;
    // Set when the window is closed (Close, the close box, Alt+F4, the
    // system menu, WM_CLOSE from another program). During a run the pump
    // then asks whether to abort, as it does for a click, and clears it;
    // outside a run the dialog ends, and an Unzip command still waiting in
    // the password dialog starts no run.
    uint32_t closeRequested = 0;

    // Password dialog: the password, NUL-terminated, or none
    char* password = nullptr;
};
