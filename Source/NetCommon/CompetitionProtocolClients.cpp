/*
 * Encodes the requests and decodes the replies of two competition protocols as bit-packed
 * messages. Each message opens with an 8-bit id; HandleMessage reads it, takes the fields that
 * follow in wire order and passes them to the callbacks, if set. Status messages add a 32-bit tag
 * after the id, which goes out with the request and is handed to the callback with the reply. Both
 * directions of the short-text and leaderboard formats are here too, so a change to a reader needs
 * the same change in its writer.
 */
#include "NetCommon/CompetitionProtocolClients.h"

#include <algorithm>
#include <cstring>

#include "Framework/BitBuffer.h"
#include "NetCommon/GameRecords.h"

namespace tarn {

namespace {
constexpr uint32_t kShortTextBuffer = 1024;
constexpr uint32_t kMaxLeaderboardRows = 63;
} // namespace

std::string ReadShortText(InBitBuffer& in)
{
    char buffer[kShortTextBuffer] = {};
    // Ten bits hold at most 1023, one less than the buffer, so a zero byte remains after the
    // longest text.
    const uint32_t count = in.ReadBits(10);
    for (uint32_t i = 0; i < count; ++i) {
        // With a count of 5 and 20 bits left, two bytes are read; the 4 bits then left are too
        // few, so the read below flags the overflow and the two bytes are returned.
        if (in.GetSizeInBits() - in.GetBitPosition() < 8) {
            in.ReadBits(8); // marks the overflow
            break;
        }
        buffer[i] = static_cast<char>(in.ReadBits(8));
    }
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

void WriteShortText(OutBitBuffer& out, const std::string& text)
{
    // Capped at 1023, the largest count ten bits can carry: a text of 1500 bytes loses its last
    // 477. A zero byte inside the text is sent, but ReadShortText ends the string there.
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(text.size(), kShortTextBuffer - 1));
    out.WriteBits(count, 10);
    for (uint32_t i = 0; i < count; ++i)
        out.WriteBits(static_cast<unsigned char>(text[i]), 8);
}

void ReadLeaderboard(InBitBuffer& in, Leaderboard& board)
{
    board.Clear();
    board.ownRow.name = ReadShortText(in);
    board.ownRow.timeMs = static_cast<int32_t>(in.ReadBits(32));
    board.ownRow.position = static_cast<int32_t>(in.ReadBits(32));
    board.ownRow.flag = static_cast<int32_t>(in.ReadBits(32) & 0xFFu);
    const uint32_t count = in.ReadBits(6);
    // The count is at most 63. The overflow test ends the loop after the row that ran past the
    // message, so a large count in a short reply does not go on adding rows.
    for (uint32_t i = 0; i < count && !in.IsOverflow(); ++i) {
        LeaderboardRow row;
        row.name = ReadShortText(in);
        row.timeMs = static_cast<int32_t>(in.ReadBits(32));
        // The position is not sent: the first row gets 1 and the last of 63 gets 63, so the
        // writer's row order is the ranking.
        row.position = static_cast<int32_t>(i + 1);
        // A flag written as 0x1234 comes back as 0x34.
        row.flag = static_cast<int32_t>(in.ReadBits(32) & 0xFFu);
        board.rows.push_back(std::move(row));
    }
}

void WriteLeaderboard(OutBitBuffer& out, const Leaderboard& board)
{
    WriteShortText(out, board.ownRow.name);
    out.WriteBits(static_cast<uint32_t>(board.ownRow.timeMs), 32);
    out.WriteBits(static_cast<uint32_t>(board.ownRow.position), 32);
    out.WriteBits(static_cast<uint32_t>(board.ownRow.flag), 32);
    // Only the first 63 rows go out, the most a 6-bit count can state; the rest are dropped
    // without a sign to the caller.
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(board.rows.size(), kMaxLeaderboardRows));
    out.WriteBits(count, 6);
    for (uint32_t i = 0; i < count; ++i) {
        WriteShortText(out, board.rows[i].name);
        out.WriteBits(static_cast<uint32_t>(board.rows[i].timeMs), 32);
        out.WriteBits(static_cast<uint32_t>(board.rows[i].flag), 32);
    }
}

// --- Registration -----------------------------------------------------------------------

bool CompetitionRegistrationProtocolClient::SendId(uint8_t id)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(id, 8);
    return Send(message);
}

bool CompetitionRegistrationProtocolClient::SendRequest3() { return SendId(kRequest3); }

bool CompetitionRegistrationProtocolClient::RequestCompetitionList() { return SendId(kRequestCompetitionList); }

void CompetitionRegistrationProtocolClient::GetEncryptionKey(std::vector<uint8_t>& key)
{
    // Nothing in this class clears this again, so IsKeyHandedOut means that a key was asked for at
    // some time, not that the encryption succeeded.
    keyHandedOut_ = 1;
    // Account id 0x12345678 gives the bytes 78 56 34 12. The shifts fix this order whatever the
    // byte order of the machine. The id is the one last passed to OnAccountId, so that call has to
    // come first.
    key = {static_cast<uint8_t>(accountId_), static_cast<uint8_t>(accountId_ >> 8), static_cast<uint8_t>(accountId_ >> 16),
           static_cast<uint8_t>(accountId_ >> 24)};
}

void CompetitionRegistrationProtocolClient::OnEncryptionFailed()
{
    if (callbacks_)
        callbacks_->OnEncryptionFailed();
}

void CompetitionRegistrationProtocolClient::HandleMessage(MemoryInBitBuffer& in, uint32_t, bool)
{
    const uint32_t id = in.ReadBits(8);
    switch (id) {
    case kReply6: {
        const uint8_t code = static_cast<uint8_t>(in.ReadBits(8));
        std::string a, b, c, d, f;
        bool e = true;
        // Only codes 1 and 2 carry the texts and the bit. For other codes the callback gets empty
        // strings and e as true.
        if (code == 1 || code == 2) {
            ReadText(in, a);
            ReadText(in, b);
            ReadText(in, c);
            ReadText(in, d);
            e = in.ReadBits(1) != 0;
            ReadText(in, f);
        }
        if (callbacks_)
            callbacks_->OnReply6(code, a, b, c, d, e, f);
        break;
    }
    case kReply7: {
        const uint32_t value = in.ReadBits(32);
        const bool f = in.ReadBits(1) != 0;
        // Three bits allow at most 7 texts, so the vector stays small whatever the message says.
        const uint32_t count = in.ReadBits(3);
        std::vector<std::string> texts(count);
        for (std::string& text : texts)
            ReadText(in, text);
        if (callbacks_)
            callbacks_->OnReply7(value, f, texts);
        break;
    }
    case kReplyReady:
        if (callbacks_)
            callbacks_->OnReady();
        break;
    case kReply9:
        if (callbacks_)
            callbacks_->OnReply9();
        break;
    case kReply10:
        if (callbacks_)
            callbacks_->OnReply10();
        break;
    case kReply11:
        if (callbacks_)
            callbacks_->OnReply11();
        break;
    case kReply12:
        if (callbacks_)
            callbacks_->OnReply12();
        break;
    case kReply13:
        if (callbacks_)
            callbacks_->OnReply13();
        break;
    case kReply14:
        if (callbacks_)
            callbacks_->OnReply14();
        break;
    case kReplyCompetition: {
        // The count comes from the server: entries are reported only while the message
        // holds them whole, so a short reply with a huge count ends at its own end.
        const uint32_t count = in.ReadBits(32);
        for (uint32_t i = 0; i < count && !in.IsOverflow(); ++i) {
            const uint32_t competitionId = in.ReadBits(32);
            std::string name, second, type;
            ReadText(in, name);
            ReadText(in, second);
            const bool closed = in.ReadBits(1) != 0;
            const uint32_t productId = in.ReadBits(32);
            const uint32_t addOnCode = in.ReadBits(32);
            const uint32_t messageId = in.ReadBits(32);
            ReadText(in, type);
            // Tested after the last field, so an entry cut off by the end of the message is not
            // reported with partly read values.
            if (in.IsOverflow())
                break;
            // The last argument counts down: of 3 entries the first reports 2 and the last 0. A
            // reply cut short never gets to 0. The callback takes the fields in another order than
            // the wire.
            if (callbacks_)
                callbacks_->OnCompetition(competitionId, messageId, name, type, second, closed, productId, addOnCode,
                                          count - i - 1);
        }
        break;
    }
    default:
        break;
    }
}

// --- Status -----------------------------------------------------------------------------

bool CompetitionStatusProtocolClient::SendStatusQuery(uint32_t tag, uint32_t competitionId)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestStatus, 8);
    message.WriteBits(tag, 32);
    message.WriteBits(competitionId, 32);
    return Send(message);
}

bool CompetitionStatusProtocolClient::SendServerIpPortQuery(uint32_t tag, uint32_t mode, uint32_t competitionId,
                                                            uint32_t serverId)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestServerIpPort, 8);
    message.WriteBits(tag, 32);
    message.WriteBits(mode, 32);
    message.WriteBits(competitionId, 32);
    message.WriteBits(serverId, 32);
    return Send(message);
}

bool CompetitionStatusProtocolClient::SendRequest2(uint32_t tag, uint32_t mode, uint32_t competitionId)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequest2, 8);
    message.WriteBits(tag, 32);
    message.WriteBits(mode, 32);
    message.WriteBits(competitionId, 32);
    GameListFilter().Write(message);
    return Send(message);
}

bool CompetitionStatusProtocolClient::SendUrlQuery(uint32_t tag, uint32_t competitionId)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestUrl, 8);
    message.WriteBits(tag, 32);
    message.WriteBits(competitionId, 32);
    return Send(message);
}

void CompetitionStatusProtocolClient::HandleMessage(MemoryInBitBuffer& in, uint32_t, bool)
{
    const uint32_t id = in.ReadBits(8);
    // Read before the switch because every reply handled here has its tag in this place; the cases
    // below start at the first field after it.
    const uint32_t tag = in.ReadBits(32);
    switch (id) {
    case kReplyStatus: {
        const uint32_t a = in.ReadBits(32);
        const uint8_t state = static_cast<uint8_t>(in.ReadBits(8));
        const uint32_t serverId = in.ReadBits(32);
        const bool spectator = in.ReadBits(1) != 0;
        const bool e = in.ReadBits(1) != 0;
        std::string text;
        // The text is last on the wire but third in the callback, so the call cannot be matched to
        // the reads by position.
        ReadText(in, text);
        if (callbacks_)
            callbacks_->OnStatus(tag, a, text, state, serverId, spectator, e);
        break;
    }
    case kReplyServerAddress: {
        const uint32_t x1 = in.ReadBits(32);
        const uint32_t x2 = in.ReadBits(32);
        const uint32_t x3 = in.ReadBits(32);
        const uint32_t address = in.ReadBits(32);
        const uint16_t port = static_cast<uint16_t>(in.ReadBits(16));
        if (callbacks_)
            callbacks_->OnServerAddress(tag, x1, x2, x3, address, port);
        break;
    }
    case kReplyUrl: {
        const uint32_t value = in.ReadBits(32);
        const std::string url = ReadShortText(in);
        if (callbacks_)
            callbacks_->OnUrl(tag, value, url);
        break;
    }
    case kReplyLeaderboard: {
        const uint32_t value = in.ReadBits(32);
        Leaderboard board;
        ReadLeaderboard(in, board);
        if (callbacks_)
            callbacks_->OnLeaderboard(tag, value, board);
        break;
    }
    case kReplyNotRegistered:
        if (callbacks_)
            callbacks_->OnNotRegistered(tag);
        break;
    case kReplyNoSuchCompetition: {
        const uint32_t value = in.ReadBits(32);
        if (callbacks_)
            callbacks_->OnNoSuchCompetition(tag, value);
        break;
    }
    case kReplyNotRegisteredFor: {
        const uint32_t value = in.ReadBits(32);
        if (callbacks_)
            callbacks_->OnNotRegisteredFor(tag, value);
        break;
    }
    case kReplyNoServer: {
        const uint32_t w1 = in.ReadBits(32);
        const uint32_t w2 = in.ReadBits(32);
        const uint32_t w3 = in.ReadBits(32);
        if (callbacks_)
            callbacks_->OnNoServer(tag, w1, w2, w3);
        break;
    }
    case kReplyServerError:
        if (callbacks_)
            callbacks_->OnServerError(tag);
        break;
    default:
        break;
    }
}

} // namespace tarn
