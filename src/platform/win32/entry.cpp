// Process entry (start-up sequence lands next).
#include <windows.h>

#include "platform/win32/stub_config.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return StubConfig()->completeMarker ? 0 : 0;
}
