#pragma once
// The online car-setup exchange page: the list of setups that players shared on the
// file-transfer server for a car model and a track, the buttons that download one into the
// player's setup folder, vote for one and upload one of the player's own from the garage,
// and the callbacks object that the file-transfer client reports to. Everything runs in the
// menu frame: the widgets poll the connection, and every callback arrives from that poll.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/scrollingselect.h"
#include "NetCommon/FileTransferProtocolClient.h"

struct VfsFile;

namespace tarn {

class O_CarSetupDownloadTable;

// The server list must be requested again once the countdown has run out; every demand
// starts the 2-second wait anew, so a quick run of filter changes asks only once.
extern uint8_t gCarSetupRefreshRequested;
extern float gCarSetupRefreshCountdown;
constexpr float kCarSetupRefreshDelay = 2.0f;
void DemandCarSetupRefresh();

// The exchange's server: the online services' host and the file-transfer port. A
// deployment or a test may point it elsewhere; empty goes back to the default.
constexpr int kFileTransferPort = 807;
void SetCarSetupServerAddress(const std::string& address);
std::string GetCarSetupServerAddress();

// The folder that holds the player's own setups, one subfolder per track: the user
// folder's save folder + "CarSetups\".
std::string CarSetupUserRoot();

class CarSetupFTCallbacks : public FileTransferProtocolClientCallbacks {
public:
    // Made on first use; Destroy deletes it (at exit, and between tests).
    static CarSetupFTCallbacks& Instance();
    static void Destroy();

    ~CarSetupFTCallbacks() override;

    void OnListEntry(const std::string& name, const std::string& author, uint32_t id, float rating,
                     int32_t votes) override;
    // Opens upload folder + the transfer's name for reading and gives the transfer its size.
    bool OnUploadStarted(FileTransfer& transfer) override;
    uint8_t ReadUploadByte(FileTransfer& transfer) override;
    void OnUploadCompleted(FileTransfer& transfer) override;
    void OnUploadFailed(FileTransfer& transfer) override;
    // Opens the download's target (DownloadTargetPath) for writing; false, with the
    // failure popup, when the name from the server is not a plain file name or the target
    // would leave the track's setup folder.
    bool OnDownloadStarted(FileTransfer& transfer) override;
    void WriteDownloadByte(uint8_t byte) override;
    void OnDownloadCompleted(FileTransfer& transfer) override;
    void OnDownloadFailed(FileTransfer& transfer) override;
    void OnVoteAccepted() override;
    void OnReady() override;
    void OnQueued() override {}
    void OnServerError() override;
    void OnNotice(int) override {}
    void OnTransferError(int code) override;
    void OnConnectionClosed() override;
    void OnFailure() override;

    // Download folder + base + suffix + ".svm", base being the remote name up to its last
    // "."; empty when the name or the folder is not one a download may be written to.
    std::string DownloadTargetPath(const std::string& remoteName) const;

    FileTransfer* GetCurrentTransfer() const { return current; }
    bool IsReady() const { return ready != 0; }

    FileTransfer* current = nullptr;
    std::string uploadFolder;
    std::string downloadFolder;
    std::string downloadSuffix;
    O_CarSetupDownloadTable* table = nullptr;
    uint8_t ready = 0;

private:
    CarSetupFTCallbacks() = default;
    VfsFile* file = nullptr;
    void CloseFile();
    void ShowPopup(const char* page);
    // A download refused before anything was written.
    bool RefuseDownload(const char* why, const std::string& name);
};

// The setups on the server for the chosen car model and track.
class O_CarSetupDownloadTable : public Options_ScrollingSelect {
public:
    ~O_CarSetupDownloadTable() override;
    void Init() override;
    void OnPageEnter() override;
    void Update() override;
    // One row per server entry, in arrival order; the first entry of a reply replaces the
    // rows shown before.
    void AddEntry(const std::string& name, const std::string& author, uint32_t id, float rating, int32_t votes);

    // Set while the rows shown are the current reply's.
    uint8_t listCleared = 0;
    // The player was ready last frame: the waiting row goes once the login is through,
    // so that a server without setups shows an empty list rather than the waiting text.
    uint8_t wasReady = 0;

private:
    void ShowSingleRow(const char* key);
};

class O_CarSetupDownloadButton : public Options_MultiLineButton {
public:
    static O_CarSetupDownloadTable* table;

    O_CarSetupDownloadButton();
    void OnPageEnter() override { cooldown = 0.0f; }
    int OnUpdateHook() override;
    int OnReleaseHook() override;

    float cooldown = 0.0f;
};

class O_CarSetupVoteButton : public Options_MultiLineButton {
public:
    O_CarSetupVoteButton() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;

    float cooldown = 0.0f;
};

class O_CarSetupUploadButton : public Options_MultiLineButton {
public:
    // The name the maker's own account uploads under; setups by it never go up again.
    static constexpr const char* kMakerAccount = "halvik";

    O_CarSetupUploadButton() : Options_MultiLineButton(true) {}
    void OnPageEnter() override;
    void OnPageLeave() override;
    int OnUpdateHook() override;
    int OnReleaseHook() override;

    // Whether the garage list's selected setup may go up; decided again only when the
    // selection's path changed.
    bool CheckAllowed();

    uint8_t allowed = 0;
    std::string lastPath;
    float cooldown = 0.0f;
};

} // namespace tarn
