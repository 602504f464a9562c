// Stands in for an installer's bootstrapper, run by a finished file's
// --run: it appends its command line to the file named by the environment
// variable KORVEL_HANDOVER_LOG ("ARGS <line>"). Started with the word
// "--handover" it then starts a copy of itself with "--second" and ends at
// once with exit code 4, as a bootstrapper that hands over to another
// process does; the second copy waits three seconds, then reads
// data\a.txt beside itself and appends "READ <contents>" (or "READ
// missing" when the folder is gone). Otherwise it ends with exit code 6.
#include <windows.h>

#include <cstdio>
#include <cstring>

static void Record(const char* what, const char* text) {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("KORVEL_HANDOVER_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    if (FILE* f = fopen(path, "ab")) {
        fprintf(f, "%s %s\n", what, text);
        fclose(f);
    }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const char* line = GetCommandLineA();
    Record("ARGS", line);
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    if (strstr(line, "--second")) {
        Sleep(3000);
        char data[MAX_PATH + 16];
        strcpy(data, self);
        strcpy(strrchr(data, '\\') + 1, "data\\a.txt");
        char text[256] = "missing";
        if (FILE* f = fopen(data, "rb")) {
            size_t got = fread(text, 1, sizeof text - 1, f);
            text[got] = 0;
            fclose(f);
        }
        Record("READ", text);
        return 0;
    }
    if (strstr(line, "--handover")) {
        char second[MAX_PATH + 16];
        snprintf(second, sizeof second, "\"%s\" --second", self);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi;
        if (!CreateProcessA(self, second, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return 4;
    }
    return 6;
}
