#pragma once
// Scene presentation: cameras, effects, lens flare, weather and the player vehicle's
// graphics.
#include <string>
#include <vector>

namespace tarn {

struct EngineCamera {
    std::string name;
    float fovX = 60.0f;
    float fovY = 45.0f;
};

class CamMan {
public:
    static void Init();
    static void Restart();
    static void Post();
    static void RunFrame();
    static void SetAllowSwitching(bool allow);
    static bool GetAllowSwitching();
    static EngineCamera* GetCurrentCamera();
    static void SelectStaticGroup();
    static void SelectTrackingGroup();
    static void SetEditMode(int mode);
    static bool SelectCameraByName(const char* name, bool flag);
    static void GetCameraNames(std::vector<std::string>& names);
};

class LensFlare {
public:
    static void Init();
    static void Release();
};

class SpecialFX {
public:
    static void Enter();
    static void Setup();
    static void Init();
    static void Restart();
    static void Post();
    static void Exit();
    static void Update();
    static void SetPaused(bool paused);
};

class Weather {
public:
    static void Load();
    static void Restart(bool keep);
    static void End();
    static void Update();
};

class VehGraphics {
public:
    static void SetPaused(bool paused);
};

class Letterbox {
public:
    static void Show();
};

} // namespace tarn
