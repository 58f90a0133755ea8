// The garage's buttons. The setups are the garage's; the lists show them, and these
// buttons act on the lists' selected rows and ask the lists to show the result.
#include "App/Source/Menu/garagebuttons.h"

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/garagelists.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/setuplist.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/VehicleData/garage.h"
#include "App/Source/VehicleData/setupfolders.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"
#include "NetCommon/online.h"

namespace tarn {

namespace {

// Turns presses and drops on the garage and time-trial pages into work on setup and lap files. A
// button finds its list by id, resolves the selected row to a path and hands that to the garage,
// the file system or the setup exchange; then it has the garage list rebuilt or puts a reading
// notice into a remote list. Update hooks look the selection up again and disable buttons that
// need one. Where a button has a kind, 1 selects the online variant.
constexpr const char* kReadingFolder = "Reading Folder...";
constexpr float kNoticeSeconds = 2.0f;

// The gizmo's own screens come first and the global ones are the fallback. Both can be missing, so
// callers test the result.
Options_Screens* GaragebuttonsScreens(Options_BaseGizmo& gizmo)
{
    return gizmo.GetScreens() ? gizmo.GetScreens() : Options_Screens::Get();
}

// The cast gives null for an unknown id as well as for a gizmo that is no scrolling list, so one
// null test covers both.
Options_ScrollingSelect* GaragebuttonsListById(Options_BaseGizmo& gizmo, int32_t id)
{
    Options_Screens* screens = GaragebuttonsScreens(gizmo);
    return screens ? dynamic_cast<Options_ScrollingSelect*>(screens->GetGizmoById(id)) : nullptr;
}

// The selected row's text of the list; null when the list is missing or nothing with
// text is selected.
const char* GaragebuttonsSelectedText(Options_ScrollingSelect* list)
{
    const char* text = list ? list->GetSelectedText() : nullptr;
    return text && text[0] ? text : nullptr;
}

void RefreshGarageList(Options_BaseGizmo& gizmo)
{
    // Does nothing on a page without the garage list, so buttons can call it without knowing which
    // page they are on.
    if (auto* list = dynamic_cast<Options_GarageFileList*>(GaragebuttonsListById(gizmo, garagelists::kSetups)))
        list->Rebuild();
}

// Empties a remote list and shows that it is being read.
void ShowReadingFolder(Options_BaseGizmo& gizmo, int32_t id)
{
    if (Options_ScrollingSelect* list = GaragebuttonsListById(gizmo, id)) {
        list->ClearRows();
        list->AddRow(Dictionary::Translate(kReadingFolder));
    }
}

void DropPopups(Options_BaseGizmo& gizmo)
{
    if (Options_Screens* screens = GaragebuttonsScreens(gizmo))
        screens->DropPopupLayers();
}

// Copies dropped bytes into a string without relying on a final zero: reading stops at the first
// zero or at size. Ten bytes with a zero at index 4 give four characters; null data or a size of 0
// or less gives an empty string.
std::string TextOfDrop(const void* data, int size)
{
    if (!data || size <= 0)
        return {};
    const char* text = static_cast<const char*>(data);
    return std::string(text, strnlen(text, static_cast<size_t>(size)));
}

// The file-name part of a name (rows and drops may carry whole paths).
std::string GaragebuttonsFileNamePart(const std::string& name)
{
    // Both kinds of slash count: "A\B/fast.svm" gives "fast.svm". A name ending in a slash gives
    // an empty string, which the callers that build paths from drops reject.
    const size_t separator = name.find_last_of("/\\");
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

bool HasSvmExtension(const std::string& name)
{
    // The length test comes first because the pointer arithmetic would otherwise start before a
    // short name. Case is ignored, so "FAST.SVM" counts as a setup.
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".svm") == 0;
}

// A dragged setup names a file of the open setup folder: its file name (a path's last
// part, so that no drop reaches outside the folder) joined to that folder. Empty for a
// name that names no file there.
std::string DroppedSetupPath(const std::string& dropped)
{
    std::string name = GaragebuttonsFileNamePart(dropped);
    if (name.empty() || name == "." || name == "..")
        return {};
    // "fast" becomes "fast.svm", while a name that already has the extension stays as it is.
    if (!HasSvmExtension(name))
        name += ".svm";
    // No separator is put between folder and name, so the selected path has to end in one.
    return GarageSetupPath((SetupFolderList::Instance().GetSelectedPath() + name).c_str(), false);
}

// The setup file of a list's selected row: the row's name where it holds the path (the
// garage list), else the row text as a setup of the open folder.
std::string SelectedSetupPath(Options_ScrollingSelect* list)
{
    // The text is tested before the name, so a row without visible text gives no path even if it
    // holds a name.
    if (!GaragebuttonsSelectedText(list))
        return {};
    const char* name = list->GetSelectedName();
    if (name && name[0])
        return name;
    return DroppedSetupPath(list->GetSelectedText());
}

// The selected row's text up to its first TAB, at most 255 characters.
std::string FirstCell(const char* text)
{
    std::string cell = text ? text : "";
    // Without a TAB, find returns npos and substr keeps the whole text. "lap1", a TAB and "1:32"
    // give "lap1".
    cell = cell.substr(0, cell.find('\t'));
    if (cell.size() > 255)
        cell.resize(255);
    return cell;
}

bool GaragebuttonsFileExists(const std::string& path)
{
    // The error_code overload does not throw when the check fails; such a failure counts as a
    // missing file.
    std::error_code error;
    return std::filesystem::exists(ToSystemPath(path), error);
}

bool DeleteSetupFile(const std::string& path)
{
    // Paths from rows and drops can be empty, and an empty one is refused before anything reaches
    // the file system.
    return !path.empty() && DeleteFileForced(ToSystemPath(path).c_str());
}

// A deleted setup is no favourite any more, here and in the player's ".gal" file.
void ForgetFavourite(const std::string& path)
{
    Garage& garage = Garage::Instance();
    garage.RemoveAutoLoadEntries(path.c_str());
    garage.SaveAutoLoadEntries();
}

std::string UserId() { return gPlayerFile.GetProfileName(); }

constexpr size_t kMaxPathLength = kMaxGarageSetupPath;

} // namespace

// Joins a lap file's name to the user's time-trial folder, with the exchange's suffix on the
// folder for the online one. A null name, or a name or path that is too long, gives an empty
// string, which callers must treat as no file. An empty name gives the folder itself, so it is up
// to the caller to pass a real one.
std::string TimeTrialPath(const char* name, bool online)
{
    if (!name || std::strlen(name) > kMaxTimeTrialName)
        return {};
    std::string path = gConfig.GetUserPath(2);
    if (online)
        path += SetupExchange::GetFolderSuffix();
    // The suffix is added before this, so the separator ends up after the complete folder name.
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '/';
    path += name;
    // A path that is too long is dropped whole, because a shortened one would name a different
    // file.
    return path.size() > kMaxPathLength ? std::string() : path;
}

bool Options_GarageKindButton::IsSetupDrop(const char* type)
{
    return type && std::strcmp(type, Options_GarageSettingsFolderList::kDragName) == 0;
}

// ---- Entering and leaving ----

void Options_ButtonGarageEnter::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    int32_t state = 0;
    // Disabled only when all three tests hold. The evaluation order matters: GetOwnPlayerInfo
    // fills the state before it is compared. Offline, or when the player's info is not available,
    // the button stays enabled.
    SetDisabled(NetComm::IsNetworked() && NetComm::GetOwnPlayerInfo(&state) && state != 3);
}

// Puts the camera back on the player's car before the monitor page is shown. The page change is
// made right here, and the hook then returns -1.
int Options_ButtonGarageExit::OnReleaseHook()
{
    CamMan::secondMonitor = false;
    CamMan::RestoreNormalView();
    CamMan::ViewPlayerVehicle();
    CamMan::SelectStartingView(true);
    CamMan::RefreshCamera();
    Options::ShowMonitorPage();
    return -1;
}

// ---- Loading ----

int Options_ButtonGarageLoadDefault::OnReleaseHook()
{
    Garage::Instance().ResetSetup();
    // The notice needs screens to appear on; the reset above has taken place with or without them.
    if (Options_Screens* screens = GaragebuttonsScreens(*this))
        screens->SetNotice(Dictionary::Translate("DEFAULT LOADED"), kNoticeSeconds);
    RefreshGarageList(*this);
    return 0;
}

int Options_ButtonGarageLoadSetup::OnReleaseHook()
{
    Options_ScrollingSelect* list = GaragebuttonsListById(*this, kind == 1 ? garagelists::kLocalSetupsOnline : garagelists::kSetups);
    if (!GaragebuttonsSelectedText(list))
        return 0;
    Garage& garage = Garage::Instance();
    // Row 0 of the garage list stands for the default setup and not for a file, so it resets the
    // setup and skips the success page. The online list has no such row: with kind 1, row 0 is
    // loaded like the others.
    if (kind != 1 && list->GetSelectedIndex() == 0) {
        garage.ResetSetup();
        RefreshGarageList(*this);
        return 0;
    }
    const std::string path = SelectedSetupPath(list);
    if (!path.empty())
        garage.LoadSetup(path.c_str(), true);
    RefreshGarageList(*this);
    GoToPage("GARAGE_LOAD_SUCCESS");
    return 0;
}

// Looks at the same list as the release hook, chosen by kind, so the button is enabled just when a
// press would find a row.
int Options_ButtonGarageLoadSetup::OnUpdateHook()
{
    SetDisabled(!GaragebuttonsSelectedText(GaragebuttonsListById(*this, kind == 1 ? garagelists::kLocalSetupsOnline : garagelists::kSetups)));
    return 0;
}

// Returns false even after loading the dropped setup. Among the drop handlers here, only the
// deleting ones return true, and only once the file is gone.
bool Options_ButtonGarageLoadSetup::AcceptDrop(const char* type, const void* data, int size)
{
    if (!IsSetupDrop(type))
        return false;
    const std::string path = DroppedSetupPath(TextOfDrop(data, size));
    if (!path.empty())
        Garage::Instance().LoadSetup(path.c_str(), true);
    RefreshGarageList(*this);
    return false;
}

// ---- Saving ----

std::string Options_ButtonGarageSaveSetup::SavePath(bool online)
{
    // The typed name is a file name in the track's folder, never a path: its separators
    // and dots become '_'.
    char name[MenuTextBuffers::kSetupNameSize];
    // Works on a copy, so cleaning the name does not change what the player typed into the shared
    // buffer.
    MenuTextBuffers::Copy(name, sizeof name, MenuTextBuffers::setupName);
    SanitizeFileName(name);
    if (!name[0])
        return {};
    // The track's text serves as the folder. With "Track" and the typed name "wet.v2" the file
    // becomes "Track\wet_v2.svm".
    std::string file = gPlayerFile[pf::TrackDescription].Get();
    if (!file.empty() && file.back() != '\\' && file.back() != '/')
        file += '\\';
    file += name;
    // The extension must follow the cleaning, which would turn its dot into '_' too.
    file += ".svm";
    const std::string path = GarageSetupPath(file.c_str(), online);
    return path.size() > kMaxPathLength ? std::string() : path;
}

// Returns 0 only when the file was written, and -1 for an empty path or a failed save. It is
// static, so the confirmation button shares it.
int Options_ButtonGarageSaveSetup::SaveTo(const std::string& path)
{
    if (path.empty())
        return -1;
    const std::string system = ToSystemPath(path);
    // The file system library splits only at the platform's own separators, so the folder comes
    // from the converted path and not from the setup path with its backslashes.
    const std::filesystem::path folder = std::filesystem::path(system).parent_path();
    // A track's folder need not exist before its first setup is saved.
    if (!folder.empty())
        CreateDirectoryPath(folder.string());
    if (Garage::Instance().SaveSetupAs(path.c_str(), true) != 0)
        return -1;
    // The folder list is read again only after a successful save, so that it includes the new
    // file.
    SetupFolderList::Instance().Rescan();
    return 0;
}

int Options_ButtonGarageSaveSetup::OnReleaseHook()
{
    const std::string path = SavePath(kind == 1);
    if (path.empty())
        return -1;
    // An existing file is not touched here: the confirmation page opens, and its own button does
    // the saving.
    if (GaragebuttonsFileExists(path)) {
        GoToPage("GARAGE_SAVE_FILE_OVERWRITE_CONFIRMATION");
        return -1;
    }
    SaveTo(path);
    RefreshGarageList(*this);
    return 0;
}

int Options_ButtonGarageSaveSetup::OnUpdateHook()
{
    // Tests the typed text as it stands; whether a usable file name remains after cleaning is
    // decided in SavePath.
    SetDisabled(MenuTextBuffers::setupName[0] == '\0');
    return 0;
}

int Options_ButtonGarageSaveSetupConfirm::OnReleaseHook()
{
    if (kind != 1) {
        // The path is built again from the typed name and not handed over by the save button, so
        // the shared name buffer must keep its text while the confirmation page is open.
        Options_ButtonGarageSaveSetup::SaveTo(Options_ButtonGarageSaveSetup::SavePath(false));
        RefreshGarageList(*this);
        return 0;
    }
    // The online variant saves nothing locally: it uploads the setup selected in the local list,
    // with the description from the shared text buffer.
    Options_ScrollingSelect* list = GaragebuttonsListById(*this, garagelists::kLocalSetupsOnline);
    if (!GaragebuttonsSelectedText(list))
        return 0;
    DropPopups(*this);
    SetupExchange::Upload(UserId().c_str(), MenuTextBuffers::setupDescription, SelectedSetupPath(list).c_str());
    ShowReadingFolder(*this, garagelists::kRemoteSetups);
    return -1;
}

// ---- Deleting ----

int Options_ButtonToGarageDeleteSetup::OnReleaseHook()
{
    if (kind == 1) {
        Options_ScrollingSelect* list = GaragebuttonsListById(*this, garagelists::kRemoteSetups);
        if (const char* text = GaragebuttonsSelectedText(list))
            SetupExchange::ExistsRemotely(GarageSetupPath(text, true).c_str());
    }
    return 0;
}

// A remote row only has to be selected. A local one must also be editable according to the list,
// and a missing list disables the button.
int Options_ButtonToGarageDeleteSetup::OnUpdateHook()
{
    if (kind == 1) {
        SetDisabled(!GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kRemoteSetups)));
        return 0;
    }
    const auto* list = dynamic_cast<Options_GarageFileList*>(GaragebuttonsListById(*this, garagelists::kSetups));
    SetDisabled(!list || !list->CanEditSelection());
    return 0;
}

bool Options_ButtonToGarageDeleteSetup::AcceptDrop(const char* type, const void* data, int size)
{
    if (!IsSetupDrop(type))
        return false;
    const std::string path = DroppedSetupPath(TextOfDrop(data, size));
    // If the deletion fails, the folder list and the favourites stay as they are, since the file
    // may still be there.
    if (!DeleteSetupFile(path))
        return false;
    SetupFolderList::Instance().Rescan();
    ForgetFavourite(path);
    return true;
}

int Options_ButtonGarageDeleteSetup::OnReleaseHook()
{
    Options_ScrollingSelect* list = GaragebuttonsListById(*this, kind == 1 ? garagelists::kRemoteSetups : garagelists::kSetups);
    const char* text = GaragebuttonsSelectedText(list);
    if (!text)
        return 0;
    // A remote setup is deleted through the exchange, under the profile's name and with the online
    // form of the path; local files and favourites are not touched.
    if (kind == 1) {
        DropPopups(*this);
        SetupExchange::DeleteRemotely(UserId().c_str(), GarageSetupPath(text, true).c_str());
        return -1;
    }
    const std::string path = SelectedSetupPath(list);
    if (DeleteSetupFile(path)) {
        // The path is dropped from the favourites only after the file is gone. The folder is
        // scanned again before the list is rebuilt, so the rebuild comes after the scan has seen
        // the deletion.
        ForgetFavourite(path);
        SetupFolderList::Instance().Rescan();
        RefreshGarageList(*this);
    }
    return 0;
}

int Options_ButtonGarageDeleteSetup::OnUpdateHook()
{
    // Stays enabled without a selection, because the release hook itself ignores such a press.
    SetDisabled(false);
    return 0;
}

// ---- Favourites ----

void Options_ButtonGarageSetSetupAsDefault::Toggle(const std::string& path)
{
    if (path.empty())
        return;
    Garage& garage = Garage::Instance();
    if (strcasecmp(path.c_str(), garage.GetAutoLoadSetupPath()) != 0)
        garage.SetAutoLoadEntry(path.c_str(), nullptr, true);
    else
        ForgetFavourite(path);
}

int Options_ButtonGarageSetSetupAsDefault::OnReleaseHook()
{
    Options_ScrollingSelect* list = GaragebuttonsListById(*this, kind == 1 ? garagelists::kLocalSetupsOnline : garagelists::kSetups);
    if (!GaragebuttonsSelectedText(list))
        return 0;
    Toggle(SelectedSetupPath(list));
    RefreshGarageList(*this);
    return 0;
}

int Options_ButtonGarageSetSetupAsDefault::OnUpdateHook()
{
    Options_ScrollingSelect* list = GaragebuttonsListById(*this, kind == 1 ? garagelists::kLocalSetupsOnline : garagelists::kSetups);
    int32_t caption = 0;
    bool enabled = false;
    // Row 0 of the garage list is the default setup, which has no file to mark, so the button is
    // enabled from row 1 on.
    if (GaragebuttonsSelectedText(list) && list->GetSelectedIndex() > 0) {
        enabled = true;
        Options_ScrollingSelect* garageList = GaragebuttonsListById(*this, garagelists::kSetups);
        const char* name = garageList ? garageList->GetSelectedName() : nullptr;
        if (name && name[0] && strcasecmp(name, Garage::Instance().GetAutoLoadSetupPath()) == 0)
            caption = 1;
    }
    // Runs on each update, so the caption is set only when it changes. The remembered state must
    // match the caption on the button, or a needed change would be skipped.
    if (caption != captionShown) {
        SetCaption1(caption ? kUnsetCaption : kSetCaption);
        captionShown = caption;
    }
    SetDisabled(!enabled);
    return 0;
}

// A drop toggles just like a press: dropping the current favourite clears it.
bool Options_ButtonGarageSetSetupAsDefault::AcceptDrop(const char* type, const void* data, int size)
{
    if (!IsSetupDrop(type))
        return false;
    Toggle(DroppedSetupPath(TextOfDrop(data, size)));
    RefreshGarageList(*this);
    return false;
}

// ---- The online garage ----

int Options_ButtonGarageOnlineExchange::OnReleaseHook()
{
    NetComm::LobbyFlags& flags = NetComm::EditLobbyFlags();
    // One of these flags is enough to open the online page directly; otherwise a connection to the
    // lobby is started first.
    if (flags.loginPending || flags.gameListRequested || flags.sessionActive) {
        DropPopups(*this);
        GoToPage("GARAGEONLINEPAGE");
    } else {
        // Set before connecting, so the target page is already in place when the connection code
        // runs.
        flags.onlineTargetPage = 1;
        NetComm::ConnectToLobby();
    }
    return 0;
}

int Options_ButtonGarageOnlineExchange::OnUpdateHook()
{
    SetDisabled(false);
    return 0;
}

int Options_ButtonGarageOnlineUpload::OnUpdateHook()
{
    SetDisabled(!GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kLocalSetupsOnline)));
    return 0;
}

int Options_ButtonGarageOnlineUploadSetup::OnReleaseHook()
{
    Options_ScrollingSelect* list = GaragebuttonsListById(*this, garagelists::kLocalSetupsOnline);
    if (!GaragebuttonsSelectedText(list))
        return 0;
    // The path is resolved into a string of its own before the popup layers are dropped, and the
    // calls after that use only the string.
    const std::string path = SelectedSetupPath(list);
    DropPopups(*this);
    // A setup the exchange reports as present is not sent again, and the remote list then stays as
    // it is. The hook returns -1 in both cases.
    if (!SetupExchange::ExistsRemotely(path.c_str())) {
        SetupExchange::Upload(UserId().c_str(), MenuTextBuffers::setupDescription, path.c_str());
        ShowReadingFolder(*this, garagelists::kRemoteSetups);
    }
    return -1;
}

int Options_ButtonGarageOnlineDownload::OnReleaseHook()
{
    const char* text = GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kRemoteSetups));
    if (!text)
        return 0;
    const std::string path = GarageSetupPath(text, true);
    DropPopups(*this);
    // With the file already here the page would ask before overwriting it; the exchange
    // never has it.
    SetupExchange::ExistsRemotely(path.c_str());
    return 0;
}

int Options_ButtonGarageOnlineDownload::OnUpdateHook()
{
    SetDisabled(!GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kRemoteSetups)));
    return 0;
}

// Starts the download for the selected remote row, using the online form of its path, and replaces
// the remote list's rows with the reading notice.
int Options_ButtonGarageOnlineDownloadSetupConfirm::OnReleaseHook()
{
    const char* text = GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kRemoteSetups));
    if (!text)
        return 0;
    const std::string path = GarageSetupPath(text, true);
    DropPopups(*this);
    SetupExchange::Download(path.c_str());
    ShowReadingFolder(*this, garagelists::kRemoteSetups);
    return -1;
}

// ---- The online time trial ----

int Options_ButtonTimeTrialOnlineUpload::OnReleaseHook()
{
    // Only places a request with the shared time-trial object; the selected lap is not passed
    // along.
    TimeTrialOnline::Instance().RequestUpload();
    return 0;
}

int Options_ButtonTimeTrialOnlineUpload::OnUpdateHook()
{
    // The upload depends on a local lap being selected, while the download and the rating below
    // depend on a remote one.
    SetDisabled(!GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kLocalLaps)));
    return 0;
}

int Options_ButtonTimeTrialOnlineDownload::OnReleaseHook()
{
    TimeTrialOnline::Instance().RequestDownload();
    return 0;
}

int Options_ButtonTimeTrialOnlineDownload::OnUpdateHook()
{
    SetDisabled(!GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kRemoteLaps)));
    return 0;
}

int Options_ButtonTimeTrialOnlineRate::OnUpdateHook()
{
    SetDisabled(!GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kRemoteLaps)));
    return 0;
}

// Opening the page acts as the press: the hook runs at once, and the release actions follow
// because it returned 0. The base class's entry comes first, so the button is set up by then.
void Options_ButtonTimeTrialOnlineUploadSetup::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    if (OnReleaseHook() == 0)
        RunReleaseActions(GetPageFade());
}

int Options_ButtonTimeTrialOnlineUploadSetup::OnReleaseHook()
{
    const char* text = GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kLocalLaps));
    if (!text)
        return 0;
    TimeTrialPath(text, true);
    DropPopups(*this);
    return 0;
}

int Options_ButtonTimeTrialSaveSetupConfirm::OnReleaseHook()
{
    const char* text = GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kLocalLaps));
    if (!text)
        return 0;
    const std::string path = TimeTrialPath(text, kind == 1);
    DropPopups(*this);
    // An upload result of 0 means success. The lap record is submitted only after that, so no
    // record is sent for a file that did not go through.
    if (!path.empty() && SetupExchange::Upload(UserId().c_str(), MenuTextBuffers::setupDescription, path.c_str()) == 0) {
        GhostInfo info;
        // The info is used only if it could be read from the lap file. If not, the uploaded file
        // stays without a submitted record.
        if (ReplayManager::ReadGhostFileInfo(path.c_str(), info))
            SetupExchange::SubmitLapRecord(info);
    }
    ShowReadingFolder(*this, garagelists::kRemoteLaps);
    return 0;
}

int Options_ButtonToTimeTrialDeleteSetup::OnReleaseHook()
{
    const char* text = GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kRemoteLaps));
    if (!text)
        return 0;
    TimeTrialPath(FirstCell(text).c_str(), true);
    return 0;
}

int Options_ButtonToTimeTrialDeleteSetup::OnUpdateHook()
{
    SetDisabled(!GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kRemoteLaps)));
    return 0;
}

// Accepts the same drag type as the setup buttons but deletes in the local time-trial folder. No
// extension is added, so the dropped name must be complete: "A\B\lap1" means "lap1" in that
// folder.
bool Options_ButtonToTimeTrialDeleteSetup::AcceptDrop(const char* type, const void* data, int size)
{
    if (!IsSetupDrop(type))
        return false;
    // Only a file of the time-trial folder: a dropped path gives its file name.
    const std::string name = GaragebuttonsFileNamePart(TextOfDrop(data, size));
    // An empty name or a dot name would stand for a folder instead of a file, so these stop before
    // a path is built.
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::string path = TimeTrialPath(name.c_str(), false);
    return !path.empty() && DeleteFileForced(path.c_str());
}

int Options_ButtonTimeTrialDeleteSetup::OnReleaseHook()
{
    const char* text = GaragebuttonsSelectedText(GaragebuttonsListById(*this, garagelists::kRemoteLaps));
    if (!text)
        return 0;
    // A remote row can hold several TAB-separated columns; only the first is taken as the file
    // name.
    const std::string path = TimeTrialPath(FirstCell(text).c_str(), kind == 1);
    if (kind != 1)
        return 0;
    DropPopups(*this);
    // Deletes under the profile's name, then replaces the rows with the reading notice, so the
    // deleted lap is no longer offered.
    SetupExchange::DeleteRemotely(UserId().c_str(), path.c_str());
    ShowReadingFolder(*this, garagelists::kRemoteLaps);
    return -1;
}

int Options_ButtonTimeTrialDeleteSetup::OnUpdateHook()
{
    // Stays enabled, as the release hook returns without effect when no remote lap is selected.
    SetDisabled(false);
    return 0;
}

} // namespace tarn
