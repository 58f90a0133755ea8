#pragma once
// A graphics-layer device of the tests' own, without the engine: the API object and the
// device it made, let go together.
#include <cstdint>
#include <memory>

#include "Platform/Graphics/GraphicsApi.h"
#include "support/GlErrorsFailTests.h"

namespace testing_support {

struct LayerDevice {
    std::unique_ptr<plat::gfx::Api> api;
    plat::gfx::Device* device = nullptr;
    LayerDevice() = default;
    LayerDevice(const LayerDevice&) = delete;
    LayerDevice& operator=(const LayerDevice&) = delete;
    ~LayerDevice() { delete device; }
};

// A 64 x 64 windowed device on the chosen back end (the null one with that video-memory
// budget when budget is not 0); false when that back end cannot be made here.
inline bool MakeLayerDevice(plat::gfx::Backend backend, LayerDevice* holder, uint64_t budget = 0)
{
    namespace gfx = plat::gfx;
    gfx::ForceBackend(backend);
    if (budget)
        gfx::GetNullScript().memoryBudget = budget;
    holder->api.reset(gfx::CreateApi());
    if (!holder->api)
        return false;
    gfx::PresentParams params;
    params.backBufferWidth = 64;
    params.backBufferHeight = 64;
    params.backBufferFormat = gfx::kFormatX8R8G8B8;
    params.windowed = true;
    return holder->api->CreateDevice(0, nullptr, 0, &params, &holder->device) == gfx::kOk;
}

} // namespace testing_support
