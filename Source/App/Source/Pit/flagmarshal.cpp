#include "App/Source/Pit/flagmarshal.h"

#include "App/Source/Race/steward.h"

namespace tarn {

FlagMarshal::~FlagMarshal()
{
    if (placed_)
        Steward::RemoveMarshal(this);
}

void FlagMarshal::Place(float lapDistance)
{
    if (placed_)
        Steward::RemoveMarshal(this);
    lapDistance_ = lapDistance;
    Steward::AddMarshal(this);
    placed_ = true;
}

} // namespace tarn
