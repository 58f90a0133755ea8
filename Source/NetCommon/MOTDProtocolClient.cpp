/*
 * Packs a message request into bits and turns the type byte of a reply into one of three
 * callbacks.
 */
#include "NetCommon/MOTDProtocolClient.h"

#include "Framework/BitBuffer.h"

namespace tarn {

bool MOTDProtocolClient::RequestMessage(uint32_t number, uint8_t language)
{
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    // The order and the widths of 8, 32 and 8 bits form the request's wire format.
    message.WriteBits(kRequestMessage, 8);
    message.WriteBits(number, 32);
    message.WriteBits(language, 8);
    return Send(message);
}

void MOTDProtocolClient::HandleMessage(MemoryInBitBuffer& message, uint32_t, bool)
{
    const uint32_t id = message.ReadBits(8);
    // Without a receiver the reply is dropped, as are unknown types.
    if (!callbacks_)
        return;
    if (id == kReplyText) {
        std::string text;
        ReadText(message, text);
        callbacks_->OnMessageText(text);
    } else if (id == kReplyNotInLanguage) {
        callbacks_->OnMessageNotInLanguage();
    } else if (id == kReplyError) {
        callbacks_->OnMessageError();
    }
}

} // namespace tarn
