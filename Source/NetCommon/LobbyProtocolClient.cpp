/*
 * Packs requests to the master server into bit messages, and unpacks incoming ones by their 8-bit
 * id to pass them to callbacks. The lobby client stores nothing but its callback pointer, so
 * users, rooms and games have to be collected behind the callbacks. The game-server client holds a
 * copy of the hosted game's record, renewed on connecting and before each status reply. It
 * registers at once in plain form or, for a competition, announces that first and registers
 * encrypted when asked.
 */
#include "NetCommon/LobbyProtocolClient.h"

#include <algorithm>

#include "Framework/BitBuffer.h"

namespace tarn {

// --- Lobby -----------------------------------------------------------------------------

void LobbyProtocolClient::OnConnected()
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestLogin, 8);
    // Without callbacks the login still goes out, with an empty name.
    WriteText(message, callbacks_ ? callbacks_->GetLoginName() : std::string());
    Send(message);
}

bool LobbyProtocolClient::SendLobbyChat(const std::string& text)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestLobbyChat, 8);
    WriteText(message, text);
    return Send(message);
}

bool LobbyProtocolClient::SendPrivateChat(uint32_t userId, const std::string& text)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestPrivateChat, 8);
    message.WriteBits(userId, 32);
    WriteText(message, text);
    return Send(message);
}

bool LobbyProtocolClient::SendCreateChannel(const std::string& name, const std::string& password,
                                            const std::string& freeText)
{
    MemoryOutBitBuffer message;
    // Three texts travel here, so their bytes are added to the usual budget: 10, 5 and 20 bytes
    // add 35 * 8 = 280 bits.
    message.Allocate(kMessageBits + static_cast<uint32_t>(name.size() + password.size() + freeText.size()) * 8);
    message.WriteBits(kRequestCreateChannel, 8);
    WriteText(message, name);
    WriteText(message, password);
    WriteText(message, freeText);
    return Send(message);
}

bool LobbyProtocolClient::SendJoinChannel(uint32_t roomId, const std::string& password)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestJoinChannel, 8);
    message.WriteBits(roomId, 32);
    WriteText(message, password);
    return Send(message);
}

bool LobbyProtocolClient::SendRequest5()
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestChannelList, 8);
    return Send(message);
}

bool LobbyProtocolClient::SendGameListRequest(const GameListFilter& filter)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestGameList, 8);
    // The filter writes its mask and then just the slots marked present; a value set without
    // SetPresent does not reach the lobby.
    filter.Write(message);
    return Send(message);
}

// Each case reads its fields in wire order before it looks at the callbacks. Unknown ids, and the
// client's own request ids, reach the default and are ignored.
void LobbyProtocolClient::HandleMessage(MemoryInBitBuffer& message, uint32_t, bool)
{
    const uint32_t id = message.ReadBits(8);
    std::string text;
    std::string second;
    switch (id) {
    case kReplyOwnUserId: {
        const uint32_t user = message.ReadBits(32);
        if (callbacks_)
            callbacks_->OnOwnUserId(user);
        break;
    }
    case kReplyChatLine: {
        const uint32_t user = message.ReadBits(32);
        ReadText(message, text);
        if (callbacks_)
            callbacks_->OnChatLine(0, user, text);
        break;
    }
    // This reply carries no user id; the 0 passed on is a filler and names no user.
    case kReplyLobbyLine:
        ReadText(message, text);
        if (callbacks_)
            callbacks_->OnChatLine(1, 0, text);
        break;
    case kReplyPrivateMessage: {
        const uint32_t user = message.ReadBits(32);
        ReadText(message, text);
        if (callbacks_)
            callbacks_->OnPrivateMessage(user, text);
        break;
    }
    case kReplyPrivateChatFailed: {
        const uint32_t user = message.ReadBits(32);
        if (callbacks_)
            callbacks_->OnPrivateChatFailed(user);
        break;
    }
    case kReplyUsersCleared:
        if (callbacks_)
            callbacks_->OnUsersCleared();
        break;
    case kReplyUserAdded: {
        const uint32_t user = message.ReadBits(32);
        ReadText(message, text);
        if (callbacks_)
            callbacks_->OnUserAdded(user, text);
        break;
    }
    case kReplyUserRemoved: {
        const uint32_t user = message.ReadBits(32);
        if (callbacks_)
            callbacks_->OnUserRemoved(user);
        break;
    }
    case kReplyChatRoom: {
        const uint32_t room = message.ReadBits(32);
        ReadText(message, text);
        ReadText(message, second);
        // The flag comes last on the wire but second in the callback. Reading into locals keeps
        // the wire order, which C++ does not guarantee for reads placed among the arguments.
        const bool flag = message.ReadBits(1) != 0;
        if (callbacks_)
            callbacks_->OnChatRoom(room, flag, text, second);
        break;
    }
    case kReplyChatRoomFull: {
        const uint32_t room = message.ReadBits(32);
        if (callbacks_)
            callbacks_->OnChatRoomFull(room);
        break;
    }
    case kReplyChatRoomMissing:
        if (callbacks_)
            callbacks_->OnChatRoomMissing();
        break;
    case kReplyGameListCleared:
        if (callbacks_)
            callbacks_->OnGameListCleared();
        break;
    case kReplyGame: {
        GameInfo game;
        game.Read(message);
        if (callbacks_)
            callbacks_->OnGame(game);
        break;
    }
    case kReplyGameListComplete:
        if (callbacks_)
            callbacks_->OnGameListComplete();
        break;
    default:
        break;
    }
}

// --- Game server -----------------------------------------------------------------------

GameServerProtocolClient::GameServerProtocolClient(uint32_t competitionId, const std::string& password)
    : competitionId_(competitionId), password_(password)
{
}

// Without callbacks the last copy stays, which before the first call is a default record.
void GameServerProtocolClient::TakeHostedGame()
{
    if (callbacks_)
        game_ = callbacks_->GetHostedGame();
}

bool GameServerProtocolClient::SendRegistration(bool encrypted)
{
    // Sized from the record, so that a long car filter or name is never cut.
    MemoryOutBitBuffer message;
    // The 8 is the message id. A full car filter alone has 255 * 8 = 2040 bits, more than
    // kRegistrationBits.
    message.Allocate(std::max(kRegistrationBits, 8 + game_.GetBitSize()));
    message.WriteBits(kRequestRegister, 8);
    game_.Write(message);
    return encrypted ? SendEncrypted(message) : Send(message);
}

void GameServerProtocolClient::OnConnected()
{
    // Taken before the choice below, because the later answer to a record request sends game_
    // without fetching it again.
    TakeHostedGame();
    // With either the id or the password missing, the game registers as an ordinary one. The
    // password is not written here: it serves as the key through GetEncryptionKey, and the record
    // follows on kMessageRecordRequest.
    if (competitionId_ != 0 && !password_.empty()) {
        MemoryOutBitBuffer message;
        message.Allocate(kMessageBits);
        message.WriteBits(kRequestCompetition, 8);
        message.WriteBits(competitionId_, 32);
        Send(message);
        return;
    }
    SendRegistration(false);
}

void GameServerProtocolClient::HandleMessage(MemoryInBitBuffer& message, uint32_t, bool encrypted)
{
    const uint32_t id = message.ReadBits(8);
    if (id == kMessageNotice) {
        if (callbacks_)
            callbacks_->OnNotice();
    } else if (id == kMessageStatusRequest) {
        // Players and time left change while the game runs, so the copy is renewed first;
        // GetRegisteredGame shows the renewed record from then on.
        TakeHostedGame();
        GameStatus status;
        status.track = game_.track;
        status.players = game_.players;
        status.session = game_.session;
        status.timeLeft = game_.timeLeft;
        MemoryOutBitBuffer reply;
        reply.Allocate(kMessageBits + TextBits(status.track));
        reply.WriteBits(kRequestStatus, 8);
        status.Write(reply);
        // The answer goes out in the form in which the request came, encrypted or plain.
        if (encrypted)
            SendEncrypted(reply);
        else
            Send(reply);
    } else if (id == kMessageRecordRequest && encrypted) {
        // A record request that arrives unencrypted is ignored, so a competition's record is not
        // sent in plain form.
        SendRegistration(true);
    }
}

void GameServerProtocolClient::GetEncryptionKey(std::vector<uint8_t>& key)
{
    // Replaces whatever key held; the bytes go in as stored, without a terminator.
    key.assign(password_.begin(), password_.end());
}

// Just reports the failure; no plain registration is tried in its place.
void GameServerProtocolClient::OnEncryptionFailed()
{
    if (callbacks_)
        callbacks_->OnEncryptionFailed();
}

} // namespace tarn
