#pragma once
// The pit marshal: a figure that appears beside the local player's garage when the car is
// ready to leave it, waves it out, and goes once the car has left the pits. It comes from
// the list file "PitMarshall.ani", which the pit set-up loads.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Pit/animationobject.h"

namespace tarn {

class PitMarshal;
class Slot;

class PitMarshalState : public AnimatedState {
public:
    explicit PitMarshalState(PitMarshal& owner) : owner_(owner) {}

protected:
    PitMarshal& owner_;
};

class PitMarshalIdle : public PitMarshalState {
public:
    using PitMarshalState::PitMarshalState;
    void Update(float dt) override;
};

class PitMarshalExitGarage : public PitMarshalState {
public:
    using PitMarshalState::PitMarshalState;
    void Update(float dt) override;
};

class PitMarshal : public AnimationBiped {
public:
    // Motions by index: idle, waving out of a left-handed pit, out of a right-handed one.
    static constexpr size_t kMotionCount = 3;
    // How far along the pit lane and to the lane's side of the garage spot it stands (m).
    static constexpr float kAlongLane = 1.5f;
    static constexpr float kBesideLane = 4.0f;

    PitMarshal();
    ~PitMarshal() override;

    bool Load(const char* actorFile, cubeInstance* instance, const std::vector<std::string>& motionFiles) override;
    void Restart() override;
    // Stands the marshal on the ground beside the player's garage, its back to it.
    void PlaceAtGarage();

    Slot* GetPlayerSlot() const { return slot_; }
    PitMarshalIdle& GetIdle() { return idle_; }
    PitMarshalExitGarage& GetExitGarage() { return exitGarage_; }

private:
    friend class PitMarshalIdle;
    friend class PitMarshalExitGarage;
    // Shown unless the menus are open; once shown, back to idle and hidden when the car
    // has left the pits, else kept standing on the ground.
    void FollowCar();

    Slot* slot_ = nullptr;
    PitMarshalIdle idle_;
    PitMarshalExitGarage exitGarage_;
};

} // namespace tarn
