/*
 * Stores results as records and delivers them to the server one by one, each until it is
 * acknowledged. The Queue methods append a record to queue_, Update sends the front one and moves
 * it to sent_, and HandleMessage erases it from there when a reply names its result id. Requeue
 * moves what is left in sent_ back to queue_ after a link is lost. A record is owned by exactly
 * one of the two lists, and its id stays the same however often it is sent.
 */
#include "NetCommon/ResultsReportingProtocolClient.h"

#include <algorithm>

#include "Framework/BitBuffer.h"
#include "NetCommon/CompetitionProtocolClients.h"

namespace tarn {

namespace {
// Result ids are unique for the program's run, whichever client made the record.
uint32_t gLastResultId = 0;

// A negative value becomes its two's complement pattern, so a lap time of -1 is written as
// 0xFFFFFFFF in a 32-bit field.
uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }
} // namespace

// The counter is raised before use, so the first record gets id 1. The id is fixed here, at
// queueing, and not when the record is sent.
ResultsReportingProtocolClient::QueuedResults::QueuedResults() : resultId(++gLastResultId) {}

// The fields go out in wire order, which is not the member order: q3 comes before trackId, and q2
// is last. The record takes 267 bits, well inside kMessageBits.
void ResultsReportingProtocolClient::QueuedQualificationResults::Write(OutBitBuffer& out) const
{
    // The session type stays with the record: the server knows it from the competition.
    out.WriteBits(kRequestQualification, 8);
    out.WriteBits(resultId, 32);
    out.WriteBits(playerId, 32);
    // Only the low 16 bits travel here, so 70000 would arrive as 4464; OnConnected sends the
    // client's own competition id in full 32 bits.
    out.WriteBits(U(competitionId) & 0xFFFFu, 16);
    out.WriteBits(U(serverId) & 0xFFFFu, 16);
    out.WriteBits(U(lapMs), 32);
    out.WriteBits(U(q1), 32);
    out.WriteBits(U(q3) & 7u, 3);
    out.WriteBits(U(trackId), 32);
    out.WriteBits(U(q4), 32);
    out.WriteBits(U(q2), 32);
}

void ResultsReportingProtocolClient::QueuedGridResults::Write(OutBitBuffer& out) const
{
    out.WriteBits(kRequestGrid, 8);
    out.WriteBits(resultId, 32);
    out.WriteBits(U(competitionId) & 0xFFFFu, 16);
    out.WriteBits(U(serverId) & 0xFFFFu, 16);
    out.WriteBits(U(sessionType) & 0xFu, 4);
    out.WriteBits(U(g1), 32);
}

// Takes 261 bits, again in wire order: r7 stands before the session type and r6 before r5. The
// masks keep the low bits of the narrow fields, so a lap count holds 0 to 127.
void ResultsReportingProtocolClient::QueuedRaceWeekendResults::Write(OutBitBuffer& out) const
{
    out.WriteBits(kRequestRace, 8);
    out.WriteBits(resultId, 32);
    out.WriteBits(U(competitionId) & 0xFFFFu, 16);
    out.WriteBits(U(serverId) & 0xFFFFu, 16);
    out.WriteBits(playerId, 32);
    out.WriteBits(U(r7), 32);
    out.WriteBits(U(sessionType) & 0xFu, 4);
    out.WriteBits(U(r1) & 0x7Fu, 7);
    out.WriteBits(U(lastLapMs), 32);
    out.WriteBits(U(laps) & 0x7Fu, 7);
    out.WriteBits(U(r2), 32);
    out.WriteBits(U(r3) & 0x1Fu, 5);
    out.WriteBits(U(r4) & 7u, 3);
    out.WriteBits(U(r6) & 7u, 3);
    out.WriteBits(U(r5), 32);
}

ResultsReportingProtocolClient::ResultsReportingProtocolClient(uint32_t competitionId, const std::string& key)
    : competitionId_(competitionId), key_(key)
{
}

ResultsReportingProtocolClient::~ResultsReportingProtocolClient() = default;

void ResultsReportingProtocolClient::GetEncryptionKey(std::vector<uint8_t>& key)
{
    // Replaces whatever the vector held; the bytes carry no terminating zero.
    key.assign(key_.begin(), key_.end());
}

void ResultsReportingProtocolClient::OnConnected()
{
    // This goes out plain, unlike the result records, and the outcome of Send is not kept. Both
    // record lists stay untouched here, so records queued before the link was up are still waiting
    // for Update.
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    message.WriteBits(kRequestCompetition, 8);
    message.WriteBits(competitionId_, 32);
    Send(message);
}

void ResultsReportingProtocolClient::Update(float)
{
    if (queue_.empty())
        return;
    // At most one record leaves per call. The message is built afresh on each try, which is
    // harmless because Write does not change the record.
    MemoryOutBitBuffer message;
    message.Allocate(kMessageBits);
    queue_.front()->Write(message);
    // A record that could not leave (the link has no key yet) stays first in the queue:
    // in the sent list it would wait for an acknowledgement that cannot come.
    if (!SendEncrypted(message))
        return;
    // The move leaves an empty pointer at the front, which pop_front then removes.
    sent_.push_back(std::move(queue_.front()));
    queue_.pop_front();
}

void ResultsReportingProtocolClient::Requeue()
{
    ++requeues_;
    // With C and D waiting and A and B sent, the queue becomes C, D, A, B. An acknowledgement
    // arriving after this finds no match in sent_, so that record is sent again.
    for (auto& record : sent_)
        queue_.push_back(std::move(record));
    sent_.clear();
}

void ResultsReportingProtocolClient::HandleMessage(MemoryInBitBuffer& in, uint32_t, bool)
{
    const uint32_t id = in.ReadBits(8);
    if (id == kReplyAccepted || id == kReplyAccepted6 || id == kReplyAccepted7) {
        const uint32_t resultId = in.ReadBits(32);
        // Missing bits read as 0, so a cut-off reply must not be taken for an id.
        if (in.IsOverflow())
            return;
        const auto found = std::find_if(sent_.begin(), sent_.end(),
                                        [&](const std::unique_ptr<QueuedResults>& r) { return r->resultId == resultId; });
        // A repeated or unknown acknowledgement finds nothing and is ignored.
        if (found != sent_.end())
            sent_.erase(found);
    } else if (id == kReplyLeaderboard) {
        const uint32_t tag = in.ReadBits(32);
        Leaderboard board;
        // Names are read into the same 1024-byte buffer as every short text, so that a
        // long name arrives whole instead of running past a smaller one.
        ReadLeaderboard(in, board);
        if (callbacks_)
            callbacks_->OnLeaderboard(board, tag);
    }
}

void ResultsReportingProtocolClient::QueueQualificationResults(int32_t competitionId, int32_t serverId,
                                                               int32_t sessionType, uint32_t playerId, int32_t lapMs,
                                                               int32_t trackId, int32_t q1, int32_t q2, int32_t q3,
                                                               int32_t q4)
{
    auto record = std::make_unique<QueuedQualificationResults>();
    record->competitionId = competitionId;
    record->serverId = serverId;
    record->sessionType = sessionType;
    record->playerId = playerId;
    record->lapMs = lapMs;
    record->trackId = trackId;
    record->q1 = q1;
    record->q2 = q2;
    record->q3 = q3;
    record->q4 = q4;
    queue_.push_back(std::move(record));
}

void ResultsReportingProtocolClient::QueueRaceWeekendResults(int32_t competitionId, int32_t serverId,
                                                             int32_t sessionType, uint32_t playerId, int32_t r1,
                                                             int32_t lastLapMs, int32_t laps, int32_t r2, int32_t r3,
                                                             int32_t r4, int32_t r5, int32_t r6, int32_t r7)
{
    auto record = std::make_unique<QueuedRaceWeekendResults>();
    record->competitionId = competitionId;
    record->serverId = serverId;
    record->sessionType = sessionType;
    record->playerId = playerId;
    // Caps the value so that it fits the 7 bits Write gives it: 150 is stored as 99, while 12
    // stays 12.
    record->r1 = std::min(r1, kMaxPositionValue);
    record->lastLapMs = lastLapMs;
    record->laps = laps;
    record->r2 = r2;
    record->r3 = r3;
    record->r4 = r4;
    record->r5 = r5;
    record->r6 = r6;
    record->r7 = r7;
    queue_.push_back(std::move(record));
}

void ResultsReportingProtocolClient::QueueGridResults(int32_t competitionId, int32_t serverId, int32_t sessionType,
                                                      int32_t g1)
{
    auto record = std::make_unique<QueuedGridResults>();
    record->competitionId = competitionId;
    record->serverId = serverId;
    record->sessionType = sessionType;
    record->g1 = g1;
    queue_.push_back(std::move(record));
}

} // namespace tarn
