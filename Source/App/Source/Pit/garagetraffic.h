#pragma once
// The computer drivers that are out of their garages in practice and qualifying: who is
// out on the track, when the next one may leave, and which of them runs just ahead of a
// driver. The computer driver marks itself out when it leaves its garage and back in when
// it stands at its garage spot again.
#include <cstdint>

namespace tarn {

class Driver;
class Slot;

class GarageTraffic {
public:
    // One entry per race slot; the safety car's slot (104) has none and is never out.
    static constexpr int kEntries = 104;
    // Seconds between two departures outside the races.
    static constexpr float kDepartureSpacing = 4.0f;

    // At game start: no driver out, and every slot without a pit box or garage spot.
    static void Init();
    // At a session restart: no driver out, and the next departure free at once.
    static void Restart();
    // Marks the driver out (or back in); a slot outside the table changes nothing.
    static Driver* SetOut(Driver* driver, bool out);
    // Whether the slot's computer driver may leave its garage now; a departure it is
    // granted outside the races holds the next one back by kDepartureSpacing.
    static bool MayLeave(const Slot& slot);
    // The out driver running nearest ahead of the slot's own (which must be out itself);
    // null when there is none.
    static Slot* FindCarAhead(const Slot& slot);

    static bool IsOut(int slotIndex);
    static float GetNextDepartureTime();
};

} // namespace tarn
