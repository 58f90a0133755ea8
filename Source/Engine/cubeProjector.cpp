// What a lost device needs of a projector.
#include "Engine/cubeProjector.h"

#include "Engine/cubeEngine.h"

namespace tarn {

int cubeProjector::ReleaseDeviceData()
{
    if (texture)
        if (cubeGraphicsDevice* device = cubeEngine::GetDevice())
            device->EvictTexture(texture, true);
    flags |= kDeviceDataLost;
    return 0;
}

} // namespace tarn
