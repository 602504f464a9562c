// Entry names as Windows and the extractor will see them: how sfxmake shows a
// name in its messages, which text a stored name stands for (UTF-8 flag, the
// Info-ZIP Unicode Path field, the maker's code page), which names Windows
// cannot hold, and which names Windows takes for the same file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sfxmake {

// A name (or a path holding one) quoted for a message: in double quotes,
// control characters (C0, DEL, C1) and bytes that are not UTF-8 as \xHH, and
// a name longer than maxChars characters shortened in the middle to its first
// and last characters around "...", never inside a UTF-8 sequence or an
// escape. Backslashes and quotes stay as they are: Windows names hold no
// quote, and a '\' is a separator a user wants to see as such.
std::string QuoteName(const std::string& name, size_t maxChars = 100);

// A text that may hold names (the extractor's messages) made safe for a
// terminal: control characters other than line breaks and tabs as \xHH.
std::string EscapeControls(const std::string& text);

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(const std::string& s);
bool IsAscii(const std::string& s);

// Why Windows cannot hold the name, or the extractor would refuse it as
// reaching outside the target folder; empty when neither applies. The name is
// read as the extractor reads it: '/' and '\' separate components, one
// leading separator is dropped. Device names are checked apart
// (NamesWindowsDevice).
std::string WindowsNameProblem(const std::string& name);

// True when a code page number names a conversion to UTF-8 this host has
// (437, 850, 866, 932, 1252, ...; 65001 is UTF-8 itself).
bool KnownCodePage(int codePage);

// What the reader of a .zip is told about names.
struct NameOptions {
    int codePage = 0;  // --name-codepage: 0 = chosen by the maker's system
    // The code page of names a DOS or Windows maker stored, when codePage
    // does not decide: this system's OEM code page (oem_code_page.h), which
    // the archivers of a system of the same language write; oemSource
    // says where it came from.
    int oemCodePage = 437;
    std::string oemSource;
};

// The note that says which code page the names not marked UTF-8 were read in.
std::string NameCodePageNote(const NameOptions& o, int codePage);

// The text a stored name stands for, as unzip and 7-Zip take it.
struct ResolvedName {
    std::string name;     // the bytes to store
    bool utf8 = false;    // set flag bit 11
    bool changed = false; // the bytes differ from the stored ones
    std::string note;     // said to the user when not empty
    int codePage = 0;     // the code page the name was read in (0: none)
};

// Resolves the stored name of an entry without the UTF-8 flag. In order: a
// Unicode Path extra field (0x7075, version 1) whose CRC-32 matches the
// stored name and whose text is UTF-8, from the central or else the local
// extra field; a name of ASCII only as it is; --name-codepage; the OEM code
// page (o.oemCodePage) for the DOS and Windows makers (host 0 FAT, 6 HPFS,
// 11 NTFS, 14 VFAT); for every other maker bytes that are UTF-8 marked so, and other
// bytes kept as stored (the extractor reads them in the ANSI code page of
// the system it runs on), with a note. `who` names the entry in failures.
// Throws Failure when the code page given cannot convert the name.
ResolvedName ResolveName(const std::string& stored, uint16_t versionMadeBy, const std::vector<uint8_t>& centralExtra,
                         const std::vector<uint8_t>& localExtra, const NameOptions& o, const std::string& who);

// An extra field without its Unicode Path blocks (they go stale once the
// name is stored as UTF-8).
std::vector<uint8_t> WithoutUnicodePath(const std::vector<uint8_t>& extra);

// What Windows makes of a name when it compares two: components (empty and
// "." ones dropped, trailing dots and blanks trimmed) joined by '/', each
// character of the Basic Multilingual Plane upper-cased by its Unicode simple
// mapping as NTFS's upcase table does (ASCII only for a name that is not
// UTF-8). No normalisation: Windows treats composed and decomposed forms as
// different names too.
std::string WindowsKey(const std::string& name);

// The outcome of comparing the names of an archive as Windows would.
struct NameClashes {
    std::vector<size_t> dropped;     // entries left out (ascending)
    std::vector<std::string> notes;  // one line each, naming both entries
};

// Finds the names that land on the same file or folder: of two files the
// later wins, as it would on disk, and the earlier is dropped; a folder
// named twice is kept once (the first). A file and a folder of the same name,
// or a file another name uses as a folder, cannot both exist: Failure naming
// both. names[i] ends in a separator for a folder; describe(i) names entry i
// in messages, which begin with `where` (the input, say).
NameClashes FindNameClashes(const std::vector<std::string>& names, const std::string& where,
                            const std::function<std::string(size_t)>& describe);

// Removes the items at the positions `dropped` (ascending), keeping the
// order of the others.
template <class T>
void DropEntries(std::vector<T>& items, const std::vector<size_t>& dropped) {
    if (dropped.empty()) return;
    size_t out = 0, next = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (next < dropped.size() && dropped[next] == i) {
            ++next;
            continue;
        }
        if (out != i) items[out] = std::move(items[i]);
        ++out;
    }
    items.resize(out);
}

// Prints notes on stderr as "sfxmake build: note: ...".
void PrintNotes(const std::vector<std::string>& notes);

}  // namespace sfxmake
