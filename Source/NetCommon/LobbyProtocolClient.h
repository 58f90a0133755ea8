#pragma once
// The lobby and game-server protocols of the master server. The lobby client (protocol 0)
// logs a player in, carries the lobby and private chat, the chat rooms, the users and the
// game list; the game-server client (protocol 1) registers a hosted game and keeps its
// status current.
#include <cstdint>
#include <string>

#include "NetCommon/GameRecords.h"
#include "NetCommon/ProtocolClient.h"

namespace tarn {

class LobbyProtocolClientCallbacks {
public:
    virtual ~LobbyProtocolClientCallbacks() = default;
    virtual std::string GetLoginName() = 0;
    virtual void OnGameListCleared() = 0;
    virtual void OnGame(const GameInfo& game) = 0;
    virtual void OnGameListComplete() = 0;
    // password: empty for an open room; the lobby shows a protected one as "*".
    virtual void OnChatRoom(uint32_t id, bool flag, const std::string& name, const std::string& password) = 0;
    virtual void OnOwnUserId(uint32_t id) = 0;
    virtual void OnUsersCleared() = 0;
    virtual void OnUserAdded(uint32_t id, const std::string& name) = 0;
    virtual void OnUserRemoved(uint32_t id) = 0;
    // No lobby reply calls it.
    virtual void OnChatRoomCreated(uint32_t /*id*/) {}
    virtual void OnChatRoomFull(uint32_t id) = 0;
    virtual void OnChatRoomMissing() = 0;
    // kind 0: a user's line (with the user id); 1: a line of the lobby itself.
    virtual void OnChatLine(int kind, uint32_t userId, const std::string& text) = 0;
    virtual void OnPrivateMessage(uint32_t userId, const std::string& text) = 0;
    virtual void OnPrivateChatFailed(uint32_t userId) = 0;
};

class LobbyProtocolClient : public ProtocolClient {
public:
    static constexpr int kProtocolId = 0;
    static constexpr int kProtocolVersion = 1;

    enum : uint8_t {
        kRequestLogin = 0,
        kRequestLobbyChat = 1,
        kRequestPrivateChat = 2,
        kRequestCreateChannel = 3,
        kRequestJoinChannel = 4,
        kRequestChannelList = 5,
        kRequestGameList = 6,
        kReplyOwnUserId = 7,
        kReplyChatLine = 8,
        kReplyLobbyLine = 9,
        kReplyPrivateMessage = 10,
        kReplyPrivateChatFailed = 11,
        kReplyUsersCleared = 12,
        kReplyUserAdded = 13,
        kReplyUserRemoved = 14,
        kReplyChatRoom = 15,
        kReplyChatRoomFull = 16,
        kReplyChatRoomMissing = 17,
        kReplyGameListCleared = 18,
        kReplyGame = 19,
        kReplyGameListComplete = 20,
    };

    void SetCallbacks(LobbyProtocolClientCallbacks* callbacks) { callbacks_ = callbacks; }

    int GetProtocolId() const override { return kProtocolId; }
    int GetProtocolVersion() const override { return kProtocolVersion; }
    // Sends the login request with the name from the callbacks.
    void OnConnected() override;
    void HandleMessage(MemoryInBitBuffer& message, uint32_t accountId, bool encrypted) override;

    bool SendLobbyChat(const std::string& text);
    bool SendPrivateChat(uint32_t userId, const std::string& text);
    bool SendCreateChannel(const std::string& name, const std::string& password, const std::string& freeText);
    // The typed password travels with the join (empty for an open room); the lobby
    // checks it, so that no client needs to know a room's password.
    bool SendJoinChannel(uint32_t roomId, const std::string& password);
    // Asks for the chat rooms.
    bool SendRequest5();
    bool SendGameListRequest(const GameListFilter& filter);

private:
    LobbyProtocolClientCallbacks* callbacks_ = nullptr;
};

class GameServerProtocolClientCallbacks {
public:
    virtual ~GameServerProtocolClientCallbacks() = default;
    // A copy of the hosted game's record, with its current players and time left.
    virtual GameInfo GetHostedGame() = 0;
    virtual void OnNotice() = 0;
    virtual void OnEncryptionFailed() = 0;
};

class GameServerProtocolClient : public ProtocolClient {
public:
    static constexpr int kProtocolId = 1;
    static constexpr int kProtocolVersion = 1;
    // The registration's message size when its texts and car filter are short.
    static constexpr uint32_t kRegistrationBits = 2016;

    enum : uint8_t {
        kRequestRegister = 0,
        kRequestStatus = 1,
        kRequestCompetition = 2,
        kMessageNotice = 3,
        kMessageStatusRequest = 4,
        kMessageRecordRequest = 5,
    };

    // An ordinary game passes 0 and an empty password.
    GameServerProtocolClient(uint32_t competitionId, const std::string& password);

    void SetCallbacks(GameServerProtocolClientCallbacks* callbacks) { callbacks_ = callbacks; }

    int GetProtocolId() const override { return kProtocolId; }
    int GetProtocolVersion() const override { return kProtocolVersion; }
    void OnConnected() override;
    void HandleMessage(MemoryInBitBuffer& message, uint32_t accountId, bool encrypted) override;
    // The password's bytes: an ordinary game has none, so a key challenge ends it.
    void GetEncryptionKey(std::vector<uint8_t>& key) override;
    void OnEncryptionFailed() override;

    const GameInfo& GetRegisteredGame() const { return game_; }

private:
    bool SendRegistration(bool encrypted);
    void TakeHostedGame();

    GameServerProtocolClientCallbacks* callbacks_ = nullptr;
    uint32_t competitionId_;
    std::string password_;
    GameInfo game_;
};

} // namespace tarn
