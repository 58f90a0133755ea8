// The gizmo factory of the game's screens: a type name of a menu file becomes a gizmo of
// the class the type table gives it, with the table's constructor argument. Classes are
// made here once they exist; a name whose class is not made here yet gives null, and the
// reader then skips its block as it skips an unknown type.
#include <cstring>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/binkgizmos.h"
#include "App/Source/Menu/appwidgets.h"
#include "App/Source/Menu/checkslider.h"
#include "App/Source/Menu/controllists.h"
#include "App/Source/Menu/gamebuttons.h"
#include "App/Source/Menu/garagelists.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/loadinggizmo.h"
#include "App/Source/Menu/notepad.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/profileitems.h"
#include "App/Source/Menu/replaylist.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/settingboxes.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/Menu/textinputs.h"
#include "App/Source/Menu/textlist.h"
#include "App/Source/Menu/trackselect.h"
#include "App/Source/Profile/plrfile.h"

namespace tarn {

namespace {
// A maker gets the table's arguments and the type's index (the kind of the classes that
// tell their types apart by it).
using GizmoMaker = Options_BaseGizmo* (*)(const int32_t* arguments, int count, int32_t index);

struct ClassMaker {
    const char* className;
    GizmoMaker make;
};

// The classes the factory makes, by the class names of the type table.
const ClassMaker kMakers[] = {
    {"Options_BinkCurrentTrack",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_BinkCurrentTrack(); }},
    {"Options_PreDriverDuel",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_PreDriverDuel(); }},
    {"Options_TeamThemeMainPageBinkDisplay",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_TeamThemeMainPageBinkDisplay(); }},
    {"Options_PictureTeamColoredBink",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_PictureTeamColoredBink(); }},
    {"Options_ClickButton",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         return new Options_ClickButton(count > 0 && arguments[0] != 0);
     }},
    {"Options_MultiLineButton",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_MultiLineButton(true); }},
    {"Options_LoadingGizmo",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_LoadingGizmo(1, -1); }},
    {"Options_TextList", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_TextList(); }},
    {"Options_TextListMenuNavigation",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_TextListMenuNavigation(); }},
    {"Options_ScrollingSelect", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ScrollingSelect(); }},
    {"Options_SelBoxChampionship",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         return new Options_SelBoxChampionship(count > 0 ? arguments[0] : 72);
     }},
    {"O_VMSpinBox",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         return new O_VMSpinBox(count > 0 ? arguments[0] : 0);
     }},
    {"Options_SpinboxGDB", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_SpinboxGDB(); }},
    {"Options_SpinboxMPClass", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_SpinboxMPClass(); }},
    {"Options_Picture_Stretch", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_Picture_Stretch(); }},
    {"Options_SelectGameModeButton",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         return new Options_SelectGameModeButton(count > 0 ? arguments[0] : 0);
     }},
    {"Options_ButtonChampLocked",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ButtonChampLocked(); }},
    {"Options_ButtonTrackLocked",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ButtonTrackLocked(); }},
    {"Options_GotoByGameModeButton",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GotoByGameModeButton(); }},
    {"Options_MainPageNavButton",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_MainPageNavButton(); }},
    {"O_BackButton", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_BackButton(); }},
    {"Options_CircuitSelectButton",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_CircuitSelectButton(); }},
    {"Options_TeamDriverButton",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_TeamDriverButton(); }},
    {"Options_ToRealtimeButton",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ToRealtimeButton(); }},
    {"Options_ButtonRTNav", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ButtonRTNav(); }},
    {"Options_ButtonRestartRace",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* { return new Options_ButtonRestartRace(index); }},
    {"Options_ButtonRestartWeekend",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* { return new Options_ButtonRestartWeekend(index); }},
    {"Options_FinishSessionButton",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_FinishSessionButton(); }},
    {"Options_NextSessionButton",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_NextSessionButton(); }},
    {"Options_ButtonPostRaceNav",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ButtonPostRaceNav(); }},
    {"Options_BasicControlNavButton",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_BasicControlNavButton(); }},
    {"Options_RaceMonitorNavButton",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_RaceMonitorNavButton(); }},
    {"Options_ButtonLeaveTrack",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ButtonLeaveTrack(); }},
    {"Options_ButtonGarageNavigateBackToMonitor",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ButtonGarageNavigateBackToMonitor(); }},
    {"Options_SBGizmoScrollBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_SBGizmoScrollBox(); }},
    {"Options_TrackSelectSpinBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_TrackSelectSpinBox(); }},
    {"Options_GameModeSpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GameModeSpinBox(); }},
    {"Options_BasicRulesSpinBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_BasicRulesSpinBox(); }},
    {"Options_FlagRulesSpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_FlagRulesSpinBox(); }},
    {"Options_MP_FlagRulesSpinBox",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* {
         auto* multiplayer = reinterpret_cast<int32_t*>(gPlayerFile.Mode(pf::FlagRules, kModeMultiplayer).ValueAddress());
         return new Options_PlainSettingSpinBox(index, multiplayer, 0, 2, {"None", "Black Only", "Full"});
     }},
    {"Options_WeatherConditionsSpinBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_WeatherConditionsSpinBox(); }},
    {"Options_FormationLapSpinBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_FormationLapSpinBox(); }},
    {"Options_MPFormationLapSpinBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_MPFormationLapSpinBox(); }},
    {"Options_TireWearSpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_TireWearSpinBox(); }},
    {"Options_MP_TireWearSpinBox",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* {
         int32_t* multiplayer = gPlayerFile.Mode(pf::TireWearMultiplier, kModeMultiplayer).ValueAddress();
         return new Options_PlainSettingSpinBox(index, multiplayer, 0, 1, {"OFF", "Normal"});
     }},
    {"Options_FuelUsageSpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_FuelUsageSpinBox(); }},
    {"Options_MP_FuelUsageSpinBox",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* {
         int32_t* multiplayer = gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeMultiplayer).ValueAddress();
         return new Options_PlainSettingSpinBox(index, multiplayer, 0, 1, {"OFF", "Normal"});
     }},
    {"Options_MechFailuresSpinBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_MechFailuresSpinBox(); }},
    {"Options_MP_MechFailuresSpinBox",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* {
         auto* multiplayer = reinterpret_cast<int32_t*>(gPlayerFile.Mode(pf::FailureRate, kModeMultiplayer).ValueAddress());
         return new Options_PlainSettingSpinBox(index, multiplayer, 0, 1, {"OFF", "ON"});
     }},
    {"Options_PrivateTDSpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_PrivateTDSpinBox(); }},
    {"Options_AIStrengthSpinBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_AIStrengthSpinBox(); }},
    {"Options_AIAgressionSpinBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_AIAgressionSpinBox(); }},
    {"Options_TimeOfDaySpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_TimeOfDaySpinBox(); }},
    {"Options_SpinboxStartHour", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_SpinboxStartHour(); }},
    {"Options_SpinboxLightingAcceleration",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_SpinboxLightingAcceleration(); }},
    {"Options_SpinboxEnduranceRaceLength",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_SpinboxEnduranceRaceLength(); }},
    {"Options_CH_RaceLength", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_CH_RaceLength(); }},
    {"Options_BoolSpinBox", [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* { return new Options_BoolSpinBox(index); }},
    {"Options_UnitsSpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_UnitsSpinBox(); }},
    {"Options_OpponentsVisibilityWhenNoCollision",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* {
         int32_t* visibility = gPlayerFile[pf::NonCollidableOpponentVisibility].ValueAddress();
         return new Options_PlainSettingSpinBox(index, visibility, 0, 1, {"Regular", "Ghosts", "Invisible"});
     }},
    {"Options_ClassSpinBox",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         return new Options_ClassSpinBox(count > 0 ? arguments[0] : 0);
     }},
    {"Options_PenaltySpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_PenaltySpinBox(); }},
    {"O_RaceLength", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_RaceLength(); }},
    {"O_SpinBoxWeightPenalty", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_SpinBoxWeightPenalty(); }},
    {"O_ForcePitstop", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_ForcePitstop(); }},
    {"O_SuperPole", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_SuperPole(); }},
    {"Options_SpinBoxClosedQualification",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_SpinBoxClosedQualification(); }},
    {"Options_OnlineMultiChatList",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_OnlineMultiChatList(); }},
    {"Options_OnlinePlayers", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_OnlinePlayers(); }},
    {"Options_OnlineGameList", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_OnlineGameList(); }},
    {"Options_GarageSettingsFolderList",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GarageSettingsFolderList(); }},
    {"Options_GarageSettingsFileList",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GarageSettingsFileList(); }},
    {"Options_GarageOnlineSettingsFolderList",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GarageOnlineSettingsFolderList(); }},
    {"Options_GarageOnlineSettingsFileList",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GarageOnlineSettingsFileList(); }},
    {"Options_GarageOnlineSettingsSetupDescription",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GarageOnlineSettingsSetupDescription(); }},
    {"Options_TimeTrialOnlineSettingsSetupDescription",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_TimeTrialOnlineSettingsSetupDescription(); }},
    {"Options_GarageFileList", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GarageFileList(); }},
    {"Options_GarageNotesDisplay",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GarageNotesDisplay(); }},
    {"Options_GarageCarFilter", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GarageCarFilter(); }},
    {"Options_GarageTrackFilter",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GarageTrackFilter(); }},
    {"O_CarSetupOnlineCarFilter",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_CarSetupOnlineCarFilter(); }},
    {"O_CarSetupOnlineTrackFilter",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_CarSetupOnlineTrackFilter(); }},
    {"OptionsGarageSaveFileTextInput",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new OptionsGarageSaveFileTextInput(); }},
    {"Options_GarageDataDisplay",
     [](const int32_t* arguments, int count, int32_t index) -> Options_BaseGizmo* {
         return new Options_GarageDataDisplay(count > 0 ? arguments[0] : index);
     }},
    {"Options_ReplayList", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ReplayList(); }},
    {"Options_MultiChatOutput", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_MultiChatOutput(); }},
    {"Options_OnlineMultiChatOutput",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_OnlineMultiChatOutput(); }},
    {"Options_GarageNotepad", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GarageNotepad(); }},
    {"O_TextEdit", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_TextEdit(); }},
    {"Options_ProfileList", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ProfileList(); }},
    {"Options_ControlConfigurationList",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ControlConfigurationList(); }},
    {"Options_FFBPresetList", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_FFBPresetList(); }},
    {"OptionsTextInput",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* { return new OptionsTextInput(index); }},
    {"Options_PlayerProfileSelect",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* { return new Options_PlayerProfileSelect(index); }},
};

// A new gizmo of the entry's class with the entry's argument, carrying its type index;
// null for a class not made here.
Options_BaseGizmo* MakeGizmo(const GizmoTypeInfo& info)
{
    if (!info.className)
        return nullptr;
    for (const ClassMaker& maker : kMakers) {
        if (std::strcmp(maker.className, info.className) != 0)
            continue;
        int32_t arguments[3] = {};
        const int count = ReadGizmoTypeArguments(info, arguments, 3);
        Options_BaseGizmo* gizmo = maker.make(arguments, count, info.index);
        gizmo->SetTypeTag(info.index);
        return gizmo;
    }
    return nullptr;
}
} // namespace

Options_BaseGizmo* AppOptions::CreateGizmo(const char* typeName)
{
    const int32_t index = FindGizmoType(typeName);
    if (index < 0)
        return nullptr;
    const GizmoTypeInfo& info = GetGizmoTypeTable()[index];
    if (info.unique)
        return CreateUniqueGizmo(index);
    return MakeGizmo(info);
}

Options_BaseGizmo* AppOptions::CreateUniqueGizmo(int32_t index)
{
    if (index < kFirstUniqueIndex || index > kLastUniqueIndex)
        return nullptr;
    const GizmoTypeInfo& info = GetGizmoTypeTable()[index];
    Options_BaseGizmo*& entry = uniqueGizmos_[index - kFirstUniqueIndex];
    if (!info.unique || entry)
        return nullptr;
    entry = MakeGizmo(info);
    return entry;
}

} // namespace tarn
