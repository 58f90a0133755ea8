/*
 * Keeps per-wheel lists of mesh names and the session-wide tyre state. The tyre compounds and the
 * wet-move count sit in file-scope variables, so the static PitPlan methods share one copy for the
 * whole program. Reset clears that state and then runs Restart, which alone leaves the tyre state
 * as it was and only resets the pit records of active cars.
 */
#include "App/Source/Pit/pitmod.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "App/Source/Pit/pitaction.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Trace.h"

namespace tarn {

void VehiclePitDisplay::Update(Slot&) {}

WheelMeshLists::~WheelMeshLists() { PitCrew::FreeWheelMeshRecords(*this); }

bool WheelMeshLists::Push(int wheel, const char* meshFile, bool shadow)
{
    if (wheel < 0 || wheel >= kWheels || !meshFile)
        return false;
    auto* entry = new WheelMeshEntry;
    // The copy is bounded: a name longer than 63 characters is cut and still terminated.
    std::snprintf(entry->meshFile, sizeof entry->meshFile, "%s", meshFile);
    entry->shadow = shadow ? 1 : 0;
    // The old head must be linked before it is replaced, or the rest of the list would be lost.
    entry->next = heads[wheel];
    heads[wheel] = entry;
    return true;
}

int WheelMeshLists::Count(int wheel) const
{
    int count = 0;
    if (wheel >= 0 && wheel < kWheels)
        for (const WheelMeshEntry* e = heads[wheel]; e; e = e->next)
            ++count;
    return count;
}

// The crews learn that a car's race is over, and from the session host that a car stands
// in its box; what they do then comes with their animation.
void PitAction::OnCarDone(Slot&) {}

namespace {
PitPlan::CurrentCompound gCurrentCompounds[2];
int gWetMoves = 0;
} // namespace

void PitPlan::Reset()
{
    TRACE(2, "Entered PitPlan::Reset()");
    for (CurrentCompound& compound : gCurrentCompounds)
        compound = CurrentCompound{};
    gWetMoves = 0;
    Restart();
}

void PitPlan::Restart()
{
    for (int i = 0; i < DynMan::kSlotRecords; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        if (!slot.IsActive())
            continue;
        PitAction& pit = slot.GetVehicle().GetPitAction();
        pit.SetStateDirectly(PitStateNone);
        pit.ClearRequestedInLane();
    }
}

// Any axle other than 1 gives the front entry, so the index stays inside the array.
PitPlan::CurrentCompound& PitPlan::GetCurrentCompound(int axle) { return gCurrentCompounds[axle == 1 ? 1 : 0]; }
bool PitPlan::AreCurrentCompoundsWet() { return gCurrentCompounds[0].wet && gCurrentCompounds[1].wet; }
void PitPlan::MoveTyreChoiceTowardWet() { ++gWetMoves; }
int PitPlan::GetWetMoveCount() { return gWetMoves; }

} // namespace tarn
