#include "NetCommon/online.h"

#include "Framework/Trace.h"

namespace tarn {

namespace {
CompetitionStatusManager* gCompetitionStatus = nullptr;
}

CompetitionStatusManager::CompetitionStatusManager()
{
    gCompetitionStatus = this;
}

CompetitionStatusManager::~CompetitionStatusManager()
{
    if (gCompetitionStatus == this)
        gCompetitionStatus = nullptr;
}

void CompetitionStatusManager::Poll()
{
    ++polls_;
}

CompetitionStatusManager* GetCompetitionStatusManager()
{
    return gCompetitionStatus;
}

TimeTrialOnline& TimeTrialOnline::Instance()
{
    static TimeTrialOnline instance;
    return instance;
}

void TimeTrialOnline::Shutdown()
{
    TRACE(2, "Entered TimeTrialOnline::Shutdown()");
}

} // namespace tarn
