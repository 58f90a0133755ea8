#pragma once
// The buttons of the multiplayer and online lobby pages: hosting, the LAN and online game
// lists, joining a game (with its password and the join's progress until the session
// description has arrived), the lobby's chat rooms and chat macros, and the track
// settings of a hosted game. The session (NetComm) and the lobby keep the state; the
// joining buttons keep only their countdown.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/onlinelists.h"

namespace tarn {

class NetSessionSettings;

// Deletes every row of the host and client chat outputs and of the online chat list.
void ClearChatLists();

// The page that shows the join-failure text, and the unique lists these buttons use.
namespace multiids {
constexpr const char* kJoinFailurePage = Options_OnlinePlayers::kFailurePage;
constexpr int32_t kHostChatOutput = 28;
constexpr int32_t kClientChatOutput = 27;
constexpr int32_t kLanGameList = 26;
} // namespace multiids

class Options_HostButton : public Options_MultiLineButton {
public:
    Options_HostButton() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

// The buttons that send a join request and then follow it: while the countdown runs they
// are disabled and watch for the session's failure, and once the session's settings have
// arrived they accept or refuse the game.
class Options_JoinProgressButton : public Options_MultiLineButton {
public:
    static constexpr float kJoinSeconds = 4.0f;
    enum class Kind { kLan, kOnline, kPassword };

    explicit Options_JoinProgressButton(Kind kind) : Options_MultiLineButton(true), joinKind(kind) {}
    int OnUpdateHook() override;
    float GetCountdown() const { return countdown; }
    void StartCountdown() { countdown = kJoinSeconds; }

protected:
    // The selected online game's id, 0 when there is none.
    static int32_t SelectedOnlineGameId(Options_Screens* screens);
    // Sends the join to the online game by its address; true when it went out.
    static bool JoinOnlineGame(int32_t gameId, const char* password);

    float countdown = 0.0f;

private:
    // The session's settings as the join accepts them: its game database installed here
    // and its cars or its track known; the lobby's consent for an online game.
    void FollowJoin();
    void Refuse(const char* textId);
    Kind joinKind;
};

class Options_JoinButton : public Options_JoinProgressButton {
public:
    Options_JoinButton() : Options_JoinProgressButton(Kind::kLan) {}
    int OnReleaseHook() override;
};

class Options_OnlineJoinButton : public Options_JoinProgressButton {
public:
    Options_OnlineJoinButton() : Options_JoinProgressButton(Kind::kOnline) {}
    int OnReleaseHook() override;
};

class Options_MultiplayerPasswordOK : public Options_JoinProgressButton {
public:
    Options_MultiplayerPasswordOK() : Options_JoinProgressButton(Kind::kPassword) {}
    int OnPressHook() override;
};

// Hosts a session with the typed name and the player's settings, or applies changed
// settings to the running one.
class Options_MultiSettingsOK : public Options_MultiLineButton {
public:
    Options_MultiSettingsOK() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class Options_MultiRefreshList : public Options_MultiLineButton {
public:
    static constexpr const char* kLanListPage = "SUMMARY_MPLIST";
    Options_MultiRefreshList() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class Options_MultiRefreshStop : public Options_MultiLineButton {
public:
    Options_MultiRefreshStop() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class Options_MultiAddServer : public Options_MultiLineButton {
public:
    Options_MultiAddServer() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

// Caption 3 is the macro: a vote command or a chat line.
class Options_MultiChatMacro : public Options_MultiLineButton {
public:
    static constexpr int kMaxChatText = 155;
    Options_MultiChatMacro() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
    // The vote request the macro names (1, 2, 4, 5), 0 for a chat line.
    static int32_t VoteRequestOf(const char* macro);
};

// LAN (0) or internet (1) games.
class Options_MultiMode : public Options_MultiLineButton {
public:
    explicit Options_MultiMode(int32_t kind) : Options_MultiLineButton(true), kind(kind) {}
    int OnReleaseHook() override;

private:
    int32_t kind;
};

// Into the online lobby, for a competition when its custom data names one.
class Options_Online_Button_MP : public Options_MultiLineButton {
public:
    static constexpr const char* kGameListId = "ZRK_ONLINE_GAMELIST";
    Options_Online_Button_MP() : Options_MultiLineButton(true) {}
    bool ReadCustomData(LineParser* reader) override;
    int OnReleaseHook() override;
    int32_t GetCompetitionMode() const { return competitionMode; }
    int32_t GetCompetitionId() const { return competitionId; }

private:
    int32_t competitionMode = 0;
    int32_t competitionId = 0;
};

// Joins the selected chat room with the typed password; the lobby refuses a wrong one.
class Options_MultiplayerChatPasswordOK : public Options_MultiLineButton {
public:
    Options_MultiplayerChatPasswordOK() : Options_MultiLineButton(true) {}
    int OnPressHook() override;
};

class Options_CreateChatRoom : public Options_MultiLineButton {
public:
    Options_CreateChatRoom() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class Options_OnlineChatButton : public Options_MultiLineButton {
public:
    Options_OnlineChatButton() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
};

class Options_OnlineNewChatButton : public Options_MultiLineButton {
public:
    static constexpr const char* kCreatePage = "MULTI CHATROOM CREATE";
    Options_OnlineNewChatButton() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class Options_OnlineRulesButton : public Options_MultiLineButton {
public:
    Options_OnlineRulesButton() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
};

// The online page's key button: it does what its menu file's actions say, and nothing of
// its own.
class Options_Online_Button_CDKey : public Options_MultiLineButton {
public:
    Options_Online_Button_CDKey() : Options_MultiLineButton(true) {}
};

class Options_Online_Button_Exit : public Options_MultiLineButton {
public:
    Options_Online_Button_Exit() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class Options_Button_MPClient_Back : public Options_MultiLineButton {
public:
    Options_Button_MPClient_Back() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class Options_Online_Button_Login_OK : public Options_MultiLineButton {
public:
    static constexpr const char* kLobbyPage = "ZRK_ONLINE_LOBBY";
    Options_Online_Button_Login_OK() : Options_MultiLineButton(true) {}
    void OnPageEnter() override;
    int OnReleaseHook() override;
};

// The hosted game's rules for the chosen track: a hill climb's single run, an arcade
// session's car, the features this game has.
class Options_ButtonMP_TrackLocked : public Options_MultiLineButton {
public:
    static constexpr const char* kNeedCarPopup = "POPUP_NEED_QDASH_CAR";
    static constexpr int32_t kArcadeVehicleKind = 18;
    Options_ButtonMP_TrackLocked() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;
};

} // namespace tarn
