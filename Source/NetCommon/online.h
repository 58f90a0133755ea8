#pragma once
// Online-service clients that the application frame starts, polls and shuts down.

namespace tarn {

// Polls the competition service for status changes; one object owned by the program's
// start-up, polled every frame.
class CompetitionStatusManager {
public:
    CompetitionStatusManager();
    ~CompetitionStatusManager();
    void Poll();
    int GetPollCount() const { return polls_; }

private:
    int polls_ = 0;
};

// The program's one competition status manager while it exists, else null.
CompetitionStatusManager* GetCompetitionStatusManager();

class TimeTrialOnline {
public:
    static TimeTrialOnline& Instance();
    void Shutdown();
};

} // namespace tarn
