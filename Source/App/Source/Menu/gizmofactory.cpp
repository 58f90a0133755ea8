// The gizmo factory of the game's screens: a type name of a menu file becomes a gizmo of
// the class the type table gives it, with the table's constructor argument. Classes are
// made here once they exist; a name whose class is not made here yet gives null, and the
// reader then skips its block as it skips an unknown type.
#include <cstring>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/aidboxes.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/binkgizmos.h"
#include "App/Source/Menu/carfilters.h"
#include "App/Source/Menu/carsetupexchange.h"
#include "App/Source/Menu/categoryselect.h"
#include "App/Source/Menu/championship.h"
#include "App/Source/Menu/appwidgets.h"
#include "App/Source/Menu/checkslider.h"
#include "App/Source/Menu/classgrid.h"
#include "App/Source/Menu/competitionwidgets.h"
#include "App/Source/Menu/clickbuttons.h"
#include "App/Source/Menu/controllists.h"
#include "App/Source/Menu/credits.h"
#include "App/Source/Menu/controlboxes.h"
#include "App/Source/Menu/devicesoundboxes.h"
#include "App/Source/Menu/displayboxes.h"
#include "App/Source/Menu/dynamicpopup.h"
#include "App/Source/Menu/dynbuttons.h"
#include "App/Source/Menu/escmenubutton.h"
#include "App/Source/Menu/ffbsliders.h"
#include "App/Source/Menu/fieldselect.h"
#include "App/Source/Menu/gamebuttons.h"
#include "App/Source/Menu/garageboxes.h"
#include "App/Source/Menu/garagebuttons.h"
#include "App/Source/Menu/gamepictures.h"
#include "App/Source/Menu/garagelists.h"
#include "App/Source/Menu/gizmomaster.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/infolists.h"
#include "App/Source/Menu/statstexts.h"
#include "App/Source/Menu/listadvanced.h"
#include "App/Source/Menu/webpage.h"
#include "App/Source/Menu/loadinggizmo.h"
#include "App/Source/Menu/motdboxes.h"
#include "App/Source/Menu/mpbrowser.h"
#include "App/Source/Menu/multibuttons.h"
#include "App/Source/Menu/multiselect.h"
#include "App/Source/Menu/navbuttons.h"
#include "App/Source/Menu/notepad.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/pitpresets.h"
#include "App/Source/Menu/profilebuttons.h"
#include "App/Source/Menu/profileitems.h"
#include "App/Source/Menu/profiletexts.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Menu/radiobuttoncontrol.h"
#include "App/Source/Menu/replaybuttons.h"
#include "App/Source/Menu/replaylist.h"
#include "App/Source/Menu/resultslists.h"
#include "App/Source/Menu/ruleboxes.h"
#include "App/Source/Menu/optionboxes.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/seasonbuttons.h"
#include "App/Source/Menu/selectionbuttons.h"
#include "App/Source/Menu/settingboxes.h"
#include "App/Source/Menu/settingspreset.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/Menu/sessiontexts.h"
#include "App/Source/Menu/settingsliders.h"
#include "App/Source/Menu/settingsummary.h"
#include "App/Source/Menu/textinputs.h"
#include "App/Source/Menu/textlist.h"
#include "App/Source/Menu/textvalues.h"
#include "App/Source/Menu/timetrial.h"
#include "App/Source/Menu/timetrialfilter.h"
#include "App/Source/Menu/trackselect.h"
#include "App/Source/Menu/vehicledisplay.h"
#include "App/Source/Profile/plrfile.h"
#include "NetCommon/Competitions.h"

namespace tarn {

namespace {
// A maker gets the table's arguments and the type's index (the kind of the classes that
// tell their types apart by it).
using GizmoMaker = Options_BaseGizmo* (*)(const int32_t* arguments, int count, int32_t index);

// One row ties a class name of the type table to the function that builds that class. MakeGizmo
// scans the rows from the top and takes the first whose name matches, so a second row with the
// same name would have no effect. Several type names may share one class and therefore one row,
// which is why a maker is also handed the type index: the class name alone does not tell it which
// type was asked for.
struct ClassMaker {
    // Compared character by character with the className of the type table, so case and odd
    // spellings such as Options_CH_AdvancePreRaceContructorStandings must match the table exactly.
    // The name is only a key and need not equal the C++ class: the row for
    // Options_SpinBoxQDashSetting builds an Options_SpinBoxVeltoSetting.
    const char* className;
    // Called without a null test, so each row has to name a function. Being a plain function
    // pointer, it accepts template instances such as Make<T> and lambdas without captures, but not
    // a lambda that captures something; what a maker needs must come through its three parameters
    // or from globals such as gPlayerFile.
    GizmoMaker make;
};

// For classes that need nothing from the type table. The parameters are unnamed because they are
// dropped; they are there only so that the function fits GizmoMaker. T needs a default constructor
// and must convert to Options_BaseGizmo. A row whose lambda does nothing but return new T()
// behaves the same as Make<T>, so either form can be used for a new row.
template <class T>
Options_BaseGizmo* Make(const int32_t*, int, int32_t)
{
    // The parentheses matter for a class without a constructor of its own: they zero its plain
    // members before any default initialisers run, whereas new T without them could leave such
    // members indeterminate.
    return new T();
}
// For classes whose constructor takes the type index as its one argument, in most cases because
// one class serves several type names. The table's arguments are dropped, so a class that needs
// both the index and an argument has to have its own maker, as Options_IngameDrivingAid does.
template <class T>
Options_BaseGizmo* MakeWithIndex(const int32_t*, int, int32_t index)
{
    // MakeGizmo gives the object the same index again through SetTypeTag, but only once
    // construction is over. Passing it to the constructor lets the class choose its setting, range
    // or labels while it is being built.
    return new T(index);
}
// The driving-aid boxes tell their aid by the type index.
Options_BaseGizmo* MakeDriveAid(const int32_t*, int, int32_t index)
{
    // Three indices are singled out and any other one falls to kBrakingPoint. So 462 gives
    // kInvulnerability, 465 gives kSteeringHelp, and 463, which lies between them but is not
    // tested, gives kBrakingPoint. A new aid needs its own test before the last branch, or it will
    // silently become a second braking-point box.
    const auto aid = index == 462   ? Options_SpinBoxDriveAids::kInvulnerability
                     : index == 464 ? Options_SpinBoxDriveAids::kSpinRecovery
                     : index == 465 ? Options_SpinBoxDriveAids::kSteeringHelp
                                    : Options_SpinBoxDriveAids::kBrakingPoint;
    // The constructor takes the index as well as the aid worked out from it, unlike the percentage
    // and opponent boxes below, which get only the derived kind.
    return new Options_SpinBoxDriveAids(index, aid);
}
// The input boxes tell their input by the type index.
Options_BaseGizmo* MakeInputAxis(const int32_t*, int, int32_t index)
{
    using Kind = Options_SpinBoxInputAxisControl::InputKind;
    // The indices are not contiguous: 695 to 697, then 706 to 709, then 711, 712 and 715. The kind
    // can therefore not be found by subtracting a base, as MakeOpponents does, and each pair is
    // written out instead. The array is static, so it is set up once and not on each call. A type
    // index added to the type table for this class needs a pair here too.
    static const struct {
        int32_t index;
        Kind kind;
    } kInputs[] = {{695, Kind::kSteeringSensitivity}, {696, Kind::kSteeringDeadzone}, {697, Kind::kThrottleSensitivity},
                   {706, Kind::kThrottleDeadzone},    {707, Kind::kBrakeSensitivity}, {708, Kind::kBrakeDeadzone},
                   {709, Kind::kClutchSensitivity},   {711, Kind::kClutchDeadzone},   {712, Kind::kHandbrakeSensitivity},
                   {715, Kind::kHandbrakeDeadzone}};
    // A linear search over ten pairs that returns at the first match. Index 708, for example,
    // fails the first five pairs, matches the sixth and gives a box for kBrakeDeadzone. The box
    // receives only the kind; its index reaches it later as the type tag.
    for (const auto& input : kInputs)
        if (input.index == index)
            return new Options_SpinBoxInputAxisControl(input.kind);
    // Reached when the index has no pair, for instance 710. The maker still returns a box, because
    // MakeGizmo uses the result without a null test. The box then edits the steering sensitivity,
    // so a forgotten pair shows up as a second steering box and not as an absent gizmo.
    return new Options_SpinBoxInputAxisControl(Kind::kSteeringSensitivity);
}
// The percentage and opponent boxes tell their kind by the type index.
Options_BaseGizmo* MakePercent(const int32_t*, int, int32_t index)
{
    // Indices 621, 622 and 623 are matched one by one, and whatever else reaches this class
    // becomes the damage box. Index 622 fails the first test, passes the second and gives
    // kMultiplayerLength. As with the driving aids, a new percentage needs its own branch ahead of
    // the last one.
    const auto type = index == 621   ? Options_SpinBoxPercent::kChampionshipLength
                      : index == 622 ? Options_SpinBoxPercent::kMultiplayerLength
                      : index == 623 ? Options_SpinBoxPercent::kAIStrength
                                     : Options_SpinBoxPercent::kDamage;
    // Only the derived type is passed on, so the constructor cannot see which type index it came
    // from; that number is attached afterwards by MakeGizmo.
    return new Options_SpinBoxPercent(type);
}
// Turns the type index into a game mode by its distance from 633, so the five type names of this
// class must stay consecutive in the type table and in the same order as the modes listed below.
// Inserting a type between them would shift the later boxes to the wrong mode without any error.
Options_BaseGizmo* MakeOpponents(const int32_t*, int, int32_t index)
{
    // The position in this list is the slot: quick race, race weekend, championship, multiplayer,
    // arcade. The order follows the type indices and need not follow the numeric values of the
    // mode constants, which is why the modes are looked up and not computed from the index.
    static const int32_t kModes[] = {kModeQuickRace, kModeRaceWeekend, kModeChampionship, kModeMultiplayer, kModeArcade};
    // Index 633 gives slot 0, 635 gives slot 2 and 637 gives slot 4. The subtraction is signed, so
    // an index below 633 turns negative and does not wrap to a large number, and the lower bound
    // test that follows can catch it.
    const int32_t slot = index - 633;
    // Both bounds are tested before the array is read. Index 636 gives slot 3 and the multiplayer
    // mode; 632 gives -1 and 638 gives 5, and both fall back to the quick race instead of reading
    // outside the array. The literal 5 is the length of kModes and has to change with it.
    return new Options_SpinBoxOpponents(slot >= 0 && slot < 5 ? kModes[slot] : kModeQuickRace);
}

// The garage boxes: a wheel item names its wheel, kind and type index; a general item
// its item (and type index), the tyre compounds and the differential settings standing
// in for each other on cars that adjust only one of them.
Options_BaseGizmo* MakeGarageBox(const int32_t* arguments, int count, int32_t index)
{
    // A wheel item is recognised by its third argument repeating the type's own index. For a type
    // with index 700 and arguments 2, 5, 700 the test holds, and the box gets the wheel item made
    // of 2 and 5. The count is tested first because unread arguments are zero: without it, a type
    // of index 0 with a single argument would match the padding and be taken for a wheel item.
    if (count >= 3 && arguments[2] == index)
        return new Options_GarageSpinBox(Options_GarageSpinBox::WheelItem{arguments[0], arguments[1]}, index);
    const int32_t item = count > 0 ? arguments[0] : 0;
    const int32_t alternate = item == 0 ? 1 : item == 1 ? 0 : item == 36 ? 37 : item == 37 ? 36 : Options_GarageSpinBox::kNoItem;
    return new Options_GarageSpinBox(item, index, alternate);
}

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
         // The argument is a number in the table but a flag for the constructor, so any value
         // other than zero counts as true: 1 and 5 give the same button. A type without an
         // argument gets false.
         return new Options_ClickButton(count > 0 && arguments[0] != 0);
     }},
    {"Options_MultiLineButton",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_MultiLineButton(true); }},
    {"Options_LoadingGizmo",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_LoadingGizmo(1, -1); }},
    {"Options_CategorySelect", Make<Options_CategorySelect>},
    // The settings page by game mode, the advance into the session, the online-only
    // button and the results page's place picture.
    {"Options_MainMenuSettingsNavigation", Make<Options_MainMenuSettingsNavigation>},
    {"Options_AdvanceToRealtimeButton", Make<Options_AdvanceToRealtimeButton>},
    {"Options_OnlineOnlyButton", Make<Options_OnlineOnlyButton>},
    {"Options_RaceResultsBackground", Make<Options_RaceResultsBackground>},
    // The choice pages: the button holder and what it and the car pages show.
    {"Options_DynButtonHolder", Make<Options_DynButtonHolder>},
    {"Options_DynButtonChangePage", Make<Options_DynButtonChangePage>},
    {"Options_SelectTrackButton", Make<Options_SelectTrackButton>},
    {"Options_SelectDuelButton", Make<Options_SelectDuelButton>},
    {"Options_SelectMakeButton", Make<Options_SelectMakeButton>},
    {"Options_SelectCountryButton", Make<Options_SelectCountryButton>},
    {"Options_SelectCarButton", Make<Options_SelectCarButton>},
    {"Options_SelectTeamButton", Make<Options_SelectTeamButton>},
    {"Options_GotoByMakeButton", Make<Options_GotoByMakeButton>},
    {"Options_MakeDisplay", Make<Options_MakeDisplay>},
    {"Options_PictureMakeDisplay", Make<Options_PictureMakeDisplay>},
    {"Options_PictureModelDisplay", Make<Options_PictureModelDisplay>},
    {"Options_PictureDriverDisplay", Make<Options_PictureDriverDisplay>},
    {"Options_CarStatsText", Make<Options_CarStatsText>},
    {"Options_DriverStatsText", Make<Options_DriverStatsText>},
    {"Options_TextList", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_TextList(); }},
    {"Options_TextListMenuNavigation",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_TextListMenuNavigation(); }},
    {"Options_TextListSessionNavigation", Make<Options_TextListSessionNavigation>},
    {"Options_TextValueInput", Make<Options_TextValueInput>},
    {"Options_TextValueGameMode", Make<Options_TextValueGameMode>},
    {"Options_TextRepairReport",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // MakeGizmo fills the argument array with zeros before reading, so a type without an
         // argument and a type with the argument 0 end up with the same report. The count test
         // states the default openly and keeps it in force should the array ever be padded with
         // something else.
         return new Options_TextRepairReport(count > 0 ? arguments[0] : 0);
     }},
    {"Options_TextValuePitstopAction", Make<Options_TextValuePitstopAction>},
    {"Options_TextValuePitstopTimer", Make<Options_TextValuePitstopTimer>},
    {"Options_Header", Make<Options_Header>},
    {"Options_TimeAttackOnlineHeader", Make<Options_TimeAttackOnlineHeader>},
    {"Options_DriverDuelWinMessage", Make<Options_DriverDuelWinMessage>},
    {"Options_DriverDuelInfo", Make<Options_DriverDuelInfo>},
    {"Options_TextValueAppVersion", Make<Options_TextValueAppVersion>},
    {"Options_MultiplayerSettings", MakeWithIndex<Options_MultiplayerSettings>},
    {"Options_ReplayText", MakeWithIndex<Options_ReplayText>},
    {"Options_OnlineRules", MakeWithIndex<Options_OnlineRules>},
    {"Options_TextValueWeatherAmbientHeader", Make<Options_TextValueWeatherAmbientHeader>},
    {"Options_TextValueWeatherTrackHeader", Make<Options_TextValueWeatherTrackHeader>},
    {"Options_TextValueWeatherAmbientTemp", Make<Options_TextValueWeatherAmbientTemp>},
    {"Options_TextValueWeatherTrackTemp", Make<Options_TextValueWeatherTrackTemp>},
    {"Options_TextValueWeatherTrackCondition", Make<Options_TextValueWeatherTrackCondition>},
    {"Options_TextValueWeatherTrackCond", Make<Options_TextValueWeatherTrackCond>},
    {"Options_TextValueWeatherConditions",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The argument tells apart the type names that share this class; a type that carries none
         // shows the same thing as one that carries 0.
         return new Options_TextValueWeatherConditions(count > 0 ? arguments[0] : 0);
     }},
    {"Options_TextValueCurrentSession", Make<Options_TextValueCurrentSession>},
    {"Options_TextValueLaps", Make<Options_TextValueLaps>},
    {"Options_TextValueDefaultGarageSetup", Make<Options_TextValueDefaultGarageSetup>},
    {"Options_TextValueGarageStatsData",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The value passed on is the table's argument and not the type index, so the numbering of
         // these types in the table can change without touching this row, as long as their
         // arguments stay the same.
         return new Options_TextValueGarageStatsData(count > 0 ? arguments[0] : 0);
     }},
    {"Options_TextValueGarageStatsHeader",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // Built the same way as Options_TextValueGarageStatsData above, with the same fallback to
         // 0. The two are separate classes, so a header belongs to its data text only because the
         // table gives both types matching arguments; nothing in the factory checks that they
         // agree.
         return new Options_TextValueGarageStatsHeader(count > 0 ? arguments[0] : 0);
     }},
    {"Options_TextValueNextSession", Make<Options_TextValueNextSession>},
    {"Options_TextValueProfileNationality", Make<Options_TextValueProfileNationality>},
    {"Options_TextValueChampName", Make<Options_TextValueChampName>},
    {"Options_TextValueOpponents", Make<Options_TextValueOpponents>},
    {"Options_TextValueGarageKphOrMph", Make<Options_TextValueGarageKphOrMph>},
    {"Options_TextValueSessionInfo",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The fallback is 1 and not 0, so the count test cannot be dropped: a type without an
         // argument would otherwise read the zero from the padded array and get the text of
         // argument 0. A type whose table entry says 0 explicitly does keep its 0.
         return new Options_TextValueSessionInfo(count > 0 ? arguments[0] : 1);
     }},
    {"Options_TextValueCurrentSessionTime", Make<Options_TextValueCurrentSessionTime>},
    {"Options_TrackNumLapsText", Make<Options_TrackNumLapsText>},
    {"Options_TextValueCurrentTrackName", Make<Options_TextValueCurrentTrackName>},
    {"Options_TextValueEventStats", Make<Options_TextValueEventStats>},
    {"Options_TextValueCurrentVehicleSetup", Make<Options_TextValueCurrentVehicleSetup>},
    {"Options_TextValueManufacturer", Make<Options_TextValueManufacturer>},
    {"Options_TextValueControlConfigQuery", Make<Options_TextValueControlConfigQuery>},
    {"Options_TextToolTip", Make<Options_TextToolTip>},
    {"Options_TextValueGold", Make<Options_TextValueGold>},
    {"Options_TextValuePass", Make<Options_TextValuePass>},
    {"Options_TextValueChampGold", Make<Options_TextValueChampGold>},
    {"Options_TextValueChampPass", Make<Options_TextValueChampPass>},
    {"Options_TextValueChampPoints", Make<Options_TextValueChampPoints>},
    {"Options_TextValueTechniqueGold", Make<Options_TextValueTechniqueGold>},
    {"Options_TextValueTechniquePass", Make<Options_TextValueTechniquePass>},
    {"Options_TextValueStateGame", Make<Options_TextValueStateGame>},
    {"Options_TextValueStateVehicle", Make<Options_TextValueStateVehicle>},
    {"Options_TextValueStateTrack", Make<Options_TextValueStateTrack>},
    {"Options_TextValueStatePosition", Make<Options_TextValueStatePosition>},
    {"Options_TextValueStateSession", Make<Options_TextValueStateSession>},
    {"Options_TextValueStateTime", Make<Options_TextValueStateTime>},
    {"Options_EnumProgress", Make<Options_EnumProgress>},
    {"Options_JoinProgress", Make<Options_JoinProgress>},
    {"Options_JoinFailureMessage", Make<Options_JoinFailureMessage>},
    {"Options_TextValueMPStatus", Make<Options_TextValueMPStatus>},
    {"Options_OnlineLobbyConnectionStatus", Make<Options_OnlineLobbyConnectionStatus>},
    // The time-trial pages: tables, details, status, transfer buttons, filters and presets.
    {"O_TimeTrialStatus", Make<O_TimeTrialStatus>},
    {"O_TimeTrialTable", Make<O_TimeTrialTable>},
    {"O_TimeTrialInfo", Make<O_TimeTrialInfo>},
    {"O_TimeTrialCancel", Make<O_TimeTrialCancel>},
    {"O_TimeTrialRefresh", Make<O_TimeTrialRefresh>},
    {"O_TimeTrialUnload", Make<O_TimeTrialUnload>},
    {"O_TimeTrialFilterSpinbox", Make<O_TimeTrialFilterSpinbox>},
    {"O_TimeTrialFilterClassSpinbox", Make<O_TimeTrialFilterClassSpinbox>},
    {"O_TimeTrialPresetButton", Make<O_TimeTrialPresetButton>},
    // The escape menu's buttons tell their kind (1017 to 1040) by their type name.
    {"Options_EscMenuButton",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* {
         // The kind is derived from the type's name and not from its number, so the row is looked
         // up again to get that name; a maker is not handed the GizmoTypeInfo itself. The lookup
         // is right only while each row's index equals its position in the table, which
         // CreateGizmo relies on as well when it subscripts the table with the result of
         // FindGizmoType.
         return new Options_EscMenuButton(Options_EscMenuButton::KindOfType(GetGizmoTypeTable()[index].name));
     }},
    {"Options_OnlineMultiChatOutput_Header", Make<Options_OnlineMultiChatOutput_Header>},
    {"Options_OnlineMultiChatList_Header", Make<Options_OnlineMultiChatList_Header>},
    {"Options_OnlineGameNamePopulating_Header", Make<Options_OnlineGameNamePopulating_Header>},
    {"Options_OnlineUpdateStatus", Make<Options_OnlineUpdateStatus>},
    {"Options_OKCancelText", Make<Options_OKCancelText>},
    {"Options_ScrollingSelect", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ScrollingSelect(); }},
    {"Options_SelBoxChampionship",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // A type without an argument gets 72, far from the zero of the padded array, so here too
         // the count test decides the result: no argument gives 72, while an explicit 0 gives 0.
         return new Options_SelBoxChampionship(count > 0 ? arguments[0] : 72);
     }},
    {"O_VMSpinBox",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // Only the first argument is used; a second or third one in the table would be read by
         // MakeGizmo and then ignored by this row.
         return new O_VMSpinBox(count > 0 ? arguments[0] : 0);
     }},
    {"Options_SpinboxGDB", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_SpinboxGDB(); }},
    {"Options_SpinboxMPClass", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_SpinboxMPClass(); }},
    {"Options_Picture_Stretch", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_Picture_Stretch(); }},
    {"Options_SelectGameModeButton",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // One class serves several mode buttons, told apart by this argument. A table entry
         // without one yields the same button as an entry with 0, so an argument left out by
         // mistake shows up as a wrong mode and not as an absent button.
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
    {"Options_FieldSelectScrollBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_FieldSelectScrollBox(); }},
    {"Options_ProfileSelectIconSpinbox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_ProfileSelectIconSpinbox(); }},
    {"O_RadioButtonControl", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_RadioButtonControl(); }},
    {"Options_TrackSelectSpinBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_TrackSelectSpinBox(); }},
    {"Options_GameModeSpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_GameModeSpinBox(); }},
    {"Options_BasicRulesSpinBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_BasicRulesSpinBox(); }},
    {"Options_FlagRulesSpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_FlagRulesSpinBox(); }},
    {"Options_MP_FlagRulesSpinBox",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* {
         // The box is given the address of the stored multiplayer value, not a copy, so it works
         // directly on the player file's field. ValueAddress does not return an int32_t pointer
         // for this field, hence the cast; it holds only while the field has the size and
         // alignment of an int32_t. The address is taken when the gizmo is made and not when the
         // table is set up, so the table does not depend on gPlayerFile being constructed first.
         auto* multiplayer = reinterpret_cast<int32_t*>(gPlayerFile.Mode(pf::FlagRules, kModeMultiplayer).ValueAddress());
         // The limits 0 and 2 are inclusive and match the three labels by position: 0 goes with
         // None, 1 with Black Only and 2 with Full. A fourth label would need the upper limit
         // raised to 3 as well. Options_PlainSettingSpinBox is a general class, so this row
         // supplies everything particular to the setting.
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
         // The multiplayer mode is fixed in this row, so the box edits that mode's tyre wear
         // whatever mode is being played. The field already yields an int32_t pointer, and no cast
         // is needed, unlike for the flag rules and the failure rate.
         int32_t* multiplayer = gPlayerFile.Mode(pf::TireWearMultiplier, kModeMultiplayer).ValueAddress();
         // Only the stored values 0 and 1 can be chosen here, labelled OFF and Normal. The field
         // is a multiplier, so the same two numbers also serve as the factor: 0 for no wear and 1
         // for the normal rate.
         return new Options_PlainSettingSpinBox(index, multiplayer, 0, 1, {"OFF", "Normal"});
     }},
    {"Options_FuelUsageSpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_FuelUsageSpinBox(); }},
    {"Options_MP_FuelUsageSpinBox",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* {
         // Same arrangement as the multiplayer tyre wear above, on the fuel multiplier. The field
         // is named by its pf constant and its mode together; changing only the mode would make
         // the box edit another mode's value while it still looked right on the page.
         int32_t* multiplayer = gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeMultiplayer).ValueAddress();
         // The index is passed on because Options_PlainSettingSpinBox serves several type names
         // and cannot know from its class alone which one it stands for. The limits 0 and 1 go
         // with the two labels in order.
         return new Options_PlainSettingSpinBox(index, multiplayer, 0, 1, {"OFF", "Normal"});
     }},
    {"Options_MechFailuresSpinBox",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_MechFailuresSpinBox(); }},
    {"Options_MP_MechFailuresSpinBox",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* {
         // The cast is needed for the same reason as for the flag rules: this field is not held as
         // an int32_t. If the field's type is ever changed to one of another size, this line will
         // still compile but will read and write the wrong bytes.
         auto* multiplayer = reinterpret_cast<int32_t*>(gPlayerFile.Mode(pf::FailureRate, kModeMultiplayer).ValueAddress());
         // The multiplayer box offers just two states, stored as 0 and 1. It is a plain box over
         // one number, whereas the single-player type in the row above has a class of its own.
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
         // This field is taken from the player file with the subscript and without a game mode,
         // unlike the multiplayer boxes above, which go through Mode.
         int32_t* visibility = gPlayerFile[pf::NonCollidableOpponentVisibility].ValueAddress();
         return new Options_PlainSettingSpinBox(index, visibility, 0, 1, {"Regular", "Ghosts", "Invisible"});
     }},
    {"Options_ClassSpinBox",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The class is made with the table's first argument; the type index is not passed, so two
         // types of this class with equal arguments would differ only in the type tag that is set
         // afterwards.
         return new Options_ClassSpinBox(count > 0 ? arguments[0] : 0);
     }},
    {"Options_PenaltySpinBox", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_PenaltySpinBox(); }},
    {"O_RaceLength", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_RaceLength(); }},
    {"O_SpinBoxWeightPenalty", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_SpinBoxWeightPenalty(); }},
    {"O_ForcePitstop", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_ForcePitstop(); }},
    {"O_SuperPole", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_SuperPole(); }},
    // The option pages' setting boxes: driving, view, sound, graphics and presets.
    {"Options_SpinBoxMultiAllowInCarChat", Make<Options_SpinBoxMultiAllowInCarChat>},
    {"Options_SpinBoxPitExitMarkers", Make<Options_SpinBoxPitExitMarkers>},
    {"Options_SpinBoxCornerMarkers", Make<Options_SpinBoxCornerMarkers>},
    {"Options_SpinBoxDriverAnimations", Make<Options_SpinBoxDriverAnimations>},
    {"Options_SpinBoxTrackCharAnimations", Make<Options_SpinBoxTrackCharAnimations>},
    {"Options_SpinBoxVisibleSteeringWheel", Make<Options_SpinBoxVisibleSteeringWheel>},
    {"Options_SpinBoxWindscreen", Make<Options_SpinBoxWindscreen>},
    {"Options_SpinBoxVertexDamage", Make<Options_SpinBoxVertexDamage>},
    {"Options_SpinBoxUniqueReplay", Make<Options_SpinBoxUniqueReplay>},
    {"Options_SpinBoxHCShowOpponents", Make<Options_SpinBoxHCShowOpponents>},
    {"Options_SpinBoxFullCourseYellow", Make<Options_SpinBoxFullCourseYellow>},
    {"Options_SpinBoxMotecADL", Make<Options_SpinBoxMotecADL>},
    {"Options_SpinBoxAudioMenuSounds", Make<Options_SpinBoxAudioMenuSounds>},
    {"Options_SpinBoxAudioMusicInCar", Make<Options_SpinBoxAudioMusicInCar>},
    {"Options_SpinBoxClosedQualification", Make<Options_SpinBoxClosedQualification>},
    {"Options_SpinBoxGraphOptRealSeatPositions", Make<Options_SpinBoxGraphOptRealSeatPositions>},
    {"Options_SpinBoxAudioMasterVolume", Make<Options_SpinBoxAudioMasterVolume>},
    {"Options_SpinBoxAudioMusicVolume", Make<Options_SpinBoxAudioMusicVolume>},
    {"Options_SpinBoxAudioFxVolume", Make<Options_SpinBoxAudioFxVolume>},
    {"Options_SpinBoxAudioEngineVolume", Make<Options_SpinBoxAudioEngineVolume>},
    {"Options_SpinBoxAudioSpeechVolume", Make<Options_SpinBoxAudioSpeechVolume>},
    {"Options_SpinBoxAudioOtherCarVolume", Make<Options_SpinBoxAudioOtherCarVolume>},
    {"Options_SpinBoxAudioPlayerCarVolume", Make<Options_SpinBoxAudioPlayerCarVolume>},
    {"Options_SpinBoxGForce", Make<Options_SpinBoxGForce>},
    {"Options_SpinBoxLookToApex", Make<Options_SpinBoxLookToApex>},
    {"Options_SpinBoxAudioScrubVolume", Make<Options_SpinBoxAudioScrubVolume>},
    {"Options_SpinBoxAudioSkidVolume", Make<Options_SpinBoxAudioSkidVolume>},
    {"Options_SpinBoxAudioRoadVolume", Make<Options_SpinBoxAudioRoadVolume>},
    {"Options_SpinBoxLODMultiplier", Make<Options_SpinBoxLODMultiplier>},
    {"Options_SpinBoxFOVMultiplier", Make<Options_SpinBoxFOVMultiplier>},
    {"Options_SpinBoxCockpitCameraMovement", Make<Options_SpinBoxCockpitCameraMovement>},
    {"Options_SpinBoxHud", Make<Options_SpinBoxHud>},
    {"Options_SpinBoxVirtualMirrors", Make<Options_SpinBoxVirtualMirrors>},
    {"Options_BasicDisplaySpinBox", Make<Options_BasicDisplaySpinBox>},
    {"Options_VisibleVehiclesSpinBox", Make<Options_VisibleVehiclesSpinBox>},
    {"Options_PerformanceButton", Make<Options_PerformanceButton>},
    {"Options_PerformanceSpinbox", Make<Options_PerformanceSpinbox>},
    {"Options_PerfAutoChangeSpinBox", Make<Options_PerfAutoChangeSpinBox>},
    {"Options_PerfTargetFPSSpinBox", Make<Options_PerfTargetFPSSpinBox>},
    {"O_SettingsPreset", Make<O_SettingsPreset>},
    // Two pixels between the lines of a wrapped message.
    {"O_DynamicPopup", [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new O_DynamicPopup(2); }},
    {"O_Gizmomaster", Make<O_Gizmomaster>},
    {"O_ListAdvanced", Make<O_ListAdvanced>},
    {"O_ChampionshipLoader", Make<O_ChampionshipLoader>},
    // The class page: the class grid, its buttons and the car filter's lists.
    {"O_ClassGrid", Make<O_ClassGrid>},
    {"Options_SelectClassButton", Make<Options_SelectClassButton>},
    {"Options_GotoPageByClassButton", Make<Options_GotoPageByClassButton>},
    {"Options_DriverInfoButton", Make<Options_DriverInfoButton>},
    {"Options_MultiClassSelect", Make<Options_MultiClassSelect>},
    {"Options_MultiModelSelect", Make<Options_MultiModelSelect>},
    {"Options_Scroll_CustomTrack",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new Options_Scroll_CustomTrack(50); }},
    {"O_ResetWeightPenaltiesButton", Make<O_ResetWeightPenaltiesButton>},
    {"O_GotoWeightPenaltiesButton", Make<O_GotoWeightPenaltiesButton>},
    {"O_DifficultyRadioButton", Make<O_DifficultyRadioButton>},
    {"O_RealismSettingsButton", Make<O_RealismSettingsButton>},
    {"O_RaceLenghtOnOffRadioButton", Make<O_RaceLenghtOnOffRadioButton>},
    {"Options_SpinBoxTrackMap", MakeWithIndex<Options_SpinBoxTrackMap>},
    {"Options_SpinboxGhost", MakeWithIndex<Options_SpinboxGhost>},
    {"Options_SpinboxRaceline", MakeWithIndex<Options_SpinboxRaceline>},
    {"Options_PlayerDetailSpinBox", MakeWithIndex<Options_PlayerDetailSpinBox>},
    {"Options_OpponentDetailSpinBox", MakeWithIndex<Options_OpponentDetailSpinBox>},
    {"Options_TrackDetailLevelSpinBox", MakeWithIndex<Options_TrackDetailLevelSpinBox>},
    {"Options_SpecialFXSpinBox", MakeWithIndex<Options_SpecialFXSpinBox>},
    {"Options_HeadlightEffectSpinBox", MakeWithIndex<Options_HeadlightEffectSpinBox>},
    {"Options_ReflectionEffectSpinBox", MakeWithIndex<Options_ReflectionEffectSpinBox>},
    {"Options_ShadowsSpinBox", MakeWithIndex<Options_ShadowsSpinBox>},
    {"Options_TrackDrawDistance", MakeWithIndex<Options_TrackDrawDistance>},
    {"Options_MirrorDrawDistance", MakeWithIndex<Options_MirrorDrawDistance>},
    {"Options_ShadowMapSize", MakeWithIndex<Options_ShadowMapSize>},
    {"Options_SpinBoxDriveAids", MakeDriveAid},
    {"Options_SpinBoxRaceLaps", Make<Options_SpinBoxRaceLaps>},
    {"Options_SpinBoxHoldGearButton", Make<Options_SpinBoxHoldGearButton>},
    {"Options_SpinBoxInputAxisControl", MakeInputAxis},
    {"Options_SpinBoxForceFeedbackReverse", Make<Options_SpinBoxForceFeedbackReverse>},
    {"Options_SpinBoxSpeedSensitivity", Make<Options_SpinBoxSpeedSensitivity>},
    {"Options_SpinBoxForceFeedbackStrength", Make<Options_SpinBoxForceFeedbackStrength>},
    {"Options_SpinBoxMouseControl",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The argument, not the index, selects what the box controls, although the input-axis
         // boxes a few rows up are told apart by index. A new type for this class therefore needs
         // only a table entry with its argument and no change here.
         return new Options_SpinBoxMouseControl(count > 0 ? arguments[0] : 0);
     }},
    {"Options_PosSpinBox", Make<Options_PosSpinBox>},
    {"Options_UseWeightSpinBox", Make<Options_UseWeightSpinBox>},
    {"Options_SpinBoxQDashSetting", MakeWithIndex<Options_SpinBoxVeltoSetting>},
    {"Options_SpinBoxTimeAttackFilter", MakeWithIndex<Options_SpinBoxTimeAttackFilter>},
    {"Options_SpinBoxPercent", MakePercent},
    {"Options_SpinBoxOpponents", MakeOpponents},
    {"Options_SBSessionSpinBox",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The session comes from the table's argument, with 0 for a type that has none. Compare
         // the opponent boxes, which derive their mode from the index: those depend on the order
         // of the table, this one does not.
         return new Options_SBSessionSpinBox(count > 0 ? arguments[0] : 0);
     }},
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
    {"O_CarSetupDownloadTable", Make<O_CarSetupDownloadTable>},
    {"O_CarSetupDownloadButton", Make<O_CarSetupDownloadButton>},
    {"O_CarSetupVoteButton", Make<O_CarSetupVoteButton>},
    {"O_CarSetupUploadButton", Make<O_CarSetupUploadButton>},
    {"OptionsGarageSaveFileTextInput",
     [](const int32_t*, int, int32_t) -> Options_BaseGizmo* { return new OptionsGarageSaveFileTextInput(); }},
    {"Options_GarageDataDisplay",
     [](const int32_t* arguments, int count, int32_t index) -> Options_BaseGizmo* {
         // Without an argument the type index itself becomes the reading. That works because the
         // values of Options_GarageDataDisplay::Type lie in the range 555 to 572 and are used as
         // indices: a type at 563 without an argument gives 563, the third of the four values that
         // start at kTirePressure (561). A type placed outside that range must carry an argument,
         // or its index will not be one of the listed readings.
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
    // The grids of the field and the championship lists.
    {"Options_SelboxRaceGrid",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The kind also decides whether rows can be selected when the table gives no second
         // argument. Argument 3 alone gives kind 3 with selection; 3 and 0 give kind 3 without; 1
         // and 1 give kind 1 with selection; no argument gives kind 0 without. The second count
         // test is what separates the first two cases: without it the padded zero would read as an
         // explicit refusal, and kind 3 would lose its selection.
         const int32_t kind = count > 0 ? arguments[0] : 0;
         // Only the stewarding grid selects rows unless the table says otherwise.
         return new Options_SelboxRaceGrid(kind, count > 1 ? arguments[1] != 0 : kind == 3);
     }},
    // The results lists: the list with logos and flags, and two plain race grids.
    {"Options_SelboxResults", Make<Options_SelboxResults>},
    {"Options_SelboxWeekendResults", Make<Options_SelboxWeekendResults>},
    {"Options_SelboxWeekendDetails", Make<Options_SelboxWeekendDetails>},
    {"Options_SelboxPostRaceResults", Make<Options_SelboxPostRaceResults>},
    {"Options_SelBoxMPQualOrder",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // A type without an argument gets the list of argument 0. The argument is passed on
         // unchecked, so its range is a matter between the type table and the class.
         return new Options_SelBoxMPQualOrder(count > 0 ? arguments[0] : 0);
     }},
    {"Options_SelBoxChampPlayerSeasonSummary", Make<Options_SelBoxChampPlayerSeasonSummary>},
    {"Options_LastYearGridPos", Make<Options_LastYearGridPos>},
    {"Options_LastYearResults", Make<Options_LastYearResults>},
    {"Options_DynamicTextbox", Make<Options_DynamicTextbox>},
    {"O_ChampionshipRules", Make<O_ChampionshipRules>},
    {"O_ChampionshipLoadList", Make<O_ChampionshipLoadList>},
    {"Options_SelBoxChampStandings", Make<Options_SelBoxChampStandings>},
    // The championship's flow: new, custom and resumed seasons and the race weekend's steps.
    {"Options_CH_NewSeason", Make<Options_CH_NewSeason>},
    {"Options_CH_CustomSeason", Make<Options_CH_CustomSeason>},
    {"Options_CH_ResumeSeason", Make<Options_CH_ResumeSeason>},
    {"Options_CH_AdvanceTrackIntro", Make<Options_CH_AdvanceTrackIntro>},
    {"Options_CH_AdvancePreRaceDriverStandings", Make<Options_CH_AdvancePreRaceDriverStandings>},
    {"Options_CH_AdvancePreRaceContructorStandings", Make<Options_CH_AdvancePreRaceContructorStandings>},
    {"Options_CH_AdvancePostRaceMonitor", Make<Options_CH_AdvancePostRaceMonitor>},
    {"Options_CH_AdvancePostRaceDriverStandings", Make<Options_CH_AdvancePostRaceDriverStandings>},
    {"Options_CH_AdvancePostRaceContructorStandings", Make<Options_CH_AdvancePostRaceContructorStandings>},
    {"Options_OpponentSelect", Make<Options_OpponentSelect>},
    {"Options_RaceFinishedButton",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // One class covers the types that differ only in this argument; 0 stands in when the
         // table has none.
         return new Options_RaceFinishedButton(count > 0 ? arguments[0] : 0);
     }},
    // The one-purpose click buttons and check boxes: a class that serves several type
    // names tells them apart by the type index.
    {"Options_AppButton", MakeWithIndex<Options_AppButton>},
    {"Options_AmericanOnlyButton", MakeWithIndex<Options_AmericanOnlyButton>},
    {"Options_ButtonSchoolVisible", MakeWithIndex<Options_ButtonSchoolVisible>},
    {"Options_ButtonSeasonPreview", MakeWithIndex<Options_ButtonSeasonPreview>},
    {"Options_ArcadeMode", MakeWithIndex<Options_ArcadeMode>},
    {"Options_ButtonArcadeDifficulty", MakeWithIndex<Options_ButtonArcadeDifficulty>},
    {"Options_ClickButtonFade", MakeWithIndex<Options_ClickButtonFade>},
    {"Options_ButtonCockpit", MakeWithIndex<Options_ButtonCockpit>},
    {"Options_ButtonSeatPos", MakeWithIndex<Options_ButtonSeatPos>},
    {"Options_ButtonCustomChampInvisible", MakeWithIndex<Options_ButtonCustomChampInvisible>},
    {"Options_ButtonCustomChampStart", MakeWithIndex<Options_ButtonCustomChampStart>},
    {"Options_ButtonLastSelectedCar", MakeWithIndex<Options_ButtonLastSelectedCar>},
    {"Options_ButtonLoadGame", MakeWithIndex<Options_ButtonLoadGame>},
    {"Options_ButtonSaveGame", MakeWithIndex<Options_ButtonSaveGame>},
    {"Options_ButtonNav", MakeWithIndex<Options_ButtonNav>},
    {"Options_ButtonOnlineUpdate", MakeWithIndex<Options_ButtonOnlineUpdate>},
    {"Options_ButtonOnlineInstall", MakeWithIndex<Options_ButtonOnlineInstall>},
    {"Options_HTTPButton", MakeWithIndex<Options_HTTPButton>},
    {"Options_JustRaceButton", MakeWithIndex<Options_JustRaceButton>},
    {"Options_KickButton", MakeWithIndex<Options_KickButton>},
    {"Options_Online_Button_WhatsNew", MakeWithIndex<Options_Online_Button_WhatsNew>},
    {"Options_Online_Button_Register", MakeWithIndex<Options_Online_Button_Register>},
    {"Options_Online_Button_ProfileUpdate", MakeWithIndex<Options_Online_Button_ProfileUpdate>},
    {"Options_ChangeCar_Button", MakeWithIndex<Options_ChangeCar_Button>},
    {"Options_ChangeToSpectator_Button", MakeWithIndex<Options_ChangeToSpectator_Button>},
    {"Options_ButtonStopCommentary", MakeWithIndex<Options_ButtonStopCommentary>},
    {"Options_ButtonTrackPageBack", MakeWithIndex<Options_ButtonTrackPageBack>},
    {"Options_ChangeDriver_Button", MakeWithIndex<Options_ChangeDriver_Button>},
    {"Options_OnlyDynPhaseButton", MakeWithIndex<Options_OnlyDynPhaseButton>},
    {"Options_OnlySetupPhaseButton", MakeWithIndex<Options_OnlySetupPhaseButton>},
    {"Options_PostRaceChat", MakeWithIndex<Options_PostRaceChat>},
    {"Options_RaceFinishedTrigger", MakeWithIndex<Options_RaceFinishedTrigger>},
    {"Options_Online_Button_SortGames", MakeWithIndex<Options_Online_Button_SortGames>},
    {"Options_Online_Button_SortPlayers", MakeWithIndex<Options_Online_Button_SortPlayers>},
    {"Options_SelectEnduranceModeButton", MakeWithIndex<Options_SelectEnduranceModeButton>},
    {"Options_SplashButton", MakeWithIndex<Options_SplashButton>},
    {"Options_ButtonBookPage", MakeWithIndex<Options_ButtonBookPage>},
    {"Options_ButtonChampNav", MakeWithIndex<Options_ButtonChampNav>},
    {"Options_ButtonChampOptionsNav", MakeWithIndex<Options_ButtonChampOptionsNav>},
    {"Options_ButtonDisableChampOver", MakeWithIndex<Options_ButtonDisableChampOver>},
    {"Options_ButtonDrivingSchoolLoad", MakeWithIndex<Options_ButtonDrivingSchoolLoad>},
    {"Options_ButtonDrivingSchoolStart", MakeWithIndex<Options_ButtonDrivingSchoolStart>},
    {"Options_ButtonGarageOnlineRate", MakeWithIndex<Options_ButtonGarageOnlineRate>},
    {"Options_ButtonGarageOnlineRateSetup", MakeWithIndex<Options_ButtonGarageOnlineRateSetup>},
    {"Options_ButtonTimeTrialOnlineRateSetup", MakeWithIndex<Options_ButtonTimeTrialOnlineRateSetup>},
    {"Options_ButtonTimeTrialOnlineDownloadSetupConfirm", MakeWithIndex<Options_ButtonTimeTrialOnlineDownloadSetupConfirm>},
    {"Options_ButtonGarageTelemetry", MakeWithIndex<Options_ButtonGarageTelemetry>},
    // The profile and control-set buttons.
    {"Options_AddProfileButton", Make<Options_AddProfileButton>},
    {"Options_DeleteProfileButton", Make<Options_DeleteProfileButton>},
    {"Options_ToDeleteProfileListButton", MakeWithIndex<Options_ToDeleteProfileListButton>},
    {"Options_EditProfileNationalityButton", Make<Options_EditProfileNationalityButton>},
    {"Options_EditProfileNationalityButtonCancel", Make<Options_EditProfileNationalityButtonCancel>},
    {"Options_TextValueProfileName", Make<Options_TextValueProfileName>},
    {"Options_BasicControlButton",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // These buttons fall back to 1, so leaving the argument out of the table is not the same
         // as writing 0. The confirm button below uses the same fallback, which keeps a button and
         // its confirmation on the same kind when neither type carries an argument.
         return new Options_BasicControlButton(count > 0 ? arguments[0] : 1);
     }},
    {"Options_BasicControlConfirmButton",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // Has to keep the same fallback as Options_BasicControlButton above. If only one of the
         // two were changed, types without arguments would open the question for one kind and
         // confirm it for another.
         return new Options_BasicControlConfirmButton(count > 0 ? arguments[0] : 1);
     }},
    {"Options_ToDeleteControlSetButton", Make<Options_ToDeleteControlSetButton>},
    {"Options_DeleteControlSetButton", Make<Options_DeleteControlSetButton>},
    {"Options_ToggleShowAllControlSets", Make<Options_ToggleShowAllControlSets>},
    {"Options_ButtonControlSetRename",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The fallback of 1 is deliberate in its effect: the padded array would supply 0, so
         // removing the count test would change the button of a type without an argument. The
         // replay rename button, further down, falls back to 0 instead.
         return new Options_ButtonControlSetRename(count > 0 ? arguments[0] : 1);
     }},
    {"Options_ButtonControlSetNew", Make<Options_ButtonControlSetNew>},
    // The garage buttons; the kinded ones take 0 (local) or 1 (online) from the table.
    {"Options_ButtonGarageEnter", Make<Options_ButtonGarageEnter>},
    {"Options_ButtonGarageExit", Make<Options_ButtonGarageExit>},
    {"Options_ButtonGarageOnlineExchange", Make<Options_ButtonGarageOnlineExchange>},
    {"Options_ButtonGarageOnlineUpload", Make<Options_ButtonGarageOnlineUpload>},
    {"Options_ButtonGarageOnlineUploadSetup", Make<Options_ButtonGarageOnlineUploadSetup>},
    {"Options_ButtonGarageOnlineDownload", Make<Options_ButtonGarageOnlineDownload>},
    {"Options_ButtonGarageOnlineDownloadSetupConfirm", Make<Options_ButtonGarageOnlineDownloadSetupConfirm>},
    {"Options_ButtonTimeTrialOnlineExchange", Make<Options_ButtonTimeTrialOnlineExchange>},
    {"Options_ButtonTimeTrialOnlineUpload", Make<Options_ButtonTimeTrialOnlineUpload>},
    {"Options_ButtonTimeTrialOnlineUploadSetup", Make<Options_ButtonTimeTrialOnlineUploadSetup>},
    {"Options_ButtonTimeTrialOnlineDownload", Make<Options_ButtonTimeTrialOnlineDownload>},
    {"Options_ButtonTimeTrialOnlineRate", Make<Options_ButtonTimeTrialOnlineRate>},
    {"Options_ButtonGarageLoadDefault",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // A type without an argument is a local button, since 0 is the local kind. An online type
         // must therefore carry its 1 in the table; forgetting it gives a working button that acts
         // on the local side.
         return new Options_ButtonGarageLoadDefault(count > 0 ? arguments[0] : 0);
     }},
    {"Options_ButtonGarageLoadSetup",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // Follows the same rule as the other garage buttons with a kind: the constructor learns
         // local or online from this number alone, because the index is not passed to it.
         return new Options_ButtonGarageLoadSetup(count > 0 ? arguments[0] : 0);
     }},
    {"Options_ButtonGarageSaveSetup",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // This button and its confirmation in the next row each read their own table entry. Their
         // arguments have to agree, since nothing in the factory ties the two types together.
         return new Options_ButtonGarageSaveSetup(count > 0 ? arguments[0] : 0);
     }},
    {"Options_ButtonGarageSaveSetupConfirm",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // Falls back to the local kind, unlike Options_ButtonTimeTrialSaveSetupConfirm below,
         // whose fallback is 1. A table entry copied from one to the other without an argument
         // would switch sides.
         return new Options_ButtonGarageSaveSetupConfirm(count > 0 ? arguments[0] : 0);
     }},
    {"Options_ButtonToGarageDeleteSetup",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // Leads towards the deletion, which the type in the next row carries out; both default to
         // 0. Giving only one of them an argument of 1 would pair a local button with an online
         // one.
         return new Options_ButtonToGarageDeleteSetup(count > 0 ? arguments[0] : 0);
     }},
    {"Options_ButtonGarageDeleteSetup",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The kind matters more here than for most buttons, as it decides on which side a setup
         // is deleted. An entry without an argument means the local side.
         return new Options_ButtonGarageDeleteSetup(count > 0 ? arguments[0] : 0);
     }},
    {"Options_ButtonGarageSetSetupAsDefault",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // Last of the garage buttons whose absent argument means 0; the three time-trial rows
         // that follow default to 1.
         return new Options_ButtonGarageSetSetupAsDefault(count > 0 ? arguments[0] : 0);
     }},
    {"Options_ButtonTimeTrialSaveSetupConfirm",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The fallback changes to 1 for the time-trial buttons. With the argument array
         // zero-filled, only the count test brings that 1 about: no argument gives 1, an explicit
         // 0 gives 0.
         return new Options_ButtonTimeTrialSaveSetupConfirm(count > 0 ? arguments[0] : 1);
     }},
    {"Options_ButtonToTimeTrialDeleteSetup",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // Shares the fallback of 1 with the button that performs the deletion in the next row.
         // The two defaults have to be changed together so that both types keep the same kind.
         return new Options_ButtonToTimeTrialDeleteSetup(count > 0 ? arguments[0] : 1);
     }},
    {"Options_ButtonTimeTrialDeleteSetup",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // Counterpart of the row above and of Options_ButtonGarageDeleteSetup. Unifying the
         // garage and time-trial rows into one helper would need the fallback as a parameter,
         // because it is 0 there and 1 here.
         return new Options_ButtonTimeTrialDeleteSetup(count > 0 ? arguments[0] : 1);
     }},
    {"Options_Button_CH_CategoryPoints", MakeWithIndex<Options_Button_CH_CategoryPoints>},
    {"Options_Button_CH_Points", MakeWithIndex<Options_Button_CH_Points>},
    {"Options_CategoryList", MakeWithIndex<Options_CategoryList>},
    // The test-input and control-page buttons take their kind from the table's argument.
    {"Options_ButtonTestInput",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // A type without an argument tests input 0. Options_TestInput, further down, reads its
         // argument with the same fallback, so a button and a display that both lack one start
         // from the same number.
         return new Options_ButtonTestInput(count > 0 ? arguments[0] : 0);
     }},
    {"Options_ControlListButton",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // Falls back to 1, not to 0 like the test-input button above, although both take their
         // kind in the same way. The difference is easy to lose when rows are copied.
         return new Options_ControlListButton(count > 0 ? arguments[0] : 1);
     }},
    {"Options_SBCheckBox", MakeWithIndex<Options_SBCheckBox>},
    // The prose lists: the info kind is the type index (the book's is its own).
    {"Options_SelBoxInfo", MakeWithIndex<Options_SelBoxInfo>},
    {"Options_SelBoxBook", Make<Options_SelBoxBook>},
    {"Options_SelBoxBookIndex", Make<Options_SelBoxBookIndex>},
    {"Options_SelBoxHelp", Make<Options_SelBoxHelp>},
    {"Options_SelBoxWhatsNew", Make<Options_SelBoxWhatsNew>},
    {"Options_DrivingSchoolTheoryList", Make<Options_DrivingSchoolTheoryList>},
    {"Options_DrivingSchoolList", Make<Options_DrivingSchoolList>},
    {"Options_SelBoxTrack", Make<Options_SelBoxTrack>},
    {"Options_ScrollboxFilteredVehicles", Make<Options_ScrollboxFilteredVehicles>},
    {"O_CarFilterList", Make<O_CarFilterList>},
    {"O_CarFilterOnOffButton", Make<O_CarFilterOnOffButton>},
    {"O_CarFilterButton", Make<O_CarFilterButton>},
    // The statistics lists.
    {"Options_DisplayCareerStats", Make<Options_DisplayCareerStats>},
    {"Options_TextValueCareerStats", Make<Options_TextValueCareerStats>},
    {"Options_SelboxCareerStats", Make<Options_SelboxCareerStats>},
    {"Options_TextValuePlayerTrackStats", Make<Options_TextValuePlayerTrackStats>},
    {"Options_PlayerTrackStats", Make<Options_PlayerTrackStats>},
    {"Options_TrackStatsText",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The statistic shown is picked by the table's argument; the other statistics texts
         // around this row take none and are built with Make.
         return new Options_TrackStatsText(count > 0 ? arguments[0] : 0);
     }},
    {"Options_TeamStatsText", Make<Options_TeamStatsText>},
    {"Options_TextValueTimeTrialStats", Make<Options_TextValueTimeTrialStats>},
    {"Options_TextValueToUnlockTrack", Make<Options_TextValueToUnlockTrack>},
    {"Options_TextValueUnlockedTracks", Make<Options_TextValueUnlockedTracks>},
    {"Options_TextValueUnlockedChampionships", Make<Options_TextValueUnlockedChampionships>},
    {"Options_CheckBoxChampTeamCar", MakeWithIndex<Options_CheckBoxChampTeamCar>},
    {"Options_CheckBoxTimeScaleWeather", MakeWithIndex<Options_CheckBoxTimeScaleWeather>},
    {"Options_MultiKickPlayer", Make<Options_MultiKickPlayer>},
    {"Options_ButtonOKCancel_OK", Make<Options_ButtonOKCancel_OK>},
    {"Options_TimeAccelCheckBox", Make<Options_TimeAccelCheckBox>},
    {"Options_RandomCameraCheckBox", Make<Options_RandomCameraCheckBox>},
    {"Options_QualifyingCameraCheckBox", Make<Options_QualifyingCameraCheckBox>},
    {"Options_FFBReverseCheckBox", Make<Options_FFBReverseCheckBox>},
    {"Options_InCarMusicCheckBox", Make<Options_InCarMusicCheckBox>},
    {"Options_ModeDisplay", Make<Options_ModeDisplay>},
    {"Options_MultiAnnounceCheckBox", Make<Options_MultiAnnounceCheckBox>},
    {"Options_ReplayFidelityCheckBox", Make<Options_ReplayFidelityCheckBox>},
    {"Options_CheckBoxRaceBestLaps", Make<Options_CheckBoxRaceBestLaps>},
    // The enact button's kind is the table's argument: 1 leads to the page, 0 enacts.
    {"Options_ButtonMPEnactQualPositions",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // A type that carries no argument becomes the button that enacts the positions at once,
         // because 0 is the acting kind. The button that merely leads to the page needs its 1
         // written in the table.
         return new Options_ButtonMPEnactQualPositions(count > 0 ? arguments[0] : 0);
     }},
    {"Options_WeatherIcon",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The number is handed on as it stands; a type without one gets the icon of argument 0.
         return new Options_WeatherIcon(count > 0 ? arguments[0] : 0);
     }},
    // The game pictures, the live displays and the credits.
    {"Options_TrackDisplay", Make<Options_TrackDisplay>},
    {"Options_TrackInfoDisplay", Make<Options_TrackInfoDisplay>},
    {"Options_PictureTeamParentDirectoryDependent", Make<Options_PictureTeamParentDirectoryDependent>},
    {"Options_PictureTrackDependent", Make<Options_PictureTrackDependent>},
    {"Options_PictureTrackParentDirectoryDependent", Make<Options_PictureTrackParentDirectoryDependent>},
    {"Options_PictureTeamThemedDisplay", Make<Options_PictureTeamThemedDisplay>},
    {"Options_TrackSelectIconDisplay", Make<Options_TrackSelectIconDisplay>},
    {"Options_FieldIcon", Make<Options_FieldIcon>},
    {"Options_ChampIcon", Make<Options_ChampIcon>},
    {"Options_DriverIconDisplay", Make<Options_DriverIconDisplay>},
    {"Options_TeamIconDisplay", Make<Options_TeamIconDisplay>},
    {"Options_TeamThemeMainPageBGDisplay", Make<Options_TeamThemeMainPageBGDisplay>},
    {"Options_TeamThemeBGDisplay", Make<Options_TeamThemeBGDisplay>},
    {"Options_GameIconDisplay", Make<Options_GameIconDisplay>},
    {"Options_OnlyDynPhasePicture", Make<Options_OnlyDynPhasePicture>},
    {"Options_OnlySetupPhasePicture", Make<Options_OnlySetupPhasePicture>},
    {"Options_PictureGarageGearRatios", Make<Options_PictureGarageGearRatios>},
    {"Options_TestInput",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The picture and the button for testing inputs are separate classes with separate table
         // entries. They refer to the same input only if both entries carry the same argument.
         return new Options_TestInput(count > 0 ? arguments[0] : 0);
     }},
    {"Options_ReplayDisplay", Make<Options_ReplayDisplay>},
    {"Options_Credits", Make<Options_Credits>},
    {"Options_Web", Make<Options_Web>},
    // The driving-aid, display and replay boxes.
    {"Options_AntilockBrakes", Make<Options_AntilockBrakes>},
    {"Options_StabilityControlSpinBox", Make<Options_StabilityControlSpinBox>},
    {"Options_ThrottleControl", Make<Options_ThrottleControl>},
    {"Options_DriftControl", Make<Options_DriftControl>},
    {"Options_AutoPit", Make<Options_AutoPit>},
    {"Options_AutoGearbox", Make<Options_AutoGearbox>},
    {"Options_AutoClutchSpinBox", Make<Options_AutoClutchSpinBox>},
    {"Options_AutoReverseSpinBox", Make<Options_AutoReverseSpinBox>},
    {"Options_IngameDrivingAid",
     [](const int32_t* arguments, int count, int32_t index) -> Options_BaseGizmo* {
         // The only row that passes both the index and a table argument, which neither Make nor
         // MakeWithIndex can do. The index comes first and the argument second; both are int32_t,
         // so a swap would compile and go unnoticed until the box edited the wrong aid.
         return new Options_IngameDrivingAid(index, count > 0 ? arguments[0] : 0);
     }},
    {"Options_TextureDetailLevelSpinBox", Make<Options_TextureDetailLevelSpinBox>},
    {"Options_AutoMapSpinBox", Make<Options_AutoMapSpinBox>},
    {"Options_DustDetailSpinBox", Make<Options_DustDetailSpinBox>},
    {"Options_EnvMapSpinBox", Make<Options_EnvMapSpinBox>},
    {"Options_GrooveSpinBox", Make<Options_GrooveSpinBox>},
    {"Options_InCarDashDetailSpinBox", Make<Options_InCarDashDetailSpinBox>},
    {"Options_ParticleDetailSpinBox", Make<Options_ParticleDetailSpinBox>},
    {"Options_PitCrewAnimSpinBox", Make<Options_PitCrewAnimSpinBox>},
    {"Options_SkidMarksSpinBox", Make<Options_SkidMarksSpinBox>},
    {"Options_SmokeDetailSpinBox", Make<Options_SmokeDetailSpinBox>},
    {"Options_SpecularSpinBox", Make<Options_SpecularSpinBox>},
    {"Options_StartingViewSpinBox", Make<Options_StartingViewSpinBox>},
    {"Options_LightingSpinBox", Make<Options_LightingSpinBox>},
    {"Options_TooltipSwitch", Make<Options_TooltipSwitch>},
    {"Options_ReplayToggle", Make<Options_ReplayToggle>},
    {"Options_SpinboxRecordHotLaps", Make<Options_SpinboxRecordHotLaps>},
    {"Options_SpinboxReplayIRLength", Make<Options_SpinboxReplayIRLength>},
    {"Options_SpinboxReplayFidelity", Make<Options_SpinboxReplayFidelity>},
    // The force-feedback sliders.
    {"Options_FFBStrengthSlider", Make<Options_FFBStrengthSlider>},
    {"Options_FFBSteeringForceInputMaxSlider", Make<Options_FFBSteeringForceInputMaxSlider>},
    {"Options_FFBSteeringVibeMagSlider", Make<Options_FFBSteeringVibeMagSlider>},
    {"Options_FFBSteeringVibeSlider", Make<Options_FFBSteeringVibeSlider>},
    {"Options_FFBSteeringForceSlider", Make<Options_FFBSteeringForceSlider>},
    {"Options_FFBThrottleVibeMagnitudeSlider", Make<Options_FFBThrottleVibeMagnitudeSlider>},
    {"Options_FFBThrottleVibrationSlider", Make<Options_FFBThrottleVibrationSlider>},
    {"Options_FFBBrakeVibeMagSlider", Make<Options_FFBBrakeVibeMagSlider>},
    {"Options_FFBJoltMagnitudeSlider", Make<Options_FFBJoltMagnitudeSlider>},
    {"Options_FFBRumbleStripMagSlider", Make<Options_FFBRumbleStripMagSlider>},
    {"Options_FFBBrakeVibrationSlider", Make<Options_FFBBrakeVibrationSlider>},
    {"Options_FFBRumbleStripVibSlider", Make<Options_FFBRumbleStripVibSlider>},
    {"Options_FFBRumbleStripPullFactorSlider", Make<Options_FFBRumbleStripPullFactorSlider>},
    {"Options_FFBSteeringDamperSlider", Make<Options_FFBSteeringDamperSlider>},
    {"Options_FFBSteeringDamperSatSlider", Make<Options_FFBSteeringDamperSatSlider>},
    {"Options_FFBSpringCoefficientSlider", MakeWithIndex<Options_FFBSpringCoefficientSlider>},
    {"Options_AIRealismSlider", Make<Options_AIRealismSlider>},
    {"Options_AIDriverStrengthSlider", Make<Options_AIDriverStrengthSlider>},
    {"Options_DamageMultiplierSlider", Make<Options_DamageMultiplierSlider>},
    {"Options_RaceLengthSlider", MakeWithIndex<Options_RaceLengthSlider>},
    {"Options_MP_RaceLengthSlider", Make<Options_MP_RaceLengthSlider>},
    {"Options_VolumeSlider", MakeWithIndex<Options_VolumeSlider>},
    {"Options_OtherVolumeSlider", MakeWithIndex<Options_OtherVolumeSlider>},
    {"Options_TireVolumeSlider", MakeWithIndex<Options_TireVolumeSlider>},
    {"Options_LODMultiplierSlider", Make<Options_LODMultiplierSlider>},
    {"Options_QRPosSlider", Make<Options_QRPosSlider>},
    {"Options_WetnessSlider", Make<Options_WetnessSlider>},
    {"Options_LookaheadAngleSlider", Make<Options_LookaheadAngleSlider>},
    {"Options_HeadPhysicsSlider", Make<Options_HeadPhysicsSlider>},
    {"Options_WorldMovementSlider", Make<Options_WorldMovementSlider>},
    {"Options_SetupRatingSlider", Make<Options_SetupRatingSlider>},
    {"Options_InputAxisControlSlider", MakeWithIndex<Options_InputAxisControlSlider>},
    {"Options_CH_OpponentSlider", Make<Options_CH_OpponentSlider>},
    {"Options_ReplayPosition", Make<Options_ReplayPosition>},
    {"Options_KeyboardSteeringSlider", Make<Options_KeyboardSteeringSlider>},
    {"Options_KeyboardThrottleSlider", Make<Options_KeyboardThrottleSlider>},
    {"Options_KeyboardBrakeSlider", Make<Options_KeyboardBrakeSlider>},
    {"Options_KeyboardClutchSlider", Make<Options_KeyboardClutchSlider>},
    {"Options_SpeedSensitivitySlider", Make<Options_SpeedSensitivitySlider>},
    // The sound, controls, force-feedback and multiplayer boxes.
    {"Options_ForceFeedbackSpinBox", Make<Options_ForceFeedbackSpinBox>},
    {"Options_FFBrakeVibeTypeSpinBox", Make<Options_FFBrakeVibeTypeSpinBox>},
    {"Options_FFBSteeringVibeTypeSpinBox", Make<Options_FFBSteeringVibeTypeSpinBox>},
    {"Options_FFBThrottleVibeTypeSpinBox", Make<Options_FFBThrottleVibeTypeSpinBox>},
    {"Options_FFBRumbleStripVibeTypeSpinBox", Make<Options_FFBRumbleStripVibeTypeSpinBox>},
    {"Options_FFBrakingFXAxisSpinBox", Make<Options_FFBrakingFXAxisSpinBox>},
    {"Options_FFBThrottleFXAxisSpinBox", Make<Options_FFBThrottleFXAxisSpinBox>},
    {"Options_FFBRefreshRateSpinBox", Make<Options_FFBRefreshRateSpinBox>},
    {"Options_FFBControlTypeSpinBox", Make<Options_FFBControlTypeSpinBox>},
    {"Options_FFBDetailLevelSpinBox", Make<Options_FFBDetailLevelSpinBox>},
    {"O_AnalogInterpolateGizmo", Make<O_AnalogInterpolateGizmo>},
    {"Options_CommentaryDetailSpinBox", Make<Options_CommentaryDetailSpinBox>},
    {"Options_SoundChannelsSpinBox", Make<Options_SoundChannelsSpinBox>},
    {"Options_BasicAudioSpinBox", Make<Options_BasicAudioSpinBox>},
    {"Options_BasicControlsSpinBox", Make<Options_BasicControlsSpinBox>},
    {"Options_MultConnectSpinBox", Make<Options_MultConnectSpinBox>},
    {"Options_JoinLoadSpinBox", Make<Options_JoinLoadSpinBox>},
    {"Options_SpinBoxMultiGameEnumType", Make<Options_SpinBoxMultiGameEnumType>},
    {"Options_SpinBoxMultiGameSpectate", Make<Options_SpinBoxMultiGameSpectate>},
    {"Options_SpinBoxMultiDrivingAidsAllowed", MakeWithIndex<Options_SpinBoxMultiDrivingAidsAllowed>},
    {"Options_SpinboxMPOpponents", Make<Options_SpinboxMPOpponents>},
    {"Options_SpinboxMPDifficulty", Make<Options_SpinboxMPDifficulty>},
    {"Options_SpinboxMPTrack", Make<Options_SpinboxMPTrack>},
    {"Options_SpinboxMPCockpit", Make<Options_SpinboxMPCockpit>},
    {"Options_SpinboxMPAi", Make<Options_SpinboxMPAi>},
    // The game browser, its filters and the car pages of a joined session.
    {"Options_MultiGameList", Make<Options_MultiGameList>},
    {"Options_MPSortButton", Make<Options_MPSortButton>},
    {"Options_MPGameInfo", Make<Options_MPGameInfo>},
    {"Options_ServerFilter", Make<Options_ServerFilter>},
    {"Options_ServerFilterReset", Make<Options_ServerFilterReset>},
    {"Options_ServerFilterApply", Make<Options_ServerFilterApply>},
    {"Options_MPLeaveClientCarSelectButton", Make<Options_MPLeaveClientCarSelectButton>},
    {"Options_MOTDBox", Make<Options_MOTDBox>},
    {"O_UrlBox", Make<O_UrlBox>},
    {"O_CompetitionController", Make<O_CompetitionController>},
    {"Options_CompetitionStatus", Make<Options_CompetitionStatus>},
    {"Options_CompetitionLeaderboard", Make<Options_CompetitionLeaderboard>},
    {"Options_CompetitionUrlButton", Make<Options_CompetitionUrlButton>},
    {"Options_SelectOnlineCompetitionButton", Make<Options_SelectOnlineCompetitionButton>},
    {"O_CarSetupVoteSpinbox", Make<O_CarSetupVoteSpinbox>},
    {"O_PitMenuPresetSpinbox", Make<O_PitMenuPresetSpinbox>},
    {"O_PitMenuList", Make<O_PitMenuList>},
    {"O_PitMenuMoveItem", Make<O_PitMenuMoveItem>},
    {"O_PitMenuToggleItem", Make<O_PitMenuToggleItem>},
    // The garage's setup boxes and basic setup controls.
    {"Options_GarageSpinBox", MakeGarageBox},
    {"Options_SymmetricGarageSpinBox", Make<Options_SymmetricGarageSpinBox>},
    {"Options_SBBasicGarageSpinBox",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The box and the slider of the basic setup each take the item from their own table
         // entry, 0 when there is none, so a pair meant for one item needs the same argument
         // twice.
         return new Options_SBBasicGarageSpinBox(count > 0 ? arguments[0] : 0);
     }},
    {"Options_SBBasicGarageSlider",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The two limits are fixed in this row, so the table chooses only the item and the
         // sliders of this type share the range from 0 to 1. A slider with another range would
         // need a row with its own limits or further arguments read from the table.
         return new Options_SBBasicGarageSlider(count > 0 ? arguments[0] : 0, 0.0f, 1.0f);
     }},
    // The showroom's turning car and the mask over it while it loads.
    {"Options_VehicleDisplay", Make<Options_VehicleDisplay>},
    {"Options_ShowroomMask", Make<Options_ShowroomMask>},
    {"OptionsTextInput",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* { return new OptionsTextInput(index); }},
    // A plain input box that keeps what is typed for the page's own events to read.
    {"Options_TextInputBox", Make<Options_TextInputBox>},
    {"Options_PlayerProfileSelect",
     [](const int32_t*, int, int32_t index) -> Options_BaseGizmo* { return new Options_PlayerProfileSelect(index); }},
    // The multiplayer and online lobby buttons.
    {"Options_HostButton", Make<Options_HostButton>},
    {"Options_JoinButton", Make<Options_JoinButton>},
    {"Options_MultiSettingsOK", Make<Options_MultiSettingsOK>},
    {"Options_MultiRefreshList", Make<Options_MultiRefreshList>},
    {"Options_MultiRefreshStop", Make<Options_MultiRefreshStop>},
    {"Options_MultiAddServer", Make<Options_MultiAddServer>},
    {"Options_MultiChatMacro", Make<Options_MultiChatMacro>},
    {"Options_MultiMode",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // The mode is the table's argument, or 0 without one. The neighbouring lobby buttons each
         // have a class of their own and so need no argument.
         return new Options_MultiMode(count > 0 ? arguments[0] : 0);
     }},
    {"Options_Online_Button_MP", Make<Options_Online_Button_MP>},
    {"Options_OnlineJoinButton", Make<Options_OnlineJoinButton>},
    {"Options_MultiplayerPasswordOK", Make<Options_MultiplayerPasswordOK>},
    {"Options_MultiplayerChatPasswordOK", Make<Options_MultiplayerChatPasswordOK>},
    {"Options_CreateChatRoom", Make<Options_CreateChatRoom>},
    {"Options_OnlineChatButton", Make<Options_OnlineChatButton>},
    {"Options_OnlineNewChatButton", Make<Options_OnlineNewChatButton>},
    {"Options_OnlineRulesButton", Make<Options_OnlineRulesButton>},
    {"Options_Online_Button_CDKey", Make<Options_Online_Button_CDKey>},
    {"Options_Online_Button_Exit", Make<Options_Online_Button_Exit>},
    {"Options_SelectOnlineCompetitionListItem", Make<Options_SelectOnlineCompetitionListItem>},
    {"Options_Button_MPClient_Back", Make<Options_Button_MPClient_Back>},
    {"Options_Online_Button_Login_OK", Make<Options_Online_Button_Login_OK>},
    {"Options_ButtonMP_TrackLocked", Make<Options_ButtonMP_TrackLocked>},
    // The replay, time-trial, hill-climb and other buttons; a kind is the type index.
    {"Options_ButtonReplayToolbar", MakeWithIndex<Options_ButtonReplayToolbar>},
    {"Options_ButtonInstantReplaySave", Make<Options_ButtonInstantReplaySave>},
    {"Options_PlayReplayButton", Make<Options_PlayReplayButton>},
    {"Options_ToDeleteReplayButton", Make<Options_ToDeleteReplayButton>},
    {"Options_DeleteReplayButton", Make<Options_DeleteReplayButton>},
    {"Options_ButtonReplayRename",
     [](const int32_t* arguments, int count, int32_t) -> Options_BaseGizmo* {
         // Falls back to 0, whereas Options_ButtonControlSetRename falls back to 1; the two rename
         // buttons are unrelated classes, and their numbers do not mean the same thing.
         return new Options_ButtonReplayRename(count > 0 ? arguments[0] : 0);
     }},
    {"Options_ButtonTimeTrialActive", Make<Options_ButtonTimeTrialActive>},
    {"Options_ButtonTimeTrialRestart", Make<Options_ButtonTimeTrialRestart>},
    {"Options_ButtonTimeTrialLoad", MakeWithIndex<Options_ButtonTimeTrialLoad>},
    {"Options_ButtonTimeTrialLoad_Online", MakeWithIndex<Options_ButtonTimeTrialLoad_Online>},
    {"Options_ButtonTimeTrialUnloadOwn", MakeWithIndex<Options_ButtonTimeTrialUnloadOwn>},
    {"Options_ButtonTimeTrialUnloadLoaded", MakeWithIndex<Options_ButtonTimeTrialUnloadLoaded>},
    {"Options_ButtonTimeTrialSave", MakeWithIndex<Options_ButtonTimeTrialSave>},
    {"Options_ButtonTimeTrialRename", MakeWithIndex<Options_ButtonTimeTrialRename>},
    {"Options_ButtonTimeTrialDelete", MakeWithIndex<Options_ButtonTimeTrialDelete>},
    {"Options_ButtonHCTimingButton", Make<Options_ButtonHCTimingButton>},
    {"Options_PitMenuPresetsButton", Make<Options_PitMenuPresetsButton>},
    {"Options_FullScreenBink", Make<Options_FullScreenBink>},
    {"Options_LinkButton", Make<Options_LinkButton>},
    {"Options_OpenUserFolderButton", Make<Options_OpenUserFolderButton>},
    {"Options_UrlButton", Make<Options_UrlButton>},
};

// A new gizmo of the entry's class with the entry's argument, carrying its type index;
// null for a class not made here.
Options_BaseGizmo* MakeGizmo(const GizmoTypeInfo& info)
{
    // A type can be listed in the table without a class. The test has to come before the search,
    // because strcmp must not be given a null pointer. The caller sees the same null as for a
    // class that has no row in kMakers, so the two cases cannot be told apart from outside.
    if (!info.className)
        return nullptr;
    // The rows are in groups by subject and not sorted, so the search is linear and a new row can
    // go anywhere. The cost is a few hundred string comparisons at worst for each gizmo made, paid
    // while a page is being built and not on each frame.
    for (const ClassMaker& maker : kMakers) {
        // strcmp returns 0 for equal strings, so any other result moves on to the next row. The
        // comparison is exact: Options_SpinboxGhost and Options_SpinBoxGhost would be different
        // classes to it.
        if (std::strcmp(maker.className, info.className) != 0)
            continue;
        // The braces set all three elements to zero, so a maker that looks at an element beyond
        // count reads 0 and not leftover stack contents. Three is enough for the makers above:
        // MakeGarageBox looks furthest, at the third element, and the race grid reads two. A maker
        // that needs a fourth argument requires a larger array and a larger limit in the call
        // below.
        int32_t arguments[3] = {};
        // The 3 tells the reader how much room the array has and must stay equal to its size. The
        // returned count is what the makers test before they apply a fallback, so it is the only
        // way to tell an argument of 0 from no argument at all.
        const int count = ReadGizmoTypeArguments(info, arguments, 3);
        // The index comes from the table entry itself, so the maker sees the same number whether
        // the call came through CreateGizmo or straight through CreateUniqueGizmo. The array lives
        // only for this call; a maker may read it but must not keep the pointer.
        Options_BaseGizmo* gizmo = maker.make(arguments, count, info.index);
        // The tag is set here in one place, so that even a class built by Make, whose constructor
        // never sees the index, ends up carrying it. The call comes after construction, so a
        // constructor must not count on the tag. It also relies on the maker having returned an
        // object: each row ends in new, which throws on failure and does not return null.
        gizmo->SetTypeTag(info.index);
        // Returning at the first match ends the search. The caller receives the bare pointer and
        // no copy is kept in this function, so whoever called it is responsible for the object.
        return gizmo;
    }
    // No row carries the class name. This is an ordinary outcome and not an error: the type is
    // known to the table, but nothing is built for it, and the null travels back through
    // CreateGizmo to its caller.
    return nullptr;
}
} // namespace

// Entry point of the factory. The name is turned into a table index, the index into an entry, and
// the entry into an object, either directly through MakeGizmo or, for types that may exist only
// once, through CreateUniqueGizmo. A null result has several causes: an unknown name, a type
// without a class, a class without a row, or a unique gizmo that already exists. The caller cannot
// distinguish them, so it has to treat null as nothing to create.
Options_BaseGizmo* AppOptions::CreateGizmo(const char* typeName)
{
    // The result serves both as a row position in the type table and, for unique types, as the
    // number from which the slot is worked out.
    const int32_t index = FindGizmoType(typeName);
    // A negative index means that the name is not in the table. The test has to precede the
    // subscript below, which would otherwise read in front of the table.
    if (index < 0)
        return nullptr;
    // Held by reference, since the entry belongs to the table and is only read here. MakeGizmo
    // later passes info.index to the makers, so that field has to equal the index used for this
    // lookup.
    const GizmoTypeInfo& info = GetGizmoTypeTable()[index];
    // Unique types must not go straight to MakeGizmo: that would build a second object on a
    // repeated request and leave the slot empty, so the gizmo could not be found through
    // uniqueGizmos_. The index is passed and not the entry, because the slot is computed from it.
    if (info.unique)
        return CreateUniqueGizmo(index);
    // Ordinary types may be created any number of times, for instance once for each block that
    // names them. Nothing is recorded here, so the returned pointer is the only one to the new
    // object and the caller has to keep it.
    return MakeGizmo(info);
}

// Builds a unique gizmo at most once for as long as its slot stays filled, and records it there.
// It makes its own checks of range and flag, so it can also be called directly with an index that
// has not passed through CreateGizmo. A repeated request gives null and not the existing object,
// so two places in the menus cannot end up holding the same gizmo; code that wants the existing
// one has to go through the slot.
Options_BaseGizmo* AppOptions::CreateUniqueGizmo(int32_t index)
{
    // Both limits are inclusive. The test guards two subscripts at once, the type table and
    // uniqueGizmos_, and so must come first. A type flagged unique in the table but lying outside
    // this range can therefore not be created at all: CreateGizmo sends it here and it is turned
    // away. Extending the unique types means keeping them in one contiguous block and moving the
    // limits with it.
    if (index < kFirstUniqueIndex || index > kLastUniqueIndex)
        return nullptr;
    // The index is already known to lie within the unique block, so reading the table needs no
    // further test here.
    const GizmoTypeInfo& info = GetGizmoTypeTable()[index];
    // A reference to the slot itself and not a copy of the pointer, so that the assignment below
    // is stored in uniqueGizmos_. The first unique index maps to slot 0 and the last to slot
    // kLastUniqueIndex - kFirstUniqueIndex, so the array needs one element more than that
    // difference.
    Options_BaseGizmo*& entry = uniqueGizmos_[index - kFirstUniqueIndex];
    // Two refusals in one test: an entry inside the block that is not flagged unique, which would
    // otherwise take up a slot, and a slot that is already filled. Without the second one, the
    // pointer to the first gizmo would be overwritten while its page still uses it. Whoever
    // destroys a unique gizmo has to clear its slot too; otherwise the slot holds a dangling
    // pointer and the type is refused from then on.
    if (!info.unique || entry)
        return nullptr;
    // When no class can be made for the entry, MakeGizmo gives null and the slot simply stays
    // empty, so a failed attempt does not block a later one. The slot is filled only after the
    // constructor has returned; code that runs during construction and looks into uniqueGizmos_
    // does not find the gizmo yet.
    entry = MakeGizmo(info);
    // The new gizmo is now known in two places, the slot and the caller. Only one of them may
    // delete it, and the other must not use its pointer afterwards. This differs from an ordinary
    // gizmo, where the caller holds the sole pointer. The value may also be null, as explained
    // above.
    return entry;
}

} // namespace tarn
