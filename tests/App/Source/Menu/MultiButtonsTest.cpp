// The multiplayer and online lobby buttons on test screens: the chat macros, the online
// game rows, the chat-room selection and the cleared chat lists, the join countdown, the
// hosted game's track rules, and the factory's classes for their type names.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/competitionwidgets.h"
#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/mpbrowser.h"
#include "App/Source/Menu/multibuttons.h"
#include "App/Source/Menu/navbuttons.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/serverfilter.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "Net/netcomm.h"
#include "NetCommon/GameRecords.h"
#include "App/Source/Replay/NetMessage.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;

// These tests place single lobby widgets on a HOME page of test screens, call their press, release
// and update hooks directly, and check what comes out: list rows, records handed to NetComm,
// player file settings or the page shown. Widgets find each other by name or by unique id, so a
// test must place the partners that a widget looks up. The network mode, arcade flag, hill climb
// switch, ping limit and join state are static and outlive a test, so the tear-down puts them back
// before the screens and the lobby go.
class MultiButtonsTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        screens_ = new tarn::test::TestScreens();
        Options_Layer* layer = tarn::test::AddLayer(*screens_, "MAIN");
        // The failure page and the car popup must exist beside HOME, because tests below expect a
        // button or a lobby answer to lead there.
        for (const char* name : {"HOME", multiids::kJoinFailurePage, Options_ButtonMP_TrackLocked::kNeedCarPopup})
            tarn::test::AddPage(*screens_, layer, name);
        home_ = screens_->FindPage("HOME");
        screens_->GoToPage("HOME", false);
    }

    void TearDown() override
    {
        // The mode goes back to offline first; a test that switched it on would otherwise leave
        // the next one sending records.
        NetComm::SetMode(0);
        NetComm::SetArcadeFlag(false);
        HillClimbStart::SetEnabled(false);
        SetMaxPingFilter(0);
        JoinPages::Reset();
        // The screens were made with new in SetUp and are released here through the
        // current-screens pointer, so that pointer must still refer to them when a test ends.
        Options_Screens::Destroy();
        NetComm::DestroyLobby();
        ProgramTest::TearDown();
    }

    // Puts a new widget on HOME and hands the same pointer back. Init comes last, when the widget
    // already has its rectangle, its page and, if one was given, its id. An id of 0 means that the
    // widget is not entered in the id map.
    template <typename G>
    G* Place(G* gizmo, int32_t uniqueId = 0)
    {
        gizmo->SetRect(100, 140, 100, 356);
        screens_->AddGizmoToPage(gizmo, home_);
        if (uniqueId)
            screens_->gizmosById[uniqueId] = gizmo;
        gizmo->Init();
        return gizmo;
    }

    // Returns the name of the page that the screens settle on. A page change may still be fading
    // or pending, so the fade is run on first, at most ten times, so that a switch that never ends
    // fails the test instead of hanging it. No current page gives an empty text.
    std::string Shown()
    {
        for (int i = 0; i < 10 && (screens_->IsFading() || screens_->IsSwitchPending()); ++i)
            screens_->RunFade(1.0f);
        const char* name = screens_->GetCurrentPageName();
        return name ? name : "";
    }

    tarn::test::TestScreens* screens_ = nullptr;
    Options_Page* home_ = nullptr;
};

TEST_F(MultiButtonsTest, ChatMacrosSendVoteRequestsOrAChatLine)
{
    // A vote command is found anywhere in the text and without regard to case. What follows
    // matters only for some: "/vote yes please" still counts as 4, while "/callvote nextsession
    // now" gives 0 and is treated as plain chat.
    const struct {
        const char* macro;
        int32_t request;
    } cases[] = {{"/vote yes please", 4},       {"/vote no", 5},          {"/CallVote NextSession", 1},
                 {"/callvote nextevent", 2},     {"say /vote yes", 4},     {"/callvote nextsession now", 0},
                 {"hello", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Options_MultiChatMacro::VoteRequestOf(c.macro), c.request) << c.macro;

    auto* macro = Place(new Options_MultiChatMacro());
    // Both start at -1, a value that no expected answer has, so the checks after the take prove
    // that it filled them in.
    int32_t request = -1, slot = -1;
    // Offline the macro does nothing.
    macro->SetCaption3("/vote yes");
    EXPECT_EQ(macro->OnReleaseHook(), 0);
    EXPECT_FALSE(NetComm::TakeAdminRequest(&request, &slot));

    // The caption is still "/vote yes"; only the network mode differs from the release above, and
    // now the request is queued.
    NetComm::SetMode(3);
    EXPECT_EQ(macro->OnReleaseHook(), 0);
    ASSERT_TRUE(NetComm::TakeAdminRequest(&request, &slot));
    EXPECT_EQ(request, 4);
    EXPECT_EQ(slot, 0);

    // One length below the limit of a chat line and one above it.
    for (const size_t length : {size_t{5}, size_t{200}}) {
        const std::string text(length, 'x');
        macro->SetCaption3(text.c_str());
        // The list of sent records keeps growing, so the count is taken before each release to
        // show that it adds exactly one.
        const size_t before = NetComm::GetSentRecords().size();
        EXPECT_EQ(macro->OnReleaseHook(), 0);
        ASSERT_EQ(NetComm::GetSentRecords().size(), before + 1);
        NetMessage record;
        const auto& bytes = NetComm::GetSentRecords().back().bytes;
        // The sent bytes are copied into a NetMessage so that its getters can read the header
        // fields; its buffer must hold the whole record.
        std::memcpy(record.Bytes(), bytes.data(), bytes.size());
        EXPECT_EQ(record.GetFamily(), 4);
        EXPECT_EQ(record.GetType(), 6);
        // The payload is the text, cut at 155 characters, plus 4 bytes: 5 characters give 9 and
        // 200 give 159.
        EXPECT_EQ(record.GetPayloadLength(), static_cast<int>(std::min<size_t>(length, 155) + 4));
    }
}

TEST_F(MultiButtonsTest, OnlineGameRowsCarryTheirCellsAndCleanTheLobbysTexts)
{
    auto* count = Place(new Options_MultiLineButton(true));
    // The list finds its counter by this name and writes its number of rows there, so the text
    // needs the name before the first game arrives.
    count->SetName(Options_OnlineGameList::kServerCountText);
    auto* list = Place(new Options_OnlineGameList());
    GameInfo game;
    game.name = "Evening\tCup\x01";
    game.password = 1;
    game.session = 3;
    // Player counts are padded to two digits, so 3 of 12 reads "03/12" in the row.
    game.players = 3;
    game.maxPlayers = 12;
    list->UpdateGameRow(7, &game, 45);
    ASSERT_EQ(list->GetRowCount(), 1);
    // The track is not among the season races here; a TAB or control byte from the lobby
    // becomes a blank, so the cells stay where the sort reads them.
    EXPECT_STREQ(list->GetRowText(0), "!\t\tEvening Cup \t\tUNKNOWN\tQUALIFYING\t03/12\t45");
    EXPECT_STREQ(count->GetCaption1().CStr(), "1");

    // The same game id refreshes its row; an unknown ping reads "---".
    game.name = "Evening Cup";
    list->UpdateGameRow(7, &game, -1);
    ASSERT_EQ(list->GetRowCount(), 1);
    EXPECT_STREQ(list->GetRowText(0), "!\t\tEvening Cup\t\tUNKNOWN\tQUALIFYING\t03/12\t---");
    // Rows are found by the lobby's game id and not by position; an id that was never added gives
    // null.
    EXPECT_NE(list->FindRowByGameId(7), nullptr);
    EXPECT_EQ(list->FindRowByGameId(8), nullptr);

    // A game slower than the maximum ping is not listed.
    SetMaxPingFilter(100);
    list->UpdateGameRow(8, &game, 150);
    EXPECT_EQ(list->GetRowCount(), 1);
    // A ping of 99 is under the limit of 100, so the game refused at 150 now gets its row. Game 7
    // was listed before the limit was set and stays.
    list->UpdateGameRow(8, &game, 99);
    EXPECT_EQ(list->GetRowCount(), 2);
    EXPECT_STREQ(count->GetCaption1().CStr(), "2");
}

TEST_F(MultiButtonsTest, ChatRoomsAreSelectedByChannelAndTheChatListsClearTogether)
{
    // ClearChatLists reaches these three lists through their unique ids, so each one is placed
    // with its id.
    auto* host = Place(new Options_MultiChatOutput(), multiids::kHostChatOutput);
    auto* client = Place(new Options_MultiChatOutput(), multiids::kClientChatOutput);
    auto* rooms = Place(new Options_OnlineMultiChatList(), lobbyids::kChatRooms);
    rooms->AddChannel(0, "Lobby", false, false);
    rooms->AddChannel(5, "Open", false, false);
    rooms->AddChannel(6, "Locked", true, false);

    // Rows count from 1 when chosen and from 0 when read back.
    rooms->SelectChannel(6);
    // Channel 6 is the third row, which is 3 when chosen and 2 when read back.
    EXPECT_EQ(rooms->GetSelectedIndex(), 2);
    // No row has channel 9, so the earlier selection stays as it was.
    rooms->SelectChannel(9);
    EXPECT_EQ(rooms->GetSelectedIndex(), 2);
    rooms->SelectChannel(5);
    EXPECT_EQ(rooms->GetSelectedIndex(), 1);

    host->AddRow("a");
    client->AddRow("b");
    ClearChatLists();
    EXPECT_EQ(host->GetRowCount(), 0);
    EXPECT_EQ(client->GetRowCount(), 0);
    EXPECT_EQ(rooms->GetRowCount(), 0);
    // Without the lists it does nothing.
    screens_->gizmosById.clear();
    ClearChatLists();
}

TEST_F(MultiButtonsTest, TheJoinCountdownRunsOutInMenuTimeWithoutAPage)
{
    // The join button looks at the selection of the list with this id, so the list has to be
    // placed under it.
    auto* games = Place(new Options_ScrollingSelect(), multiids::kLanGameList);
    games->AddRow("0");
    auto* join = Place(new Options_JoinButton());
    join->OnUpdateHook();
    // No row chosen: nothing to join.
    EXPECT_TRUE(join->IsDisabled());
    // Row numbers start at 1 here, so this chooses the only row.
    games->SelectRow(1, false);
    join->OnUpdateHook();
    EXPECT_FALSE(join->IsDisabled());

    join->StartCountdown();
    // Each update now counts as one second. The countdown outlasts three updates, with the button
    // disabled throughout, and is used up by the fourth, which enables it again because a row is
    // still chosen.
    screens_->SetFrameDelta(1.0f);
    for (int frame = 0; frame < 3; ++frame) {
        join->OnUpdateHook();
        EXPECT_TRUE(join->IsDisabled()) << frame;
    }
    join->OnUpdateHook();
    EXPECT_LE(join->GetCountdown(), 0.0f);
    EXPECT_FALSE(join->IsDisabled());
    // Running out is not a failure: the page does not change and no failure text is set.
    EXPECT_EQ(Shown(), "HOME");
    EXPECT_STREQ(JoinPages::GetJoinFailureText(), "");
}

TEST_F(MultiButtonsTest, TheTrackButtonSetsAHillClimbsSingleRunAndAsksForAnArcadeCar)
{
    PlayerFile& pf = gPlayerFile;
    auto* track = Place(new Options_ButtonMP_TrackLocked());
    HillClimbStart::SetEnabled(true);
    // The three settings start at the opposite of what the release must leave: 5 laps become 1,
    // the formation lap goes from driven to skipped, and super pole goes from on to off.
    pf.Mode(pf::RaceLaps, kModeMultiplayer).Set(5);
    pf[pf::SkipFormationLap].Set(false);
    pf.Mode(pf::SuperPole, kModeMultiplayer).Set(true);
    EXPECT_EQ(track->OnReleaseHook(), 0);
    EXPECT_EQ(pf.Mode(pf::RaceLaps, kModeMultiplayer).Get(), 1);
    EXPECT_TRUE(pf[pf::SkipFormationLap].Get());
    EXPECT_FALSE(pf.Mode(pf::SuperPole, kModeMultiplayer).Get());

    HillClimbStart::SetEnabled(false);
    // With the arcade flag set, the release needs a suitable car. The file name set next matches
    // none, so the hook returns -1 and the popup is shown.
    NetComm::SetArcadeFlag(true);
    pf[pf::VehicleFile].Set("NoSuchCar.veh");
    EXPECT_EQ(track->OnReleaseHook(), -1);
    EXPECT_EQ(Shown(), Options_ButtonMP_TrackLocked::kNeedCarPopup);
}

// The refusal arrives as an ordinary chat line, so showing that line is enough to start the page
// change; no password button takes part in it.
TEST_F(MultiButtonsTest, TheChatRoomPasswordGoesToTheLobbyWhichRefusesAWrongOne)
{
    // The lobby answers a wrong password with this line; the attempt ends on the failure
    // page with it.
    NetComm::ShowChatLine("Incorrect Password.");
    // Some menu files name the page in capitals; page names are compared without case.
    EXPECT_STRCASEEQ(Shown().c_str(), "JOIN FAILURE PAGE");
    EXPECT_STREQ(JoinPages::GetJoinFailureText(), "Incorrect Password.");

    // Without a room row chosen the button does nothing.
    auto* ok = Place(new Options_MultiplayerChatPasswordOK());
    EXPECT_EQ(ok->OnPressHook(), 0);
}

TEST_F(MultiButtonsTest, EveryMultiplayerTypeNameMakesItsClass)
{
    // A second screens object takes the program's current one until it goes; the fixture's
    // screens must be current again then, so that the tear-down destroys them.
    struct RestoreScreens {
        Options_Screens* screens;
        ~RestoreScreens() { Options_Screens::SetCurrent(screens); }
    } restore{screens_};
    // Declared after the restorer so that it is destroyed first; the restorer then runs and makes
    // the fixture's screens current again.
    AppOptions screens;
    // The caller owns what CreateGizmo returns; the unique_ptr frees each widget at the end of its
    // check, while the screens that made it still exist.
    const auto made = [&](const char* typeName) { return std::unique_ptr<Options_BaseGizmo>(screens.CreateGizmo(typeName)); };
// The cast gives null for a type name that makes nothing as well as for one that makes an
// unrelated class, and a class derived from the expected one passes. The do-while wrapper makes
// the macro a single statement, and EXPECT lets the remaining names be checked after a failure.
#define EXPECT_MAKES(type, Class)                                                                                  \
    do {                                                                                                           \
        auto gizmo = made(type);                                                                                   \
        EXPECT_NE(dynamic_cast<Class*>(gizmo.get()), nullptr) << type;                                            \
    } while (0)
    EXPECT_MAKES("APP_Button_Multiplayer_Host", Options_HostButton);
    EXPECT_MAKES("APP_Button_Multiplayer_Join", Options_JoinButton);
    EXPECT_MAKES("APP_Button_Multiplayer_SettingsOKButton", Options_MultiSettingsOK);
    EXPECT_MAKES("APP_Button_Multiplayer_RefreshGameList", Options_MultiRefreshList);
    EXPECT_MAKES("APP_Button_Multiplayer_RefreshGameListStop", Options_MultiRefreshStop);
    EXPECT_MAKES("APP_Button_Multiplayer_AddServer", Options_MultiAddServer);
    EXPECT_MAKES("APP_Button_Multiplayer_ChatMacro", Options_MultiChatMacro);
    // This name and the next make the same class, so the check cannot tell them apart.
    EXPECT_MAKES("App_Button_MP_Direct", Options_MultiMode);
    EXPECT_MAKES("App_Button_MP_OnLine", Options_MultiMode);
    EXPECT_MAKES("App_Online_Button_MP", Options_Online_Button_MP);
    EXPECT_MAKES("App_Online_Button_Join", Options_OnlineJoinButton);
    EXPECT_MAKES("APP_Button_Multiplayer_Password_OK", Options_MultiplayerPasswordOK);
    EXPECT_MAKES("APP_Button_Multiplayer_Chat_Password_OK", Options_MultiplayerChatPasswordOK);
    EXPECT_MAKES("APP_Button_Multiplayer_Create_ChatRoom", Options_CreateChatRoom);
    EXPECT_MAKES("App_Online_Button_Chat", Options_OnlineChatButton);
    EXPECT_MAKES("App_Online_Button_New_Chat", Options_OnlineNewChatButton);
    EXPECT_MAKES("App_Online_Button_Rules", Options_OnlineRulesButton);
    EXPECT_MAKES("App_Online_Button_Exit", Options_Online_Button_Exit);
    EXPECT_MAKES("App_Button_MPClient_Back", Options_Button_MPClient_Back);
    EXPECT_MAKES("App_Online_Button_Login_OK", Options_Online_Button_Login_OK);
    EXPECT_MAKES("App_MP_TrackLockedButton", Options_ButtonMP_TrackLocked);
    EXPECT_MAKES("App_Button_Online_Only", Options_OnlineOnlyButton);
    EXPECT_MAKES("APP_ServerFilterReset", Options_ServerFilterReset);
    EXPECT_MAKES("APP_ServerFilterApply", Options_ServerFilterApply);
    EXPECT_MAKES("APP_MPLeaveClientCarSelectButton", Options_MPLeaveClientCarSelectButton);
    EXPECT_MAKES("APP_COMPETITION_CONTROLLER", O_CompetitionController);
#undef EXPECT_MAKES
}

} // namespace
