#pragma once
// The in-race HUD, the message centre, the track map and the TV overlay pages.
#include <cstdint>
#include <string>

namespace tarn {

class OnScreen {
public:
    static void Enter();
    static void Setup();
    static void Init();
    static void Restart();
    static void Post();
    static void Exit();
    static void Update();
};

// Timed on-screen texts.
class MessageCenter {
public:
    static void Post(const char* text, int kind, uint32_t argb, float seconds);
    static void Update();
    // The last text posted (for the frame's own checks), empty when none.
    static const std::string& GetLastText();
    static int GetPostCount();
    // Takes every shown message away.
    static void Clear();
    // Takes away the shown messages that start with prefix.
    static void RemoveMessage(const char* prefix);
    // The requests so far: clears, and the prefix of the last removal.
    static int GetClearCount();
    static const std::string& GetLastRemovedPrefix();
    static void Reset();
};

class TrackMap {
public:
    static bool Create();
    static void SetSize(float a, float b);
    static void SetOpacity(float opacity);
    static void SetShown(bool shown);
    static bool IsShown();
    static void Release();
};

class TvOverlayMan {
public:
    static void ShowPitBoard(int flag);
};

class CornerIndicators {
public:
    static void Load();
    static void Reset();
    static void Release();
};

class PitExitIndicators {
public:
    static void Load();
    static void Reset();
    static void Release();
};

} // namespace tarn
