#pragma once
// A device query: a named occlusion-style query of the graphics layer that the lens flare
// measures visibility with. The device's query list owns its queries. Issuing queries and
// reading their results come with the immediate-drawing work; what stands here is what a
// lost device needs of a query: letting go of the layer's query and making it again.
#include <cstdint>

#include "Engine/cubeErrorTrack.h"

namespace tarn {

class cubeQuery : public cubeErrorTrack {
public:
    static constexpr int kNameSize = 64; // with terminator

    cubeQuery() { ClearError(); }
    virtual ~cubeQuery() = default;
    cubeQuery(const cubeQuery&) = delete;
    cubeQuery& operator=(const cubeQuery&) = delete;

    // The device was lost: the layer's query is gone, and a query begun is forgotten.
    virtual void ReleaseDeviceQuery()
    {
        layerQuery = nullptr;
        issued = 0;
    }
    // The device was reset: the layer's query is made again; 0 or -1.
    virtual int CreateDeviceQuery() { return 0; }

    char name[kNameSize] = {};
    int32_t queryType = 0;
    void* layerQuery = nullptr; // absent while the device is lost
    int32_t issued = 0;
};

} // namespace tarn
