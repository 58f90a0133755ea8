// The lobby lists: whispering from the players list, joining a chat room, the chat-room
// rows, the game list's sort when the lobby changed it, a press that selects no game, the
// cars tooltip, and the failure page of a lost connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Source/Menu/joinpages.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/textinput.h"
#include "Framework/Dictionary.h"
#include "Net/netcomm.h"
#include "NetCommon/GameRecords.h"
#include "NetCommon/MasterServerConnection.h"
#include "NetCommon/lobby.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

// Puts the lobby's lists on a page and feeds them what a server would send, by calling the
// connection's handlers directly. The tests then select a row and call its press hook, or play the
// mouse through Frame, and look at what the other gizmos and the lobby show afterwards.
class LobbyListsTest : public widget_test::WidgetTest {
protected:
    void TearDown() override
    {
        // The lobby and the join pages outlive a single test, so both are cleared here, before the
        // base class takes down the screens.
        NetComm::DestroyLobby();
        JoinPages::Reset();
        WidgetTest::TearDown();
    }

    template <typename G>
    G* Unique(G* gizmo, int32_t id)
    {
        Place(gizmo, 100, 200, 100, 300);
        // The lists reach one another through these ids: joining a chat room, for one, changes the
        // header, the output and the players list. The gizmo is entered before Init runs, so it
        // can already be found by then.
        screens_->gizmosById[id] = gizmo;
        gizmo->Init();
        return gizmo;
    }

    static MasterServerConnection& Connection() { return *NetComm::GetLobby().GetConnection(); }
};

TEST_F(LobbyListsTest, ClickingAnotherPlayerStartsAWhisperAndClickingOneselfDoesNothing)
{
    Options_Page* lobbyPage = tarn::test::AddPage(*screens_, layer_, Options_OnlinePlayers::kLobbyPage);
    auto* chat = new Options_TextInputBox();
    chat->SetName(Options_OnlinePlayers::kChatEntry);
    screens_->AddGizmoToPage(chat, lobbyPage);
    auto* players = Unique(new Options_OnlinePlayers(), lobbyids::kLoggedPlayers);
    players->AddPlayer(7, "Me");
    players->AddPlayer(9, "Bob");
    // This tells the lobby which player is oneself, so that the row with id 7 can be told from the
    // others.
    Connection().OnOwnUserId(7);
    tarn::test::Mouse(150, 150, 0);

    players->SelectRow(1, false); // rows count from 1
    players->OnPressHook();
    EXPECT_STREQ(chat->GetText(), "");
    // Whisper target 0 stands for nobody.
    EXPECT_EQ(Connection().GetWhisperTargetId(), 0u);

    players->SelectRow(2, false);
    players->OnPressHook();
    // The text ends in a space and the box gets the focus, so the player can type the message
    // straight away.
    EXPECT_STREQ(chat->GetText(), "/w Bob ");
    EXPECT_EQ(screens_->GetKeyboardFocus(), chat);
    EXPECT_EQ(Connection().GetWhisperTargetId(), 9u);
    EXPECT_EQ(NetComm::GetLobby().GetWhisperName(), "Bob");
}

TEST_F(LobbyListsTest, ChatRoomRowsAndWhatAPressOnThemDoes)
{
    tarn::test::AddPage(*screens_, layer_, Options_OnlineMultiChatList::kPasswordPage);
    auto* header = Unique(new tarn::test::LogGizmo(nullptr, "HEADER", 0, 0), lobbyids::kChatOutputHeader);
    auto* output = Unique(new Options_OnlineMultiChatOutput(), lobbyids::kChatOutput);
    auto* players = Unique(new Options_OnlinePlayers(), lobbyids::kLoggedPlayers);
    // The lobby's rooms, known before the list shows.
    Connection().OnChatRoom(5, false, "Open", "");
    Connection().OnChatRoom(6, false, "Locked", "secret");
    // The list is made after the rooms are known.
    auto* rooms = Unique(new Options_OnlineMultiChatList(), lobbyids::kChatRooms);
    rooms->AddChannel(0, "Lobby", false, false);
    rooms->AddChannel(5, "Open", false, false);
    rooms->AddChannel(6, "Locked", true, true);

    const auto* locked = rooms->GetRow(2);
    // The first cell holds the mark of a locked room, drawn in the symbol font, and the second its
    // name. GetRow and GetRowText count from 0, so this is the row that SelectRow calls 3.
    EXPECT_STREQ(rooms->GetRowText(2), "!\tLocked");
    EXPECT_STREQ(locked->GetFontName(0), "FT_MPSYMBOL");
    EXPECT_STREQ(locked->GetFontName(2), "FT_MAIN_MENU_SMALL_BLUE");
    EXPECT_EQ(locked->GetCellFont(0), 0);
    EXPECT_EQ(locked->GetCellFont(1), 2);
    // An open room's name uses font 1 where the locked one uses font 2, the small blue one.
    EXPECT_EQ(rooms->GetRow(1)->GetCellFont(1), 1);
    EXPECT_EQ(locked->GetTypeTag(), Options_OnlineMultiChatList_Item::kTypeTag);

    // Puts something in each gizmo that joining a room clears or changes, so that both a join and
    // the lack of one can be seen.
    const auto fill = [&] {
        output->AddRow("hello");
        players->AddPlayer(3, "Ann");
        header->SetCaption1Text("before");
    };
    // Room id 0 is no room.
    fill();
    rooms->SelectRow(1, false);
    rooms->OnPressHook();
    EXPECT_STREQ(header->GetCaption1().CStr(), "before");
    EXPECT_EQ(output->GetRowCount(), 1);

    // A room with a password asks for it first.
    rooms->SelectRow(3, false);
    rooms->OnPressHook();
    EXPECT_STRCASEEQ(JoinPages::GetCurrentPageName(), Options_OnlineMultiChatList::kPasswordPage);
    // Nothing is cleared yet, as the player has not joined the room while the password is still
    // being asked for.
    EXPECT_EQ(players->GetRowCount(), 1);

    // A whisper target is set first, so that the empty name at the end shows that joining dropped
    // it.
    Connection().SetWhisperTarget(3, "Ann");
    rooms->SelectRow(2, false);
    rooms->OnPressHook();
    EXPECT_STREQ(header->GetCaption1().CStr(), "Open");
    EXPECT_EQ(output->GetRowCount(), 0);
    EXPECT_EQ(players->GetRowCount(), 0);
    // The player records must go along with the rows, or the list would still hold players of the
    // room that was left.
    EXPECT_TRUE(players->GetPlayers().empty());
    EXPECT_EQ(NetComm::GetLobby().GetWhisperName(), "");
}

TEST_F(LobbyListsTest, AChangedGameListSortsByItsColumn)
{
    auto* games = Unique(new Options_OnlineGameList(), 0);
    // The sort column is not the number of the cell it sorts by, as the notes on the cases show.
    // In the first case a sort by text would put "100" first and "9" last, so the order proves
    // that the ping is compared as a number.
    struct Case {
        int column;
        std::vector<std::string> order;
    } cases[] = {
        {5, {"b", "c", "a"}}, // cell 7, the ping, as a number: 9 < 40 < 100
        {2, {"c", "a", "b"}}, // cell 4 as text
        {8, {"a", "b", "c"}}, // cell 2, the game name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        games->ClearRows();
        games->SetSort(c.column, true);
        games->AddRow("\t\tc\t\tAlpha\t\t\t40");
        games->AddRow("\t\ta\t\tBeta\t\t\t100");
        games->AddRow("\t\tb\t\tGamma\t\t\t9");
        // Rows the lobby has not changed stay as they are.
        games->Update();
        // Two tabs stand before the game's name, so the character at 2 is its letter. "c" was
        // added first and is still on top, which shows that Update alone does not sort.
        EXPECT_EQ(std::string(games->GetRowText(0)).substr(2, 1), "c");
        // This is how the lobby reports a change to the game list. The null game adds no row, so
        // the same three rows are there to be sorted by the next Update.
        NetComm::ShowGameRow(1, nullptr, 0);
        games->Update();
        std::vector<std::string> order;
        for (int i = 0; i < games->GetRowCount(); ++i)
            order.push_back(std::string(games->GetRowText(i)).substr(2, 1));
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(LobbyListsTest, APressOnARowThatIsNoGameSelectsGameZero)
{
    auto* games = Unique(new Options_OnlineGameList(), 0);
    GameInfo game;
    game.name = "Sprint";
    game.players = 3;
    game.maxPlayers = 12;
    games->UpdateGameRow(44, &game, 60);
    // A row added as plain text belongs to no game, unlike the one that UpdateGameRow made for
    // game 44.
    games->AddRow("not a game");
    games->Init();
    // Before any press the id is -1, which is not the 0 that a press on a row without a game
    // gives.
    EXPECT_EQ(games->GetSelectedGameId(), -1);
    ASSERT_EQ(games->GetRowCount(), 2);
    const std::string row = games->GetRowText(0);
    EXPECT_EQ(row.substr(0, 9), "\t\tSprint\t");
    // Both player counts are padded to two digits, so 3 of 12 reads "03/12", and the ping is the
    // last cell.
    EXPECT_EQ(row.substr(row.size() - 8), "03/12\t60");

    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        // Rows are 12 units high from the list's top at 100, and 3 more units land inside the row:
        // 103 for the first and 115 for the second.
        const int y = 100 + 12 * row + 3;
        Frame(150, y, 1);
        Frame(150, y, 0);
        ASSERT_EQ(games->GetSelectedIndex(), row);
        EXPECT_EQ(games->GetSelectedGameId(), row == 0 ? 44 : 0);
    }
}

TEST_F(LobbyListsTest, TheCarsTooltipIsEmptyWithoutASelectionAndNamesWhatCannotBeRead)
{
    GameInfo game;
    // A game without a car filter gives an empty tooltip.
    EXPECT_EQ(Options_OnlineGameList::BuildCarsTooltip(game), "");
    // A byte form whose entries run past its end decodes to one entry of unknown class.
    game.carFilter = {20, 5};
    EXPECT_EQ(Options_OnlineGameList::BuildCarsTooltip(game), std::string("|") + Dictionary::Translate("UNKNOWN"));
}

TEST_F(LobbyListsTest, ALostConnectionEndsOnTheFailurePageWithItsReason)
{
    tarn::test::AddPage(*screens_, layer_, Options_OnlinePlayers::kFailurePage);
    auto* players = Unique(new Options_OnlinePlayers(), lobbyids::kLoggedPlayers);
    struct Case {
        const char* reason;
        std::string shown;
    } cases[] = {
        {"Kicked by the host", "Kicked by the host"},
        {"", Dictionary::Translate("Lost connection with the Host")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The case before ended on the failure page, so each one starts again from the page PAGE.
        screens_->GoToPage("PAGE", false);
        players->Update();
        // With no loss reported, Update leaves the page alone, so the change further down comes
        // from the report.
        EXPECT_STRCASEEQ(JoinPages::GetCurrentPageName(), "PAGE");
        NetComm::SetDisconnectText(c.reason);
        NetComm::ReportLostConnection();
        players->Update();
        // A reason that is given is shown as it is; an empty one is replaced by the translated
        // general text.
        EXPECT_EQ(JoinPages::GetJoinFailureText(), c.shown);
        EXPECT_STRCASEEQ(JoinPages::GetCurrentPageName(), Options_OnlinePlayers::kFailurePage);
        // Update has already taken the report, so a later Update will not send the player to the
        // failure page a second time for the same loss.
        EXPECT_FALSE(NetComm::TakeLostConnectionReport());
    }
}

} // namespace
