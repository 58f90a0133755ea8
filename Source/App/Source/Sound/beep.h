#pragma once
// The sound system's object: the output driver, the 3D listener, the mixing channels and
// the factories of sounds and streams. The program has one, which the sound manager
// keeps (Sound::GetSystem). The audio back end comes with the sound manager; until then
// the object keeps the listener as it was last placed, which the 3D sounds will read.
#include "Framework/Vec3.h"

namespace beepSoundSystem {

class beepObject {
public:
    // The listener at rest: its velocity becomes zero.
    void SetListener(const Vec3& position, const Vec3& orientation);
    // orientation holds the listener's three angles; velocity is in world units per
    // second.
    void SetListener(const Vec3& position, const Vec3& orientation, const Vec3& velocity);
    void GetListenerPosition(float* x, float* y, float* z) const;

    Vec3 listenerPosition;
    Vec3 listenerOrientation;
    Vec3 listenerVelocity;
};

} // namespace beepSoundSystem
