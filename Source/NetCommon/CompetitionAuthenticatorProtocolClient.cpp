/*
 * Asks an authenticator server about one competition and its players, and turns the replies into
 * callbacks. Connecting sends the competition id in the clear; each later account query goes out
 * through SendEncrypted, under a key made of the password's bytes. HandleMessage sorts replies
 * first by whether they arrived enciphered, then by id.
 */
#include "NetCommon/CompetitionAuthenticatorProtocolClient.h"

#include "Framework/BitBuffer.h"

namespace tarn {

CompetitionAuthenticatorProtocolClient::CompetitionAuthenticatorProtocolClient(uint32_t competitionId,
                                                                               const std::string& password)
    : competitionId_(competitionId), password_(password)
{
}

void CompetitionAuthenticatorProtocolClient::OnConnected()
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestCompetition, 8);
    message.WriteBits(competitionId_, 32);
    Send(message);
}

bool CompetitionAuthenticatorProtocolClient::SendUserQuery(uint32_t accountId)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestUser, 8);
    message.WriteBits(accountId, 32);
    return SendEncrypted(message);
}

void CompetitionAuthenticatorProtocolClient::GetEncryptionKey(std::vector<uint8_t>& key)
{
    key.assign(password_.begin(), password_.end());
}

void CompetitionAuthenticatorProtocolClient::OnEncryptionFailed()
{
    if (callbacks_)
        callbacks_->OnEncryptionFailed();
}

void CompetitionAuthenticatorProtocolClient::HandleMessage(MemoryInBitBuffer& in, uint32_t, bool encrypted)
{
    if (!callbacks_)
        return;
    const uint32_t id = in.ReadBits(8);
    // A plain message can only say that the competition is missing; other plain ids are dropped
    // here. The reverse holds too: kReplyNoCompetition arriving enciphered matches no case below
    // and is ignored.
    if (!encrypted) {
        if (id == kReplyNoCompetition) {
            callbacks_->OnCompetitionNotFound(competitionId_);
            RequestFinish();
        }
        return;
    }
    switch (id) {
    case kReplyUserStatus: {
        // Read into locals in wire order, because C++ does not fix the order in which call
        // arguments are evaluated and each read moves the bit position.
        const uint32_t accountId = in.ReadBits(32);
        std::string name;
        ReadText(in, name);
        const uint8_t status = static_cast<uint8_t>(in.ReadBits(8));
        const uint32_t value = in.ReadBits(32);
        const bool registered = in.ReadBits(1) != 0;
        const bool second = in.ReadBits(1) != 0;
        callbacks_->OnUserStatus(accountId, competitionId_, name, status, value, registered, second);
        break;
    }
    case kReplyNotRegistered:
        callbacks_->OnUserNotRegistered(in.ReadBits(32));
        break;
    case kReplyNotInCompetition:
        callbacks_->OnUserNotInCompetition(in.ReadBits(32), competitionId_);
        break;
    case kReplyServerError:
        callbacks_->OnServerError(in.ReadBits(32));
        break;
    default:
        break;
    }
}

} // namespace tarn
