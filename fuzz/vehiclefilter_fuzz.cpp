// Arbitrary bytes as a vehicle filter text (a game mode's "Allowed Vehicles", a race's
// "AI Vehicle Filter", the game database's "Game Filter"): applied over a fixed vehicle
// list, every item must be a vehicle of the list, listed once, in list order.
#include <cstdint>
#include <string>

#include "carclass_tree.h"
#include "fuzz_check.h"

using fuzz_check::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    carclass_tree::Load("vehiclefilter-fuzz");
    const std::string text(reinterpret_cast<const char*>(data), size);
    tarn::VehicleFilterList list;
    const int count = list.Apply(text.c_str());
    Check(count == list.GetCount());
    Check(list.GetText().size() <= tarn::VehicleFilterList::kMaxFilterLength);
    int previous = -1;
    for (int n = 0; n < count; ++n) {
        const int index = list.GetIndexAt(n);
        Check(index > previous && index < tarn::RaceSetup::GetVehicleCount());
        previous = index;
    }
    return 0;
}
