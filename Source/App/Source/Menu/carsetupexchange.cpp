// The online car-setup exchange page and the file-transfer callbacks behind it.
#include "App/Source/Menu/carsetupexchange.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "App/Source/Frame/config.h"
#include "App/Source/Menu/devicesoundboxes.h"
#include "App/Source/Menu/garagelists.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/setuplist.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/garage.h"
#include "Framework/Dictionary.h"
#include "Framework/FileList.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "NetCommon/MasterServerConnection.h"
#include "Platform/Window/Window.h"

namespace tarn {

// Set while a new listing is wanted. The table's Update sends the request once the countdown
// beside it has run out, then clears the flag.
uint8_t gCarSetupRefreshRequested = 0;
// Seconds left before a wanted listing is requested. It only runs down in the table's Update while
// the flag is set and the service is ready and connected.
float gCarSetupRefreshCountdown = 0.0f;

// Each call restarts the full delay, so several demands in quick succession end in one listing
// request instead of one each.
void DemandCarSetupRefresh()
{
    gCarSetupRefreshRequested = 1;
    gCarSetupRefreshCountdown = kCarSetupRefreshDelay;
}

namespace {

constexpr const char* kExchangePage = "PAGE_CARSETUP_ONLINE";
constexpr const char* kPopupSuccess = "POPUP_FILETRANSFER_SUCCESS";
constexpr const char* kPopupFailed = "POPUP_FILETRANSFER_FAILED";
constexpr const char* kPopupVoteOk = "POPUP_FILETRANSFER_VOTEOK";
constexpr const char* kPopupServerError = "POPUP_FILETRANSFER_SERVERERROR";
constexpr const char* kPopupExists = "POPUP_FILETRANSFER_FILEALREADYEXISTS";
constexpr const char* kPopupVoted = "POPUP_FILETRANSFER_ALREADYVOTED";
constexpr const char* kPopupCorrupt = "POPUP_FILETRANSFER_DATACORRUPT";
constexpr const char* kCarFilterName = "CSO_CARFILTER";
constexpr const char* kTrackFilterName = "CSO_TRACKFILTER";
constexpr const char* kVoteSpinboxName = "CSO_VOTE_SPINBOX";
constexpr const char* kGarageTrackFilterName = "GARAGE_CARSETUP_TRACKFILTER";
constexpr const char* kServerFolder = "carsetups/";
constexpr float kButtonCooldown = 5.0f;
// The keyboard state's code of F5, which asks for the list again.
constexpr int kRefreshKey = 63;
// Every listing asks for all entries.
constexpr uint8_t kListAll = 255;

// Empty means no address was set, and GetCarSetupServerAddress then builds one from the master
// server's host.
std::string gServerAddress;
// Created on first use by Instance() and owned here. Destroy() is what deletes it, and code that
// must not create it tests this pointer directly.
CarSetupFTCallbacks* gCallbacks = nullptr;

FileTransferConnection& Service() { return FileTransferConnection::Instance(); }

// Gives 0 for a gizmo without screens, so its cooldowns and countdowns stand still instead of
// dereferencing null.
float FrameTime(const Options_BaseGizmo& gizmo)
{
    return gizmo.GetScreens() ? gizmo.GetScreens()->GetFrameDelta() : 0.0f;
}

// Hands the callbacks to the service and connects it unless it is connected.
void ConnectService()
{
    // The callbacks go in before Connect, so that events of the new connection already have a
    // receiver.
    Service().SetCallbacks(&CarSetupFTCallbacks::Instance());
    if (!Service().IsConnected())
        Service().Connect(GetCarSetupServerAddress());
}

// A row name's three TAB-separated fields: id, author and file name (the rest).
bool SplitRowName(const char* rowName, std::string& id, std::string& author, std::string& fileName)
{
    if (!rowName)
        return false;
    const std::string name = rowName;
    const size_t first = name.find('\t');
    if (first == std::string::npos)
        return false;
    const size_t second = name.find('\t', first + 1);
    if (second == std::string::npos)
        return false;
    id = name.substr(0, first);
    author = name.substr(first + 1, second - first - 1);
    // Takes the whole rest, so a further TAB would stay part of the file name.
    fileName = name.substr(second + 1);
    return !id.empty() && !author.empty() && !fileName.empty();
}

// Accepts plain decimal digits only, with no sign or spaces, and leaves id untouched on failure.
bool ParseId(const std::string& text, uint32_t& id)
{
    // Ten digits are enough for the largest 32-bit value, 4294967295, and keep the 64-bit sum
    // below from overflowing.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still exceed 32 bits: "4294967296" passes the loop and is refused here, where
    // the cast would have turned it into 0.
    if (value > 0xFFFFFFFFu)
        return false;
    id = static_cast<uint32_t>(value);
    return true;
}

// Cuts at the last slash of either kind, since the setup paths built here mix both. A path without
// one is returned whole.
std::string CarsetupexchangeFileNamePart(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The base of a remote name: everything before its last ".".
std::string BaseOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The two filter types are unrelated in how they are used here, so each is tried in turn. A null
// gizmo or another type gives null, which callers turn into an empty string.
const char* FilterValue(Options_BaseGizmo* gizmo)
{
    if (auto* car = dynamic_cast<Options_GarageCarFilter*>(gizmo))
        return car->GetValue();
    if (auto* track = dynamic_cast<Options_GarageTrackFilter*>(gizmo))
        return track->GetValue();
    return nullptr;
}

// The track filter's selected row name: the track's race key, the folder its setups are in.
const char* TrackKey(Options_BaseGizmo* gizmo)
{
    auto* list = dynamic_cast<Options_ScrollingSelect*>(gizmo);
    return list ? list->GetSelectedName() : nullptr;
}

Options_GarageFileList* GarageList(Options_Screens* screens)
{
    return screens ? dynamic_cast<Options_GarageFileList*>(screens->GetGizmoById(Options_GarageFileList::kUniqueId))
                   : nullptr;
}

std::string Caption(const char* key, float cooldown)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s: %.0f", Dictionary::Translate(key), static_cast<double>(cooldown));
    return text;
}

} // namespace

void SetCarSetupServerAddress(const std::string& address) { gServerAddress = address; }

// An address that was set wins unchanged. Otherwise the file service is expected on the master
// server's host at kFileTransferPort, joined as host, colon, port.
std::string GetCarSetupServerAddress()
{
    if (!gServerAddress.empty())
        return gServerAddress;
    return MasterServerConnection::GetMasterServerHost() + ":" + std::to_string(kFileTransferPort);
}

// Ends in a separator, which DownloadTargetPath relies on when it compares prefixes. A user path
// of "C:/user" gives "C:/user/CarSetups\"; an empty one gives the relative "CarSetups\".
std::string CarSetupUserRoot()
{
    std::string folder = gConfig.GetUserPath(0);
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder + "CarSetups\\";
}

// ---- The callbacks ----

CarSetupFTCallbacks& CarSetupFTCallbacks::Instance()
{
    if (!gCallbacks)
        gCallbacks = new CarSetupFTCallbacks();
    return *gCallbacks;
}

// Does nothing if the callbacks were never created. FindInstance is used so that a missing service
// can be noticed here.
void CarSetupFTCallbacks::Destroy()
{
    if (!gCallbacks)
        return;
    // The service must not call into a deleted object.
    if (FileTransferConnection* service = FileTransferConnection::FindInstance())
        service->SetCallbacks(nullptr);
    delete gCallbacks;
    gCallbacks = nullptr;
}

// Closes a file that a transfer still had open when the callbacks are deleted.
CarSetupFTCallbacks::~CarSetupFTCallbacks() { CloseFile(); }

// Ends whatever transfer is being tracked. It may be called at any time, also with nothing open,
// so every start, finish and error path begins with it or falls back on it.
void CarSetupFTCallbacks::CloseFile()
{
    // The handle is ours: the client may have dropped the transfer record already.
    if (file)
        VfsClose(file);
    file = nullptr;
    current = nullptr;
}

// Without screens the popup is dropped, so network events may arrive when no menu exists.
void CarSetupFTCallbacks::ShowPopup(const char* page)
{
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage(page, false);
}

// Entries that arrive after the table is gone are ignored; the table's destructor clears the
// pointer.
void CarSetupFTCallbacks::OnListEntry(const std::string& name, const std::string& author, uint32_t id, float rating,
                                      int32_t votes)
{
    if (table)
        table->AddEntry(name, author, id, rating, votes);
}

// Opens the local file in uploadFolder and tells the service its size. False means nothing is left
// open and the upload should not go on.
bool CarSetupFTCallbacks::OnUploadStarted(FileTransfer& transfer)
{
    CloseFile();
    current = &transfer;
    const std::string path = uploadFolder + transfer.fileName;
    // The name must be a plain file name before it is joined to the folder. A refused name leaves
    // file null and takes the same failure path as an unreadable file.
    file = IsSafeTransferFileName(transfer.fileName) ? VfsOpen(path.c_str(), "rb") : nullptr;
    long size = -1;
    // The size is the position after seeking to the end. The file must then be rewound, or the
    // first byte read would already be past the end; a failed rewind therefore counts as
    // unreadable.
    if (file && VfsSeek(file, 0, 2) == 0) {
        size = VfsTell(file);
        if (VfsSeek(file, 0, 0) != 0)
            size = -1;
    }
    // transfer.size has 32 bits, so a longer file is refused rather than announced with a
    // truncated size.
    if (!file || size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul) {
        TRACE(1, "Setup upload: \"%s\" cannot be read", path.c_str());
        CloseFile();
        return false;
    }
    transfer.fileHandle = file;
    transfer.fileOpen = 1;
    transfer.size = static_cast<uint32_t>(size);
    return true;
}

// Answers 0 for a transfer other than the current one, and also once the file has ended. A file
// that shrank after its size was announced is thus filled up with zero bytes.
uint8_t CarSetupFTCallbacks::ReadUploadByte(FileTransfer& transfer)
{
    if (!transfer.fileOpen || !file || &transfer != current)
        return 0;
    const int c = VfsGetc(file);
    return c < 0 ? 0 : static_cast<uint8_t>(c);
}

void CarSetupFTCallbacks::OnUploadCompleted(FileTransfer&)
{
    CloseFile();
    ShowPopup(kPopupSuccess);
}

void CarSetupFTCallbacks::OnUploadFailed(FileTransfer&)
{
    CloseFile();
    ShowPopup(kPopupFailed);
}

// Builds the local path from the server's file name, or returns an empty string to refuse it. With
// base "fast" and suffix "4" the file written is "fast4.svm" in the track's folder.
std::string CarSetupFTCallbacks::DownloadTargetPath(const std::string& remoteName) const
{
    if (!IsSafeTransferFileName(remoteName))
        return std::string();
    // The folder must be a track folder of the player's setups, one level down.
    const std::string root = CarSetupUserRoot();
    // The folder has to start with the setups root and be longer than it, so the root itself is
    // refused as a target.
    if (downloadFolder.size() <= root.size() || downloadFolder.compare(0, root.size(), root) != 0)
        return std::string();
    std::string track = downloadFolder.substr(root.size());
    // The trailing separators are removed first, because what remains must be a single folder
    // name. "TrackA/" passes as "TrackA", while "TrackA/sub/" still holds a separator for the
    // check below.
    while (!track.empty() && (track.back() == '/' || track.back() == '\\'))
        track.pop_back();
    if (!IsSafeTransferFileName(track))
        return std::string();
    // The suffix may be empty or digits only; the download button supplies nothing else.
    for (char c : downloadSuffix)
        if (c < '0' || c > '9')
            return std::string();
    const std::string base = BaseOf(remoteName);
    // A name such as ".svm" has nothing before its dot and would give a file without a name of its
    // own.
    if (base.empty())
        return std::string();
    // Whatever the server calls it, what lands here is a setup file.
    return downloadFolder + base + downloadSuffix + ".svm";
}

// Shared way out of OnDownloadStarted: it logs the reason, drops the tracked transfer, shows the
// failure popup and returns false for the caller to pass on.
bool CarSetupFTCallbacks::RefuseDownload(const char* why, const std::string& name)
{
    TRACE(1, "Setup download of \"%s\" refused: %s", name.c_str(), why);
    CloseFile();
    ShowPopup(kPopupFailed);
    return false;
}

// Relies on downloadFolder and downloadSuffix, which the download button fills in before it asks
// the service for the file.
bool CarSetupFTCallbacks::OnDownloadStarted(FileTransfer& transfer)
{
    CloseFile();
    current = &transfer;
    const std::string path = DownloadTargetPath(transfer.fileName);
    if (path.empty())
        return RefuseDownload("the name is not a plain file name or the folder is not a setup folder",
                              transfer.fileName);
    file = VfsOpen(path.c_str(), "wb");
    // The first setup for a track may find no folder yet, so the folder is created and the open
    // tried once more. A second failure is final.
    if (!file) {
        CreateDirectoryPath(downloadFolder);
        file = VfsOpen(path.c_str(), "wb");
    }
    if (!file)
        return RefuseDownload("the file cannot be written", path);
    transfer.fileHandle = file;
    transfer.fileOpen = 1;
    return true;
}

// The byte comes without its transfer, so it goes to the one opened last. Bytes arriving after
// CloseFile are dropped.
void CarSetupFTCallbacks::WriteDownloadByte(uint8_t byte)
{
    if (current && file)
        VfsPutc(byte, file);
}

void CarSetupFTCallbacks::OnDownloadCompleted(FileTransfer& transfer) { OnUploadCompleted(transfer); }
void CarSetupFTCallbacks::OnDownloadFailed(FileTransfer& transfer) { OnUploadFailed(transfer); }

void CarSetupFTCallbacks::OnVoteAccepted() { ShowPopup(kPopupVoteOk); }

// Until this is set the table shows a connection status and the download, vote and upload buttons
// stay disabled. OnConnectionClosed clears it again.
void CarSetupFTCallbacks::OnReady() { ready = 1; }

void CarSetupFTCallbacks::OnServerError() { ShowPopup(kPopupServerError); }

void CarSetupFTCallbacks::OnTransferError(int code)
{
    // The client has dropped the transfer that the error answers.
    CloseFile();
    switch (code) {
    case 12:
    case 13:
    case 14:
        ShowPopup(kPopupFailed);
        break;
    case 15:
        ShowPopup(kPopupExists);
        break;
    case 16:
        ShowPopup(kPopupVoted);
        break;
    default: // 11 is a queued request
        break;
    }
}

// Drops a half-done transfer and clears ready, which sends the table and the buttons back to their
// waiting state on their next update.
void CarSetupFTCallbacks::OnConnectionClosed()
{
    CloseFile();
    ready = 0;
}

void CarSetupFTCallbacks::OnFailure() { ShowPopup(kPopupFailed); }

// ---- The server list ----

O_CarSetupDownloadTable* O_CarSetupDownloadButton::table = nullptr;

// The callbacks and the buttons hold plain pointers to this table. Each is cleared only if it
// still points here, so a newer table that has registered itself keeps its place.
O_CarSetupDownloadTable::~O_CarSetupDownloadTable()
{
    if (gCallbacks && gCallbacks->table == this)
        gCallbacks->table = nullptr;
    if (O_CarSetupDownloadButton::table == this)
        O_CarSetupDownloadButton::table = nullptr;
}

// Registers the table with the callbacks, which feed it entries, and with the shared pointer the
// download and vote buttons read.
void O_CarSetupDownloadTable::Init()
{
    Options_ScrollingSelect::Init();
    CarSetupFTCallbacks::Instance().table = this;
    O_CarSetupDownloadButton::table = this;
}

void O_CarSetupDownloadTable::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    ConnectService();
    ClearRows();
    // A zero countdown skips the refresh delay, so the first listing is requested as soon as the
    // service is ready.
    gCarSetupRefreshCountdown = 0.0f;
    gCarSetupRefreshRequested = 1;
}

// Update calls this every frame while a status is shown. Leaving an identical row alone avoids
// rebuilding the list each time.
void O_CarSetupDownloadTable::ShowSingleRow(const char* key)
{
    const char* text = Dictionary::Translate(key);
    if (GetRowCount() == 1 && std::strcmp(GetRowText(0), text) == 0)
        return;
    ClearRows();
    AddRow(text);
}

// Each frame picks what the list shows, sends a due listing request and then drives the service,
// whose callbacks fill the table.
void O_CarSetupDownloadTable::Update()
{
    Options_ScrollingSelect::Update();
    FileTransferConnection& service = Service();
    const bool connected = service.IsConnected();
    const bool ready = CarSetupFTCallbacks::Instance().ready != 0;
    // On the change to ready, the connection status row is removed so that it does not stay among
    // the setups.
    if (ready && !wasReady)
        ClearRows();
    wasReady = ready ? 1 : 0;
    if (!ready) {
        ShowSingleRow(connected ? "AUTHENTICATING" : "CONNECTING");
    } else if (gCarSetupRefreshRequested && connected) {
        if (gCarSetupRefreshCountdown <= 0.0f) {
            Options_BaseGizmo* carFilter = screens ? screens->FindGizmo(kCarFilterName) : nullptr;
            Options_BaseGizmo* trackFilter = screens ? screens->FindGizmo(kTrackFilterName) : nullptr;
            // With either filter missing nothing is requested, but the demand is still used up
            // below, so it is not retried every frame.
            if (carFilter && trackFilter) {
                const char* track = FilterValue(trackFilter);
                const char* car = FilterValue(carFilter);
                // The old rows stay until the first entry of the new listing arrives; AddEntry
                // sees this flag and clears them then.
                listCleared = 0;
                service.RequestListing(std::string(kServerFolder) + (track ? track : ""), kListAll, true,
                                       car ? car : "");
            }
            gCarSetupRefreshRequested = 0;
            gCarSetupRefreshCountdown = kCarSetupRefreshDelay;
        } else {
            // The countdown equals the full delay only on the first frame after a demand, so the
            // "REFRESHING" row is put up once and not on every frame of the wait. The exact
            // comparison works because the same constant was assigned.
            if (gCarSetupRefreshCountdown == kCarSetupRefreshDelay) {
                ClearRows();
                AddRow(Dictionary::Translate("REFRESHING"));
            }
            gCarSetupRefreshCountdown -= FrameTime(*this);
        }
    } else if (!connected) {
        ShowSingleRow("NOT CONNECTED");
    }
    service.Update(FrameTime(*this));
    uint8_t keys[plat::kKeyCount] = {};
    plat::GetKeyboardState(keys);
    // The high bit means the key is down. Holding it restarts the delay every frame, so the
    // request goes out only after it is released.
    if (keys[kRefreshKey] & 0x80)
        DemandCarSetupRefresh();
}

void O_CarSetupDownloadTable::AddEntry(const std::string& name, const std::string& author, uint32_t id, float rating,
                                       int32_t votes)
{
    if (!listCleared) {
        ClearRows();
        listCleared = 1;
    }
    std::string text = name.substr(0, name.find('.')) + "\t" + author + "\t";
    // Without votes there is no rating to show, so both columns get a dash. Three votes rated 4.5
    // give "3" and "4.5".
    if (votes <= 0) {
        text += "-\t-";
    } else {
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%d\t%.1f", static_cast<int>(votes), static_cast<double>(rating));
        text += numbers;
    }
    // The row name keeps the id and the full file name, which the visible text leaves out.
    // SplitRowName takes it apart again, so the order of fields must match there.
    const std::string rowName = std::to_string(id) + "\t" + author + "\t" + name;
    AddRow(text.c_str(), nullptr, nullptr, rowName.c_str());
}

// ---- Download ----

O_CarSetupDownloadButton::O_CarSetupDownloadButton() : Options_MultiLineButton(true) { table = nullptr; }

// Enabled only when the service is ready, a row is selected and the cooldown has run out. The
// cooldown is counted down here, so it needs this hook to be called each frame.
int O_CarSetupDownloadButton::OnUpdateHook()
{
    if (!CarSetupFTCallbacks::Instance().ready || !table) {
        SetDisabled(true);
    } else if (table->GetSelectedRow() && cooldown <= 0.0f) {
        SetDisabled(false);
        SetCaption1Text(Dictionary::Translate("DOWNLOAD"));
    } else {
        SetDisabled(true);
        if (cooldown > 0.0f)
            SetCaption1Text(Caption("DOWNLOAD", cooldown).c_str());
    }
    if (cooldown > 0.0f)
        cooldown -= FrameTime(*this);
    return 0;
}

// Works out a local name that does not collide, hands folder and suffix to the callbacks and only
// then asks for the file.
int O_CarSetupDownloadButton::OnReleaseHook()
{
    if (IsDisabled() || !table || !screens)
        return 0;
    std::string id, author, fileName;
    const bool split = SplitRowName(table->GetSelectedName(), id, author, fileName);
    Options_BaseGizmo* trackFilter = screens->FindGizmo(kTrackFilterName);
    // The same filter gives two names: the key is the local folder, the value is the folder on the
    // server.
    const char* trackKey = TrackKey(trackFilter);
    const char* track = FilterValue(trackFilter);
    if (!split || !trackFilter || !trackKey || !*trackKey || !IsSafeTransferFileName(trackKey)) {
        GoToPage(kPopupCorrupt);
        return 0;
    }
    const std::string folder = CarSetupUserRoot() + trackKey + "/";
    const std::string base = BaseOf(fileName);
    FileList files;
    // Finds local files whose names contain the base. An empty result leaves the suffix empty, and
    // the setup keeps its own name.
    files.Scan(("*" + base + "*").c_str(), true, folder.c_str(), true);
    std::string suffix;
    if (files.GetCount() > 0) {
        int largest = 0;
        for (bool more = files.First(); more; more = files.Next()) {
            std::string createdBy;
            ReadSetupHeader(files.GetPath(), &createdBy, nullptr, nullptr);
            // A matching file by the same author counts as the setup already being there, so
            // nothing is downloaded.
            if (createdBy == author) {
                GoToPage(kPopupExists);
                return 0;
            }
            int n = 0;
            // With base "fast", "fast.svm" holds no number and counts as 0, while "fast3.svm"
            // gives 3. The suffix becomes 4 and the download lands in "fast4.svm".
            const std::string pattern = base + "%d.svm";
            // The pattern is made of the setup's name; a "%" in it would be read as a
            // conversion, so such a name is only matched by the plain name.
            if (base.find('%') == std::string::npos &&
                std::sscanf(files.GetFileName(), pattern.c_str(), &n) != 1)
                n = 0;
            if (n > largest)
                largest = n;
        }
        suffix = std::to_string(largest + 1);
    }
    CarSetupFTCallbacks& callbacks = CarSetupFTCallbacks::Instance();
    // DownloadTargetPath reads both when the transfer starts, so they must be in place before
    // Download is called.
    callbacks.downloadFolder = folder;
    callbacks.downloadSuffix = suffix;
    Service().Download(fileName, std::string(kServerFolder) + (track ? track : ""), author);
    cooldown = kButtonCooldown;
    return 0;
}

// ---- Vote ----

int O_CarSetupVoteButton::OnUpdateHook()
{
    O_CarSetupDownloadTable* table = O_CarSetupDownloadButton::table;
    if (!CarSetupFTCallbacks::Instance().ready) {
        SetDisabled(true);
        SetCaption1Text(Dictionary::Translate("PLACE VOTE"));
    } else if (!table) {
        SetDisabled(true);
    } else if (table->GetSelectedRow() && cooldown <= 0.0f) {
        SetDisabled(false);
        SetCaption1Text(Dictionary::Translate("PLACE VOTE"));
    } else {
        SetDisabled(true);
        SetCaption1Text(cooldown > 0.0f ? Caption("PLACE VOTE", cooldown).c_str() : Dictionary::Translate("PLACE VOTE"));
    }
    if (cooldown > 0.0f)
        cooldown -= FrameTime(*this);
    return 0;
}

int O_CarSetupVoteButton::OnReleaseHook()
{
    if (IsDisabled() || !screens)
        return 0;
    Options_BaseGizmo* trackFilter = screens->FindGizmo(kTrackFilterName);
    auto* spinbox = dynamic_cast<O_CarSetupVoteSpinbox*>(screens->FindGizmo(kVoteSpinboxName, page));
    O_CarSetupDownloadTable* table = O_CarSetupDownloadButton::table;
    if (!spinbox || !table || !trackFilter || !table->GetSelectedRow())
        return 0;
    std::string id, author, fileName;
    uint32_t number = 0;
    // The vote is sent with the setup's numeric id, so a row whose id is not a 32-bit number is
    // reported as corrupt instead of being voted on.
    if (!SplitRowName(table->GetSelectedName(), id, author, fileName) || !ParseId(id, number)) {
        GoToPage(kPopupCorrupt);
        return 0;
    }
    const char* track = FilterValue(trackFilter);
    Service().Vote(fileName, std::string(kServerFolder) + (track ? track : ""), number, spinbox->GetValue());
    cooldown = kButtonCooldown;
    return 0;
}

// ---- Upload ----

void O_CarSetupUploadButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    ConnectService();
    // Forces the update hook to judge the selected setup afresh on entering the page.
    gGarageSelectionChanged = 1;
    cooldown = 0.0f;
}

// A popup opens over the page and a transfer may still be running behind it, and the exchange page
// uses the same connection. Any other target, or none, closes it.
void O_CarSetupUploadButton::OnPageLeave()
{
    Options_MultiLineButton::OnPageLeave();
    Options_Page* next = screens ? screens->GetPendingPage() : nullptr;
    const bool popup = next && next->layer && next->layer->type == kLayerModal;
    const bool exchange = next && next->GetName() && strcasecmp(next->GetName(), kExchangePage) == 0;
    if (!popup && !exchange)
        Service().Disconnect();
}

// A setup may be uploaded only by the player named as its creator, ignoring case, and never when
// that creator is the maker account.
bool O_CarSetupUploadButton::CheckAllowed()
{
    Options_GarageFileList* list = GarageList(screens);
    const char* path = list ? list->GetSelectedName() : nullptr;
    if (!path || !*path)
        return false;
    // The header is read from disk only when the selected path changes; repeated calls for the
    // same path reuse the last answer.
    if (lastPath == path)
        return allowed != 0;
    lastPath = path;
    std::string createdBy;
    ReadSetupHeader(path, &createdBy, nullptr, nullptr);
    const std::string player = gPlayerFile.GetProfileName();
    allowed = !createdBy.empty() && strcasecmp(createdBy.c_str(), player.c_str()) == 0 &&
                      strcasecmp(createdBy.c_str(), kMakerAccount) != 0
                  ? 1
                  : 0;
    return allowed != 0;
}

int O_CarSetupUploadButton::OnUpdateHook()
{
    FileTransferConnection& service = Service();
    const float dt = FrameTime(*this);
    if (!CarSetupFTCallbacks::Instance().ready) {
        SetDisabled(true);
        SetCaption1Text(Dictionary::Translate(service.IsConnected() ? "AUTHENTICATING" : "CONNECTING"));
        // The service must be driven here too, or the connection could not advance to ready while
        // this button waits for it.
        service.Update(dt);
        return 0;
    }
    Options_GarageFileList* list = GarageList(screens);
    if (!list || !list->GetSelectedRow()) {
        SetDisabled(true);
        SetCaption1Text(Dictionary::Translate("UPLOAD"));
        return 0;
    }
    if (cooldown > 0.0f) {
        SetDisabled(true);
        SetCaption1Text(Caption("UPLOAD", cooldown).c_str());
    } else if (gGarageSelectionChanged) {
        // The changed flag is cleared once there is a final answer. An allowed setup without a
        // connection leaves it set, so the check runs again each frame until the connection is
        // back.
        const bool ok = CheckAllowed();
        if (ok && service.IsConnected()) {
            SetDisabled(false);
            SetCaption1Text(Dictionary::Translate("UPLOAD"));
            gGarageSelectionChanged = 0;
        } else if (ok) {
            SetDisabled(true);
            SetCaption1Text(Dictionary::Translate("CONNECTING"));
        } else {
            gGarageSelectionChanged = 0;
            SetDisabled(true);
            SetCaption1Text(Dictionary::Translate("UPLOAD"));
        }
    } else {
        // Nothing changed since the last check, so its stored answer decides.
        SetDisabled(allowed == 0);
        SetCaption1Text(Dictionary::Translate("UPLOAD"));
    }
    if (cooldown > 0.0f)
        cooldown -= dt;
    service.Update(dt);
    return 0;
}

int O_CarSetupUploadButton::OnReleaseHook()
{
    if (IsDisabled() || !screens)
        return 0;
    Options_BaseGizmo* trackFilter = screens->FindGizmo(kGarageTrackFilterName);
    Options_GarageFileList* list = GarageList(screens);
    const char* selected = list ? list->GetSelectedName() : nullptr;
    if (!trackFilter || !selected || !*selected) {
        GoToPage(kPopupCorrupt);
        cooldown = kButtonCooldown;
        return 0;
    }
    const std::string path = selected;
    char player[256] = {};
    gPlayerFile.GetProfileName(player, sizeof player);
    std::string car;
    // Only the car is wanted from the header; the null arguments skip the other fields.
    ReadSetupHeader(path.c_str(), nullptr, &car, nullptr);
    const char* track = FilterValue(trackFilter);
    FileTransferConnection& service = Service();
    // The server folder for the track is requested before the upload that belongs in it.
    service.RequestFolder(std::string(kServerFolder) + (track ? track : ""));
    service.Upload(CarsetupexchangeFileNamePart(path), "", player, car);
    const size_t cut = path.find_last_of("/\\");
    // Keeps the trailing separator, because OnUploadStarted appends the bare file name directly to
    // this folder.
    CarSetupFTCallbacks::Instance().uploadFolder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    cooldown = kButtonCooldown;
    return 0;
}

} // namespace tarn
