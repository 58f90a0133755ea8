#pragma once
// Online-service clients that the application frame starts, polls and shuts down.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NetCommon/Competitions.h"
#include "NetCommon/TimeTrialProtocolClient.h"

namespace tarn {

class ClientConnection;

class TimeTrialOnlineCallbacks : public TimeTrialProtocolClientCallbacks {};

// Time trial online for the menus: keeps the requests the time-trial widgets make until
// the connection to the time-trial server is up, serves them in a fixed order, moves the
// lap files in chunks and exposes a state that the status widget shows.
class TimeTrialOnline : private TimeTrialOnlineCallbacks {
public:
    enum State : int32_t {
        kStateCouldNotConnect = 0,
        kStateConnecting = 1,
        kStateConnected = 2,
        kStateIdle = 3,
        kStateDownloadingList = 4,
        kStateCheckingTopPosition = 5,
        kStateUploading = 6,
        kStateDownloading = 7,
    };
    static constexpr float kConnectLimitSeconds = 25.0f;
    static constexpr uint32_t kMaxPacketSize = 10240;

    static TimeTrialOnline& Instance();
    // Whether the object exists now.
    static bool Exists();
    static void DestroyInstance();
    // The status widget's text of a state; empty for unknown ones.
    static const char* GetStateText(int32_t state);

    void SetServerAddress(const std::string& address);
    bool IsConnected() const;
    void RequestTable();
    void RequestTopPositionCheck();
    void RequestDownload();
    void RequestUpload();
    void RequestCancel();
    void Update(float dt);

    // The table widget names the row the player selected; null for none.
    void SetSelectedEntry(const TimeTrialEntry* entry) { selectedEntry_ = entry; }
    const TimeTrialEntry* GetSelectedEntry() const { return selectedEntry_; }
    int32_t GetState() const { return state_; }
    uint8_t GetDownloadPercent() const { return downloadPercent_; }
    uint8_t GetUploadPercent() const { return uploadPercent_; }
    uint8_t GetTopPosition() const { return topPosition_; }
    uint8_t GetTableSize() const { return tableSize_; }
    // The entries of the download list's rows, in row order, while that list is no
    // time-trial table (which owns the entries of its rows itself).
    const std::vector<std::unique_ptr<TimeTrialEntry>>& GetTableEntries() const { return tableEntries_; }
    // The popup page shown last, empty before any.
    const std::string& GetLastPopup() const { return lastPopup_; }
    TimeTrialProtocolClient& GetClient() { return *client_; }

    // The local file of a downloaded lap: the time-attack folder, the driver's name with
    // every character other than a letter, digit, blank, '-', '_', '(' or ')' made '_',
    // " - ", the lap time with ':' and '.' made '_', and "_.ta".
    static std::string LocalLapFileName(const TimeTrialEntry& entry);

private:
    TimeTrialOnline();
    ~TimeTrialOnline() override;

    void StartConnecting();
    void ServeTable();
    void ServeTopPositionCheck();
    void ServeDownload();
    void ServeUpload();
    void ServeCancel();
    void SendNextChunk();
    void ShowPopup(const char* page);
    const TimeTrialEntry* SelectedDownloadEntry() const;
    std::string SelectedUploadFile() const;
    static std::string CurrentTrack();

    void OnTable(std::vector<std::unique_ptr<TimeTrialEntry>>& entries, bool clear) override;
    void OnDownloadComplete(uint32_t size, const uint8_t* bytes) override;
    void OnTopPositionAnswer(int kind, uint32_t a, uint32_t b) override;
    void OnChunkAcknowledged() override { chunkAcknowledged_ = 1; }
    void OnNotFound() override;
    void OnReply14() override {}
    void OnDownloadProgress(float fraction) override;
    void OnDownloadFailed() override;

    std::unique_ptr<TimeTrialProtocolClient> client_;
    std::unique_ptr<ClientConnection> connection_;
    const TimeTrialEntry* selectedEntry_ = nullptr;
    std::string serverAddress_;
    uint8_t tableRequested_ = 0;
    uint8_t checkRequested_ = 0;
    uint8_t downloadRequested_ = 0;
    uint8_t uploadRequested_ = 0;
    uint8_t cancelRequested_ = 0;
    uint8_t chunkAcknowledged_ = 0;
    std::vector<uint8_t> uploadData_;
    bool hasUploadData_ = false;
    int32_t uploadSize_ = -1;
    int32_t uploadPosition_ = -1;
    int32_t state_ = kStateIdle;
    float connectTimer_ = 0.0f;
    uint8_t connecting_ = 0;
    uint8_t wasConnected_ = 0;
    uint8_t topPosition_ = 0;
    uint8_t tableSize_ = 0;
    uint8_t downloadPercent_ = 0;
    uint8_t uploadPercent_ = 0;
    std::vector<std::unique_ptr<TimeTrialEntry>> tableEntries_;
    std::string lastPopup_;
};

} // namespace tarn
