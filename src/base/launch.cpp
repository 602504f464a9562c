// Starting the program run after unpacking, and waiting for it (launch.h).
#include "base/launch.h"

#include <cstring>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/messages.h"
#include "base/state.h"
#include "platform/utf8.h"

namespace {

// Room for a command line in UTF-16 units: the program's full path (the
// folder, 260 characters, and the program, up to 511), the stored
// arguments (up to 511) and what the command line hands on, with carets.
constexpr uint32_t kLineUnits = 2048;

struct Buffers {
    uint16_t app[kLineUnits];
    uint16_t line[kLineUnits];
    uint16_t dir[kPathSize];
    uint16_t sys[kPathSize];
    uint16_t program[kRunCommandSize];
    uint16_t text[kLineUnits];
};

// Appends UTF-16 units to a buffer of kLineUnits, NUL-terminated; ok turns
// false once something does not fit.
struct Writer {
    uint16_t* out;
    uint32_t n;
    bool ok;
    void Put(uint16_t c) {
        if (n + 1 < kLineUnits)
            out[n++] = c;
        else
            ok = false;
        out[n] = 0;
    }
    void Ascii(const char* s) {
        while (*s) Put(static_cast<uint8_t>(*s++));
    }
    void Wide(const uint16_t* s) {
        while (*s) Put(*s++);
    }
};

// The characters the command interpreter reads as operators outside quotes.
bool CmdOperator(uint16_t c) { return c < 0x80 && strchr("&|<>()^", static_cast<char>(c)) != nullptr; }

// Appends text to a batch program's line as the interpreter reads it: a
// double quote opens or closes quoting (*quoted), and outside quotes a caret
// takes the next character as it is. Text handed on from outside
// (`outside`) gets a caret before each operator outside quotes; a % (a
// variable, expanded quoted or not), a control character (a line break ends
// the command), or any operator for COMMAND.COM (`old`, which has no caret)
// refuses it. The publisher's stored arguments go as written: they are only
// read, to know where quoting stands behind them.
bool PutForCmd(Writer& w, const uint16_t* t, bool* quoted, bool outside, bool old) {
    for (; *t; ++t) {
        uint16_t c = *t;
        if (outside && (c < 0x20 || c == '%' || (old && CmdOperator(c)))) return false;
        if (c == '"') {
            *quoted = !*quoted;
        } else if (!*quoted && CmdOperator(c)) {
            if (outside)
                w.Put('^');
            else if (c == '^' && t[1]) {
                w.Put(c);
                c = *++t;
            }
        }
        w.Put(c);
    }
    return true;
}

// What Launch ends with, besides a message to show.
constexpr int kStarted = -1;
constexpr int kDeclined = -2;

int Launch(RunState& rs, const RunProgram& p, Buffers& b, plat::Handle owner) {
    bool old = (plat::HostVersion() & 0x80000000u) != 0;
    char full[kPathSize];
    char sys[kPathSize];
    // The folder made absolute (a relative one is taken from the current
    // folder, as the run took it).
    uint32_t f = plat::FullPath(rs.settings.targetFolder, full, sizeof full);
    uint32_t s = old && p.batch ? plat::WindowsFolder(sys, sizeof sys) : plat::SystemFolder(sys, sizeof sys);
    if (f == 0 || s == 0 || s >= sizeof sys) return IDS_RUN_FAILED;
    if (p.batch && full[0] == '\\' && full[1] == '\\') return IDS_RUN_NETWORK_BATCH;
    if (f > 3 && full[f - 1] == '\\') full[f - 1] = 0;
    if (plat::AnsiToWide(full, b.dir, kPathSize) == 0 || plat::AnsiToWide(sys, b.sys, kPathSize) == 0 ||
        Utf8ToWide(p.program, b.program, kRunCommandSize) < 0)
        return IDS_RUN_FAILED;

    Writer app{b.app, 0, true};
    Writer line{b.line, 0, true};
    if (p.batch || p.msi) {
        app.Wide(b.sys);
        app.Ascii(p.msi ? "\\msiexec.exe" : old ? "\\COMMAND.COM" : "\\cmd.exe");
    } else {
        app.Wide(b.dir);
        app.Put('\\');
        app.Wide(b.program);
    }
    line.Put('"');
    line.Wide(b.app);
    line.Put('"');
    // What the shell takes as the parameters: the line behind the program.
    uint32_t params = line.n;
    if (p.msi) {
        line.Ascii(" /i \"");
        line.Wide(b.dir);
        line.Put('\\');
        line.Wide(b.program);
        line.Put('"');
    }
    if (p.batch) {
        // /s takes the outer quotes off as they are, /d leaves out the
        // interpreter's AutoRun commands, /v:off any expansion of !name!.
        line.Ascii(old ? " /c \".\\" : " /d /v:off /s /c \"\".\\");
        line.Wide(b.program);
        line.Put('"');
    }
    bool quoted = false;
    for (int part = 0; part < 2; ++part) {
        const char* text = part ? rs.settings.passOn : p.args;
        if (!*text) continue;
        if (part ? plat::AnsiToWide(text, b.text, kLineUnits) == 0 : Utf8ToWide(text, b.text, kLineUnits) < 0)
            return IDS_RUN_FAILED;
        line.Put(' ');
        if (!p.batch)
            line.Wide(b.text);
        else if (!PutForCmd(line, b.text, &quoted, part != 0, old))
            return IDS_RUN_ARGS_REFUSED;
    }
    if (p.batch && !old) line.Put('"');
    if (!app.ok || !line.ok) return IDS_RUN_FAILED;

    plat::Program& started = rs.program;
    uint32_t error = plat::CreateProgram(b.app, b.line, b.dir, &started);
    // A program that asks for administrator rights (by its manifest, or as
    // the system's installer detection takes it) is not created for a
    // process without them: the shell's default verb starts it after the
    // user's consent.
    if (error == plat::kErrorElevationRequired)
        error = plat::ShellStartProgram(b.app, b.line + params, b.dir, owner, &started);
    if (error) return error == plat::kErrorCancelled ? kDeclined : static_cast<int>(IDS_RUN_FAILED);
    // The job must hold the program before its first instruction, so that
    // every process it starts is in the job too.
    if ((rs.settings.cfg->sfxFlags & SFX_RUN_IN_TEMP) && started.thread) {
        plat::Handle job = plat::CreateJob();
        if (job && !plat::JoinJob(job, started.process)) {
            plat::CloseSystemHandle(job);
            job = nullptr;
        }
        rs.programJob = job;
    }
    if (started.thread) {
        plat::ResumeProgram(started.thread);
        plat::CloseSystemHandle(started.thread);
        started.thread = nullptr;
    }
    plat::SetCurrentFolder(sys);
    return kStarted;
}

void ShowRunError(RunState& rs, plat::Handle owner, uint32_t id) {
    plat::ShowMessageBox(owner, GetMessageText(rs.texts, id), kCaption, plat::kMbIconError);
    rs.exitCode = kExitError;
}

}  // namespace

void LaunchRunProgram(RunState& rs, plat::Handle owner) {
    RunProgram p;
    auto* b = static_cast<Buffers*>(plat::AllocZeroed(sizeof(Buffers)));
    int result = IDS_RUN_FAILED;
    if (b && SplitRunCommand(rs.settings.runCommand, p) == nullptr) result = Launch(rs, p, *b, owner);
    if (b) plat::Free(b);
    if (result == kStarted) return;
    if (result == kDeclined) {
        rs.exitCode = kExitStopped;
        return;
    }
    ShowRunError(rs, owner, static_cast<uint32_t>(result));
}

void FinishRunProgram(RunState& rs) {
    plat::Program& p = rs.program;
    if (p.process && (rs.settings.cfg->sfxFlags & SFX_RUN_IN_TEMP)) {
        uint32_t code = 0;
        rs.programWaited = plat::WaitForProgram(p.process, rs.programJob, &code);
        rs.programExitCode = code;
        if (!rs.programWaited) ShowRunError(rs, nullptr, IDS_RUN_FAILED);
    }
    plat::CloseSystemHandle(p.process);
    plat::CloseSystemHandle(rs.programJob);
    p.process = nullptr;
    rs.programJob = nullptr;
}
