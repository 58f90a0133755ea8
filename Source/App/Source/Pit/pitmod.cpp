#include "App/Source/Pit/pitmod.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "App/Source/Pit/pitaction.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Trace.h"

namespace tarn {

void VehiclePitDisplay::Update(Slot&) {}

void PitCrew::ApplyMessage6(const uint8_t payload[kCrewMessageSize])
{
    std::memcpy(lastMessage6, payload, kCrewMessageSize);
    ++message6Count;
}

void PitCrew::ApplyMessage7(const uint8_t payload[kCrewMessageSize])
{
    std::memcpy(lastMessage7, payload, kCrewMessageSize);
    ++message7Count;
}

WheelMeshLists::~WheelMeshLists() { PitCrew::FreeWheelMeshRecords(*this); }

bool WheelMeshLists::Push(int wheel, const char* meshFile, bool shadow)
{
    if (wheel < 0 || wheel >= kWheels || !meshFile)
        return false;
    auto* entry = new WheelMeshEntry;
    std::snprintf(entry->meshFile, sizeof entry->meshFile, "%s", meshFile);
    entry->shadow = shadow ? 1 : 0;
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

void PitCrew::FreeWheelMeshRecords(WheelMeshLists& lists)
{
    // One entry after the other: a scene file may name very many meshes.
    for (WheelMeshEntry*& head : lists.heads) {
        while (head) {
            WheelMeshEntry* next = head->next;
            delete head;
            head = next;
        }
    }
}

std::vector<PitCrew::InitCall>& PitCrew::InitCalls()
{
    static std::vector<InitCall> calls;
    return calls;
}

bool PitCrew::Init(Slot* slot, const char* animationList, const WheelMeshLists& wheels, const char* crewName,
                   bool reduced)
{
    InitCall call;
    call.slot = slot;
    call.animationList = animationList ? animationList : "";
    call.crewName = crewName ? crewName : "";
    call.reduced = reduced;
    for (int w = 0; w < WheelMeshLists::kWheels; ++w)
        for (const WheelMeshEntry* e = wheels.heads[w]; e; e = e->next)
            call.wheels[w].emplace_back(e->meshFile, e->shadow != 0);
    InitCalls().push_back(std::move(call));
    // No crew loads before the crews' scripts and motions exist: the stop runs on its
    // own timings.
    return false;
}

namespace {
constexpr int kCrewSlots = 105;
PitCrew* gCrews[kCrewSlots] = {};
} // namespace

PitCrew* PitCrew::ForSlot(int32_t slotId) { return slotId >= 0 && slotId < kCrewSlots ? gCrews[slotId] : nullptr; }
void PitCrew::Assign(int32_t slotId, PitCrew* crew)
{
    if (slotId >= 0 && slotId < kCrewSlots)
        gCrews[slotId] = crew;
}
void PitCrew::Reset()
{
    for (PitCrew*& crew : gCrews)
        crew = nullptr;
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

PitPlan::CurrentCompound& PitPlan::GetCurrentCompound(int axle) { return gCurrentCompounds[axle == 1 ? 1 : 0]; }
bool PitPlan::AreCurrentCompoundsWet() { return gCurrentCompounds[0].wet && gCurrentCompounds[1].wet; }
void PitPlan::MoveTyreChoiceTowardWet() { ++gWetMoves; }
int PitPlan::GetWetMoveCount() { return gWetMoves; }

} // namespace tarn
