// The garage's texts of a setup: every setting's value converted into the player's units
// (the setup's units flag: 1 imperial) and written into the setting's display text, and
// the texts of the tyre and brake readings of the last run. Texts holding translated
// words are cut to their buffers.
#pragma once

#include <cstddef>

namespace tarn {

class VehicleSetup;

namespace SetupText {

// Wheel w's item k (camber to brake pad). damperValues shows dampers as rates instead
// of steps (the player's damper-values option).
void FormatWheelItem(VehicleSetup& setup, int wheel, int item, bool damperValues);
// Garage row r (setting 44 + r), 0 to 60.
void FormatRow(VehicleSetup& setup, int row, bool damperValues);

// The readings: a temperature in kelvin, one tread temperature (which 0 to 2) or all
// three (which 3), the brake disc's wear and the tyre pressure of a wheel, and the unit
// of temperatures.
void FormatTemperature(const VehicleSetup& setup, float kelvin, char* out, size_t size);
void FormatTreadTemperature(const VehicleSetup& setup, int wheel, int which, char* out, size_t size);
void FormatWear(const VehicleSetup& setup, int wheel, char* out, size_t size);
void FormatPressure(const VehicleSetup& setup, int wheel, char* out, size_t size);
void FormatTemperatureUnit(const VehicleSetup& setup, char* out, size_t size);

} // namespace SetupText

} // namespace tarn
