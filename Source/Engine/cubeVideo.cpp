// Video textures. Movie decoding is not part of the engine yet: opening a movie fails, so
// a video stage reports its file and the material takes its no-video path.
#include "Engine/cubeVideo.h"

#include "Engine/cubeEngine.h"

#include <string>

#include "Engine/cubeErrorTrack.h"
#include "Framework/StringUtil.h"

namespace tarn {

int cubeVideo::Open(const char* name, uint32_t, void*)
{
    std::string file = StringToUpper(name ? name : "");
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".BIK") != 0)
        file += ".BIK";
    width_ = height_ = 0;
    cubeErrorTrack::SetError(-1, "Could not open video file %s", file.c_str());
    return -1;
}

void cubeVideo::UpdateTexture(cubeTexture*, int, int, uint32_t) {}

int cubeVideo::DrawNextFrame(cubeSurface*, int, int) { return 1; }

int cubeEngine::OpenVideo(cubeVideo** video, const char*, uint32_t, void*) { return video ? (*video = nullptr, -1) : -1; }
int cubeEngine::ReleaseVideo(cubeVideo*) { return 0; }

} // namespace tarn
