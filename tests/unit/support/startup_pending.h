// A recording RequestVolume for the start-up tests: they look only at when
// disk 1 of a spanned set is asked for. Weak, so a linked implementation
// takes precedence. Include from one test file per program.
#pragma once
#include <string>

#include "extract/volume.h"
#include "platform/host/host_script.h"

__attribute__((weak)) void RequestVolume(RunState&, uint16_t disk, uint32_t exeNaming) {
    plat::host::Host().events.push_back("RequestVolume " + std::to_string(disk) + " " +
                                        std::to_string(exeNaming));
}

