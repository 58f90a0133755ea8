// The gizmo factory of the game's screens and its table of type names.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/loadinggizmo.h"
#include "App/Source/Menu/textlist.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// Checks that a gizmo's type name leads to the right class and the right number. A name is looked
// up in the type table for its index, and AppOptions builds the class of that entry and tags the
// gizmo with the index. The table test only reads static data and needs no fixture; the others run
// under the fixture, each with its own AppOptions, so a gizmo made in one test cannot block a
// creation in the next. The last two tests hand a gizmo to ForgetGizmo before it is deleted, and
// that order has to stay.
class GizmoFactoryTest : public testing_support::ProgramTest {};

// The type indexes that the game's code and the gizmo classes refer to by number.
const struct QuotedIndex {
    // The position the name must have in the type table. The list is ascending but has gaps, for
    // instance 18 is followed by 20, because only numbers that are quoted elsewhere are pinned.
    // Inserting a type in the middle of the table would shift the later ones and fail here.
    int32_t index;
    // Looked up through FindGizmoType, which ignores case, so a different capitalisation here
    // would still pass while a changed letter would not. Being listed does not promise a gizmo:
    // AGN_ONLINE_PLAYERS_LISTITEM is pinned at 1041, yet the factory gives null for it.
    const char* name;
} kQuotedIndexes[] = {
    {3, "APP_Unique_Display_CareerStats"},
    {4, "APP_Unique_SpinBox_ProfileWithHelmet"},
    {5, "APP_Unique_Display_TrackStats"},
    {6, "APP_SpinBox_TrackSelect"},
    {7, "APP_SpinBox_MultiTrackSelect"},
    {8, "APP_Unique_ScrollBox_AdvDisplay"},
    {9, "APP_Unique_ScrollBox_AdvJoystickOne"},
    {10, "APP_Unique_ScrollBox_AdvJoystickTwo"},
    {11, "APP_Unique_ScrollBox_AdvJoystickThree"},
    {12, "APP_Unique_ScrollBox_DifficultyGizmo"},
    {13, "APP_Unique_ScrollBox_MP_Difficulty"},
    {14, "APP_Unique_ScrollBox_RulesGizmo"},
    {15, "APP_Unique_ScrollBox_MP_ClientDifficulty"},
    {16, "APP_Unique_ScrollBox_MP_ClientRules"},
    {17, "APP_Unique_SelBox_DisplayCareerStats"},
    {18, "APP_Unique_SelBox_ControlConfigList"},
    {20, "APP_Unique_SelBox_RaceGrid"},
    {21, "APP_Unique_SelBox_HostRaceGrid"},
    {22, "APP_Unique_SelBox_HostChatGrid"},
    {23, "APP_Unique_SelBox_ClientRaceGrid"},
    {24, "APP_Unique_SelBox_PostRaceGrid"},
    {25, "APP_Unique_SelBox_PostEnduranceGrid"},
    {26, "APP_Unique_Selbox_Multiplayer_GameList"},
    {27, "APP_Unique_Selbox_Multiplayer_ChatOutput_Host"},
    {28, "APP_Unique_Selbox_Multiplayer_ChatOutput_Client"},
    {29, "App_Unique_Online_ChatOutput_Header"},
    {30, "App_Unique_Online_ChatList_Header"},
    {34, "App_Unique_Game_Name_Populating_Header"},
    {35, "App_Unique_Online_Update_Status"},
    {36, "App_Unique_OK_Cancel_Text"},
    {37, "App_Unique_Selbox_Online_ChatOutput"},
    {38, "App_Unique_Selbox_Online_ChatList"},
    {40, "App_Unique_Selbox_Online_LoggedPlayers"},
    {41, "App_Unique_Selbox_Online_RaceReport"},
    {42, "App_Unique_Selbox_WhatsNew"},
    {43, "APP_Unique_Garage_Notepad"},
    {44, "APP_Unique_Selbox_ReplayFileList"},
    {45, "APP_Unique_Selbox_CH_PreraceDriverStandings"},
    {46, "APP_Unique_Selbox_CH_PostraceDriverStandings"},
    {47, "APP_Unique_Selbox_CH_DriverResults"},
    {48, "APP_Unique_Selbox_CH_PreraceConstructorStandings"},
    {49, "APP_Unique_Selbox_CH_PostraceConstructorStandings"},
    {50, "APP_Unique_Selbox_CH_ConstructorResults"},
    {51, "APP_Unique_Selbox_GarageFileList"},
    {52, "APP_Unique_GarageNotesDisplay"},
    {53, "APP_Unique_Selbox_GarageSettingsFolderList"},
    {54, "APP_Unique_Selbox_GarageSettingsFolderContentDisplay"},
    {55, "APP_Unique_Selbox_GarageSettingsFolderList_Online_Remote"},
    {56, "APP_Unique_Selbox_GarageSettingsFolderContentDisplay_Online_Remote"},
    {57, "APP_Unique_Selbox_GarageSettingsFolderList_Online_Local"},
    {58, "APP_Unique_Selbox_GarageSettingsFolderContentDisplay_Online_Local"},
    {59, "APP_Unique_Selbox_GarageSettingsSetupDescription"},
    {60, "APP_Unique_Selbox_TimeTrialFileList"},
    {61, "APP_Unique_Selbox_TimeTrialSettingsFolderContentDisplay_Online_Remote"},
    {62, "APP_Unique_Selbox_TimeTrialFileList_Online_Local"},
    {63, "APP_Unique_Selbox_TimeTrialSettingsSetupDescription"},
    {64, "APP_Unique_Selbox_DrivingSchoolTheoryList"},
    {65, "APP_Unique_Selbox_DrivingSchoolFileList"},
    {66, "APP_Unique_Button_TeamSelectNav"},
    {67, "APP_Unique_PlayerList"},
    {68, "App_Unique_ShowroomMask"},
    {69, "App_Unique_PenaltySpinBox"},
    {70, "APP_Unique_Selbox_ManufacturerSelect"},
    {71, "APP_Unique_Selbox_CarSelect"},
    {72, "APP_Unique_Selbox_ChampionshipOfficial"},
    {73, "APP_Unique_Selbox_ChampionshipCustom"},
    {74, "APP_Unique_Selbox_24HourEventSelect"},
    {75, "APP_Unique_Selbox_Book"},
    {76, "APP_Unique_Selbox_Book_Index"},
    {81, "APP_Button_GameModeSelect_Practice"},
    {82, "APP_Button_GameModeSelect_QuickRace"},
    {83, "APP_Button_GameModeSelect_GrandPrix"},
    {84, "APP_Button_GameModeSelect_Championship"},
    {85, "APP_Button_GameModeSelect_TimeTrial"},
    {86, "APP_Button_GameModeSelect_DrivingSchool"},
    {87, "APP_Button_GameModeSelect_DriverDuel"},
    {88, "APP_Button_GameModeSelect_Multiplayer"},
    {89, "APP_Button_GameModeSelect_Arcade"},
    {90, "APP_Button_AddProfile"},
    {91, "APP_Button_EditProfileNationality"},
    {92, "APP_Button_EditProfileNationalityCancel"},
    {94, "APP_Button_DeleteProfile"},
    {95, "APP_Button_ToRealtime"},
    {99, "APP_BUTTON_CARFILTERONOFF"},
    {100, "APP_BUTTON_CARFILTERBUTTON"},
    {102, "APP_Button_CH_NewSeason"},
    {103, "APP_Button_CH_ResumeSeason"},
    {104, "APP_BUTTON_CH_CustomSeason"},
    {105, "APP_Button_CH_AdvanceTrackIntro"},
    {106, "APP_Button_CH_AdvancePreRaceDriverStandings"},
    {107, "APP_Button_CH_AdvancePreRaceConstructorStandings"},
    {108, "APP_Button_CH_AdvancePostRaceMonitor"},
    {109, "APP_Button_CH_AdvancePostRaceDriverStandings"},
    {110, "APP_Button_CH_AdvancePostRaceConstructorStandings"},
    {111, "APP_Button_FullScreenBink"},
    {112, "APP_Button_MainPageNav"},
    {113, "APP_Button_BasicControlNav"},
    {114, "APP_Button_CircuitSelect"},
    {117, "APP_Button_TeamDriver"},
    {118, "APP_Button_PlayReplay"},
    {119, "APP_Button_ToDeleteReplay"},
    {120, "APP_Button_DeleteReplay"},
    {121, "APP_Button_ToDeleteControlSet"},
    {122, "APP_Button_DeleteControlSet"},
    {123, "APP_Button_ToggleShowAllControlSets"},
    {124, "APP_Button_FinishSession"},
    {125, "APP_Button_NextSession"},
    {126, "APP_Button_Multiplayer_Host"},
    {127, "APP_Button_Multiplayer_Join"},
    {128, "APP_Button_Multiplayer_Create_ChatRoom"},
    {129, "APP_Button_Multiplayer_Password_OK"},
    {130, "APP_Button_Multiplayer_Chat_Password_OK"},
    {133, "APP_Button_Multiplayer_SettingsOKButton"},
    {134, "APP_Button_Multiplayer_RefreshGameList"},
    {135, "APP_Button_Multiplayer_RefreshGameListStop"},
    {136, "APP_Button_Multiplayer_AddServer"},
    {137, "APP_Button_Multiplayer_ChatMacro"},
    {138, "APP_Button_Multiplayer_KickPlayer"},
    {145, "APP_BUTTON_TIMEATTACKFILTERPRESET"},
    {147, "APP_BUTTON_TIMETRIAL_CANCEL"},
    {148, "APP_BUTTON_TIMETRIAL_REFRESH"},
    {149, "APP_BUTTON_TIMETRIAL_UNLOAD"},
    {152, "APP_Button_Garage_Enter"},
    {153, "APP_Button_Garage_Exit"},
    {154, "APP_Button_Garage_LoadDefault"},
    {155, "APP_Button_Garage_Online_LoadDefault"},
    {156, "APP_Button_Garage_LoadSetup"},
    {157, "APP_Button_Garage_Online_LoadSetup"},
    {158, "APP_Button_Garage_Online_Exchange"},
    {159, "APP_Button_TimeTrial_Online_Exchange"},
    {160, "APP_Button_Garage_Online_Upload"},
    {161, "APP_Button_TimeTrial_Online_Upload"},
    {162, "APP_Button_Garage_Online_Download"},
    {163, "APP_Button_TimeTrial_Online_Download"},
    {165, "App_Button_TimeTrial_Online_Rate"},
    {168, "APP_Button_Garage_SaveSetup"},
    {169, "APP_Button_Garage_Online_SaveSetup"},
    {170, "APP_Button_Garage_SaveSetupConfirmation"},
    {171, "App_Button_Garage_Online_DownloadSetupConfirmation"},
    {173, "APP_Button_Garage_SaveSetupConfirmation_Online"},
    {174, "APP_Button_TimeTrial_SaveSetupConfirmation_Online"},
    {175, "APP_Button_Garage_ToDeleteSetup"},
    {176, "APP_Button_Garage_Online_ToDeleteSetup"},
    {177, "APP_Button_TimeTrial_Online_ToDeleteSetup"},
    {178, "APP_Button_Garage_DeleteSetup"},
    {179, "APP_Button_Garage_Online_DeleteSetup"},
    {180, "APP_Button_TimeTrial_Online_DeleteSetup"},
    {181, "APP_Button_Garage_SetSetupAsDefault"},
    {182, "APP_Button_Garage_Online_SetSetupAsDefault"},
    {183, "APP_Button_Garage_NavigateToMonitor"},
    {184, "APP_Button_HC_Timing_Button"},
    {186, "APP_Button_Garage_Online_UploadSetup"},
    {187, "App_Button_TimeTrial_Online_UploadSetup"},
    {188, "APP_Button_ReplayMinimize"},
    {189, "APP_Button_ReplayChangeVehicle"},
    {190, "APP_Button_ReplayReChangeVehicle"},
    {191, "APP_Button_ReplayChangeCamera"},
    {192, "APP_Button_Instant_Replay_Save"},
    {193, "APP_Button_ReplayToBeginning"},
    {194, "APP_Button_ReplayRewind"},
    {195, "APP_Button_ReplayStop"},
    {196, "APP_Button_ReplayPlay"},
    {197, "APP_Button_ReplayFastForward"},
    {198, "APP_Button_ReplayToEnd"},
    {199, "APP_Button_ReplayDropBookmark"},
    {200, "APP_Button_ReplayRemoveBookmark"},
    {201, "APP_Button_ReplayRemoveAllBookmarks"},
    {202, "APP_Button_ReplaySaveBookmarks"},
    {203, "APP_Button_ReplayGotoNextBookmark"},
    {204, "APP_Button_ReplayGotoPrevBookmark"},
    {205, "APP_Button_ReplayRenameSelect"},
    {206, "APP_Button_ReplayRenameConfirm"},
    {207, "APP_Button_ControlSetRenameSelect"},
    {208, "APP_Button_ControlSetRenameConfirm"},
    {209, "APP_Button_ControlSetNew"},
    {210, "APP_Button_RTNav"},
    {215, "APP_Button_PostRaceNavigation"},
    {489, "APP_MPLeaveClientCarSelectButton"},
    {519, "TextInput_Garage_SaveFile"},
    {580, "APP_TextValue_ProfileName"},
    {596, "APP_TextValue_ReplayMode"},
    {597, "APP_TextValue_ReplayCurrentPosition"},
    {598, "APP_TextValue_ReplayLength"},
    {599, "APP_TextValue_ReplayCurrentDriver"},
    {600, "APP_TextValue_ReplayVersion"},
    {689, "App_Replay_TV_Camera"},
    {690, "App_TextValue_MonitorSplit"},
    {698, "App_BasicKeyboard_button"},
    {699, "App_BasicControl1_button"},
    {700, "App_BasicControl2_button"},
    {701, "App_BasicControl3_button"},
    {702, "App_BasicKeyboardConfirm_button"},
    {703, "App_BasicControl1Confirm_button"},
    {704, "App_BasicControl2Confirm_button"},
    {705, "App_BasicControl3Confirm_button"},
    {710, "App_Button_Back"},
    {713, "App_Button_ToDeleteProfile"},
    {714, "App_Button_LoadProfile"},
    {742, "App_Button_ZoomIn"},
    {743, "App_Button_ZoomOut"},
    {744, "App_Button_PanLeft"},
    {745, "App_Button_PanRight"},
    {746, "App_Button_PanUp"},
    {747, "App_Button_PanDown"},
    {748, "App_Button_ResetSwingman"},
    {760, "App_Button_MP_Direct"},
    {761, "App_Button_MP_OnLine"},
    {763, "App_Online_Button_Join"},
    {764, "App_Online_Button_Rules"},
    {765, "App_Online_Button_Chat"},
    {766, "App_Online_Button_New_Chat"},
    {767, "App_Online_Button_MP"},
    {772, "App_Online_Button_Exit"},
    {773, "App_Button_MPClient_Back"},
    {774, "App_Online_Button_Login_OK"},
    {786, "App_Button_OKCancel_OK"},
    {819, "App_Spinbox_GDB"},
    {839, "App_RestartRaceButton"},
    {840, "App_RestartRaceConfirmButton"},
    {841, "App_RestartWeekendButton"},
    {842, "App_RestartWeekendConfirmButton"},
    {843, "App_ChampLockedButton"},
    {844, "App_TrackLockedButton"},
    {845, "App_MP_TrackLockedButton"},
    {849, "App_ButtonLeaveTrack"},
    {861, "APP_Button_TimeTrialActive"},
    {862, "APP_Button_TimeTrialRestart"},
    {863, "APP_Button_TimeTrialLoad"},
    {864, "APP_Button_TimeTrialLoad_Online"},
    {865, "APP_Button_TimeTrialLoadConfirm"},
    {866, "APP_Button_TimeTrialLoadConfirm_Online"},
    {867, "APP_Button_TimeTrialSave"},
    {868, "APP_Button_TimeTrialSaveConfirm"},
    {869, "APP_Button_TimeTrialSaveOverwrite"},
    {870, "APP_Button_TimeTrialRename"},
    {871, "APP_Button_TimeTrialRenameConfirm"},
    {872, "APP_Button_TimeTrialDelete"},
    {873, "APP_Button_TimeTrialDeleteConfirm"},
    {874, "APP_Button_TimeTrialUnloadOwn"},
    {875, "APP_Button_TimeTrialUnloadLoaded"},
    {881, "APP_TextValue_TimeTrialStats"},
    {896, "APP_Button_GOTO_BY_GAMEMODE"},
    {972, "APP_UNIQUE_SELBOX_RACERESULTS"},
    {1041, "AGN_ONLINE_PLAYERS_LISTITEM"},
    {1043, "AGN_ONLINE_GAMELIST_LISTITEM"},
    {1044, "AGN_ONLINE_MULTICHATLIST_LISTITEM"},
    {1047, "APP_BUTTON_REPLAY_TOGGLE_OVERLAY"},
    {1049, "App_Button_Online_Only"},
    {1064, "APP_ServerFilterReset"},
    {1065, "APP_ServerFilterApply"},
    {1068, "APP_BUTTON_RACEMONITOR_NAVIGATION"},
    {1077, "APP_LINKBUTTON"},
    {1078, "APP_OPENUSERFOLDERBUTTON"},
    {1079, "APP_URLBUTTON"},
    {1081, "APP_DRIVERINFOBUTTON"},
    {1084, "APP_BUTTON_REALISMSETTINGS"},
    {1085, "APP_RADIOBUTTON_DIFFICULTY"},
    {1088, "APP_CARSETUP_UPLOADBUTTON"},
    {1089, "APP_CARSETUP_DOWNLOADBUTTON"},
    {1090, "APP_CARSETUP_VOTEBUTTON"},
    {1096, "APP_SETTINGS_PRESET"},
    {1098, "APP_RADIOBUTTON_RACELENGTH_TYPE"},
    {1101, "APP_PITMENU_MOVEITEM"},
    {1102, "APP_PITMENU_TOGGLEITEM"},
    {1107, "APP_COMPETITION_CONTROLLER"},
    {1113, "APP_BUTTON_RESETWEIGHTPENALTIES"},
    {1114, "APP_BUTTON_GOTOWEIGHTPENALTIES"},
    {1120, "OPTIONS_PITMENUPRESETSBUTTON"},
};

// Three properties hold together: an entry's own index equals its position, names are unique apart
// from one known repeat, and the quoted names resolve to their quoted numbers. Code that indexes
// the table directly relies on the first, lookups by name rely on the other two.
TEST(GizmoTypeTable, HoldsEveryNameOnceAtItsFixedIndex)
{
    const GizmoTypeInfo* table = GetGizmoTypeTable();
    std::set<std::string> names;
    // Counts the entries whose name already occurred earlier in the table.
    int repeated = 0;
    for (int32_t i = 0; i < kGizmoTypeCount; ++i) {
        // An assertion that ends the test, since once an entry is out of place the checks on the
        // later ones would only repeat the same failure.
        ASSERT_EQ(table[i].index, i);
        // Compared in upper case because lookup ignores case: two names that differ only in
        // capitals would be the same name to the factory, and one of the entries could not be
        // found by it.
        std::string upper = table[i].name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The insertion reports false when the set already holds the name. The entry that meets
        // this is the later one of a pair, so the repeat is noted at 1061 and not at the index
        // where the name first stands.
        if (!names.insert(upper).second) {
            ++repeated;
            EXPECT_EQ(i, 1061);
        }
    }
    // Checked apart from the index above, because a table without a repeat would never enter that
    // branch and would pass it unnoticed.
    EXPECT_EQ(repeated, 1);
    // Spot checks of the exact spelling, which the lookup cannot show because it ignores case.
    EXPECT_STREQ(table[871].name, "APP_Button_TimeTrialRenameConfirm");
    EXPECT_STREQ(table[1121].name, "APP_SPINBOX_PPEFFECT");
    EXPECT_EQ(FindGizmoType("APP_Button_TimeTrialRenameConfirm"), 871);
    // Goes from name to number, the opposite direction of the loop above. A name that was moved
    // together with its index field would satisfy that loop and still fail here.
    for (const QuotedIndex& quoted : kQuotedIndexes)
        EXPECT_EQ(FindGizmoType(quoted.name), quoted.index) << quoted.name;
}

// Each gizmo is asked for its tag and then for its class. The tag alone would not do, as an entry
// could carry the right index and still build the wrong class.
TEST_F(GizmoFactoryTest, NamesMakeTheirClassInAnyCaseWithTheirIndex)
{
    // Declared before the gizmos, so it outlives them: locals are destroyed in reverse order, and
    // the screens that made a gizmo are still there when the gizmo goes.
    AppOptions screens;
    struct Case {
        const char* name;
        // The number the tag must have, or -1 where the case pins none. Those cases are still
        // compared with what FindGizmoType gives for the name.
        int32_t index;
    } cases[] = {{"app_click_button", 544}, {"APP_LoadingGizmo", -1}, {"APP_TEXTVALUE_TEXTLIST", -1},
                 {"APP_TextListMenuNavigation", -1}};
    // The first name is in lower case on purpose. It has to reach entry 544 just as
    // APP_Click_Button would, which shows that creation ignores case as the lookup does.
    for (const Case& c : cases) {
        std::unique_ptr<Options_BaseGizmo> gizmo(screens.CreateGizmo(c.name));
        ASSERT_NE(gizmo, nullptr) << c.name;
        EXPECT_EQ(gizmo->GetTypeTag(), FindGizmoType(c.name)) << c.name;
        // Keeps the placeholder -1 from being compared as if it were a real index.
        if (c.index >= 0) {
            EXPECT_EQ(gizmo->GetTypeTag(), c.index);
        }
    }
    // The factory returns the base class, so the casts below are what prove the concrete type. A
    // wrong class gives a null pointer from dynamic_cast, and the assertion stops the test before
    // that pointer is used.
    std::unique_ptr<Options_BaseGizmo> button(screens.CreateGizmo("APP_Click_Button"));
    auto* click = dynamic_cast<Options_ClickButton*>(button.get());
    ASSERT_NE(click, nullptr);
    // A click button fresh from the factory has its page fade on, without any setter having been
    // called.
    EXPECT_TRUE(click->GetPageFade());
    std::unique_ptr<Options_BaseGizmo> loading(screens.CreateGizmo("APP_LoadingGizmo"));
    EXPECT_NE(dynamic_cast<Options_LoadingGizmo*>(loading.get()), nullptr);
    std::unique_ptr<Options_BaseGizmo> list(screens.CreateGizmo("APP_TEXTVALUE_TEXTLIST"));
    auto* textList = dynamic_cast<Options_TextList*>(list.get());
    ASSERT_NE(textList, nullptr);
    // The values a text list has directly after creation. Screens that set neither get these, so
    // changing them in the factory or the class alters such lists.
    EXPECT_EQ(textList->GetAlignment(), 1);
    EXPECT_EQ(textList->GetMaxWidth(), -1);
    std::unique_ptr<Options_BaseGizmo> navigation(screens.CreateGizmo("APP_TextListMenuNavigation"));
    EXPECT_NE(dynamic_cast<Options_TextListMenuNavigation*>(navigation.get()), nullptr);
}

// Null has two causes that look the same to the caller: the name is not in the table, as with
// NOT_A_TYPE, or it is there without a class, as with APP_Unique_Selbox_CarSelect, which has index
// 71. Callers therefore have to check the result even for names they know to be listed.
TEST_F(GizmoFactoryTest, NamesWithoutAGizmoGiveNull)
{
    AppOptions screens;
    for (const char* name : {"APP_SPINBOX_PPEFFECT", "APP_Unique_Selbox_CarSelect", "APP_Unique_Selbox_ManufacturerSelect",
                             "NOT_A_TYPE", "", "APP_Button_DriverDuelNew", "AGN_ONLINE_PLAYERS_LISTITEM",
                             "TextInput_EditProfileNationality"})
        EXPECT_EQ(screens.CreateGizmo(name), nullptr) << name;
    // A null name is an accepted input and gives null like an unknown one, so callers need not
    // test the name first.
    EXPECT_EQ(screens.CreateGizmo(nullptr), nullptr);
    const GizmoTypeInfo* table = GetGizmoTypeTable();
    int withoutClass = 0;
    for (int32_t i = 0; i < kGizmoTypeCount; ++i) {
        // A null className marks an entry that has an index but nothing to build.
        // CreateUniqueGizmo is called with the number itself, so the entry is reached without the
        // name lookup, and the answer must still be null.
        if (!table[i].className) {
            ++withoutClass;
            EXPECT_EQ(screens.CreateUniqueGizmo(i), nullptr);
        }
    }
    // Seventeen names and the second entry of a repeated one.
    EXPECT_EQ(withoutClass, 18);
}

// Walks the whole table, so an entry that names a class the factory cannot build fails here even
// if no other test mentions it.
TEST_F(GizmoFactoryTest, EveryNameWithAClassMakesAGizmoOfItsIndex)
{
    AppOptions screens;
    const GizmoTypeInfo* table = GetGizmoTypeTable();
    for (int32_t i = 0; i < kGizmoTypeCount; ++i) {
        // The second entry of the repeated name is never reached by name.
        if (!table[i].className || i == 1061)
            continue;
        // Adds the type name to a failure in this round. Without it, a wrong tag would be reported
        // as two bare numbers.
        SCOPED_TRACE(table[i].name);
        Options_BaseGizmo* gizmo = screens.CreateGizmo(table[i].name);
        // Prints the class name, as null here means that the table names a class the factory did
        // not make.
        ASSERT_NE(gizmo, nullptr) << table[i].className;
        // Several entries can share a class, so the tag is what tells their gizmos apart and must
        // be the entry's own index.
        EXPECT_EQ(gizmo->GetTypeTag(), i);
        // Forgotten first, while the pointer is still valid. The one AppOptions serves the whole
        // loop, and after the delete it must not keep a pointer to this gizmo.
        screens.ForgetGizmo(gizmo);
        delete gizmo;
    }
}

// Follows one unique type through its life: made, refused a second time, removed along with its
// parent, and made again. The table of live unique gizmos in AppOptions decides each answer.
TEST_F(GizmoFactoryTest, AUniqueTypeIsMadeOncePerScreens)
{
    AppOptions screens;
    Options_BaseGizmo* first = screens.CreateGizmo("APP_Unique_Button_TeamSelectNav");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTypeTag(), 66);
    // The second request gives null and not the existing gizmo. Code that wants the existing one
    // asks GetGizmoById with the type index, which still returns the first.
    EXPECT_EQ(screens.CreateGizmo("APP_Unique_Button_TeamSelectNav"), nullptr);
    EXPECT_EQ(screens.GetGizmoById(66), first);
    // A unique gizmo that goes, also under a parent that goes, leaves the table.
    std::unique_ptr<Options_BaseGizmo> parent(screens.CreateGizmo("APP_Click_Button"));
    // From here the parent owns the gizmo, which is why the test never deletes it itself.
    parent->AddChild(first, false);
    // Only the parent is named, yet the entry of the child at 66 must be empty afterwards. Were it
    // left, GetGizmoById would return a destroyed gizmo and the type could not be made again.
    screens.ForgetGizmo(parent.get());
    parent.reset();
    EXPECT_EQ(screens.GetGizmoById(66), nullptr);
    // With the entry free, the same AppOptions makes the type anew. The once-only rule thus covers
    // gizmos that are alive and not the whole life of the screens.
    Options_BaseGizmo* again = screens.CreateGizmo("APP_Unique_Button_TeamSelectNav");
    EXPECT_NE(again, nullptr);
    screens.ForgetGizmo(again);
    delete again;
}

} // namespace
