#pragma once
// A device query: a named occlusion-style query of the graphics layer that the lens flare
// measures visibility with. The device makes queries (CreateQuery) and its query list
// owns them. A query is begun, ended and then asked for its data, which may take a few
// asks while the GPU finishes; a lost device takes the layer's query away and the reset
// makes it again.
#include <cstdint>

#include "Engine/cubeErrorTrack.h"

namespace tarn {

class cubeQuery : public cubeErrorTrack {
public:
    static constexpr int kNameSize = 64; // with terminator
    static constexpr const char* kUnnamed = "UnnamedQuery";

    cubeQuery() { ClearError(); }
    virtual ~cubeQuery();
    cubeQuery(const cubeQuery&) = delete;
    cubeQuery& operator=(const cubeQuery&) = delete;

    // Each 0, or -1 with the reason in the engine's last-error record. Begin needs the
    // layer's query and no begin pending; End needs a begin pending and keeps it pending.
    int Begin();
    int End();
    // Writes the result into data (size bytes: at least 4 for an occlusion count) and
    // clears the pending begin: 0. -1 without a message while the result is not ready
    // (the query stays pending, so a later call gets it) or for a buffer too small, in
    // which case nothing is written. flush sends the commands issued so far on.
    int GetData(void* data, int size, bool flush);

    // The device was lost: the layer's query is gone, and a query begun is forgotten.
    virtual void ReleaseDeviceQuery();
    // Makes the layer's query of the type on the engine's display device, first asking
    // whether it can be made; 0, or -1 with "No HW device available for creating device
    // query" or "D3D::CreateQuery::<result>".
    virtual int CreateDeviceQuery();

    char name[kNameSize] = {};
    int32_t queryType = 0;
    void* layerQuery = nullptr; // a plat::gfx::Query; absent while the device is lost
    int32_t issued = 0;
};

} // namespace tarn
