// The spin boxes of the multiplayer host page. Each writes straight into the profile, the
// track list, NetComm or the session's car selection; hosting builds the session from
// those.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/appwidgets.h"
#include "App/Source/Menu/devicesoundboxes.h"
#include "App/Source/Menu/gizmomaster.h"
#include "App/Source/Menu/radiobuttoncontrol.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// The boxes are of two kinds. Player count, computer cars and cockpit view are bound straight to a
// profile value. Difficulty, track and class are bound to an index of their own, which an override
// turns into the real setting. Limits that depend on other choices are applied again in the update
// hooks, so a smaller field lowers the player count and a smaller player count lowers the computer
// cars. The difficulty box also shows and hides other boxes of the page by name.
constexpr int kMultiplayerMode = 5;
// Byte 0x99 is the trademark sign in Windows-1252. The escape must stay at the end of the literal,
// since a hex escape swallows any hex digits that follow it.
constexpr const char* kVeltoChoice = "VELTO\x99";

// Asked afresh on every call rather than cached; without a screens object the answer is false.
bool VeltoFeatureOn()
{
    Options_Screens* screens = Options_Screens::Get();
    return screens && screens->HasFeatureFlag("VELTO");
}

Options_BaseGizmo* MphostboxesGizmo(const char* name)
{
    Options_Screens* screens = Options_Screens::Get();
    return screens ? screens->FindGizmo(name) : nullptr;
}

// Hands out a reference, so callers both read and set the profile's own entry.
auto& MultiplayerDifficulty() { return gPlayerFile.Mode(pf::DifficultyType, kMultiplayerMode); }

// The current race's "Max Vehicles"; false when the race has none.
bool CurrentMaxVehicles(int* maxVehicles)
{
    char text[32] = {};
    // Any result but 0 counts as no entry. The output is then left untouched and the callers keep
    // the range they had.
    if (RaceSetup::GetSeasonRaceString(text, sizeof text, "Max Vehicles", RaceSetup::GetStoredRaceId()) != 0)
        return false;
    *maxVehicles = std::atoi(text);
    return true;
}

} // namespace

// ---- Difficulty ----

void Options_SpinboxMPDifficulty::Init()
{
    // Emptied first, so that a second Init doesn't list the choices twice.
    ClearTextItems();
    if (VeltoFeatureOn()) {
        // The trademark sign is part of the id, so the translation is used as the id.
        AddTextItem(Dictionary::Translate(kVeltoChoice), 0, true);
        // With the extra choice at index 0, NOVICE moves to 1 and PRO to 3, one above the numbers
        // the profile stores.
        AddTextItems({"NOVICE", "SEMI-PRO", "PRO"});
        SetRange(0, 3);
    } else {
        AddTextItems({"NOVICE", "SEMI-PRO", "PRO"});
        SetRange(0, 2);
    }
    SetSteps(1, 1);
    // Bound to the box's own index and not to the profile, because the two differ by one when the
    // feature is on.
    BindSetting(&shown);
    Options_SBSpinBox::Init();
}

// Works from the difficulty stored in the profile, so callers must store it before they call. The
// preset and limits go first, and the two aid permissions are set on top of them.
void Options_SpinboxMPDifficulty::ApplyDifficulty()
{
    gPlayerFile.ApplyDifficultyPreset(true);
    gPlayerFile.ApplyDifficultyLimits(false);
    const int difficulty = MultiplayerDifficulty().GetNumber();
    // Aid 3 is allowed at 0 and 1 but refused at 2, while aid 4 is allowed at all three. A number
    // outside 0 to 2 changes neither.
    if (difficulty == 0 || difficulty == 1 || difficulty == 2) {
        gPlayerFile.SetMultiplayerAidAllowed(3, difficulty != 2);
        gPlayerFile.SetMultiplayerAidAllowed(4, true);
    }
}

void Options_SpinboxMPDifficulty::StepValue(int direction)
{
    // The base class moves the index first; everything below translates the new index.
    Options_SBSpinBox::StepValue(direction);
    if (VeltoFeatureOn()) {
        const bool velto = shown < 1;
        NetComm::SetArcadeFlag(velto);
        // Index 2 (SEMI-PRO) stores 1 and clears the arcade flag; index 0 stores 0 and sets it.
        // The flag alone tells index 0 from NOVICE, as both store 0.
        MultiplayerDifficulty().Set(velto ? 0 : shown - 1);
        ApplyVeltoLayout(velto);
    } else {
        MultiplayerDifficulty().Set(shown);
    }
    ApplyDifficulty();
}

// The reverse of StepValue: the index is rebuilt from the arcade flag and the profile. A stored 2
// gives index 3 with the feature on and index 2 with it off.
void Options_SpinboxMPDifficulty::OnPageEnter()
{
    Options_SBSpinBox::OnPageEnter();
    if (VeltoFeatureOn()) {
        const bool velto = NetComm::GetArcadeFlag();
        if (velto) {
            shown = 0;
            MultiplayerDifficulty().Set(0);
        } else {
            shown = MultiplayerDifficulty().GetNumber() + 1;
        }
        ApplyVeltoLayout(velto);
    } else {
        shown = MultiplayerDifficulty().GetNumber();
        ApplyVeltoLayout(false);
    }
    ApplyDifficulty();
    // The index was changed without a step, so the box has to be brought in line with it by hand.
    SyncFromData();
}

void Options_SpinboxMPDifficulty::ApplyVeltoLayout(bool velto)
{
    if (!VeltoFeatureOn())
        return;
    if (Options_BaseGizmo* radio = MphostboxesGizmo("SETTINGS_MP_RACELENGTH_RADIO")) {
        radio->SetVisible(true);
        if (auto* control = dynamic_cast<O_RadioButtonControl*>(radio))
            control->Arrange();
    }
    Options_BaseGizmo* master = MphostboxesGizmo("GIZMOMASTER_MP_SETTINGS");
    // Everything is shown before anything is hidden, so that boxes hidden by an earlier call come
    // back when velto is false.
    if (master)
        for (int i = 0; i < master->GetChildCount(); ++i)
            if (Options_BaseGizmo* child = master->GetChild(i))
                child->SetVisible(true);
    if (velto) {
        static const char* const kShown[] = {"SPINBOX_RACE_LAPS_MP", "SPINBOX_RACE_TIME_MP",
                                             "SETTINGS_MP_RACELENGTH_RADIO", "SPINBOX_MAXIMUM_AI_PLAYERS_MP",
                                             "SPINBOX_AIDRIVERSTRENGTH_MP"};
        // A name with no gizmo on the screens is skipped, so this list may name boxes that don't
        // exist.
        static const char* const kHidden[] = {
            "SPINBOX_RUNSECONDRACE_MP",  "SPINBOX_RUNPRACTICE1_MP",           "SPINBOX_RUNPRACTICE2_MP",
            "SPINBOX_RUNQUALIFY_MP",     "SPINBOX_RUNWARMUP_MP",              "RACECONDSTARTMODE_HOST",
            "SPINBOX_WEATHER_MP",        "SPINBOX_DAMAGEMULTIPLIER_MP",       "SPINBOX_MECHFAIL_MP",
            "SPINBOX_MULTIALLOWEDAID_AUTOSHIFT", "SPINBOX_MULTIALLOWEDAID_AUTOCLUTCH", "SPINBOX_TIREWEAR_MP",
            "SPINBOX_FUEL_MP",           "SPINBOX_FLAGRULES_MP",              "SPINBOX_COCKPIT_MP",
            "SPINBOX_CLOSEDQUALIFICATION_MP", "SPINBOX_FORCEDPITSTOP_MP",     "SPINBOX_SUPERPOLE_MP"};
        for (const char* name : kShown)
            if (Options_BaseGizmo* gizmo = MphostboxesGizmo(name))
                gizmo->SetVisible(true);
        for (const char* name : kHidden)
            if (Options_BaseGizmo* gizmo = MphostboxesGizmo(name))
                gizmo->SetVisible(false);
    }
    // Laid out last, when the visibility of every child is settled.
    if (auto* stack = dynamic_cast<O_Gizmomaster*>(master))
        stack->LayoutChildren();
}

// ---- Players and computer cars ----

void Options_SpinboxMPOpponents::Init()
{
    BindSetting(gPlayerFile[pf::MaxMPPlayers].ValueAddress());
    // 32 is only the starting limit; the update hook replaces it with the race's own.
    SetRange(1, 32);
    SetSteps(1, 1);
    Options_SBSpinBox::Init();
}

int Options_SpinboxMPOpponents::OnUpdateHook()
{
    auto& players = gPlayerFile[pf::MaxMPPlayers];
    int maxVehicles = 0;
    if (CurrentMaxVehicles(&maxVehicles)) {
        SetRange(minValue, maxVehicles);
        // With 24 players stored and a race for 20, the profile itself is lowered to 20. A later
        // race with more room doesn't bring the 24 back.
        if (players.Get() > maxVehicles)
            players.SetClamped(maxVehicles);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", players.Get());
    SetText(text);
    return 0;
}

void Options_SpinboxMPAi::Init()
{
    BindSetting(gPlayerFile.Mode(pf::Opponents, kMultiplayerMode).ValueAddress());
    SetRange(0, 24);
    SetSteps(1, 1);
    Options_SBSpinBox::Init();
}

int Options_SpinboxMPAi::OnUpdateHook()
{
    auto& opponents = gPlayerFile.Mode(pf::Opponents, kMultiplayerMode);
    int maxVehicles = 0;
    if (CurrentMaxVehicles(&maxVehicles)) {
        // One place is kept free of computer cars under both limits. 20 vehicles and 12 players
        // give min(19, 11) = 11, and a single player gives 0.
        const int most = std::min(maxVehicles - 1, gPlayerFile[pf::MaxMPPlayers].Get() - 1);
        SetRange(minValue, most);
        if (opponents.Get() > most)
            opponents.SetClamped(most);
    }
    if (gGame.IsMode10OrNetFlagged()) {
        SetRange(minValue, 9);
        if (opponents.Get() > 9)
            opponents.SetClamped(9);
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", opponents.Get());
    SetText(text);
    return 0;
}

// ---- Track ----

void Options_SpinboxMPTrack::Init()
{
    Options_SpinBox::Init();
    tracks = std::make_unique<TrackFilterList>();
    ClearTextItems();
    choiceTracks.clear();
    const bool multiplayer = gPlayerFile.GetGameMode() == kMultiplayerMode;
    RaceSetup::SelectTrackByFileName(gPlayerFile[pf::TrackFile].Get());
    const int count = RaceSetup::GetTrackCount();
    for (int i = 0; i < count; ++i) {
        if (multiplayer) {
            // Races marked NonMP are left out, so a choice number isn't a track number. If track 1
            // of three is skipped, choiceTracks holds {0, 2} and choice 1 means track 2.
            const ConfigNode* race = RaceSetup::GetSeasonRaceEntry(RaceSetup::GetTrackRaceId(i));
            if (race && race->FindChild("NonMP"))
                continue;
        }
        // The short name is read from the current track, so the loop has to move that track. The
        // selection after the loop puts the profile's track back.
        RaceSetup::SetCurrentTrackIndex(i);
        char name[64] = {};
        RaceSetup::GetTrackNameShort(name, sizeof name);
        AddTextItem(name, 0, false);
        choiceTracks.push_back(i);
    }
    SetRange(0, static_cast<int32_t>(choiceTracks.size()) - 1);
    SetSteps(1, 1);
    RaceSetup::SelectTrackByFileName(gPlayerFile[pf::TrackFile].Get());
    char current[64] = {};
    RaceSetup::GetTrackNameShort(current, sizeof current);
    // If no name matches, the first choice stands, and the sync at the end of Init then stores
    // that track in the profile. Of two equal names the first wins.
    shown = 0;
    for (int i = 0; i < GetTextItemCount(); ++i) {
        if (strcasecmp(GetTextItem(i), current) == 0) {
            shown = i;
            break;
        }
    }
    BindSetting(&shown);
    SyncFromData();
}

void Options_SpinboxMPTrack::SyncFromData()
{
    // With no choices there is nothing to index below.
    if (choiceTracks.empty())
        return;
    Options_SBSpinBox::SyncFromData();
    // The choices are plain track names, shown as they are.
    SetText(GetTextItem(shown));
    // Shared by Init and later changes: the choice becomes the current track first, and is then
    // stored in the profile.
    RaceSetup::SetCurrentTrackIndex(choiceTracks[static_cast<size_t>(shown)]);
    RaceSetup::StoreTrackInPlayerFile(nullptr);
}

// ---- Forced cockpit view ----

void Options_SpinboxMPCockpit::Init()
{
    ClearTextItems();
    AddTextItems({"NO", "YES"});
    BindSetting(gPlayerFile[pf::ForceCockpitView].ValueAddress());
    SetRange(0, 1);
    SetSteps(1, 1);
    Options_SBSpinBox::Init();
}

void Options_SpinboxMPCockpit::SyncFromData()
{
    Options_SBSpinBox::SyncFromData();
    // Works one way only: forcing the cockpit view turns real seat positions on, but going back to
    // NO leaves them on.
    if (gPlayerFile[pf::ForceCockpitView].Get() == 1)
        gPlayerFile[pf::RealSeatPositions].SetClamped(1);
}

// ---- Class ----

void Options_SpinboxMPClass::Init()
{
    Options_SpinBox::Init();
    BindSetting(&shown);
    rootCount = 0;
    shown = -1;
    classNames.clear();
    ClearTextItems();
    for (CarClassNode* root = CarClassManager::FirstRootClass(true); root; root = CarClassManager::NextRootClass()) {
        ++rootCount;
        root->ResetCursors();
        for (CarClassNode* node = root; node; node = node->NextInTree()) {
            // A root with children only groups them and is no choice itself. A root without
            // children is listed.
            if (node->GetParent() == nullptr && node->CountChildren() > 0)
                continue;
            // Underscores are dropped from the shown text only, so "A_B" reads "AB". classNames
            // keeps the real name under the same index, because FindClass needs it.
            std::string shownName = node->GetName();
            shownName.erase(std::remove(shownName.begin(), shownName.end(), '_'), shownName.end());
            classNames.push_back(node->GetName());
            AddTextItem(shownName.c_str(), 0, false);
        }
    }
    SetRange(0, static_cast<int32_t>(classNames.size()) - 1);
    SetSteps(1, 1);
    SyncFromData();
}

int Options_SpinboxMPClass::OnUpdateHook()
{
    Options_SBSpinBox::OnUpdateHook();
    const char* name = GetCurrentClassName();
    CarClassNode* node = name ? CarClassManager::FindClass(name) : nullptr;
    if (!node)
        return 0;
    CarSelection& session = CarClassManager::GetCarSelectionFilter();
    // The filter is rebuilt on each update. Without the clearing, models of a class chosen earlier
    // would stay allowed. An unknown class returns above and leaves the filter alone.
    session.Clear();
    node->AddAllModelsToSelection(session);
    CarClassManager::SetCurrentFilter(session);
    return 0;
}

// The match is exact, including case and underscores. Null is turned away first, since comparing a
// std::string with a null pointer is undefined.
int Options_SpinboxMPClass::FindClassIndex(const char* name) const
{
    if (!name)
        return -1;
    for (size_t i = 0; i < classNames.size(); ++i)
        if (classNames[i] == name)
            return static_cast<int>(i);
    return -1;
}

} // namespace tarn
