/*
 * Sends numbered records from a host and shows on other machines how many arrived. Start sets the
 * rate, Update on the host turns elapsed time into records, and OnMessage on the receiver stores
 * the number in the record and counts it. Update on a machine that is not a host then replaces the
 * message line built from those two values. All of them share gValues under gMutex.
 */
#include "Net/GuaranteeTest.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Replay/NetMessage.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

std::mutex gMutex;
GuaranteeTest::Values gValues;

constexpr int kGuaranteeType = 62;
constexpr int kShownType = 3;
constexpr float kShownSeconds = 5.0f;
constexpr const char* kPrefix = "Guarantee";

void RemoveShownLine()
{
    for (const MessageRecord& message : MessageCenter::GetMessages()) {
        if (message.text.rfind(kPrefix, 0) == 0) {
            // The text is copied first so that it does not depend on the message being removed,
            // and the loop ends at once because the removal changes the list.
            const std::string text = message.text;
            MessageCenter::RemoveMessage(text.c_str());
            return;
        }
    }
}

} // namespace

void GuaranteeTest::Start(float rate)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gValues.rate = rate;
    gValues.lastNumber = 0;
    gValues.accumulator = 0.0f;
}

void GuaranteeTest::Update(float dt)
{
    std::lock_guard<std::mutex> lock(gMutex);
    const int32_t mode = NetComm::GetRawMode();
    if (mode == kNetDedicatedHost || mode == kNetPlayerHost) {
        if (gValues.rate <= 0.0f)
            return;
        gValues.accumulator += dt * gValues.rate;
        // At 50 per second, a frame of 0.05 seconds adds 2.5: two records go out and 0.5 is
        // carried over. A record that fails to initialise uses up its turn but no number.
        while (gValues.accumulator > 1.0f) {
            gValues.accumulator -= 1.0f;
            NetMessage& record = OutgoingMessages().Acquire();
            if (!record.Init(kFamilyRaceControl, kGuaranteeType, kPayloadBytes, NetMessage::kNoSlot, 0.0f,
                             kClassGuaranteed))
                continue;
            std::memset(record.Payload(), 0, kPayloadBytes);
            std::snprintf(reinterpret_cast<char*>(record.Payload()), kPayloadBytes, "%s %d", kPrefix,
                          ++gValues.lastNumber);
        }
        return;
    }
    // A count left from an earlier run is cut to the newest number: 40 received with number 3 just
    // in becomes 3.
    if (gValues.received > gValues.lastNumber)
        gValues.received = gValues.lastNumber;
    RemoveShownLine();
    if (gValues.lastNumber == 0)
        return;
    char line[96];
    std::snprintf(line, sizeof line, "%s %d / %d (d=%d)", kPrefix, gValues.received, gValues.lastNumber,
                  gValues.lastNumber - gValues.received);
    MessageCenter::Post(line, kShownType, Game::kMessageColour, kShownSeconds);
}

void GuaranteeTest::OnMessage(const uint8_t* payload, int length)
{
    if (!payload || length <= 0)
        return;
    const std::string text(reinterpret_cast<const char*>(payload),
                           strnlen(reinterpret_cast<const char*>(payload), static_cast<size_t>(length)));
    char word[256] = {};
    int number = 0;
    std::lock_guard<std::mutex> lock(gMutex);
    // The width of 255 leaves room for the closing zero in word. A text that does not parse still
    // counts as received.
    if (std::sscanf(text.c_str(), "%255s %d", word, &number) == 2)
        gValues.lastNumber = number;
    ++gValues.received;
}

GuaranteeTest::Values GuaranteeTest::Get()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gValues;
}

void GuaranteeTest::Reset()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gValues = Values{};
}

} // namespace tarn
