#include "App/Source/Dynamics/headphysics.h"

namespace tarn {

void HeadPhysics::Load(const char*, const float[3]) {}
void HeadPhysics::ApplySprings(PModel&) {}
void HeadPhysics::Clear() {}

} // namespace tarn
