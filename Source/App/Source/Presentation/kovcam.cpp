#include "App/Source/Presentation/kovcam.h"

namespace kovCam {

void kovBaseCam::GetBaseFov(float* x, float* y) const
{
    if (x)
        *x = baseFov[0];
    if (y)
        *y = baseFov[1];
}

void kovBaseCam::GetFov(float* x, float* y) const
{
    if (x)
        *x = fov[0];
    if (y)
        *y = fov[1];
}

void kovBaseCam::GetClipPlanes(float* nearClip, float* farClip) const
{
    if (nearClip)
        *nearClip = clipPlanes[0];
    if (farClip)
        *farClip = clipPlanes[1];
}

void kovBaseCam::SetVelocity(const Vec3* v)
{
    if (v)
        velocity = *v;
}

void kovBaseCam::CopyCommon(const kovBaseCam&) {}

kovLocalCam::kovLocalCam() {}
kovLocalCam& kovLocalCam::operator=(const kovLocalCam&) { return *this; }
int kovLocalCam::Read(KovUtility::SmartFile&, const char*) { return 1; }
int kovLocalCam::Write(KovUtility::SmartFile&, int) const { return 0; }
void kovLocalCam::AdjustPitch(bool, float, float) {}
void kovLocalCam::AdjustYaw(bool, float, float) {}
void kovLocalCam::AdjustRoll(bool, float, float) {}
int kovLocalCam::Update(const Vec3&, const Vec3&, const Vec3&, float, float) { return 0; }
void kovLocalCam::Reset() { snapPending = true; }
void kovLocalCam::SetRadius(float) {}
void kovLocalCam::AdjustRadius(bool, float, float) {}

kovStaticCam::kovStaticCam() { kind = kStatic; }
kovStaticCam& kovStaticCam::operator=(const kovStaticCam&) { return *this; }
int kovStaticCam::Read(KovUtility::SmartFile&, const char*) { return 1; }
int kovStaticCam::Write(KovUtility::SmartFile&, int) const { return 0; }
float kovStaticCam::GetActivationDistanceSq(const Vec3& p) const { return (activationLocation + p).LengthSquared(); }
void kovStaticCam::CopyStatic(const kovStaticCam&) {}

kovTrackingCam::kovTrackingCam() { kind = kTracking; }
kovTrackingCam& kovTrackingCam::operator=(const kovTrackingCam&) { return *this; }
int kovTrackingCam::Read(KovUtility::SmartFile&, const char*) { return 1; }
int kovTrackingCam::Write(KovUtility::SmartFile&, int) const { return 0; }
int kovTrackingCam::Update(const Vec3&, const Vec3&, const Vec3&, float, float) { return 0; }
void kovTrackingCam::Reset() {}
Vec3 kovTrackingCam::TurnTowards(const Vec3& desired, const Vec3&, float, float) { return desired; }
void kovTrackingCam::MoveAlongPath(const Vec3&, const Vec3&, float) {}

} // namespace kovCam
