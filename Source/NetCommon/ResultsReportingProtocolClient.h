#pragma once
// The results reporting of a hosted competition game (protocol 7): the dedicated server
// queues each player's results through the ResultsReporter interface and the client sends
// them to the results server. Its queue and messages come with the competitions; for now
// the client is keyed and requeues, and queuing keeps nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "NetCommon/Leaderboard.h"
#include "NetCommon/ProtocolClient.h"

namespace tarn {

class ResultsReporter {
public:
    virtual ~ResultsReporter() = default;
    virtual void QueueQualificationResults(int32_t competitionId, int32_t serverId, int32_t sessionType,
                                           uint32_t playerId, int32_t lapMs, int32_t trackId, int32_t q1, int32_t q2,
                                           int32_t q3, int32_t q4) = 0;
    virtual void QueueRaceWeekendResults(int32_t competitionId, int32_t serverId, int32_t sessionType,
                                         uint32_t playerId, int32_t r1, int32_t lastLapMs, int32_t laps, int32_t r2,
                                         int32_t r3, int32_t r4, int32_t r5, int32_t r6, int32_t r7) = 0;
    virtual void QueueGridResults(int32_t competitionId, int32_t serverId, int32_t sessionType, int32_t g1) = 0;
};

class ResultsReportingProtocolClientCallbacks {
public:
    virtual ~ResultsReportingProtocolClientCallbacks() = default;
    virtual void OnLeaderboard(const Leaderboard& leaderboard, uint32_t tag) = 0;
};

class ResultsReportingProtocolClient : public ProtocolClient, public ResultsReporter {
public:
    static constexpr int kProtocolId = 7;
    static constexpr int kProtocolVersion = 1;

    ResultsReportingProtocolClient(uint32_t competitionId, const std::string& key);

    void SetCallbacks(ResultsReportingProtocolClientCallbacks* callbacks) { callbacks_ = callbacks; }
    int GetProtocolId() const override { return kProtocolId; }
    int GetProtocolVersion() const override { return kProtocolVersion; }
    void HandleMessage(MemoryInBitBuffer&, uint32_t, bool) override {}
    // The key text's bytes.
    void GetEncryptionKey(std::vector<uint8_t>& key) override;
    // The results sent without confirmation go back into the queue.
    void Requeue();
    int GetRequeueCount() const { return requeues_; }
    uint32_t GetCompetitionId() const { return competitionId_; }

    void QueueQualificationResults(int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   int32_t) override
    {
    }
    void QueueRaceWeekendResults(int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                 int32_t, int32_t, int32_t, int32_t) override
    {
    }
    void QueueGridResults(int32_t, int32_t, int32_t, int32_t) override {}

private:
    ResultsReportingProtocolClientCallbacks* callbacks_ = nullptr;
    uint32_t competitionId_;
    std::string key_;
    int requeues_ = 0;
};

} // namespace tarn
