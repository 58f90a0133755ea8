#pragma once
// Movies for the content: WebM files with VP8 pictures (and an alpha plane when asked)
// and an optional Vorbis tone, encoded through FFmpeg.
//
// Each frame shows its own index as a row of eight large black or white blocks (bit 7
// on the left) under a coloured band that moves across the frame, so that whoever reads a
// decoded frame back can tell which frame it holds after lossy coding. The alpha plane,
// when there is one, is a ramp from transparent on the left to opaque on the right.
#include <cstdint>
#include <string>

namespace contentgen {

struct MoviePlan {
    int width = 320;
    int height = 240;
    int framesPerSecond = 25;
    int frameCount = 50;
    bool alpha = false;
    double toneHertz = 0.0;   // 0: no sound track
};

// True when the generator was built with FFmpeg and can encode movies.
bool CanEncodeMovies();
// The movie's WebM bytes. Throws std::runtime_error when it cannot be encoded.
std::string EncodeMovie(const MoviePlan& plan);

// The frame's picture as A8R8G8B8 words (alpha 255), row after row.
void DrawMovieFrame(int frame, int frameCount, int width, int height, uint32_t* pixels);
// Reads the frame index back from a picture of A8R8G8B8 words with the given pitch in
// words: the eight blocks' brightness, bit 7 first.
int ReadMovieFrameIndex(const uint32_t* pixels, int width, int height, int pitchWords);

} // namespace contentgen
