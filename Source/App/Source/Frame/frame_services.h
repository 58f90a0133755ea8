#pragma once
// The smaller services of the application frame: the command line's configuration
// passes, the performance manager, the auto-launch mode and banners.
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

// The auto-launch mode: the program plays a quick race or a replay unattended, and the
// player's controls are then not read.
class AutoLaunch {
public:
    static bool IsRunningQuickRaceOrReplay();
    static void SetRunningQuickRaceOrReplay(bool running);
};

class Banners {
public:
    static void Load();
    static void Frame();
    static void Release();
};

} // namespace tarn
