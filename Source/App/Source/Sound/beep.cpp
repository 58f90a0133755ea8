#include "App/Source/Sound/beep.h"

namespace beepSoundSystem {

void beepObject::SetListener(const Vec3& position, const Vec3& orientation)
{
    SetListener(position, orientation, Vec3());
}

void beepObject::SetListener(const Vec3& position, const Vec3& orientation, const Vec3& velocity)
{
    listenerPosition = position;
    listenerOrientation = orientation;
    listenerVelocity = velocity;
}

void beepObject::GetListenerPosition(float* x, float* y, float* z) const
{
    *x = listenerPosition.x;
    *y = listenerPosition.y;
    *z = listenerPosition.z;
}

} // namespace beepSoundSystem
