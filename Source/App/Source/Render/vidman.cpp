#include "App/Source/Render/vidman.h"

#include <filesystem>
#include <system_error>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/Trace.h"
#include "Platform/Content/Content.h"
#include "Platform/System/System.h"

namespace tarn {

VidMan gVidMan;

int VidMan::Enter()
{
    TRACE(2, "Entered VidMan::Enter()");
    windowed_ = gConfig.windowedMode;
    if (gOSMan.CreateMainWindow(width_, height_, windowed_ ? 1 : 0) != 0) {
        plat::ShowMessageBox("Vorante Error", "Video Device Error, Vorante will close.",
                             plat::MessageBoxIcon::Error);
        return 1;
    }
    entered_ = true;
    return 0;
}

void VidMan::Setup() { TRACE(2, "Entered VidMan::Setup()"); }

int VidMan::Init()
{
    TRACE(2, "Entered VidMan::Init()");
    // The session's track is the current entry of the track list; a scene file that
    // is missing or holds nothing cannot be loaded.
    const std::string& track = RaceSetup::GetTrackPath(0);
    std::error_code ec;
    const std::string path = plat::content::GetContentDir() + track;
    if (track.empty() || std::filesystem::file_size(path, ec) == 0 || ec) {
        TRACE(1, "Failed to load track scene \"%s\"", path.c_str());
        return -1;
    }
    return 0;
}

void VidMan::Restart()
{
    TRACE(2, "Entered VidMan::Restart()");
    sessionClock_ = 0.0;
    runningClock_ = 0.0;
    frameCount_ = 0;
    haveLastFrame_ = false;
}

void VidMan::Post() { TRACE(2, "Entered VidMan::Post()"); }

void VidMan::Exit()
{
    TRACE(2, "Entered VidMan::Exit()");
    if (entered_)
        gOSMan.DestroyMainWindow();
    entered_ = false;
}

void VidMan::BeginFrame()
{
    const Clock::time_point now = Clock::now();
    frameTimeStep_ = haveLastFrame_ ? std::chrono::duration<double>(now - lastFrame_).count() : 0.0;
    inputTimeStep_ = frameTimeStep_;
    lastFrame_ = now;
    haveLastFrame_ = true;
    sessionClock_ += frameTimeStep_;
    runningClock_ += frameTimeStep_;
    inFrame_ = true;
}

void VidMan::EndFrame()
{
    inFrame_ = false;
    ++frameCount_;
}

void VidMan::Present(int)
{
    ++presents_;
}

void VidMan::RunFrame() {}

bool VidMan::SelectAdapter(int index)
{
    // One adapter: the display the window lives on.
    return index == 0;
}

void VidMan::PlayMovie(const char* fileName, bool)
{
    TRACE(2, "Movie not played: %s", fileName ? fileName : "(null)");
}

void VidMan::ResetClock(double time)
{
    sessionClock_ = time;
    haveLastFrame_ = false;
}

void VidMan::Reset() { *this = VidMan{}; }

void Render::Init() { TRACE(2, "Entered Render::Init()"); }
void Render::Restart() { TRACE(2, "Entered Render::Restart()"); }
void Render::Post() { TRACE(2, "Entered Render::Post()"); }
void Render::Frame() {}

void ReflectedViewsMgr::Setup() {}
void ReflectedViewsMgr::Restart() {}
void ReflectedViewsMgr::Update() {}

} // namespace tarn
