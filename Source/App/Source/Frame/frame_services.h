#pragma once
// The smaller services of the application frame: the command line's configuration
// passes, the add-on table, crash reports, the performance manager, plug-ins, banners
// and the developer tweak window.
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// pass 1 takes only "config="; pass 2 takes "lang=" and "skin=".
void ParseConfigCommandLine(const char* commandLine, int pass);

class AddonTable {
public:
    static AddonTable& Instance();
    void Build();
    void Activate(bool addonsDisabled);
    bool IsActivated() const { return activated_; }
    bool AreAddonsDisabled() const { return disabled_; }
    // The "CustomGdb" files of the available add-ons, in table order.
    const std::vector<std::string>& GetCustomGdbFiles() const { return customGdbs_; }
    static void Destroy();

private:
    bool activated_ = false;
    bool disabled_ = false;
    std::vector<std::string> customGdbs_;
};

// Installs the crash report writer: dump mode 2 with "-dev", else 1.
void InstallCrashHandler(int dumpMode, const char* applicationName, const std::string& version,
                         const std::string& dumpFolder, bool showMessageBox);
int GetCrashDumpMode();

class PerfMan {
public:
    static void Start(float targetFrameRate, int sampleOffset);
    static void SetSuspended(bool suspended);
    static void FrameStatistics();
    static void Stop();
    static void Exit();
};

class PluginManager {
public:
    static void LoadPlugins();
    static void UnloadPlugins();
    static uint32_t GetCapabilities();
};

class Banners {
public:
    static void Load();
    static void Frame();
    static void Release();
};

class TweakWindow {
public:
    static void Start();
};

} // namespace tarn
