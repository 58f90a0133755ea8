#include "App/Radial/Radial.h"

#include "Framework/Trace.h"

namespace tarn {

Radial* Radial::GetInstance()
{
    static Radial instance;
    return &instance;
}

void Radial::Init(int value)
{
    TRACE(2, "Entered Radial::Init(%d)", value);
}

void Radial::ScanScene(void*) {}
void Radial::UpdateCells() {}
void Radial::Restart() { TRACE(2, "Entered Radial::Restart()"); }
void Radial::Shutdown() { TRACE(2, "Entered Radial::Shutdown()"); }
void Radial::Exit() { TRACE(2, "Entered Radial::Exit()"); }
void Radial::Release() { TRACE(2, "Entered Radial::Release()"); }

} // namespace tarn
