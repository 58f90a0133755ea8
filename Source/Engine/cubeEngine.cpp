#include "Engine/cubeEngine.h"

#include "Framework/Trace.h"

namespace tarn {

class cubeFont {
public:
    std::string name;
    int size = 0;
};

namespace {
struct EngineState {
    cubeEngine::LoadingCallback loading = nullptr;
    cubeEngine::MessageCallback message = nullptr;
    std::string screenshotFolder;
    bool inactive = false;
};
EngineState gEngine;
}

void cubeEngine::SetLoadingCallback(LoadingCallback callback, float) { gEngine.loading = callback; }
cubeEngine::LoadingCallback cubeEngine::GetLoadingCallback() { return gEngine.loading; }
void cubeEngine::SetMessageCallback(MessageCallback callback, int) { gEngine.message = callback; }
cubeEngine::MessageCallback cubeEngine::GetMessageCallback() { return gEngine.message; }
void cubeEngine::SetScreenshotFolder(const std::string& folder) { gEngine.screenshotFolder = folder; }
const std::string& cubeEngine::GetScreenshotFolder() { return gEngine.screenshotFolder; }

int cubeEngine::CreateFont(const char* fileName, int size, cubeFont** font)
{
    if (!fileName || !font)
        return -1;
    *font = new cubeFont{fileName, size};
    return 0;
}

void cubeEngine::ReleaseFont(cubeFont* font)
{
    delete font;
}

void cubeEngine::Reset() { gEngine = EngineState{}; }

cubeSurface* cubeSurface::GetScreen()
{
    static cubeSurface screen;
    return &screen;
}

void cubeSurface::FillRectRelative(float, float, float, float, unsigned) {}

int cubeSurface::SaveToFile(const char*, int, int, int, int)
{
    // There is no device to read back yet: nothing is written.
    ++saves_;
    return -1;
}

void cubeGraphicsDevice::SetInactive(bool inactive) { gEngine.inactive = inactive; }
bool cubeGraphicsDevice::IsInactive() { return gEngine.inactive; }

} // namespace tarn
