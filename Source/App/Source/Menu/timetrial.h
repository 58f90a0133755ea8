#pragma once
// The time-trial pages' gizmos: the three lap tables (the player's laps to upload, the
// laps on this computer and the online leaderboard), the details panel of the selected
// lap, the connection status text and the transfer, refresh and unload buttons.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/scrollingselect.h"
#include "NetCommon/TimeTrialProtocolClient.h"

namespace tarn {

struct GhostInfo;

class O_TimeTrialTable : public Options_ScrollingSelect {
public:
    enum Mode : uint8_t { kUpload = 0, kDownload = 1, kLocal = 2 };
    // The key whose down state refreshes the online table.
    static constexpr int kRefreshKey = 63;

    O_TimeTrialTable() = default;
    ~O_TimeTrialTable() override;

    void Init() override;
    void OnPageEnter() override;
    void Update() override;
    int OnPressHook() override;

    // The local or upload table from the ghost files of the current track.
    void FillFromFiles();
    // Deletes every online entry (and forgets the client's selection of one of them).
    void ClearEntries();
    void ClearAll();
    // The table takes the entry over; row i and entry i belong together.
    void AddEntry(std::unique_ptr<TimeTrialEntry> entry);
    // The entry at an index; null outside the list.
    const TimeTrialEntry* GetEntry(int index) const;
    int GetEntryCount() const { return static_cast<int>(entries.size()); }
    uint8_t GetMode() const { return mode; }
    void SetMode(uint8_t value) { mode = value; }

    // The time-attack folder of the current track, with its trailing separator.
    static std::string TimeAttackFolder();
    // The difficulty's name as shown ("UNKOWN" for a value outside 0 to 3), translated.
    static const char* DifficultyName(int32_t difficulty);

private:
    // Empties rows and entries and asks the client for the table again.
    void RequestOnlineTable();
    bool OwnsEntry(const TimeTrialEntry* entry) const;

    std::vector<std::unique_ptr<TimeTrialEntry>> entries;
    uint8_t mode = kUpload;
};

// The selected lap's settings.
class O_TimeTrialInfo : public Options_Text {
public:
    enum Value { kManufacturer, kDamage, kWeather, kGearbox, kAntilock, kTraction, kValues };

    O_TimeTrialInfo();
    ~O_TimeTrialInfo() override;

    void OnPageEnter() override;
    void Update() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;

    void ShowEntry(const TimeTrialEntry& entry);
    void ShowGhost(const GhostInfo& info);
    void ClearValues();
    // The label and value as shown (translated; the manufacturer upper-cased).
    std::string GetLabelText(int n) const;
    std::string GetValueText(int n) const;

private:
    void ShowGhostFile(const char* tableName);

    std::string labels[kValues];
    std::string values[kValues]; // dictionary ids, except the damage text and the manufacturer
};

class O_TimeTrialStatus : public Options_Text {
public:
    O_TimeTrialStatus() : Options_Text(1, -1) {}
    ~O_TimeTrialStatus() override;

    void Init() override;
    void Update() override;
    const std::string& GetStatusText() const { return statusText; }
    const std::string& GetTransferText() const { return transferText; }
    int32_t GetShownState() const { return shownState; }

private:
    void ShowState(int32_t state);

    int32_t shownState = 3;
    std::string transferText;
    std::string statusText;
};

// The OK-less button of the transfer popup: it cancels, and shows the transfer's progress.
class O_TimeTrialCancel : public Options_MultiLineButton {
public:
    O_TimeTrialCancel() : Options_MultiLineButton(true) {}
    void OnPageEnter() override;
    int OnUpdateHook() override;
    int OnReleaseHook() override;
    int32_t GetTransferKind() const { return transferKind; }

private:
    int32_t transferKind = 0;
};

class O_TimeTrialRefresh : public Options_MultiLineButton {
public:
    O_TimeTrialRefresh() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class O_TimeTrialUnload : public Options_MultiLineButton {
public:
    O_TimeTrialUnload() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;
};

} // namespace tarn
