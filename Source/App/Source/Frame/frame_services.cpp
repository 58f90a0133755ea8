#include "App/Source/Frame/frame_services.h"

#include <cstdio>
#include <cstring>

#include "App/Source/Frame/config.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Reads one blank-free word after the switch into an 80-byte buffer, as the switch
// values are bounded; false when the switch is absent or has no value.
bool ReadWordAfter(const char* commandLine, const char* key, char (&word)[80])
{
    const char* at = std::strstr(commandLine, key);
    return at && std::sscanf(at + std::strlen(key), "%79s", word) == 1;
}

// The configuration file lives in the user folder: only a bare file name may name it.
bool IsBareFileName(const char* name)
{
    return *name && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

} // namespace

void ParseConfigCommandLine(const char* commandLine, int pass)
{
    if (!commandLine)
        return;
    char word[80];
    if (pass == 1) {
        if (ReadWordAfter(commandLine, "config=", word)) {
            if (IsBareFileName(word))
                gConfig.fileName = word;
            else
                TRACE(1, "Ignoring config=%s: the configuration file must be a plain file name", word);
        }
        return;
    }
    if (const char* lang = std::strstr(commandLine, "lang=")) {
        int index = 0;
        if (std::sscanf(lang + 5, "%i", &index) == 1) {
            if (index >= 0 && index <= 9)
                gConfig.languageIndex = index;
            else
                TRACE(1, "Ignoring lang=%d: languages are numbered 0 to 9", index);
        }
    }
    if (ReadWordAfter(commandLine, "skin=", word))
        gConfig.menuSkinFromCommandLine = word;
}

namespace {
int gCrashDumpMode = 0;
}

void InstallCrashHandler(int dumpMode, const char* applicationName, const std::string& version,
                         const std::string& dumpFolder, bool)
{
    gCrashDumpMode = dumpMode;
    TRACE(2, "Crash reports for %s %s go to %s", applicationName ? applicationName : "", version.c_str(),
          dumpFolder.c_str());
}

int GetCrashDumpMode() { return gCrashDumpMode; }

void PerfMan::Start(float, int) {}
void PerfMan::SetSuspended(bool) {}
void PerfMan::FrameStatistics() {}
void PerfMan::Stop() {}
void PerfMan::Exit() {}

void PluginManager::LoadPlugins() { TRACE(2, "Entered PluginManager::LoadPlugins()"); }
void PluginManager::UnloadPlugins() { TRACE(2, "Entered PluginManager::UnloadPlugins()"); }
uint32_t PluginManager::GetCapabilities() { return 0; }
void PluginManager::NotifyMotion(const uint8_t*, int) {}
void PluginManager::NotifyMotionExtended(const uint8_t*, int) {}

void Banners::Load() {}
void Banners::Frame() {}
void Banners::Release() {}

void TweakWindow::Start() {}

} // namespace tarn
