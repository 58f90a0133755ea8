/*
 * Copies, tests and resets track descriptions, and turns a sample's roll-off distances into the
 * line its attenuation follows.
 */
#include "App/Source/Sound/beep.h"

namespace beepSoundSystem {

beepStreamTrack& beepStreamTrack::operator=(const beepStreamTrack& other)
{
    if (this != &other) {
        name.AssignString(other.name);
        reserved1 = other.reserved1;
        reserved2 = other.reserved2;
        flag = other.flag;
        loopCount = other.loopCount;
    }
    return *this;
}

bool beepStreamTrack::IsEmpty() const
{
    return name.CStr()[0] == '\0' && reserved1 == -1 && reserved2 == -1 && flag == 0 && loopCount == 1;
}

void beepStreamTrack::Reset()
{
    name.Clear();
    reserved1 = -1;
    reserved2 = -1;
    flag = 0;
    loopCount = 1;
    volume = 1.0f;
}

void beepSound::SetRolloff(float range, float shape, float ambient)
{
    // The line reaches 1 at ambient metres: range 50 and ambient 10 give scale 0.02 and offset
    // 0.8, and 0.02 x 10 + 0.8 = 1.
    rolloffScale = range > 0.0f ? 1.0f / range : 1.0f;
    rolloffOffset = 1.0f - ambient * rolloffScale;
    rolloffShape = shape;
}

} // namespace beepSoundSystem
