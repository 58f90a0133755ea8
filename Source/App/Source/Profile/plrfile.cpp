#include "App/Source/Profile/plrfile.h"

#include <algorithm>

#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

PlayerFile gPlayerFile;

void PlayerFile::Enter() { TRACE(2, "Entered PlayerFile::Enter()"); }

int PlayerFile::Setup()
{
    TRACE(2, "Entered PlayerFile::Setup()");
    return 0;
}

void PlayerFile::Restart() { TRACE(2, "Entered PlayerFile::Restart()"); }
void PlayerFile::Post() { TRACE(2, "Entered PlayerFile::Post()"); }
void PlayerFile::ParseSwitches(const char*) {}

int32_t PlayerFile::GetInactiveSleepTime() const
{
    if (NetComm::IsServerNode())
        return -1;
    if (NetComm::IsHost())
        return 0;
    return settings.inactiveSleepTime;
}

void PlayerFile::SetSession(int32_t session)
{
    settings.session = std::clamp(session, settings.sessionMin, settings.sessionMax);
}

void StateMan::ResumeAtSetup() {}
void StateMan::UpdateResume() {}
bool StateMan::IsResuming() { return false; }

void PlayerProgress::Load() {}

void DrivingSchool::SetSessionValues() {}
void DrivingSchool::Frame() {}
void DrivingSchool::EndSession() {}

void Season::UpdateCareerStandings() {}
void Season::SetDriverStartPlaces() {}
void Season::SetDriverEventPlaces() {}

} // namespace tarn
