/*
 * Moves the menu screens between pages for a joining session and keeps the join's texts, flags and
 * counters in one shared state. Calls that need the screens fetch them afresh through
 * Options_Screens::Get() and skip the page work when there are none. GoToMultiplayerSelectPage
 * holds the real decision: it makes the session's cars the class filter, then picks the first page
 * from what those cars leave to choose.
 */
#include "App/Source/Menu/joinpages.h"

#include <string>

#include "App/Source/Menu/screens.h"
#include "App/Source/VehicleData/carclass.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {
struct JoinPageState {
    std::string failureText;
    bool failurePageClose = false;
    int multiplayerSelects = 0;
    int trackMapSteps = 0;
    int nonDriverRaceTwoSteps = 0;
    std::string rememberedPage;
};
JoinPageState& State()
{
    static JoinPageState state;
    return state;
}
} // namespace

// The text is copied, and null counts as empty. A pointer from GetJoinFailureText holds only until
// the next set or Reset.
void JoinPages::SetJoinFailureText(const char* text) { State().failureText = text ? text : ""; }
const char* JoinPages::GetJoinFailureText() { return State().failureText.c_str(); }
void JoinPages::SetFailurePageClose(bool close) { State().failurePageClose = close; }
bool JoinPages::GetFailurePageClose() { return State().failurePageClose; }

bool JoinPages::GoToPage(const char* name)
{
    Options_Screens* screens = Options_Screens::Get();
    return screens && name && screens->GoToPage(name, false) != 0;
}

const char* JoinPages::GetCurrentPageName()
{
    Options_Screens* screens = Options_Screens::Get();
    const char* name = screens ? screens->GetCurrentPageName() : nullptr;
    return name ? name : "";
}

void JoinPages::GoToMultiplayerSelectPage()
{
    // The count and the remembered page are taken before any return, so they change even without
    // screens, and before GoToPage, which would replace the current page's name.
    ++State().multiplayerSelects;
    State().rememberedPage = GetCurrentPageName();
    CarSelection& session = CarClassManager::GetCarSelectionFilter();
    CarClassManager::SetCurrentFilter(session);
    Options_Screens* screens = Options_Screens::Get();
    if (!screens)
        return;
    if (NetComm::IsSpectating()) {
        screens->GoToPage("MPJOIN_PAGE_SELECT_DRIVER_PYLOX", false);
        return;
    }
    const char* target = "PAGE_SELECT_CLASS";
    // An empty selection comes here too. When no entry or no class node is found, vehicles stays 0
    // and the car page is chosen; exactly 1 gives the driver page, and 2 or more the car page.
    if (session.CountEntries() < 2) {
        // One class: its only vehicle goes straight to the driver page.
        int vehicles = 0;
        if (const CarSelectionClass* entry = session.GetEntryAt(0)) {
            if (CarClassNode* node = CarClassManager::FindClass(entry->GetClassName().c_str())) {
                CarSelection only;
                node->AddAllModelsToSelection(only);
                vehicles = CarClassManager::CountVehicles(only);
            }
        }
        target = vehicles == 1 ? "MPJOIN_PAGE_SELECT_DRIVER_PYLOX" : "MPJOIN_PAGE_SELECT_CAR_PYLOX";
    }
    screens->GoToPage(target, true);
}

const char* JoinPages::GetRememberedPage() { return State().rememberedPage.c_str(); }
int JoinPages::GetMultiplayerSelectCount() { return State().multiplayerSelects; }
void JoinPages::RunTrackMapStep() { ++State().trackMapSteps; }
int JoinPages::GetTrackMapStepCount() { return State().trackMapSteps; }
void JoinPages::RunNonDriverRaceTwoStep() { ++State().nonDriverRaceTwoSteps; }
int JoinPages::GetNonDriverRaceTwoStepCount() { return State().nonDriverRaceTwoSteps; }

void JoinPages::DrawMenuFrame()
{
    if (Options_Screens* screens = Options_Screens::Get()) {
        screens->UpdateGizmos();
        screens->Draw();
    }
}

void JoinPages::Reset() { State() = JoinPageState{}; }

} // namespace tarn
