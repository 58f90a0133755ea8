// Arbitrary bytes as the payload of a car's effect-burst record, dispatched to a shown car
// while the effects manager stands with a wall-mark reaction. A record places at most one
// mark, and every corner of every mark is a finite point with a colour whose opacity is
// at most 254.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "App/Source/Presentation/reaction.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeParticleSystem.h"
#include "support/EffectReactions.h"

namespace {

using namespace tarn;

constexpr int kEffectBurst = 9;
constexpr int kCar = 1;

Reaction& Marks()
{
    // The manager stands (without an effects file) and holds the fuzzer's own reaction.
    static testing_support::EffectReactions* effects = [] {
        SpecialFX::Init();
        auto* made = new testing_support::EffectReactions();
        made->Add(kReactionWallSkid, 64);
        Slot& slot = gDynMan.GetSlot(kCar);
        slot.GetVehicle().SetController(kControllerComputer, false);
        slot.SetShown(true);
        return made;
    }();
    (void)effects;
    return *SpecialFX::wallSkid;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reaction& marks = Marks();
    NetMessage record;
    const int length = static_cast<int>(size < 28 ? size : 28);
    if (!record.Init(kFamilyVehicleEvent, kEffectBurst, 28, kCar, 1.0f, kClassNormal))
        return 0;
    std::memset(record.Payload(), 0, 28);
    if (length > 0)
        std::memcpy(record.Payload(), data, static_cast<size_t>(length));
    const int before = marks.activeCount;
    const int cursor = marks.ringCursor;
    record.Dispatch();
    const bool placed = marks.ringCursor != cursor;
    if (marks.activeCount < before || marks.activeCount > before + 1 || (marks.activeCount > before && !placed))
        std::abort();
    for (int i = 0; i < marks.activeCount; ++i) {
        const uint8_t* block = marks.system->GetParticleBlock(marks.Active(i)->poolIndex);
        for (int c = 0; c < 4 && block; ++c) {
            float xyz[3];
            uint32_t colour = 0;
            std::memcpy(xyz, block + 64 * c, sizeof xyz);
            std::memcpy(&colour, block + 64 * c + 24, sizeof colour);
            if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]) || (colour >> 24) > 254)
                std::abort();
        }
    }
    return 0;
}
