#pragma once
// What the driving school asks of the world while a lesson runs: where the player's car
// is, placing it on the line, who controls it and the ghost car, its tyres, and the track
// height under a point. The world owns and answers all of it (World/lesson_services.cpp
// defines these); the school sits below the world and asks here instead of building
// against the world's headers.
#include <cstdint>

#include "Framework/Vec3.h"

namespace tarn::LessonServices {

// The player's car position; false while there is no player car.
bool GetPlayerCarPosition(Vec3& position);
// Puts the player's car at a position with an orientation (Euler angles) and a speed
// along it (metres per second).
void PlacePlayerCar(const Vec3& position, const Vec3& orientation, float speed);
void SetPlayerController(int32_t controller);
int32_t GetPlayerController();
// The computer takes the player's car (controller 1) with its lap records reset.
void HandPlayerCarToComputer();
void SetPitLimiterOff();
// Parks the player's car in its garage spot.
void ParkPlayerCar();
// Every temperature value of the player's four tyres, in kelvin, and 200 on the fifth.
void SetPlayerTyreTemperature(float kelvin);
// The ghost car: the second slot.
void SetGhostController(int32_t controller);
void SetGhostComputerControlled(bool computer);
void SetGhostCollidable(bool collidable);
// The track height at a point, searching search metres above and below it; false when
// no surface was found.
bool QueryTrackHeight(const Vec3& at, float search, float& height);

} // namespace tarn::LessonServices
