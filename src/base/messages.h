// Indices of the message catalogue. The texts live in src/resources/messages.txt;
// the indices are fixed by the code that asks for them.
#pragma once
#include <cstdint>

enum MessageId : uint32_t {
    IDS_INCOMPLETE = 0,
    IDS_INSERT_DISK = 1,
    IDS_BAD_UTF8_NAME = 2,           // a name marked UTF-8 that is not
    IDS_NAME_NOT_IN_CODE_PAGE = 3,   // a UTF-8 name the ANSI code page cannot hold
    IDS_WRONG_DISK = 4,
    IDS_NO_PASSWORD = 5,
    IDS_BAD_PASSWORD = 6,
    IDS_OPT_NOAUTO = 7,
    IDS_SETUP = 8,
    IDS_OPT_AUTO = 9,
    IDS_NEEDS_WIN32 = 10,
    IDS_ABORT_QUERY = 11,
    IDS_UNSAFE_NAME = 12,      // an entry name that would reach outside the target folder
    IDS_ABORTED = 13,
    IDS_DEVICE_NAME = 14,      // an entry name Windows takes for a device (NUL, COM1.log)
    IDS_BAD_SIZE = 15,         // an entry whose data does not unpack to its declared size
    IDS_OVERWRITE_QUERY = 16,
    IDS_NO_FOLDER = 17,
    IDS_TEMP_FAILED = 18,      // no new folder under TEMP for a run that needs one
    IDS_RUN_FAILED = 19,       // the program to run after unpacking did not start
    IDS_BAD_DATA = 20,         // compressed data the decoder cannot decode
    IDS_DONE = 21,
    IDS_INTRO = 22,
    IDS_ARCHIVE_MISSING = 25,  // the archive beside the extractor cannot be opened
    IDS_TOO_LARGE = 26,        // a position this host's seek cannot reach
    IDS_ARCHIVER_NOT_FOUND = 27,
    IDS_CANT_CREATE_FILE = 28,
    IDS_BAD_METHOD = 29,
    IDS_BAD_CRC = 30,
    IDS_BAD_HEADER = 31,
    IDS_CANT_CREATE_FOLDER = 32,
    IDS_UNZIPPING = 34,
    IDS_WRITE_ERROR = 35,
    IDS_READ_ERROR = 36,
    IDS_SEEK_ERROR = 37,
    IDS_HELP = 38,
    IDS_DAMAGED = 39,
    IDS_ABOUT = 43,
    IDS_BAD_DRIVE = 45,
    IDS_BROWSE_TITLE = 48,
    IDS_TEMP = 49,
    IDS_NAME_TOO_LONG = 50,
    IDS_THIS_FILE = 51,
    IDD_MAIN = 52,
};

// kCatalogEntries, kCatalogSize, kTemplateCopy, kPasswordTemplateBufSize:
// written by tools/mkresources.py, which lays the catalogue out.
#include "catalog_layout.h"

// Texts stored plain in the extractor's data: needed before the catalogue
// exists or to report its failure.
inline constexpr const char kCaption[] = "Korvel Self-Extractor";
inline constexpr const char kHeaderCorruptText[] =
    "Korvel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
inline constexpr const char kNoMemoryForResources[] = "no memory for resources";
inline constexpr const char kNotEnoughMemory[] = "not enough memory";
inline constexpr const char kUnsupportedFolderChars[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";
