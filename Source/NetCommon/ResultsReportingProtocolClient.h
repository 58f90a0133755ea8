#pragma once
// The results reporting of a hosted competition game (protocol 7): the dedicated server
// queues each player's results through the ResultsReporter interface, the client sends
// one record per frame, enciphered, and keeps every sent record until the results server
// acknowledges it. Records still unacknowledged when the link is made anew go out again,
// after those still waiting. The results server may also send a player's leaderboard.
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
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
    enum : uint8_t {
        kRequestCompetition = 0,
        kRequestQualification = 1,
        kRequestGrid = 2,
        kRequestRace = 3,
        kReplyAccepted = 5,
        kReplyAccepted6 = 6,
        kReplyAccepted7 = 7,
        kReplyLeaderboard = 8,
    };

    class QueuedResults {
    public:
        QueuedResults();
        virtual ~QueuedResults() = default;
        virtual void Write(OutBitBuffer& out) const = 0;
        uint32_t resultId;
    };
    class QueuedQualificationResults : public QueuedResults {
    public:
        void Write(OutBitBuffer& out) const override;
        int32_t competitionId = 0, serverId = 0, sessionType = 0;
        uint32_t playerId = 0;
        int32_t lapMs = 0, trackId = 0, q1 = 0, q2 = 0, q3 = 0, q4 = 0;
    };
    class QueuedRaceWeekendResults : public QueuedResults {
    public:
        void Write(OutBitBuffer& out) const override;
        int32_t competitionId = 0, serverId = 0, sessionType = 0;
        uint32_t playerId = 0;
        int32_t r1 = 0, lastLapMs = -1, laps = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, r6 = 0, r7 = 0;
    };
    class QueuedGridResults : public QueuedResults {
    public:
        void Write(OutBitBuffer& out) const override;
        int32_t competitionId = 0, serverId = 0, sessionType = 0, g1 = 0;
    };

    // The value that stands for a position beyond the last one the record can carry.
    static constexpr int32_t kMaxPositionValue = 99;

    ResultsReportingProtocolClient(uint32_t competitionId, const std::string& key);
    ~ResultsReportingProtocolClient() override;

    void SetCallbacks(ResultsReportingProtocolClientCallbacks* callbacks) { callbacks_ = callbacks; }
    int GetProtocolId() const override { return kProtocolId; }
    int GetProtocolVersion() const override { return kProtocolVersion; }
    void OnConnected() override;
    void Update(float dt) override;
    void HandleMessage(MemoryInBitBuffer& message, uint32_t accountId, bool encrypted) override;
    // The key text's bytes.
    void GetEncryptionKey(std::vector<uint8_t>& key) override;
    // The records sent without acknowledgement go back to the end of the queue.
    void Requeue();
    // How often the records went back to the queue: once per new link.
    int GetRequeueCount() const { return requeues_; }
    uint32_t GetCompetitionId() const { return competitionId_; }
    size_t GetQueuedCount() const { return queue_.size(); }
    size_t GetSentCount() const { return sent_.size(); }

    void QueueQualificationResults(int32_t competitionId, int32_t serverId, int32_t sessionType, uint32_t playerId,
                                   int32_t lapMs, int32_t trackId, int32_t q1, int32_t q2, int32_t q3,
                                   int32_t q4) override;
    void QueueRaceWeekendResults(int32_t competitionId, int32_t serverId, int32_t sessionType, uint32_t playerId,
                                 int32_t r1, int32_t lastLapMs, int32_t laps, int32_t r2, int32_t r3, int32_t r4,
                                 int32_t r5, int32_t r6, int32_t r7) override;
    void QueueGridResults(int32_t competitionId, int32_t serverId, int32_t sessionType, int32_t g1) override;

    // The records waiting, oldest first, for inspection.
    const std::deque<std::unique_ptr<QueuedResults>>& GetQueue() const { return queue_; }

private:
    uint32_t competitionId_;
    std::string key_;
    std::deque<std::unique_ptr<QueuedResults>> queue_;
    std::list<std::unique_ptr<QueuedResults>> sent_;
    ResultsReportingProtocolClientCallbacks* callbacks_ = nullptr;
    int requeues_ = 0;
};

} // namespace tarn
