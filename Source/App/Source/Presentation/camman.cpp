#include "App/Source/Presentation/camman.h"

#include <algorithm>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/World/hattree.h"
#include "Engine/cubeMaterial.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {
bool gAllowSwitching = false;
struct CameraTimer {
    bool armed = false;
    float minimum = 0.0f;
    float maximum = 0.0f;
};
CameraTimer gCameraTimer;
} // namespace

void CamMan::Init() { TRACE(2, "Entered CamMan::Init()"); }
void CamMan::Restart() { TRACE(2, "Entered CamMan::Restart()"); }
void CamMan::Post() { TRACE(2, "Entered CamMan::Post()"); }
void CamMan::RunFrame() {}
void CamMan::SetAllowSwitching(bool allow) { gAllowSwitching = allow; }
bool CamMan::GetAllowSwitching() { return gAllowSwitching; }
// No track cameras are loaded yet.
EngineCamera* CamMan::GetCurrentCamera() { return nullptr; }
void CamMan::SelectStaticGroup() {}
void CamMan::SelectTrackingGroup() {}
void CamMan::SetEditMode(int) {}
bool CamMan::SelectCameraByName(const char*, bool) { return false; }
void CamMan::GetCameraNames(std::vector<std::string>& names) { names.clear(); }
// No track cameras to change between yet: the timer is kept for when they exist.
void CamMan::StartCameraTimer(float minimum, float maximum) { gCameraTimer = {true, minimum, maximum}; }
void CamMan::StopCameraTimer() { gCameraTimer.armed = false; }
bool CamMan::IsCameraTimerArmed() { return gCameraTimer.armed; }
float CamMan::GetCameraTimerMinimum() { return gCameraTimer.minimum; }
float CamMan::GetCameraTimerMaximum() { return gCameraTimer.maximum; }
// With a single view there is no other view to leave.
void CamMan::ReturnToStartView() {}
// The camera's return from the pit lane comes with the camera groups.
void CamMan::OnPitExit() {}
namespace {
int gBestSectorNotices = 0;
}

// The in-race monitor that follows a sector's best comes with the camera groups.
void CamMan::OnBestSector(int, int) { ++gBestSectorNotices; }
int CamMan::GetBestSectorNoticeCount() { return gBestSectorNotices; }

void CamMan::Reset()
{
    gBestSectorNotices = 0;
    gAllowSwitching = false;
    gCameraTimer = CameraTimer{};
}

void LensFlare::Init() { TRACE(2, "Entered LensFlare::Init()"); }
void LensFlare::Release() { TRACE(2, "Entered LensFlare::Release()"); }

void SpecialFX::Enter() { TRACE(2, "Entered SpecialFX::Enter()"); }
void SpecialFX::Setup() { TRACE(2, "Entered SpecialFX::Setup()"); }
void SpecialFX::Init()
{
    TRACE(2, "Entered SpecialFX::Init()");
    HatTree::Build();
}
void SpecialFX::Restart() { TRACE(2, "Entered SpecialFX::Restart()"); }
void SpecialFX::Post()
{
    TRACE(2, "Entered SpecialFX::Post()");
    HatTree::Clear();
    materials.clear();
}
void SpecialFX::Exit()
{
    TRACE(2, "Entered SpecialFX::Exit()");
    HatTree::Clear();
}
void SpecialFX::Update() {}
void SpecialFX::SetPaused(bool) {}

namespace {
// The reactions and their particles come with the effects; until then the kills are
// only counted.
int gKillAllCount = 0;
} // namespace
void SpecialFX::KillAllParticles() { ++gKillAllCount; }
int SpecialFX::GetKillAllCount() { return gKillAllCount; }

std::vector<TerrainMaterial> SpecialFX::materials;
float TerrainMaterial::roadDryGrip = TerrainMaterial::kDefaultRoadDryGrip;

float TerrainMaterial::GetGrip(float wetness) const
{
    const float wet = dryGrip - wetLoss;
    float dry = dryGrip;
    if (gGame.IsMode10OrNetFlagged() && soundKinds[0] == kRoadSound)
        dry = roadDryGrip;
    return dry - (dry - wet) * wetness;
}

bool TerrainMaterial::MatchesName(const char* engineMaterialName) const
{
    if (!engineMaterialName)
        return false;
    const size_t nameLength = std::strlen(engineMaterialName);
    size_t start = 0;
    while (start <= namePrefixes.size()) {
        size_t end = namePrefixes.find(',', start);
        if (end == std::string::npos)
            end = namePrefixes.size();
        const size_t length = end - start;
        // An empty piece (a leading comma, or no list at all) names nothing.
        if (length > 0 && length <= nameLength &&
            std::memcmp(engineMaterialName, namePrefixes.data() + start, length) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

TerrainMaterial* SpecialFX::GetMaterial(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= materials.size())
        return nullptr;
    return &materials[static_cast<size_t>(index)];
}

int SpecialFX::FindMaterialIndex(const char* engineMaterialName)
{
    if (!engineMaterialName)
        return -1;
    std::string upper(engineMaterialName);
    AsciiUpperInPlace(upper);
    for (size_t i = 0; i < materials.size(); ++i)
        if (materials[i].MatchesName(upper.c_str()))
            return static_cast<int>(i);
    return -1;
}

void SpecialFX::AssignMaterials()
{
    cubeMaterialLib& library = cubeMaterialLib::Get();
    for (int n = 0; n < library.GetMaterialCount(); ++n) {
        cubeMaterial* material = library.GetMaterialAt(n);
        material->terrainMaterial = GetMaterial(FindMaterialIndex(material->GetName()));
    }
}

SpecialFX::EmitterLog SpecialFX::emitterLog;
float SpecialFX::smokeThresholds[3] = {1.0f, 1.0f, 1.0f};
float SpecialFX::backfireRate = 1.0f;
float SpecialFX::looseSettleTime = 1.0f;
float SpecialFX::detachedPartLifetime = 1.0f;
float SpecialFX::hitPostLifetime = 1.0f;

void SpecialFX::EmitContactBurst(const Vec3& point, const Vec3& velocity, const Vec3&, float, float strength,
                                 uint32_t colour)
{
    ++emitterLog.contactBursts;
    emitterLog.burstPoint[0] = point.x;
    emitterLog.burstPoint[1] = point.y;
    emitterLog.burstPoint[2] = point.z;
    emitterLog.burstVelocity[0] = velocity.x;
    emitterLog.burstVelocity[1] = velocity.y;
    emitterLog.burstVelocity[2] = velocity.z;
    emitterLog.burstStrength = strength;
    emitterLog.burstColour = colour;
}

void SpecialFX::EmitWheelTrail(const float levels[3], float, const Vec3& position, const Vec3&, int32_t)
{
    ++emitterLog.wheelTrails;
    for (int i = 0; i < 3; ++i)
        emitterLog.trailLevels[i] = levels[i];
    emitterLog.trailPosition[0] = position.x;
    emitterLog.trailPosition[1] = position.y;
    emitterLog.trailPosition[2] = position.z;
}

void SpecialFX::Reset()
{
    gKillAllCount = 0;
    emitterLog = EmitterLog{};
    for (float& t : smokeThresholds)
        t = 1.0f;
    backfireRate = 1.0f;
    looseSettleTime = 1.0f;
    detachedPartLifetime = 1.0f;
    hitPostLifetime = 1.0f;
    materials.clear();
    TerrainMaterial::roadDryGrip = TerrainMaterial::kDefaultRoadDryGrip;
}

float Weather::rain = 0.0f;
float Weather::onPathWetness = 0.0f;
float Weather::offPathWetness = 0.0f;
float Weather::wetnessTable[Weather::kWetnessTableSize] = {};
float Weather::ambientTemperature = 20.0f;
float Weather::fuelMultiplier = 1.0f;
float Weather::wearMultiplier = 1.0f;
float Weather::effectMultiplier = 1.0f;

void Weather::Reset()
{
    rain = 0.0f;
    onPathWetness = 0.0f;
    offPathWetness = 0.0f;
    for (float& entry : wetnessTable)
        entry = 0.0f;
    ambientTemperature = 20.0f;
    fuelMultiplier = 1.0f;
    wearMultiplier = 1.0f;
    effectMultiplier = 1.0f;
}

float Weather::GetWetnessAtDistance(float distance)
{
    const float position = distance / kWetnessTableStep;
    // Negative and NaN distances read the first entry.
    if (!(position > 0.0f))
        return wetnessTable[0];
    if (position >= static_cast<float>(kWetnessTableSize - 1))
        return wetnessTable[kWetnessTableSize - 1];
    const int i = static_cast<int>(position);
    const float f = position - static_cast<float>(i);
    return wetnessTable[i] + (wetnessTable[i + 1] - wetnessTable[i]) * f;
}

int Weather::GetSurfaceSoundKind() { return (onPathWetness + offPathWetness) * 0.5f > 0.05f ? 20 : 27; }

void Weather::Load() {}
void Weather::Restart(bool) {}
void Weather::End() {}
void Weather::Update() {}

void VehGraphics::SetPaused(bool) {}

void VehGraphics::SetHeadOffset(const Vec3& offset, const Vec3& angles)
{
    headOffset[0] = offset.x;
    headOffset[1] = offset.y;
    headOffset[2] = offset.z;
    headAngles[0] = angles.x;
    headAngles[1] = angles.y;
    headAngles[2] = angles.z;
}

void VehGraphics::PackStatus(uint8_t out[kStatusSize]) const
{
    std::memcpy(out, status, kStatusSize);
}

void VehGraphics::AttachPart(int wing)
{
    if (wing == kFrontWing || wing == kRearWing)
        wingAttached[wing] = true;
}

void VehGraphics::AttachBodyPart(int part)
{
    if (part >= 0 && part < kBodyParts)
        bodyPartAttached[part] = true;
}

void VehGraphics::SetDeformation(int item, float value)
{
    if (item >= 0 && item < kDeformableItems)
        deformation[item] = value;
}

bool VehGraphics::IsPartStateOn(int index) const
{
    if (index >= 0 && index < kLooseWheels)
        return wheelAttached[index];
    if (index >= kLooseWheels && index < kLooseWheels + kLooseWings)
        return wingPresent[index - kLooseWheels] && wingAttached[index - kLooseWheels];
    const int part = index - kLooseWheels - kLooseWings;
    return part >= 0 && part < kLooseParts && partInstances[part] && partAttached[part];
}

void VehGraphics::SetPartState(int index, bool detached)
{
    if (index >= 0 && index < kLooseWheels) {
        wheelAttached[index] = !detached;
        return;
    }
    if (index >= kLooseWheels && index < kLooseWheels + kLooseWings) {
        if (wingPresent[index - kLooseWheels])
            wingAttached[index - kLooseWheels] = !detached;
        return;
    }
    const int part = index - kLooseWheels - kLooseWings;
    if (part >= 0 && part < kLooseParts && partInstances[part])
        partAttached[part] = !detached;
}

void VehGraphics::SetWheelState(int wheel, float travel, float spinAngle, float steer)
{
    WheelState& state = wheelStates[wheel & 3];
    state.travel = travel;
    state.spinAngle = spinAngle;
    state.steer = steer;
}

void VehGraphics::SetWheelSpin(int wheel, float angularSpeed) { wheelStates[wheel & 3].spinSpeed = angularSpeed; }

void VehGraphics::SetSteerInput(float x) { steerInput = std::clamp(x, -1.0f, 1.0f); }

void Letterbox::Show() {}

void VehGraphics::SetViewMode(int32_t mode) { viewMode = mode; }

void CinematicScript::Reset() { Stop(); }
// The scripts' events come with the presentation's script player; until then a script
// runs without events.
void CinematicScript::Play() { running_ = true; }
void CinematicScript::Stop()
{
    running_ = false;
    eventTime_ = 0.0f;
}
bool CinematicScript::Load(const char*) { return false; }
Helicopter* Helicopter::CreateFromScene() { return nullptr; }
void Helicopter::Restart() {}
void Helicopter::Advance(double) {}

} // namespace tarn
