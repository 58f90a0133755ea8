#pragma once
// The smaller services of the application frame: the command line's configuration
// passes, the performance manager and banners.
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// pass 1 takes only "config="; pass 2 takes "lang=" and "skin=".
void ParseConfigCommandLine(const char* commandLine, int pass);

class PerfMan {
public:
    static void Start(float targetFrameRate, int sampleOffset);
    static void SetSuspended(bool suspended);
    static void FrameStatistics();
    static void Stop();
    static void Exit();
};

class Banners {
public:
    static void Load();
    static void Frame();
    static void Release();
};

} // namespace tarn
