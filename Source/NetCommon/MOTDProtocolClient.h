/*
 * Declares a protocol client that asks for one numbered message and hands the answer, a text or
 * one of two failures, to a registered callback object.
 */
#pragma once
// The message of the day: one message asked for by number and language.
#include <cstdint>
#include <string>

#include "NetCommon/ProtocolClient.h"

namespace tarn {

class MOTDProtocolClientCallbacks {
public:
    virtual ~MOTDProtocolClientCallbacks() = default;
    virtual void OnMessageText(const std::string& text) = 0;
    virtual void OnMessageNotInLanguage() = 0;
    virtual void OnMessageError() = 0;
};

class MOTDProtocolClient : public ProtocolClient {
public:
    static constexpr int kProtocolId = 9;
    static constexpr int kProtocolVersion = 1;
    // These values travel as the first 8 bits of a message, so renumbering them breaks the
    // exchange with the server.
    enum : uint8_t { kRequestMessage = 0, kReplyText = 1, kReplyNotInLanguage = 2, kReplyError = 3 };

    void SetCallbacks(MOTDProtocolClientCallbacks* callbacks) { callbacks_ = callbacks; }
    int GetProtocolId() const override { return kProtocolId; }
    int GetProtocolVersion() const override { return kProtocolVersion; }
    void HandleMessage(MemoryInBitBuffer& message, uint32_t accountId, bool encrypted) override;

    bool RequestMessage(uint32_t number, uint8_t language);

private:
    // Not owned, so it must stay alive while set; null silences replies.
    MOTDProtocolClientCallbacks* callbacks_ = nullptr;
};

} // namespace tarn
