// The game's one-purpose click buttons and check boxes.
#include "App/Source/Menu/clickbuttons.h"

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/osman.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/simulator.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"

namespace tarn {

namespace {
// The results lists the finish button refreshes, by type index.
constexpr int32_t kPostRaceGrid = 24;
constexpr int32_t kPostEnduranceGrid = 25;
constexpr int32_t kRaceResults = 972;
} // namespace

Options_RaceFinishedButton::Options_RaceFinishedButton(int32_t finishKind) : Options_MultiLineButton(true), kind(finishKind)
{
}

void Options_RaceFinishedButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    SetDisabled(false);
    started = 0;
}

int Options_RaceFinishedButton::OnUpdateHook()
{
    SetVisible(gPlayerFile.GetGameMode() != 5);
    const bool finished = Steward::AllSlotsFinished();
    if (kind == 1 && finished && !IsDisabled())
        OnReleaseHook();
    SetDisabled(finished);
    return 0;
}

int Options_RaceFinishedButton::OnReleaseHook()
{
    if (kind != 1 || started)
        return 0;
    Options_Screens* screens = Options_Screens::Get();
    if (!screens)
        return 0;
    Options_BaseGizmo* list =
        screens->GetGizmoById(gPlayerFile[pf::EnduranceEvent].Get() ? kPostEnduranceGrid : kPostRaceGrid);
    if (!list)
        list = screens->GetGizmoById(kRaceResults);
    if (!list)
        return 0;
    started = 1;
    SetDisabled(true);
    if (auto* grid = dynamic_cast<Options_SelboxRaceGrid*>(list))
        grid->Refresh(nullptr);
    SimulateSession(true);
    return 0;
}

void Options_RaceFinishedButton::SimulateSession(bool drawMenus)
{
    SessionSimulator simulator;
    Sound::StopAll();
    const int32_t session = gGame.GetSessionType();
    const float span = session >= 1 && session <= 8 ? Steward::GetPhaseEnd() - Steward::GetPhaseStart() : 0.0f;
    bool done = false;
    while (simulator.Step(&done, span) && !done) {
        gOSMan.PumpMessages();
        if (drawMenus) {
            if (Options_Screens* screens = Options_Screens::Get()) {
                screens->UpdateGizmos();
                screens->Draw();
            }
        }
    }
    if (session == 6 || session == 7)
        Steward::AllSlotsFinished();
    if (HillClimbStart::IsEnabled())
        HillClimbStart::SortOrders();
}

} // namespace tarn
