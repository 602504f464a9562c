// The extractor's own configuration block, as the builder filled it in.
#pragma once
#include "base/sfx_config.h"

const SfxConfig* StubConfig();
