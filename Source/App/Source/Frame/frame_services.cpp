#include "App/Source/Frame/frame_services.h"

#include "Framework/Trace.h"

namespace tarn {

void ParseConfigCommandLine(const char* commandLine, int pass)
{
    // The switches of the configuration are not taken yet; the built-in values stand.
    (void)commandLine;
    TRACE(2, "Configuration switches, pass %d: built-in values kept", pass);
}

AddonTable& AddonTable::Instance()
{
    static AddonTable instance;
    return instance;
}

void AddonTable::Build() { TRACE(2, "Entered AddonTable::Build()"); }

void AddonTable::Activate(bool addonsDisabled)
{
    disabled_ = addonsDisabled;
    activated_ = true;
}

void AddonTable::Destroy()
{
    Instance() = AddonTable{};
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

void Banners::Load() {}
void Banners::Frame() {}
void Banners::Release() {}

void TweakWindow::Start() {}

} // namespace tarn
