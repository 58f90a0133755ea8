// Any replies of a results server to a client with records in flight: an acknowledgement
// ends at most one record, and leaderboards hold at most 63 rows.
#include "NetCommon/ResultsReportingProtocolClient.h"
#include "competition_messages.h"
#include "fuzz_check.h"

using fuzz_check::Check;

namespace {

struct Sink : tarn::ProtocolClientMessageTransmitter {
    bool SendMessage(tarn::MemoryOutBitBuffer& message, bool encrypted) override
    {
        // Each message the client sends must be encrypted and must have fitted its buffer;
        // returning true reports the send as successful.
        Check(encrypted && !message.IsOverflow());
        return true;
    }
};

struct Checker : tarn::ResultsReportingProtocolClientCallbacks {
    void OnLeaderboard(const tarn::Leaderboard& board, uint32_t) override
    {
        Check(board.rows.size() <= 63 && board.ownRow.name.size() < 1024);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    tarn::ResultsReportingProtocolClient client(3, "password");
    Sink sink;
    Checker checker;
    client.SetTransmitter(&sink);
    client.SetCallbacks(&checker);
    // One record of each of three kinds is queued, so that replies can be matched against
    // different records.
    client.QueueQualificationResults(3, 1, 5, 7, 83457, 2, 0, 0, 0, 0);
    client.QueueRaceWeekendResults(3, 1, 6, 7, 150, -1, 10, 0, 0, 0, 0, 0, 0);
    client.QueueGridResults(3, 1, 6, 0);
    for (int i = 0; i < 3; ++i)
        client.Update(0.0f);
    // Three updates with no time passing must put all three records in flight before the first
    // reply is handled.
    Check(client.GetSentCount() == 3);
    fuzz_competition::ForEachMessage(data, size, [&](tarn::MemoryInBitBuffer& message, bool encrypted, uint32_t) {
        const size_t before = client.GetSentCount();
        client.HandleMessage(message, 0, encrypted);
        // From 3 in flight, one message may leave 3 or 2. Adding 1 on the left avoids before - 1,
        // which would wrap at 0.
        Check(client.GetSentCount() + 1 >= before && client.GetSentCount() <= before);
    });
    // Requeuing must leave nothing in flight, and the queue can't exceed the three records made
    // above.
    client.Requeue();
    Check(client.GetSentCount() == 0 && client.GetQueuedCount() <= 3);
    return 0;
}
