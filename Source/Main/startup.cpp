#include "Main/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "App/Source/Frame/addons.h"
#include "App/Source/Frame/config.h"
#include "App/Source/Frame/frame_services.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Menu/carsetupexchange.h"
#include "App/Source/Menu/inputscript.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/webpage.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/Replay.h"
#include "Framework/BlowFishFile.h"
#include "Framework/BufferedLogTarget.h"
#include "Framework/Dictionary.h"
#include "Framework/PcOutFileStorage.h"
#include "Framework/ResourceManager.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Net/DedicatedServer.h"
#include "Net/Win32SocketManager.h"
#include "Net/netcomm.h"
#include "NetCommon/online.h"
#include "Platform/Audio/Audio.h"
#include "Platform/Content/Content.h"
#include "Platform/Content/Identity.h"
#include "Platform/Crash/Crash.h"
#include "Platform/System/StopSignal.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"

namespace tarn {

namespace {

// No content service of another maker is involved here: failures carry the program's name.
constexpr const char* kContentErrorCaption = "VORANTE";
constexpr const char* kDepotName = "QilResources";

void ShowContentError(const plat::content::Error& error)
{
    plat::ShowMessageBox(kContentErrorCaption, error.text.c_str(), plat::MessageBoxIcon::Error);
}

// The platform services' notes go to the program's trace: the identity provider's (never
// key material) and the sound library's complaints while SDL looks for a device.
void TracePlatformNote(const char* line)
{
    TRACE(1, "%s", line);
}

} // namespace

std::string JoinCommandLine(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

int RunMainLoop()
{
    const int entered = gGame.Enter();
    // A scripted player whose script cannot be read ends the program before its first
    // frame.
    if (entered == 0 && InputScript::Start()) {
        while (gGame.Setup() == 0) {
            // A session whose track could not be loaded is not raced: it ends at once
            // and the menus come back.
            if (gGame.LoadSession() == 0)
                while (gGame.RunFrame() == 0) {
                }
            gGame.Post();
        }
    }
    gGame.Exit();
    return entered;
}

namespace {

// A dedicated server runs without a display: the headless window, no graphics device
// and no sound, unless the environment names another back end.
void PrepareDedicatedServer()
{
    setenv("VORANTE_WINDOW", "headless", 0);
    setenv("VORANTE_GRAPHICS", "null", 0);
    setenv("VORANTE_AUDIO", "null", 0);
}

// Lives from start-up to shut-down; the race frame polls it.
std::unique_ptr<CompetitionStatusManager> gCompetition;

} // namespace

int StartProgram(const char* commandLine)
{
    const char* cmd = commandLine ? commandLine : "";
    // Ctrl+C and SIGTERM ask the game to leave at its next frame, through the same
    // shut-down as EXIT in the menus; the handler is in place before any thread or
    // library starts. A dedicated server's loop reads the same request.
    plat::InstallStopSignalHandler();
    plat::SetAudioTraceSink(&TracePlatformNote);
    gGame.ReadProgramVersion();
    const std::string minidumpFolder = gConfig.GetUserDir() + "Minidump";
    // A second instance must not touch the first one's files, so the lock on the user
    // folder comes before anything in it is read or written.
    if (!gOSMan.AcquireInstanceLock()) {
        std::fprintf(stderr, "VORANTE is already running with the user folder %s\n", gConfig.GetUserDir().c_str());
        return -1;
    }
    // Every way out of start-up lets the lock go; a normal run releases it in OSMan::Exit.
    struct InstanceLockRelease {
        ~InstanceLockRelease()
        {
            if (!keep)
                gOSMan.ReleaseInstanceLock();
        }
        bool keep = false;
    } instanceLockRelease;
    plat::InstallCrashHandler(std::strstr(cmd, "-dev") ? plat::kCrashDumpFullMemory : plat::kCrashDumpWithData, false,
                              "VoranteGame", gGame.GetVersion().c_str(), nullptr, minidumpFolder, false);

    SetPlatformFileSystemActive(0);
    SetPlatformFileSystemForReads(1);
    plat::content::Error error;
    if (!plat::content::Startup(15, error)) {
        ShowContentError(error);
        return -1;
    }
    if (!plat::content::MountAppFilesystem(error)) {
        ShowContentError(error);
        return -1;
    }
    plat::content::LogResourceLoadStarted(kDepotName);
    SetPlatformFileSystemActive(1);

    gConfig.CreateUserFolders();
    // The player's key pair lives in the user folder, which exists from here on.
    plat::content::SetIdentityTraceSink(&TracePlatformNote);
    plat::content::SetIdentityUserFolder(gConfig.GetUserDir());
    // The data-file keys come from the content's key file. Should it be missing or
    // malformed, the loader traces why and start-up goes on: plain data still loads, and
    // each enciphered file that cannot be opened repeats the reason in its trace.
    KovUtility::BlowFishFile::LoadKeyFile((plat::content::GetContentDir() + "GameData/DataKeys.txt").c_str());
    AddonTable::Instance().Build();
    AddonTable::Instance().Activate(strcasestr(cmd, "-disableaddons") != nullptr);
    ResourceManager& resources = ResourceManager::Instance();
    resources.RegisterFactory(network::Win32SocketManager::kTypeName, &network::CreateWin32SocketManager);
    resources.RegisterFactory(PcOutFileStorage::kTypeName, &CreatePcOutFileStorage);
    resources.RegisterFactory(BufferedLogTarget::kTypeName, &CreateBufferedLogTarget);
    resources.RegisterFactory(BufferedShowLogTarget::kTypeName, &CreateBufferedShowLogTarget);
    gGame.SetAuthorityBits(3);

    gCompetition = std::make_unique<CompetitionStatusManager>();
    ParseConfigCommandLine(cmd, 1);
    // A program killed while saving its settings leaves its temporary file behind; with
    // the instance lock held, no save of another start can be in progress here.
    gConfig.RemoveStaleSaveFiles();
    if (!gConfig.ReadConfigIni(nullptr, false)) {
        // The reason is in the kept start-up trace; with "trace=" it reaches the file
        // before the program leaves.
        Trace::SetLevelFromCommandLine(cmd, gConfig.GetUserPath(4));
        gCompetition.reset();
        return -1;
    }
    ParseConfigCommandLine(cmd, 2);

    Dictionary::SetLanguage(gConfig.languageIndex);
    if (!Dictionary::Load(gConfig.GetUserDir(), "VoranteDictionary.txt"))
        Dictionary::Load(ToSystemPath(gConfig.optionsDir), nullptr);

    Trace::SetLevelFromCommandLine(cmd, gConfig.GetUserPath(4));
    ReadOnlineServiceSettings();
    // What a program killed while it recorded, saved a replay or showed the news left in
    // the user folder; the instance lock keeps every other start out of it.
    ReplayManager::RemoveLeftoverFiles();
    Options_Web::RemoveLeftoverPictures();
    Options::HandleCommandLine(cmd);
    gPlayerFile.ParseSwitches(cmd);
    NetComm::ParseCommandLine(cmd);
    if (NetComm::GetCommandLine().dedicated)
        PrepareDedicatedServer();
    instanceLockRelease.keep = true;
    return 0;
}

int EndProgram(int entered)
{
    if (entered != 0) {
        const std::string trace = Trace::GetFilePath();
        const std::string unwritable = Trace::GetUnwritableFilePath();
        if (!trace.empty())
            std::fprintf(stderr, "VORANTE could not start; see %s\n", trace.c_str());
        else if (!unwritable.empty())
            std::fprintf(stderr, "VORANTE could not start, and the trace could not be written to %s\n",
                         unwritable.c_str());
        else
            std::fprintf(stderr, "VORANTE could not start (run with trace=1 for the reason)\n");
    }
    // The lock goes whatever the way out; OSMan::Exit has let it go after a normal run.
    struct InstanceLockRelease {
        ~InstanceLockRelease() { gOSMan.ReleaseInstanceLock(); }
    } instanceLockRelease;

    gCompetition.reset();
    KovUtility::BlowFishFile::ClearKeys();
    AddonTable::Destroy();
    CarFilterWidgets::ReleaseShared();
    CarSetupFTCallbacks::Destroy();
    plat::content::LogResourceLoadFinished(kDepotName);
    plat::content::Error error;
    if (!plat::content::UnmountAppFilesystem(error)) {
        ShowContentError(error);
        return -1;
    }
    if (!plat::content::Cleanup(error)) {
        ShowContentError(error);
        return -1;
    }
    // A game that could not start is a failed run for whoever started it.
    return entered == 0 ? 0 : -1;
}

int WinMain(const char* commandLine)
{
    if (StartProgram(commandLine) != 0)
        return -1;
    int result = EndProgram(RunMainLoop());
    // A dedicated server that stopped because it could not host or load tells whoever
    // started it.
    if (result == 0 && DedicatedServer::Instance().GetExitStatus() != 0)
        result = DedicatedServer::Instance().GetExitStatus();
    // A scripted player's failure is the run's result, whatever the shut-down gave.
    return InputScript::GetExitStatus() != 0 ? InputScript::GetExitStatus() : result;
}

} // namespace tarn
