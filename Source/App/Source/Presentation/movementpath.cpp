#include "App/Source/Presentation/movementpath.h"

int MovementPath::SetControlPoints(const Vec3*, int32_t) { return 1; }
const MovementPath::ControlPoint* MovementPath::GetControlPoint(int32_t) const { return nullptr; }
const Vec3* MovementPath::Evaluate(float) { return nullptr; }
void MovementPath::Read(KovUtility::SmartFile&) {}
int MovementPath::Write(KovUtility::SmartFile&, int) const { return 1; }
void MovementPath::Clear() {}
void MovementPath::CopyFrom(const MovementPath&) {}
