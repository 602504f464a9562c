// Stands in for the companion archiver: records the command line it was
// started with, one line per start, so a test can see exactly what the
// extractor launched. The record goes to the file named by the environment
// variable KORVEL_RECORDER_OUT, or to recorder.txt beside this program.
#include <windows.h>

#include <cstdio>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char path[MAX_PATH + 32] = {};
    DWORD n = GetEnvironmentVariableA("KORVEL_RECORDER_OUT", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        char* slash = strrchr(path, '\\');
        strcpy(slash ? slash + 1 : path, "recorder.txt");
    }
    FILE* f = fopen(path, "ab");
    if (!f) return 1;
    const char* line = GetCommandLineA();
    fwrite(line, 1, strlen(line), f);
    fputc('\n', f);
    fclose(f);
    return 0;
}
