#pragma once
// A video texture's source: a movie played into a texture. Shared by reference count
// between a video stage and its copies. Movie decoding is not available yet, so Open
// fails and the stage loader takes its no-video path.
#include <cstdint>

namespace tarn {

class cubeTexture;
class cubeSurface;

class cubeVideo {
public:
    cubeVideo() = default;

    // Appends ".BIK" when the upper-cased name lacks it and opens the movie; 0, or -1
    // with the reason recorded.
    int Open(const char* name, uint32_t flags, void* soundSystem);
    // The size in pixels; 0 without an open movie.
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    // Copies the current picture into the texture when the next frame is due.
    void UpdateTexture(cubeTexture* texture, int x, int y, uint32_t flags);
    // Draws the next frame onto the surface at (x, y): 0, or 1 at the end of the movie
    // (and always without an open movie).
    int DrawNextFrame(cubeSurface* target, int x, int y);

    int GetFrameCount() const { return 0; }
    int GetNextFrameIndex() const { return 0; }
    bool HasAlpha() const { return false; }
    void GotoFrame(int) {}
    void DecodeToTexture(cubeTexture*, int, int, uint32_t) {}

    int32_t referenceCount = 0;

private:
    int width_ = 0;
    int height_ = 0;
};

} // namespace tarn
