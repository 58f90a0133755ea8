// The garage's estimates of a setup: the time from standstill to 150 km/h (or 100 mph),
// the top speed and the cornering force at 75 m/s, from a point-mass model of the car
// built from its definition, the setup, the engine's torque curve and the tyre compounds;
// and each gear's road speed at the rev limit. Display only: nothing else reads them.
#pragma once

namespace tarn {

class VehicleParams;
class VehicleSetup;

namespace GarageFigures {

// Most steps the acceleration run takes (400 s): a car whose top speed lies just below
// the target would never end it.
constexpr int kMaxAccelerationSteps = 10000;
// The top-speed walk ends here.
constexpr double kMaxTopSpeed = 1000.0;

// Lateral force at speed v over the mass (m/s^2); 0 without the tyre brand or a compound.
double GetCorneringForce(const VehicleParams& params, const VehicleSetup& setup, double v);
// Forward acceleration at speed v in the best gear (m/s^2); 0 without the tyre brand or a
// compound, for an unknown wheel drive or a radius or ratio that is not positive.
double GetAcceleration(const VehicleParams& params, const VehicleSetup& setup, double v);
// Road speed at the rev limit in a gear (-1 reverse, 0 to 6 gears 1 to 7), m/s.
double GetGearSpeed(const VehicleParams& params, const VehicleSetup& setup, int gear);
// The consecutive available gears from gear 1, at most 7.
int GetAvailableGearCount(const VehicleSetup& setup);
// The setup's three figure labels and values; kph chooses km/h over mph.
void Compute(const VehicleParams& params, VehicleSetup& setup, bool kph);

} // namespace GarageFigures

} // namespace tarn
