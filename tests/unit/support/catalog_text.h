// The catalogue's texts as src/resources/messages.txt gives them, by the
// names the code asks for them: what a test expects the extractor to show,
// read from the source rather than from the catalogue the extractor built.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/messages.h"

// The text of `id`, its %-fields (%s, %d, %08lx) replaced in order by
// `fields`, each as the box shows it; without fields, the text as stored
// ("" for an index no entry names). A count of fields that does not match
// the text's fails the test.
std::string CatalogText(uint32_t id, std::initializer_list<std::string> fields = {});

// Whether `shown` is the text of `id` with some value in each of its fields:
// for a box whose field the test does not pin to the letter.
bool IsCatalogText(const std::string& shown, uint32_t id);
