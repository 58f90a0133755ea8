#pragma once
// The smaller services of the application frame: the command line's configuration
// passes, crash reports, the performance manager, plug-ins, banners
// and the developer tweak window.
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// pass 1 takes only "config="; pass 2 takes "lang=" and "skin=".
void ParseConfigCommandLine(const char* commandLine, int pass);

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
    static void NotifyMotion(const uint8_t* record, int size);
    static void NotifyMotionExtended(const uint8_t* record, int size);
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
