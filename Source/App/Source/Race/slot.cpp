#include "App/Source/Race/slot.h"

namespace tarn {

void RaceStatus::ResetBestTimes()
{
    bestLapTime = -1.0f;
    for (float& sector : bestSectorTimes)
        sector = -1.0f;
}

void RaceStatus::KeepSessionResult()
{
    previousPosition = position;
    previousBestTime = bestLapTime;
}

void RaceStatus::SetStartPlaceFromResult()
{
    startPlace = previousPosition;
}

void RaceStatus::SetSessionPoints(int index, int32_t value)
{
    if (index >= 0 && index < 2)
        sessionPoints[index] = value;
}

void RaceStatus::Update(float, int) {}

void Slot::OnRacePhase(int, int) {}
void Slot::AssignPit() {}
void Slot::ResetDriverLapRecords() {}
void Slot::ProcessMessages() {}

} // namespace tarn
