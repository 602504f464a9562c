// A scripted RequestVolume for the decoder's tests, defined weak so that the
// real one (extract/volume.cpp) takes over wherever it is linked. Include it
// in exactly one source of a test program.
#pragma once
#include <functional>

#include "extract/volume.h"

namespace decode_test {
// Called instead of the disk prompt; records the disk asked for.
inline std::function<void(RunState&, uint16_t, uint32_t)>& VolumeRequest() {
    static std::function<void(RunState&, uint16_t, uint32_t)> hook;
    return hook;
}
}  // namespace decode_test

__attribute__((weak)) void RequestVolume(RunState& rs, uint16_t disk, uint32_t exeNaming) {
    if (decode_test::VolumeRequest()) decode_test::VolumeRequest()(rs, disk, exeNaming);
}
