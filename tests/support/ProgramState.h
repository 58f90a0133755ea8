#pragma once
// Puts every global of the program back to its start state and gives each test its
// own user and content folders, so that tests run in any order and touch nothing
// outside their temporary folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Input/ControlSetManager.h"
#include "support/TestFolder.h"
#include "App/Source/VehicleData/tires.h"
#include "Platform/System/SharedBlock.h"
#include "Platform/System/System.h"
#include "App/Source/Frame/addons.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Frame/plugins.h"
#include "App/Source/Frame/tweak.h"
#include "App/Source/Hud/indicators.h"
#include "App/Source/Hud/instruments.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/trackmap.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/lobbyglue.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/popup.h"
#include "App/Source/Pit/garagetraffic.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/lensflare.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/stateman.h"
#include "Platform/Graphics/GraphicsApi.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Race/tracksectors.h"
#include "App/Source/Render/reflectedviews.h"
#include "App/Source/Render/render.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/Sound/beepMiles.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/Presentation/raceexport.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/searchgrid.h"
#include "Engine/cubeEngine.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Net/NetAdminServer.h"
#include "Net/netcomm.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Content/Content.h"
#include "Platform/Net/Socket.h"
#include "Platform/Input/Input.h"
#include "Platform/Window/Window.h"
#include "TestFiles.h"

namespace testing_support {

inline void ResetProgramState()
{
    using namespace tarn;
    Trace::Reset();
    PluginManager::UnloadPlugins();
    TweakRegistry::Instance().ClearLoaded();
    TweakWindow::Instance().Close();
    gOSMan.Reset();
    plat::ResetWindowSystem();
    plat::input::ResetInputSystem();
    plat::content::Reset();
    plat::net::Reset();
    plat::SetProgramPathForTest("");
    VfsReset();
    KovUtility::MemoryFileList::Clear();
    Dictionary::Reset();
    gGame.Reset();
    SearchGrid::Destroy();
    gDynMan.Reset();
    gVidMan.Reset();
    gPlayerFile.Reset();
    PFFieldList::ResetRegistering();
    gConfig.Reset();
    AddonTable::Destroy();
    gGameDatabase.Reset();
    Options::Reset();
    LobbyGlue::Reset();
    JoinPages::Reset();
    NetComm::Reset();
    NetAdminServer::Instance().Reset();
    RaceSetup::Reset();
    CustomSkinManager::Reset();
    // No test publishes the race state unless it asks: the block's name is machine-wide.
    RaceExport::Close();
    RaceExport::SetBlockNameForTest(nullptr);
    plat::ResetSharedBlocks();
    plat::SetSharedBlockBackend(plat::SharedBlockBackend::Null);
    TireManager::Clear();
    Garage::Instance().Reset();
    StateMan::Reset();
    MessageCenter::Reset();
    TrackMap::Reset();
    CornerIndicator::Release();
    CornerIndicator::Reset();
    PitExitIndicator::Release();
    CloseDynamicPopup();
    Sound::Reset();
    beepSoundSystem::beepObjectMiles::ResetInstance();
    plat::ResetAudioSystem();
    HWInput::Reset();
    ControlSetManager::DestroyInstance();
    MotionSeat::Reset();
    Steward::Reset();
    TrackSectors::Reset();
    AIDatabase::Reset();
    Driver::ResetShared();
    PitAction::ResetVisibleComputerCrews();
    GarageTraffic::Restart();
    AnimationManager::Post();
    PitPlan::Reset();
    ReplayManager::Shutdown();
    ReplayManager::ClearState();
    GhostManager::Reset();
    ReplayManager::ResetViewing();
    TelemetryLog::Reset();
    DashCollection::Release();
    DialGauges::Release();
    ReflectedViewsMgr::Reset();
    cubeEngine::Reset();
    HatTree::Reset();
    SpecialFX::Reset();
    // The flare reads its elements from the effects file; a session ended without Post
    // would leave them for the next read to add to.
    LensFlare::Reset();
    Weather::Reset();
    CamMan::Reset();
    Render::Reset();
    TvOverlayMan::Reset();
    OnScreen::Reset();
    PitMenuManager::Release();
    DrivingSchool::Reset();
    plat::gfx::ResetGraphicsLayer();
    AutoLaunch::Reset();
    gBanners.Reset();
    PerfMan::Destroy();
    Driver::SetColdStartOff(false);
    IncomingMessages().Clear();
    OutgoingMessages().Clear();
}

// A fixture with fresh folders: VORANTE_USER_DIR and VORANTE_CONTENT_DIR point into a
// temporary folder of the test's own, and the windows are headless.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = FreshTestFolder();
        std::filesystem::create_directories(UserDir());
        std::filesystem::create_directories(ContentDir());
        setenv("VORANTE_USER_DIR", UserDir().c_str(), 1);
        setenv("VORANTE_CONTENT_DIR", ContentDir().c_str(), 1);
        setenv("VORANTE_WINDOW", "headless", 1);
        // Programs under test draw on the null graphics back end unless a test asks
        // for another.
        setenv("VORANTE_GRAPHICS", "null", 1);
        // and play their sound on the null audio back end.
        setenv("VORANTE_AUDIO", "null", 1);
        // and reach no web server.
        setenv("VORANTE_HTTP", "null", 1);
        ResetProgramState();
    }

    void TearDown() override
    {
        ResetProgramState();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::string UserDir() const { return (root_ / "user").string(); }
    std::string ContentDir() const { return (root_ / "content").string(); }

    void WriteContentFile(const std::string& relative, const std::string& text)
    {
        WriteWholeFile(std::filesystem::path(ContentDir()) / relative, text);
    }

    // One track and one car: enough content for the game to start.
    void WriteMinimalContent()
    {
        WriteContentFile("GameData/Locations/Testring/Testring.TRK", "SceneFile=Testring.scn\n");
        WriteContentFile("GameData/Teams/Test/Test.car", "Description=Test car\n");
    }

    // Whether the menu reader wrote its error report (levels 2 and 3) into the user
    // folder's log folder, where it keeps it.
    bool MenuErrorReportWritten() const
    {
        return std::filesystem::exists(std::filesystem::path(UserDir()) / "UserData/Log/osc.err");
    }

    std::string ReadTrace() const
    {
        std::ifstream in(std::filesystem::path(UserDir()) / "UserData/Log/trace.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path root_;
};

} // namespace testing_support
