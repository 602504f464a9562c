// A fresh extractor state on the host platform for the extraction tests:
// drive C: is a temporary folder, the extractor is C:\SETUP.EXE, the target
// folder C:\out\in; the message catalogue, buffers and signatures are ready.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/host/host_script.h"
#include "base/state.h"
#include "support/catalog_text.h"
#include "ui/host/ui_host.h"

class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes stub + archive as the extractor's file (firstRecordOffset =
    // stub size) and runs ExtractAll on it.
    int Run(const std::string& archive, const std::string& stub = "MZ-stub-bytes");
    // Same, but the caller has set up archiveFile / volumes already.
    int RunOpen();

    // Host path of a Windows path on the mapped drives.
    std::string HostOf(const std::string& windowsPath) const;
    void WriteFile(const std::string& windowsPath, const std::string& bytes) const;
    std::string ReadFile(const std::string& windowsPath) const;
    bool Exists(const std::string& windowsPath) const;
    bool IsFolder(const std::string& windowsPath) const;
    long MTime(const std::string& windowsPath) const;
    // Maps a drive letter to a fresh folder under the test root; label is
    // written to its ".windows-label" file unless empty.
    std::string MapDrive(char letter, const std::string& folderName, const std::string& label = "");

    // Every file and folder below the test root: relative path -> content
    // (folders get "<dir>").
    std::map<std::string, std::string> Tree() const;

    std::vector<std::string> BoxTexts() const;
    std::string LastBox() const;
    // The read-error text with the extractor's own path and the code.
    std::string ReadError(int code) const;

    plat::host::Script& host() const { return plat::host::Host(); }

    std::string root;
    RunState rs;
    HostWatcher watcher{rs};   // what the run shows, and whether the user aborts
    SfxConfig cfg{};
};
