#include "App/Source/Menu/options.h"

#include <cstring>

#include "App/Source/Frame/game.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {
struct MenuState {
    bool inRaceMenuOpen = false;
    bool exitFlag = false;
    bool restartRequested = false;
    bool endRequested = false;
    bool skipOptions = false;
};
MenuState gMenu;
}

void Options::ParseCommandLine(const char* commandLine)
{
    if (commandLine && std::strstr(commandLine, "skipoptions"))
        gMenu.skipOptions = true;
}

int Options::Setup()
{
    TRACE(2, "Entered Options::Setup()");
    // The menu screens are not built yet: a session starts only when something has
    // asked for one (the exit flag); otherwise there is nothing to show and the
    // program quits.
    if (gMenu.exitFlag) {
        gMenu.exitFlag = false;
        return 0;
    }
    return 1;
}

int Options::RunInRaceMenu()
{
    if (gMenu.restartRequested) {
        gMenu.restartRequested = false;
        return kStateRestartPending;
    }
    if (gMenu.endRequested) {
        gMenu.endRequested = false;
        return kStateSessionOver;
    }
    return gGame.GetState();
}

void Options::RestartSession() {}
void Options::EndSession() { TRACE(2, "Entered Options::EndSession()"); }
void Options::ShowMonitorPage() {}
bool Options::IsInRaceMenuOpen() { return gMenu.inRaceMenuOpen; }
void Options::SetInRaceMenuOpen(bool open) { gMenu.inRaceMenuOpen = open; }
void Options::SetExitFlag(bool set) { gMenu.exitFlag = set; }
bool Options::GetExitFlag() { return gMenu.exitFlag; }
void Options::RequestRestart() { gMenu.restartRequested = true; }
void Options::RequestEndSession() { gMenu.endRequested = true; }
bool Options::SkipOptions() { return gMenu.skipOptions; }
void Options::Reset() { gMenu = MenuState{}; }

bool Options_Screens::Exists() { return false; }
void Options_Screens::Draw() {}
void Options_Screens::UpdateGizmos() {}
void Options_Screens::RemoveAllLayers() {}

void MenuPageRegistry::Destroy() { TRACE(2, "Entered MenuPageRegistry::Destroy()"); }

std::vector<MenuSkinRecord> MenuSkin::ReadAll(const std::string& folder)
{
    TRACE(2, "Menu skins are not read yet (%s)", folder.c_str());
    return {};
}

void MenuSkin::MakeCurrent(const MenuSkinRecord&) {}

void SetLoadingText(const char*) {}

void CarFilterWidgets::ReleaseShared() {}

} // namespace tarn
