// Text in UTF-8, as entry names marked UTF-8 and the host tools' file names
// hold it, turned into the UTF-16 of the system's wide calls. Below every
// layer: the extraction core and the host platform both use it.
#pragma once
#include <cstdint>

// Decodes well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF) into UTF-16 with its NUL. Returns the count of units written
// without the NUL; -1 when the text is malformed, -2 when it does not fit
// in size units.
int32_t Utf8ToWide(const char* utf8, uint16_t* out, uint32_t size);
