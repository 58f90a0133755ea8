// The settings navigation by game mode, the advance into the session, the online-only
// button and the results page's place picture.
#include "App/Source/Menu/navbuttons.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/appwidgets.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/timetrialfilter.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// A nonzero result from the lookup yields an empty string, which matches no category. The spelling
// is passed on as stored, so the callers decide about case: the settings navigation upper-cases
// it, the advance button compares it exactly.
std::string SelectedTrackCategory()
{
    char category[64] = {};
    if (RaceSetup::GetSeasonRaceString(category, sizeof category, "Category", nullptr) != 0)
        return {};
    return category;
}

int CurrentMode() { return gPlayerFile.GetGameMode(); }

} // namespace

// ---------------------------------------------------------------------------------------
// Options_MainMenuSettingsNavigation
// ---------------------------------------------------------------------------------------

std::string Options_MainMenuSettingsNavigation::PageOf(int mode, int difficulty, bool hillClimb, bool arcadeDrift)
{
    static constexpr const char* kTimeTrialPages[] = {
        "PAGE_SELECT_REALISM_SETTINGS_TA_NOVICE", "PAGE_SELECT_REALISM_SETTINGS_TA_SEMIPRO",
        "PAGE_SELECT_REALISM_SETTINGS_TA_PRO", "PAGE_SELECT_REALISM_SETTINGS_TA_CUSTOM"};
    switch (mode) {
    case kModePractice: return "PRACTICE_PAGE_SELECT_REALISM_SETTINGS";
    case kModeQuickRace: return "QUICKRACE_PAGE_SELECT_REALISM_SETTINGS";
    case kModeRaceWeekend: return hillClimb ? "PAGE_SETTINGS_RACEWEEKEND_HC" : "PAGE_SETTINGS_RACEWEEKEND";
    case kModeChampionship: return "PAGE_SETTINGS_CHAMPIONSHIP";
    case kModeMultiplayer: return hillClimb ? "PAGE_SETTINGS_MULTIPLAYER_HC" : "PAGE_SETTINGS_MULTIPLAYER";
    // The difficulty indexes the four pages, 0 for novice up to 3 for custom. A value outside 0 to
    // 3 gives an empty name instead of reading past the table, and the button then opens no page.
    case kModeTimeTrial: return difficulty >= 0 && difficulty < 4 ? kTimeTrialPages[difficulty] : "";
    case kModeArcade:
        return arcadeDrift ? "ARCADE_PAGE_SELECT_REALISM_SETTINGS_DRIFT" : "ARCADE_PAGE_SELECT_REALISM_SETTINGS_RACING";
    default: return {};
    }
}

int Options_MainMenuSettingsNavigation::OnReleaseHook()
{
    std::string category = SelectedTrackCategory();
    // The lambda takes an unsigned char because std::toupper is undefined for negative values
    // other than EOF, and a plain char can be negative.
    std::transform(category.begin(), category.end(), category.begin(), [](unsigned char c) { return std::toupper(c); });
    // The flag has to be stored before PageOf is called below, which picks the _HC pages from it.
    // Another category, or an empty one, switches it off again.
    HillClimbStart::SetEnabled(category == "HILLCLIMB");

    const int mode = CurrentMode();
    // Practice and arcade are put on 3, championship on 3 or 0 by its custom flag. The other modes
    // keep the stored difficulty, which matters for time trial, where PageOf turns it into a page.
    if (mode == kModePractice || mode == kModeArcade)
        gPlayerFile.SetDifficulty(3);
    else if (mode == kModeChampionship)
        gPlayerFile.SetDifficulty(gPlayerFile[pf::CustomChampionship].Get() ? 3 : 0);
    const std::string page =
        PageOf(mode, gPlayerFile.GetDifficulty(), HillClimbStart::IsEnabled(), gPlayerFile[pf::KestroSetting].Get() != 0);
    if (!page.empty())
        GoToPage(page.c_str());
    return -1;
}

// ---------------------------------------------------------------------------------------
// Options_AdvanceToRealtimeButton
// ---------------------------------------------------------------------------------------

int Options_AdvanceToRealtimeButton::OnReleaseHook()
{
    const int mode = CurrentMode();
    // Championship leaves before the steps below, so neither the track stats flag nor the menu
    // result is set on this path.
    if (mode == kModeChampionship) {
        GoToPage("PAGE_CH_SELECT_REALISM_SETTINGS_NOVICE");
        return 0;
    }
    Options_Screens* screens = Options_Screens::Get();
    if (mode == kModeTimeTrial) {
        gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeTimeTrial).Set(0);
        gPlayerFile.Mode(pf::TireWearMultiplier, kModeTimeTrial).Set(0);
        O_TimeTrialFilterSpinbox::RefreshAll();
        auto* classes = screens ? dynamic_cast<Options_SpinboxMPClass*>(screens->FindGizmo("TIMEATTACK_FILTER_CLASS"))
                                : nullptr;
        if (classes && classes->GetBoundSetting()) {
            // The bound setting holds a position in the spinbox's own class list, so the class
            // name of the filter's first entry is looked up there. A match at index 2 stores 2; no
            // entry or no match stores 0.
            int32_t position = 0;
            if (CarSelectionClass* first = CarClassManager::GetCarSelectionFilter().FirstEntry())
                for (int i = 0; i < classes->GetClassCount(); ++i)
                    if (first->GetClassName() == classes->GetClassName(i)) {
                        position = i;
                        break;
                    }
            *classes->GetBoundSetting() = position;
            // The value was written through the pointer, past the spinbox itself, so the spinbox
            // has to read it back.
            classes->SyncFromData();
        }
    }
    // Only a category written exactly so makes the weekend a hill climb's single run.
    if (mode == kModeRaceWeekend && SelectedTrackCategory() == "Hillclimb") {
        gPlayerFile.Mode(pf::RaceLengthType, kModeRaceWeekend).Set(static_cast<RaceLengthType>(0));
        gPlayerFile[pf::RaceDistanceInLaps].Set(true);
        gPlayerFile.Mode(pf::RaceLaps, kModeRaceWeekend).Set(1);
        gPlayerFile.Mode(pf::RunPractice2, kModeRaceWeekend).Set(false);
        gPlayerFile.Mode(pf::RunQualify, kModeRaceWeekend).Set(false);
        gPlayerFile.Mode(pf::RunWarmup, kModeRaceWeekend).Set(false);
        // The division drops the remainder: 19 opponents give 9 + 1 = 10, 20 give 11, and none
        // give 1, so the place never falls below 1.
        gPlayerFile[pf::QuickRaceStartingPos].Set(gPlayerFile.Mode(pf::Opponents, kModeRaceWeekend).Get() / 2 + 1);
        gPlayerFile.Mode(pf::StartMode, kModeRaceWeekend).Set(0);
        gPlayerFile.Mode(pf::FlagRules, kModeRaceWeekend).Set(static_cast<FlagRuleSetting>(0));
        gPlayerFile.Mode(pf::ForcePitStop, kModeRaceWeekend).Set(false);
        gPlayerFile.Mode(pf::SuperPole, kModeRaceWeekend).Set(false);
    }
    gPlayerFile[pf::DisplayTrackStats].Set(false);
    if (mode == kModeMultiplayer) {
        if (screens)
            screens->GoToPage("MPRULESSETTINGS", false);
    } else {
        if (screens)
            screens->SetMenuResult(1);
        GoToPage("LOADING PAGE");
    }
    return -1;
}

// ---------------------------------------------------------------------------------------
// Options_OnlineOnlyButton
// ---------------------------------------------------------------------------------------

void Options_OnlineOnlyButton::OnPageEnter()
{
    Options_MultiLineButton::OnPageEnter();
    // This comes after the base class call so that the network state has the last word on
    // visibility. It is looked up on page entry, not while the page stays open.
    SetVisible(NetComm::IsNetworked());
}

// ---------------------------------------------------------------------------------------
// Options_RaceResultsBackground
// ---------------------------------------------------------------------------------------

Options_RaceResultsBackground::Options_RaceResultsBackground() { visualState = -1; }

// The order of the tests decides the overlaps. Place 2 of 2 is still the second-place picture,
// because the podium is tested before the last place; 8 of 8 is last, 8 of 20 is top ten, and 12
// of 20 gives -1.
int32_t Options_RaceResultsBackground::PlaceIndexOf(int32_t position, int32_t raceValue, int32_t slotCount)
{
    if (raceValue == 0)
        return kLast;
    if (position >= 1 && position <= 3)
        return position - 1;
    if (position == slotCount)
        return kLast;
    if (position >= 4 && position <= 10)
        return kTopTen;
    return -1;
}

std::string Options_RaceResultsBackground::BaseName(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    // A text of four characters or fewer has no name before its extension.
    if (length <= 4)
        return {};
    // "oval.xyz" has 8 characters and gives "oval". The cap of 127 leaves room in the caller's
    // 192-character buffer: the longest ending, "_lastplace.tga", adds 14 characters and the
    // terminator one more.
    return std::string(text, std::min<size_t>(length - 4, 127));
}

void Options_RaceResultsBackground::LoadPlacePictures(const char* text)
{
    if (!text)
        return;
    Options_Screens* screens = Options_Screens::Get();
    const char* slash = std::max(std::strrchr(text, '\\'), std::strrchr(text, '/'));
    // The directory is cut off here, while the base name below keeps it. The test of the first
    // character matters because an empty track file never counts as loaded, so Refresh comes back
    // here on each update.
    if (screens && text[0])
        screens->LoadSurface(slash ? slash + 1 : text, false, false, false);
    const std::string base = BaseName(text);
    if (!trackFile.empty() && strcasecmp(trackFile.c_str(), text) == 0)
        return;
    Options_GizmoBaseAttributes* set = GetAttributeSet();
    // The old frames go even if no new picture can be loaded, so a former track's pictures are not
    // left over. An empty set also makes the new frames count from 0, in step with the Picture
    // values.
    if (set)
        set->RemoveFrames();
    // The name is remembered before loading. A track without pictures is therefore tried once and
    // not again on each update.
    trackFile = text;
    if (!set || !screens || base.empty())
        return;
    static constexpr const char* kNames[kPictures] = {"%s_1stplace.tga", "%s_2ndplace.tga", "%s_3rdplace.tga",
                                                      "%s_lastplace.tga", "%s_topten.tga"};
    for (int i = 0; i < kPictures; ++i) {
        char name[192];
        std::snprintf(name, sizeof name, kNames[i], base.c_str());
        MenuSurface* surface = screens->LoadSurface(name, false, true, false);
        // Loading stops at the first failure, since a skipped picture would shift the later ones:
        // without the third-place picture, the last-place one would land at frame 2 instead of 3.
        if (!surface || !set->AddFrame(0, 0, 0, 0, surface, true, nullptr) || !set->GetFrame(i))
            return;
    }
}

void Options_RaceResultsBackground::Refresh()
{
    const char* file = gPlayerFile[pf::TrackFile].Get();
    if (trackFile.empty() || strcasecmp(trackFile.c_str(), file) != 0)
        LoadPlacePictures(file);
    const Slot* player = gDynMan.GetPlayerSlot();
    // Without a player slot the race value becomes 0, so PlaceIndexOf answers with the last-place
    // picture and not with -1.
    const int32_t position = player ? player->GetRaceStatus().position : -1;
    const int32_t raceValue = player ? player->GetRaceStatus().finishStatus : 0;
    placeIndex = PlaceIndexOf(position, raceValue, gDynMan.CountActiveSlots());
    visualState = placeIndex;
}

} // namespace tarn
