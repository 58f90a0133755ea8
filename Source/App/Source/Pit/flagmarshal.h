#pragma once
// A trackside flag marshal as the race control sees it: where it stands along the lap,
// the flag it waves and the flag it has been asked to wave next. The steward asks every
// marshal for its next flag and then has them all take it at once, so that a frame never
// shows half of the track changed. A marshal joins the steward's list when it is placed
// and leaves it when it is destroyed; the animated figure that waves the flag builds on
// this class.
#include <cstdint>

namespace tarn {

class FlagMarshal {
public:
    // The flags a marshal waves: none, yellow, red, blue and chequered.
    static constexpr int32_t kNoFlag = 0;
    static constexpr int32_t kYellow = 2;
    static constexpr int32_t kRed = 3;
    static constexpr int32_t kBlue = 5;
    static constexpr int32_t kChequered = 8;
    // The highest code that a marshal's flag picture has.
    static constexpr int32_t kHighestFlag = 8;

    FlagMarshal() = default;
    ~FlagMarshal();
    FlagMarshal(const FlagMarshal&) = delete;
    FlagMarshal& operator=(const FlagMarshal&) = delete;

    // Stands the marshal at a lap distance and registers it with the steward; a marshal
    // placed again moves in the steward's list.
    void Place(float lapDistance);
    float GetLapDistance() const { return lapDistance_; }
    // The flag asked for next, and the one being waved.
    void SetFlag(int32_t flag) { requested_ = flag; }
    int32_t GetFlag() const { return requested_; }
    // The requested flag becomes the waved one.
    void ApplyFlag() { shown_ = requested_; }
    int32_t GetShownFlag() const { return shown_; }

private:
    float lapDistance_ = 0.0f;
    int32_t shown_ = kNoFlag;
    int32_t requested_ = kNoFlag;
    bool placed_ = false;
};

} // namespace tarn
