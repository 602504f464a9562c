/*
 * Builds the texts a test expects from the stored catalogue table `kMessageTexts` and checks shown
 * texts against them. `CatalogText` replaces each %-spec in turn with the next field.
 * `IsCatalogText` calls it with no fields and splits the stored text at its %-specs, so that only
 * the literal pieces between the fields must match.
 */
#include "support/catalog_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "message_texts.h"

std::string CatalogText(uint32_t id, std::initializer_list<std::string> fields) {
    if (id >= sizeof kMessageTexts / sizeof kMessageTexts[0]) {
        ADD_FAILURE() << "no catalogue text at index " << id;
        return "";
    }
    const std::string text = kMessageTexts[id];
    if (fields.size() == 0) return text;
    std::string out;
    auto field = fields.begin();
    size_t at = 0;
    for (size_t pct; (pct = text.find('%', at)) != std::string::npos;) {
        // A spec ends at the first s, d, u or x after '%', so "%08lx" is replaced whole: "Disk %d
        // of %s" with {"2", "A:"} gives "Disk 2 of A:".
        size_t end = text.find_first_of("sdux", pct + 1);   // %s, %d, %08lx
        if (end == std::string::npos || field == fields.end()) break;
        out += text.substr(at, pct - at) + *field++;
        at = end + 1;
    }
    // Fields left over, or a '%' after the last spec replaced, mean the counts differ; the text
    // built so far is still returned.
    if (field != fields.end() || text.find('%', at) != std::string::npos)
        ADD_FAILURE() << "catalogue text " << id << " (\"" << text << "\") does not have " << fields.size()
                      << " fields";
    return out + text.substr(at);
}

bool IsCatalogText(const std::string& shown, uint32_t id) {
    // The text's pieces between its fields; each field may hold anything.
    const std::string text = CatalogText(id);
    std::vector<std::string> pieces;
    size_t at = 0;
    for (size_t pct; (pct = text.find('%', at)) != std::string::npos;) {
        pieces.push_back(text.substr(at, pct - at));
        at = text.find_first_of("sdux", pct + 1) + 1;
    }
    pieces.push_back(text.substr(at));
    const std::string& first = pieces.front();
    const std::string& last = pieces.back();
    if (pieces.size() == 1) return shown == text;
    if (shown.size() < first.size() + last.size() || shown.compare(0, first.size(), first) != 0 ||
        shown.compare(shown.size() - last.size(), last.size(), last) != 0)
        return false;
    // The middle pieces in order, each as early as it stands.
    size_t from = first.size();
    const size_t end = shown.size() - last.size();
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        // Taking the earliest match leaves the most room for the later pieces; a piece that runs
        // into the last piece's span fails.
        size_t found = shown.find(pieces[i], from);
        if (found == std::string::npos || found + pieces[i].size() > end) return false;
        from = found + pieces[i].size();
    }
    return true;
}
