// The configuration block of the extractor. It lives in initialised data so
// that it has a place in the file: sfxmake finds it at the address the code
// below loads (the base relocation of that address points at the
// signature), and fills in every other field. Nothing in the extractor
// writes it.
#include "startup/win32/stub_config.h"

// Every field but the signature is zero until the builder fills it in.
extern "C" {
__attribute__((used)) SfxConfig korvelSfxConfig = {
    {'T', 'V', 'Q', 0x01, 's', 'f', 'x', 0x02}, 0, 0, 0, 0, 0, 0, 0, {}, 0, 0, {}, 0, {}};
}

const SfxConfig* StubConfig() {
    // The block's contents in the file differ from what the compiler saw, so
    // the address is passed through an empty asm: every read goes to memory
    // and nothing is folded into a constant.
    const SfxConfig* p = &korvelSfxConfig;
    asm volatile("" : "+r"(p));
    return p;
}
