#pragma once
// The small object through which the session layer, the dedicated server and the menus
// use the master server: the lobby login, chat and chat rooms, the game list, hosting a
// game and joining one. It owns the master server connection and holds the callbacks
// that keep the multiplayer pages current. One exists per program, made by the session
// manager; everything runs on the main thread.
#include <cstdint>
#include <memory>
#include <string>

namespace tarn {

struct GameInfo;
class MasterServerConnection;

// Each entry may be unset; the connection skips an unset one.
struct LobbyUiCallbacks {
    void (*onChatLine)(const char* text) = nullptr;
    void (*onWhisperTarget)(uint32_t userId, const char* name) = nullptr;
    void (*onUsersCleared)() = nullptr;
    void (*onServerListCleared)() = nullptr;
    void (*onUserAdded)(uint32_t userId, const char* name) = nullptr;
    // The record belongs to the connection and is read during the call.
    void (*onGameRow)(uint32_t gameId, const GameInfo* game, int32_t pingMs) = nullptr;
    void (*onUserRemoved)(uint32_t userId) = nullptr;
    void (*onGameListStarted)() = nullptr;
    void (*onGameListComplete)() = nullptr;
    void (*onChatRoomsCleared)() = nullptr;
    void (*onChatRoom)(uint32_t roomId, const char* name, bool hasPassword, bool flag) = nullptr;
};

// The values of a hosted game, in the order the lobby registers them.
struct HostedGameArguments {
    uint8_t dedicated = 0;
    const char* gameName = nullptr;
    const char* track = nullptr;
    int32_t raceLengthMinutes = 0;
    int32_t raceLaps = 0;
    int32_t unused6 = 0;
    int32_t damage = 0;
    const char* gameDatabase = nullptr;
    int32_t maxPlayers = 0;
    int32_t passwordSet = 0;
    int32_t port = 0;
    int32_t connectionType = 0;
    int32_t weather = 0;
    int32_t tyreWear = 0;
    int32_t fuelUse = 0;
    int32_t flagRules = 0;
    int32_t failureRate = 0;
    int32_t unused18 = 0;
    int32_t arcadeValue = 0;
    int32_t difficulty = 0;
    int32_t runPractice1 = 0;
    int32_t runPractice2 = 0;
    int32_t runQualify = 0;
    int32_t runRace = 0;
    int32_t runSecondRace = 0;
    int32_t forceCockpit = 0;
    int32_t carFilterLength = 0;
    const uint8_t* carFilter = nullptr;
    int32_t competitionMode = 0;
    int32_t competitionId = 0;
    int32_t serverId = 0;
    const char* resultsServer = nullptr;
    const char* competitionPassword = nullptr;
};

class Lobby {
public:
    static constexpr size_t kMaxLoginName = 255;
    // JoinGame's result for a track that is not installed.
    static constexpr int kTrackMissing = 19;
    // The session value of a hosted game whose event is being loaded (-2 as a byte).
    static constexpr uint8_t kSessionLoading = 254;

    explicit Lobby(const LobbyUiCallbacks& callbacks);
    ~Lobby();
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    // Removes every comma, in place: the lobby's lists are comma-separated.
    static void RemoveCommas(std::string& text);

    const LobbyUiCallbacks& GetUiCallbacks() const { return uiCallbacks_; }
    // A program without menus (the dedicated server) drops every callback.
    void ClearUiCallbacks();
    void Update();
    int Login(const char* name, int32_t competitionMode, int32_t competitionId);
    void Reconnect();
    int Disconnect();
    // Keeps the lobby link up from now on, making it again when it drops.
    void KeepLobbyConnected();
    int SendChat(const char* text);
    void SetWhisperTarget(uint32_t userId, const char* name);
    // The typed password goes to the lobby, which refuses a wrong one with the chat line
    // "Incorrect Password.".
    int JoinChatRoom(uint32_t roomId, const char* password);
    bool RoomHasPassword(uint32_t roomId) const;
    std::string GetRoomName(uint32_t roomId) const;
    // Asks for the room and returns 0 at once: the lobby announces the new room in its
    // room list, from which the player joins it.
    int CreateChatRoom(const char* name, const char* password, const char* freeText);
    const GameInfo* FindGame(uint32_t gameId) const;
    uint32_t GetOwnUserId() const;
    uint32_t GetCurrentRoomId() const;
    const std::string& GetWhisperName() const;
    void ClearWhisperName();
    // Chat lines handed to the connection so far.
    int GetSentChatCount() const { return sentChats_; }
    int HostGame(const HostedGameArguments& arguments);
    // 0 when the track of the joined session is installed (the lobby is left), else 19.
    int JoinGame(uint32_t gameId, const char* trackName);
    int StopHosting();
    int SetHostedGameState(uint8_t session);
    void SetHostedTrack(const char* track);
    void SetLobbyAddress(const char* address);
    std::string GetTimeTrialAddress() const;

    // Called by the connection when a room it asked for was announced.
    void SetCreateResult(uint32_t roomId) { createResult_ = roomId; }
    const std::string& GetLoginName() const { return loginName_; }
    MasterServerConnection* GetConnection() { return connection_.get(); }
    const MasterServerConnection* GetConnection() const { return connection_.get(); }
    // Frames stepped so far.
    int GetUpdateCount() const { return updates_; }

private:
    std::unique_ptr<MasterServerConnection> connection_;
    std::string loginName_;
    LobbyUiCallbacks uiCallbacks_;
    uint32_t createResult_ = 0;
    int updates_ = 0;
    int sentChats_ = 0;
};

} // namespace tarn
