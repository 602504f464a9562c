// The message catalogue's indices and the texts kept outside it.
#pragma once
#include <cstdint>

// enum MessageId (IDS_... and IDD_MAIN): written by tools/mkresources.py from
// src/resources/messages.txt, which names each entry beside its index and text.
#include "message_ids.h"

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
