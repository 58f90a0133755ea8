#include "App/Source/Presentation/camman.h"

#include "Framework/Trace.h"

namespace tarn {

namespace {
bool gAllowSwitching = false;
}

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

void LensFlare::Init() { TRACE(2, "Entered LensFlare::Init()"); }
void LensFlare::Release() { TRACE(2, "Entered LensFlare::Release()"); }

void SpecialFX::Enter() { TRACE(2, "Entered SpecialFX::Enter()"); }
void SpecialFX::Setup() { TRACE(2, "Entered SpecialFX::Setup()"); }
void SpecialFX::Init() { TRACE(2, "Entered SpecialFX::Init()"); }
void SpecialFX::Restart() { TRACE(2, "Entered SpecialFX::Restart()"); }
void SpecialFX::Post() { TRACE(2, "Entered SpecialFX::Post()"); }
void SpecialFX::Exit() { TRACE(2, "Entered SpecialFX::Exit()"); }
void SpecialFX::Update() {}
void SpecialFX::SetPaused(bool) {}

void Weather::Load() {}
void Weather::Restart(bool) {}
void Weather::End() {}
void Weather::Update() {}

void VehGraphics::SetPaused(bool) {}

void Letterbox::Show() {}

} // namespace tarn
