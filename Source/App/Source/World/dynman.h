#pragma once
// The dynamics manager: the array of driver slots and the fixed 400 Hz clock that
// advances the simulated world.
#include <cstdint>

#include "App/Source/Race/slot.h"

namespace tarn {

class DynMan {
public:
    static constexpr int kDriverSlots = 104;
    static constexpr int kSlotRecords = 105; // the driver slots and the safety car
    static constexpr int kMaxTicksPerFrame = 201;
    static constexpr double kTickLength = 0.0025;

    void Enter();
    void Setup();
    void Init();
    void Restart(int restartMode);
    void RunFrame();
    void Post();
    void Exit();

    void ReleaseAllSlots();
    Slot& GetSlot(int index) { return slots_[index]; }
    // Slots 0..103 whose controller is not -1, counted now.
    int CountActiveSlots() const;

    int32_t GetTickIndex() const { return tickIndex_; }
    int32_t GetTickPhase() const { return tickPhase_; }
    void SetTickFromTime(double sessionTime);
    int GetTicksLastFrame() const { return ticksLastFrame_; }
    int GetPlayerStepsLastFrame() const { return playerStepsLastFrame_; }
    void Reset();

private:
    Slot slots_[kSlotRecords];
    int32_t tickIndex_ = 0;
    int32_t tickPhase_ = 0;
    int ticksLastFrame_ = 0;
    int playerStepsLastFrame_ = 0;
};

extern DynMan gDynMan;

} // namespace tarn
