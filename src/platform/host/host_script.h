// The host platform's stand-ins for the machine and the user: a folder per
// drive letter, a recorded list of message boxes with scripted answers, and
// scripted host version, code page, environment, registry and abort poll.
// Tests reset it with ResetHost() and script what they need; sfxmake sets the
// answerer to print messages on stderr.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>


namespace plat::host {

struct Box {
    std::string text;
    std::string caption;
    uint32_t type;
    int answer;
};

struct Script {
    // Message boxes: every box shown is recorded; the answerer decides the
    // button (default: OK for OK boxes, Yes for Yes/No questions, Abort for
    // Abort/Retry/Ignore).
    std::vector<Box> boxes;
    std::function<int(const std::string& text, const std::string& caption, uint32_t type)> answer;

    // Drive letters (upper case) mapped to host folders. A path "X:..." is
    // resolved inside the folder of X; an unmapped letter names no drive.
    // A mapped folder's file ".windows-label" holds the volume label.
    std::map<char, std::string> drives;

    uint32_t hostVersion = 0x0A280105;   // an NT host, major version 5
    uint32_t codePage = 1252;
    std::string moduleFileName;          // what ModuleFileName reports
    std::string commandLine;             // what CommandLine reports
    std::string windowsFolder = "C:\\WINDOWS";
    std::map<std::string, std::string> env;       // replaces the real environment
    std::map<std::string, std::string> classesRoot;  // registry default values
    bool shiftDown = false;
    std::vector<std::string> started;    // commands given to StartCommand
    uint32_t startResult = 33;
    // The program run after unpacking. Each start is recorded in
    // `programs` as "create APP|LINE|DIR" or "shell APP|PARAMS|DIR|OWNER"
    // (UTF-8; OWNER "owner" or "none"), and so is every later step: "job",
    // "join" or "join refused", "resume", "wait job" or "wait process".
    std::vector<std::string> programs;
    // CreateProgram's answers, one per call in turn (0: created; else the
    // system's error code, 740 for a program that needs administrator
    // rights); past the end 0.
    std::vector<uint32_t> createErrors;
    // ShellStartProgram's answer (1223: the user declined the consent).
    uint32_t shellError = 0;
    bool jobs = true;            // CreateJob gives a job (Windows 2000 and later)
    bool joinRefused = false;    // JoinJob refuses (already in a job, before Windows 8)
    bool waitFails = false;      // WaitForProgram cannot wait
    uint32_t programExit = 0;    // the exit code WaitForProgram reports
    int openHandles = 0;         // processes, threads and jobs not closed yet
    std::string systemFolder = "C:\\WINDOWS\\system32";
    // What FullPath takes a relative path from.
    std::string currentFolder = "C:\\HOME";
    // RandomBytes: false when the random source is to fail; else the bytes
    // come from a counter, so that names built from them are known.
    bool randomWorks = true;
    uint8_t randomNext = 0;
    // Where there is no random source: what TickCount and ProcessId answer.
    uint32_t tickCount = 0x00C0FFEE;
    uint32_t processId = 0x1234;
    // Sleep: each pause asked for, in milliseconds (none is taken).
    std::vector<uint32_t> sleeps;
    // SystemTempFolder: GetTempPath2's answer; empty where the system has
    // no such call.
    std::string systemTemp;
    // RemoveTree: each folder it was asked to remove. A file named in
    // `locked` is held open by another process for that many more calls:
    // it is not removed (Windows answers with a sharing violation), and
    // neither is its folder. beforeOpen, when set, is called with an
    // entry's host path just before the walk opens it (a test swaps a
    // folder for a link there).
    std::vector<std::string> removedTrees;
    std::map<std::string, int> locked;
    std::function<void(const std::string& hostPath)> beforeOpen;
    // RemoveTreeLater: each folder given to it, and whether it succeeds.
    std::vector<std::string> removedLater;
    bool laterWorks = true;

    // Memory: the allocation numbered failAllocAt (1 = the next one) fails.
    long failAllocAt = 0;
    long allocCount = 0;
    size_t largestAlloc = 0;             // the largest size asked for

    // Discard mode (sfxmake verify): output files are written to /dev/null
    // and get no times, folders are not created, and nothing is found
    // existing, so a whole run decodes and checks every entry and changes
    // nothing on disk.
    bool discardOutput = false;

    // What the host's file system keeps no place for, as Windows answers
    // it. Attributes by host path (read-only 0x1, hidden 0x2, system 0x4;
    // others report 0x20): FindPath reports them, SetAttributes sets them,
    // and MoveFileEx refuses to replace a read-only file (access denied).
    std::map<std::string, uint32_t> attributes;
    // Files in use by a running program, by host path: neither replaced nor
    // deleted (a sharing violation).
    std::set<std::string> inUse;
    // Short names: the host path of an alias (".../LONGFI~1.TXT") and the
    // host path of the file it stands for. FindPath finds that file by it.
    std::map<std::string, std::string> shortNames;

    // The cursor last set with SetCursor.
    void* cursor = nullptr;

    // Calls into the user interface and start-up calls that the host only
    // records ("LoadLibrary Shell32.dll", "SetCurrentFolder C:", ...).
    std::vector<std::string> events;
    // System libraries that LoadSystemLibrary finds (by the name asked for).
    std::vector<std::string> libraries = {"Shell32.dll"};
};

Script& Host();
void ResetHost();

// Resolves a Windows-style path to the host path it stands for ("" when the
// path names an unmapped drive).
std::string HostPath(const char* path);

}  // namespace plat::host
