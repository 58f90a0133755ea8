#pragma once
// The slots behind the 104 driver slots: extra slot 0 carries the safety car.
namespace tarn {

// Gives each extra slot its controller and its vehicle. The safety car takes a vehicle
// whose file name begins with "SafetyCar"; without one its slot stays free.
void SetUpExtraSlots();

} // namespace tarn
