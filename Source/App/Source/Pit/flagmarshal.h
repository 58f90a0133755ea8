#pragma once
// A trackside flag marshal: a figure that waves the flag the race steward shows at its
// place. The steward keeps its marshals ordered by lap distance; it asks every marshal for
// its next flag and then has them all take it at once, so that a frame never shows half
// of the track changed. A marshal joins the steward's list when it is loaded (or, without
// a figure, placed at a lap distance) and leaves it when it is destroyed.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Pit/animationobject.h"

namespace tarn {

class FlagMarshal;

// The marshal's states know their marshal.
class FlagMarshalState : public AnimatedState {
public:
    explicit FlagMarshalState(FlagMarshal& owner) : owner_(owner) {}

protected:
    FlagMarshal& owner_;
};

class FlagMarshalIdle : public FlagMarshalState {
public:
    using FlagMarshalState::FlagMarshalState;
    void Update(float dt) override;
};

class FlagMarshalWaving : public FlagMarshalState {
public:
    using FlagMarshalState::FlagMarshalState;
    void Enter(State* previous) override;
    void Update(float dt) override;

private:
    int32_t shown_ = 0;
};

class FlagMarshal : public AnimationBiped {
public:
    // The flags a marshal waves: none, yellow, red, blue and chequered.
    static constexpr int32_t kNoFlag = 0;
    static constexpr int32_t kYellow = 2;
    static constexpr int32_t kRed = 3;
    static constexpr int32_t kBlue = 5;
    static constexpr int32_t kChequered = 8;
    // The highest code that a marshal's flag picture has.
    static constexpr int32_t kHighestFlag = 8;
    // Motions by index: idle, waving on the left of the track, waving on the right.
    static constexpr size_t kMotionCount = 3;

    // The frame of the flag's texture that shows a code; -1 for no flag (and codes
    // outside the table).
    static int FrameOf(int32_t flag);

    FlagMarshal();
    ~FlagMarshal() override;

    bool Load(const char* actorFile, cubeInstance* instance, const std::vector<std::string>& motionFiles) override;
    void Restart() override;
    // Moves the marshal and re-sorts it in the steward's list by its new lap distance.
    void SetTransform(const Vec3& position, float yaw) override;

    // A marshal without a figure stands at a lap distance; placed again it moves in the
    // steward's list.
    void Place(float lapDistance);
    float GetLapDistance() const { return lapDistance_; }
    // The flag asked for next, and the one being waved.
    void SetFlag(int32_t flag) { requested_ = flag; }
    int32_t GetFlag() const { return requested_; }
    // The requested flag becomes the waved one.
    void ApplyFlag() { shown_ = requested_; }
    int32_t GetShownFlag() const { return shown_; }

    FlagMarshalIdle& GetIdle() { return idle_; }
    FlagMarshalWaving& GetWaving() { return waving_; }

private:
    float lapDistance_ = 0.0f;
    int32_t shown_ = kNoFlag;
    int32_t requested_ = kNoFlag;
    bool placed_ = false;
    FlagMarshalIdle idle_;
    FlagMarshalWaving waving_;
};

} // namespace tarn
