/*
 * Declares gizmos that combine a menu control with the callback interface of the competition
 * manager. The manager identifies a request through the getters, such as GetCompetitionId, and
 * delivers the answer through the On... methods. CompetitionWidgetBase gives these empty bodies,
 * so a gizmo overrides only the answers it needs. The select button holds the most state: its
 * status, address, countdown and register fields are written by callbacks and by Refresh, then
 * read by the press and the per-frame Step.
 */
#pragma once
// The gizmos of the online competition pages: the controller that keeps the competition
// list connected, the player's status text, the leaderboard, the competition's web
// address and the button that joins the right server or starts the registration program.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/scrollingselect.h"
#include "Framework/Timer.h"
#include "NetCommon/Competitions.h"

namespace tarn {

// The registration program, in the install folder.
constexpr const char* kRegistrationProgram = "Registration_Steam.exe";

// Ties the CompetitionManager connection to the page: open from OnPageEnter to OnPageLeave, and
// serviced by Update in between.
class O_CompetitionController : public Options_MultiLineButton {
public:
    void OnPageEnter() override;
    void OnPageLeave() override;
    void Update() override;
};

// The answers a gizmo does not use.
class CompetitionWidgetBase : public CompetitionStatusManagerCallbacks {
public:
    int32_t GetCompetitionMode() override { return 0; }
    int32_t GetCompetitionId() override { return competitionId; }
    // Overridden by the select button, whose answer depends on its stage.
    bool IsJoinButton() override { return false; }
    void OnStatusText(std::string) override {}
    void OnCompetitionStatus(std::string, uint8_t, uint32_t, bool, bool) override {}
    void OnServerAddress(uint32_t, uint16_t) override {}
    void OnUrl(std::string) override {}
    void OnLeaderboard(const Leaderboard&) override {}
    void OnNotRegistered() override {}

    // Reads "CompetitionId".
    bool ReadCompetitionId(LineParser* reader);

    // Set from the page data or through SetCompetitionId, and returned to the manager by
    // GetCompetitionId. The url and select buttons start at -1 instead of 0.
    int32_t competitionId = 0;
};

// Shows the player's standing as text. It asks on page entry and changes its caption only when a
// reply brings a different text.
class Options_CompetitionStatus : public Options_Text, public CompetitionWidgetBase {
public:
    Options_CompetitionStatus() : Options_Text(1, -1) {}
    ~Options_CompetitionStatus() override;
    bool ReadCustomData(LineParser* reader) override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    void OnStatusText(std::string text) override;
    void OnCompetitionStatus(std::string name, uint8_t status, uint32_t serverId, bool spectator, bool e) override;

private:
    void Show(const char* text);
};

// Fills its scrolling list from one leaderboard reply for each page entry.
class Options_CompetitionLeaderboard : public Options_ScrollingSelect, public CompetitionWidgetBase {
public:
    ~Options_CompetitionLeaderboard() override;
    bool ReadCustomData(LineParser* reader) override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    void OnLeaderboard(const Leaderboard& board) override;
};

// Stays disabled until the competition's web address arrives, then shows that address as its
// second caption and opens it on release.
class Options_CompetitionUrlButton : public Options_MultiLineButton,
                                     public CompetitionWidgetBase,
                                     public CompetitionDetailWidget {
public:
    Options_CompetitionUrlButton() { competitionId = -1; }
    ~Options_CompetitionUrlButton() override;
    bool ReadCustomData(LineParser* reader) override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    int OnReleaseHook() override;
    void OnStatusText(std::string text) override;
    void OnUrl(std::string url) override;
    // Changes the id only; a request already sent is not repeated.
    void SetCompetitionId(int32_t id) override { competitionId = id; }
    const std::string& GetUrl() const { return url; }

private:
    // Empty until OnUrl; the button is enabled only after this has been set.
    std::string url;
    std::string savedCaption2;
    // Guards savedCaption2, so that a second page entry does not save an address or status text as
    // the original caption.
    bool captionSaved = false;
};

// Join and registration button, driven by stage and by the manager's replies. Expect it to be
// disabled except when a reply has shown that a press can do something.
class Options_SelectOnlineCompetitionButton : public Options_MultiLineButton,
                                              public CompetitionWidgetBase,
                                              public CompetitionDetailWidget {
public:
    // How long a direct join may take, in seconds, before Step gives up and enables the button
    // again.
    static constexpr float kJoinSeconds = 4.0f;
    // Seconds between status requests while no join is pending.
    static constexpr float kRefreshSeconds = 30.0f;

    Options_SelectOnlineCompetitionButton();
    ~Options_SelectOnlineCompetitionButton() override;
    bool ReadCustomData(LineParser* reader) override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    int OnReleaseHook() override;
    int OnUpdateHook() override;

    int32_t GetCompetitionMode() override { return competitionMode; }
    // Stages 1 and 3 are the ones where a non-spectator needs a server address.
    bool IsJoinButton() override { return stage == 1 || stage == 3; }
    void OnStatusText(std::string text) override;
    void OnCompetitionStatus(std::string name, uint8_t status, uint32_t serverId, bool spectator, bool e) override;
    void OnServerAddress(uint32_t address, uint16_t port) override;
    void OnNotRegistered() override;
    void SetCompetitionId(int32_t id) override { competitionId = id; }
    void SetRegistrationEnabled(bool enabled) override { registerEnabled = enabled ? 1 : 0; }

    // One frame of dt seconds of the per-frame step.
    void Step(float dt);
    void Refresh();
    // Takes effect with the next reply or press; it does not request the status again.
    void SetStage(int32_t value) { stage = value; }
    const char* GetCaption2Text() const { return GetCaption2().GetText(); }
    bool IsRegisterMode() const { return registerMode != 0; }
    float GetJoinCountdown() const { return joinCountdown; }
    uint32_t GetServerAddress() const { return serverAddress; }
    uint16_t GetServerPort() const { return serverPort; }

private:
    void ShowCaption2(const char* text, bool translate);
    void ShowSaved();
    void Query(uint32_t serverId);
    void LaunchRegistration();
    void EnterJoinedSession();

    // The stage this button stands for, read from "CompetitionStatus". It is separate from
    // playerStatus, and OnCompetitionStatus compares the two.
    int32_t stage = 0;
    // A dictionary key when the caption has one, otherwise its plain text; both are translated
    // again when shown.
    std::string savedCaption1;
    std::string savedCaption2;
    bool captionsSaved = false;
    // Highest byte first, as OnReleaseHook prints it. Zero, like a zero port, means that no server
    // has been offered since the last Refresh.
    uint32_t serverAddress = 0;
    uint16_t serverPort = 0;
    Timer timer;
    // Above zero only while a direct join is pending; Step uses it both as the timer and as the
    // flag for polling.
    float joinCountdown = 0.0f;
    int32_t competitionMode = 1;
    // Permission to register, from the page data or SetRegistrationEnabled. Without it
    // OnNotRegistered does nothing.
    uint8_t registerEnabled = 0;
    // Set when an unregistered player may register, and cleared by the next status reply. While
    // set, a press requests the registration program.
    uint8_t registerMode = 0;
    // When empty, a press joins serverAddress directly; otherwise it connects to the lobby and
    // this page follows the login.
    std::string lobbyPageName;
    int32_t playerStatus = 0;
    uint8_t spectator = 0;
    uint8_t secondFlag = 0;
    std::string playerName = "Noname";
    // Counts in Step and returns to zero in Refresh, also while a join holds the refresh back.
    float sinceQuery = 0.0f;
    // Set by the press and consumed by the next Step.
    uint8_t launchRequested = 0;
};

} // namespace tarn
