#pragma once
// Scene presentation: cameras, effects, lens flare, weather and the player vehicle's
// graphics.
#include <cstdint>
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

// One dashboard display as a car's graphics draw it: the rev bars and the rev lights,
// each as (count, lowest engine speed, highest engine speed).
struct VehDisplayDefinition {
    float rpmBars[3] = {};
    float rpmLights[3] = {};
};

// A car's graphics record, one in each vehicle.
class VehGraphics {
public:
    static constexpr int kMaxDisplays = 4;

    static void SetPaused(bool paused);

    float graphicalOffset[3] = {}; // the definition's offset of the meshes from the body
    int32_t displayCount = 0;
    VehDisplayDefinition displays[kMaxDisplays];
    float exhaustAmount = 0.0f;     // the vehicle entry's exhaust smoke amount
    float engineStartTime = -1.0f;  // session time the engine last started; -1 never
};

class Letterbox {
public:
    static void Show();
};

} // namespace tarn
