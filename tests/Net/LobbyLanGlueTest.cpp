// The session manager's side of the lobby and the LAN list: the multiplayer pages' chat,
// users, rooms and game rows, the lobby login of the online pages, the LAN responder and
// the rows read from it, and finding a hosted game in the lobby or on the LAN and joining
// it.
#include "NetCommFixture.h"

#include "App/Source/Menu/lobbyglue.h"
#include "App/Source/Menu/mpbrowser.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Sound/sound.h"
#include "Framework/ResourceManager.h"
#include "Net/Win32SocketManager.h"
#include "NetCommon/GameRecords.h"
#include "NetCommon/MasterServerConnection.h"
#include "NetCommon/landiscovery.h"
#include "NetCommon/lobby.h"
#include "OnlineServer.h"
#include "support/MenuScreens.h"

namespace {

using S = NetSessionSettings;

// Screens whose lobby widgets the test holds; each can be taken off show.
class LobbyScreens : public test::TestScreens {
public:
    // The session manager's code reaches its widgets through this lookup, so returning null while
    // `shown` is false puts it in the position of having no lobby page to draw on.
    Options_BaseGizmo* GetGizmoById(int32_t id) override
    {
        if (!shown)
            return nullptr;
        switch (id) {
        case 34: return &status;
        case 37: return &chat;
        case 38: return &rooms;
        case 40: return &players;
        default: return nullptr;
        }
    }
    // Only the lookup is cut when this is false. The widgets keep their content, so a test can
    // still read them directly and see that nothing changed.
    bool shown = true;
    Options_ScrollingSelect status;
    Options_ScrollingSelect chat;
    Options_OnlineMultiChatList rooms;
    Options_OnlinePlayers players;
};

// Gives each test the fake screens above, a LAN search port of its own and a session manager that
// is reset afterwards.
class LobbyGlueTest : public NetCommTest {
protected:
    void SetUp() override
    {
        NetCommTest::SetUp();
        ResourceManager::Instance().RegisterFactory(network::Win32SocketManager::kTypeName,
                                                    &network::CreateWin32SocketManager);
        // This setting lives outside the fixture and would carry over into later tests, so
        // TearDown puts it back to false.
        plat::net::SetBroadcastKeptLocalForTest(true);
        // The fixture keeps a plain pointer and never deletes it; the screens are taken down
        // through Options_Screens::Destroy in TearDown.
        screens_ = new LobbyScreens();
        // A port found free at run time keeps the test from failing when another process holds a
        // fixed one.
        NetComm::GetLanSearchList().SetReceivePort(testing_support::FreeUdpPort());
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the session manager is reset while the
        // screens still exist, and the base fixture goes last.
        NetComm::Reset();
        Options_Screens::Destroy();
        plat::net::SetBroadcastKeptLocalForTest(false);
        NetCommTest::TearDown();
    }
    // Id and name pairs in the order the widget holds them, so one comparison checks content and
    // order together.
    std::vector<std::pair<uint32_t, std::string>> Players() const { return screens_->players.GetPlayers(); }

    // A row answered as a server would, with the texts of keys 1, 2 and 11.
    static int AddRow(const char* name, const char* product, const char* state, const char* address = "10.0.0.7")
    {
        // The callback runs for a key at a time and writes that key's value. A null product or
        // state leaves its key unwritten, while an empty string is written as empty text; the
        // tests below tell the two apart.
        LanDiscovery answerer(
            [&](LanDiscovery& d) {
                const int key = d.GetCurrentKey();
                if (key == 1)
                    d.WriteText(key, name);
                else if (key == 2 && product)
                    d.WriteText(key, product);
                else if (key == 11 && state)
                    d.WriteText(key, state);
                else if (key == 4)
                    d.WriteInt(key, 4321);
            },
            nullptr);
        // The callback is asked only about keys added here, so a value it could write for another
        // key would never reach the answer.
        for (int key : {1, 2, 11, 4})
            answerer.AddKey(key);
        const std::vector<uint8_t> answer = answerer.BuildAnswer();
        // Stays -1 unless AddAnswer fills it in, which lets callers check that the answer became a
        // row.
        int row = -1;
        NetComm::GetLanSearchList().AddAnswer(answer.data(), static_cast<int>(answer.size()), address, &row);
        return row;
    }

    LobbyScreens* screens_ = nullptr;
};

} // namespace

// ---- The multiplayer pages ----

TEST_F(LobbyGlueTest, ChatLinesShowWhispersInTheirOwnWordsAndFont)
{
    // The sound count is a running total that earlier tests may have raised, so the checks below
    // compare against this starting value.
    const int sounds = Sound::GetInterfaceSoundCount();
    // Two leading slashes mark a whisper the player sent and one slash a whisper received. The
    // text runs to the first bar and the name to the second, so "//gg|Driver2|" gives 'gg' and
    // Driver2.
    NetComm::ShowChatLine("//gg|Driver2|");
    NetComm::ShowChatLine("/hi|Driver3|");
    NetComm::ShowChatLine("<Driver4> plain");
    Options_ScrollingSelect& chat = screens_->chat;
    ASSERT_EQ(chat.GetRowCount(), 3);
    EXPECT_STREQ(chat.GetRowText(0), "You whispered 'gg' to Driver2");
    EXPECT_STREQ(chat.GetRowFont(0), "FT_LISTBOX_SMALL_LIGHT");
    EXPECT_STREQ(chat.GetRowText(1), "Driver3 whispers 'hi'");
    EXPECT_STREQ(chat.GetRowFont(1), "FT_LISTBOX_SMALL_LIGHT");
    EXPECT_STREQ(chat.GetRowText(2), "<Driver4> plain");
    EXPECT_STREQ(chat.GetRowFont(2), "FT_LISTBOX_SMALL");
    // The newest line is the selected one: index 2 of three rows.
    EXPECT_EQ(chat.GetSelectedIndex(), 2);
    EXPECT_EQ(Sound::GetInterfaceSoundCount(), sounds + 3);
    EXPECT_EQ(Sound::GetLastInterfaceSound().sound, 4);
    EXPECT_FLOAT_EQ(Sound::GetLastInterfaceSound().volume, 1.0f);

    // A whisper from the lobby server is cut to its line, never written past it.
    NetComm::ShowChatLine(("/" + std::string(400, 'w') + "|" + std::string(300, 'n') + "|").c_str());
    // The input is 1 + 400 + 1 + 300 + 1 = 703 characters, far more than a row holds. A length of
    // 155 shows that the row is cut and still ends in a terminator.
    EXPECT_EQ(std::strlen(chat.GetRowText(3)), 155u);

    // Off show, nothing is drawn and nothing is played.
    screens_->shown = false;
    NetComm::ShowChatLine("unseen");
    // Four rows are the three lines above plus the long whisper, and the sound count has likewise
    // stopped at four past the start.
    EXPECT_EQ(chat.GetRowCount(), 4);
    EXPECT_EQ(Sound::GetInterfaceSoundCount(), sounds + 4);
}

TEST_F(LobbyGlueTest, ThePlayersListFollowsTheUsersInIdOrderEvenAfterBeingOffShow)
{
    using Rows = std::vector<std::pair<uint32_t, std::string>>;
    NetComm::AddLobbyUser(5, "Eve");
    NetComm::AddLobbyUser(2, "Bob");
    // Id 5 is already taken, so this second add is ignored and the first name stays.
    NetComm::AddLobbyUser(5, "Mallory");
    EXPECT_EQ(Players(), (Rows{{2, "Bob"}, {5, "Eve"}}));
    NetComm::RemoveLobbyUser(2);
    // No user has id 9; removing an unknown id must leave the others alone.
    NetComm::RemoveLobbyUser(9);
    EXPECT_EQ(Players(), (Rows{{5, "Eve"}}));
    screens_->shown = false;
    // The user is recorded although there is no widget to show it. The next add with the page on
    // show redraws the whole list, which is how Ann appears together with Gus.
    NetComm::AddLobbyUser(1, "Ann");
    EXPECT_EQ(Players(), (Rows{{5, "Eve"}}));
    screens_->shown = true;
    NetComm::AddLobbyUser(7, "Gus");
    EXPECT_EQ(Players(), (Rows{{1, "Ann"}, {5, "Eve"}, {7, "Gus"}}));
    NetComm::ClearLobbyUsers();
    EXPECT_TRUE(Players().empty());
    EXPECT_TRUE(NetComm::GetLobbyUsers().empty());

    NetComm::AddChatRoom(3, "Main", false, true);
    // The third argument becomes the room's hasPassword, true for this room only.
    NetComm::AddChatRoom(4, "Closed", true, false);
    ASSERT_EQ(screens_->rooms.GetChannels().size(), 2u);
    EXPECT_TRUE(screens_->rooms.GetChannels()[1].hasPassword);
    NetComm::ClearChatRooms();
    EXPECT_TRUE(screens_->rooms.GetChannels().empty());

    NetComm::ShowGameListPopulating();
    EXPECT_STREQ(screens_->status.GetCaption1().GetText(), "(Populating...)");
    NetComm::ClearGameListStatus();
    EXPECT_STREQ(screens_->status.GetCaption1().GetText(), "");
}

TEST_F(LobbyGlueTest, GameRowsReachOnlyAGameListOnShowAndArePingedInPlace)
{
    GameInfo game;
    game.name = "Sprint";
    // No game list exists yet, so this call has nowhere to put the row and must simply return.
    NetComm::ShowGameRow(7, &game, 5000);
    {
        // Constructing the list registers it and leaving this scope unregisters it. The checks
        // after the block would otherwise find a pointer to a destroyed list.
        Options_OnlineGameList list;
        EXPECT_EQ(Options_OnlineGameList::GetRegistered(), &list);
        EXPECT_TRUE(LobbyGlue::HasLobbyGameList());
        NetComm::ShowGameRow(7, &game, 5000);
        // Rows are keyed by the game's id, so a second call for id 7 changes the ping from 5000 to
        // 42 and adds no second row.
        NetComm::ShowGameRow(7, &game, 42);
        ASSERT_EQ(list.GetGameRows().size(), 1u);
        EXPECT_EQ(list.GetGameRows().at(7).pingMs, 42);
        NetComm::ClearGameRows();
        EXPECT_TRUE(list.GetGameRows().empty());
    }
    EXPECT_EQ(Options_OnlineGameList::GetRegistered(), nullptr);
    EXPECT_FALSE(LobbyGlue::HasLobbyGameList());
}

TEST_F(LobbyGlueTest, TheLobbyLoginGoesWhereTheOnlinePagesAsk)
{
    const std::string profile = gPlayerFile.GetProfileName();
    // This reference is taken once and used after each Reset in the loop, so it relies on Reset
    // keeping the flags at the same place.
    NetComm::LobbyFlags& flags = NetComm::EditLobbyFlags();
    struct Case {
        int32_t target;
        bool gameList;
        const char* page;
        bool loggedIn;
    };
    // A target of 1 or 2 sends the player to that online page with the login still pending. With
    // target 0, the game list flag leads to the LAN list and starts a search; with neither set,
    // the lobby login itself is carried out.
    const Case cases[] = {{1, false, "GARAGEONLINEPAGE", false},
                          {2, false, "TIMETRIAL_ONLINE_PAGE", false},
                          {0, true, "SUMMARY_MPLIST", false},
                          {0, false, "ZRK_ONLINE_GAMELIST", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // Each case starts from a reset manager, so the page, flags and login name of the case
        // before cannot satisfy its checks. The port and search address are then given again.
        NetComm::Reset();
        NetComm::GetLanSearchList().SetReceivePort(testing_support::FreeUdpPort());
        // Points the search of the game list case at the loopback, so that it does not go out on
        // the network.
        NetComm::SetLanSearchAddress("127.0.0.1:9");
        NetComm::SetLobbyPassword("secret");
        flags.onlineTargetPage = c.target;
        flags.showGameListAfterLogin = c.gameList;
        NetComm::ConnectToLobby();
        EXPECT_EQ(NetComm::GetRequestedPage(), c.page);
        EXPECT_EQ(flags.loginPending, c.target != 0);
        EXPECT_EQ(flags.gameListRequested, c.gameList);
        EXPECT_EQ(NetComm::IsLanSearching(), c.gameList);
        EXPECT_EQ(flags.sessionActive, c.loggedIn);
        EXPECT_EQ(NetComm::IsInternetGame(), c.loggedIn);
        // The login name is filled in only when the login is really started, from the player's
        // profile. An empty name shows that the other three cases stopped at choosing a page.
        EXPECT_EQ(NetComm::GetLobby().GetLoginName(), c.loggedIn ? profile : "");
        EXPECT_EQ(NetComm::GetLobby().GetConnection()->GetStatusText(), c.loggedIn ? "Not connected" : "");
        // The password is dropped on all four paths, including those where no login took place.
        EXPECT_EQ(NetComm::GetLobbyPassword(), "");
        if (c.target != 0)
            EXPECT_STREQ(screens_->status.GetCaption1().GetText(), "Please Wait...");
        // Ends the search that the game list case started, before the next case resets the
        // manager.
        NetComm::StopLanSearch();
    }
}

// ---- The LAN list ----

TEST_F(LobbyGlueTest, RowsOfOtherProductsAndOfStagingGamesAreNotRead)
{
    struct Case {
        const char* product;
        const char* state;
        bool read;
        bool notPlaying;
    };
    // A missing or empty product is accepted and a matching one is compared without regard to
    // case. A game in staging is refused even when its product matches. A missing state counts as
    // playing, so notPlaying is false for the first case.
    const Case cases[] = {
        {"", nullptr, true, false},           {nullptr, "openplaying", true, false},
        {"vorante", "closedplaying", true, true}, {"OtherGame", "openplaying", false, false},
        {"VORANTE", "OPENSTAGING", false, false},
    };
    for (const Case& c : cases) {
        const int row = AddRow("Game", c.product, c.state);
        ASSERT_GE(row, 0);
        S settings;
        // Starts as the opposite of the expected value, so the check below passes only if
        // ReadLanGame really wrote it.
        bool notPlaying = !c.notPlaying;
        EXPECT_EQ(NetComm::ReadLanGame(row, settings, nullptr, 0, &notPlaying), c.read) << row;
        if (c.read)
            EXPECT_EQ(notPlaying, c.notPlaying) << row;
    }
    // An answer whose allowed cars are an empty block reads with no cars copied.
    LanDiscovery emptyCars(
        [](LanDiscovery& d) {
            // Only keys 1 and 34 are added below, so the else branch is reached for key 34 alone.
            if (d.GetCurrentKey() == 1)
                d.WriteText(1, "Bare");
            else
                d.WriteBlock(34, nullptr, 0);
        },
        nullptr);
    emptyCars.AddKey(1);
    emptyCars.AddKey(34);
    const std::vector<uint8_t> bare = emptyCars.BuildAnswer();
    int bareRow = -1;
    ASSERT_TRUE(NetComm::GetLanSearchList().AddAnswer(bare.data(), static_cast<int>(bare.size()), "10.0.0.8", &bareRow));
    S settings;
    // The track buffer and the notPlaying pointer are optional outputs: null for both must still
    // read the row.
    ASSERT_TRUE(NetComm::ReadLanGame(bareRow, settings, nullptr, 0, nullptr));
    EXPECT_EQ(settings.U8(S::kAllowedCars), 0);
    // The row count is one past the last valid index, the nearest value that has to be refused.
    EXPECT_FALSE(NetComm::ReadLanGame(NetComm::GetLanServerCount(), settings, nullptr, 0, nullptr));
    // A row with an empty game name is refused even though its product matches.
    EXPECT_FALSE(NetComm::ReadLanGame(AddRow("", "VORANTE", nullptr), settings, nullptr, 0, nullptr));

    // The event of a new row names its sender.
    NetComm::OnLanListEvent(NetComm::GetLanSearchList(), 0, 0);
    EXPECT_STREQ(NetComm::GetStatusText(), "Added 10.0.0.7");
}

TEST_F(LobbyGlueTest, AHostsAnswerIsReadBackIntoItsSettings)
{
    const int base = testing_support::FindFreePortRange(4);
    ASSERT_GT(base, 0);
    NetComm::CreateTransport();
    S hosted;
    // This name has 27 characters and the settings keep 25, so the hosted name already ends in
    // "runs lo" before it is ever sent.
    hosted.SetGameName("A game whose name runs long");
    hosted.SetTrack("Brands");
    hosted.SetU8(S::kWeather, 3);
    hosted.SetU8(S::kDamageMultiplier, 50);
    hosted.SetU8(S::kFlagRules, 2);
    hosted.SetU8(S::kDifficulty, 1);
    // Each session has its own byte, found by adding the session's number to the start of the
    // group.
    hosted.SetU8(S::kRunSessions + S::kQualify, 1);
    hosted.SetU8(S::kRunSessions + S::kSecondRace, 0);
    hosted.SetU8(S::kTireWearMultiplier, 2);
    hosted.SetU8(S::kFuelMultiplier, 3);
    hosted.Bytes()[S::kAllowedCars] = 0xAB;
    int port = 0;
    ASSERT_TRUE(NetComm::HostSession(hosted, "pw", &port));
    // The second port is one past the end: base to base + 4 covers four ports, matching the four
    // reserved above and the four searches counted below.
    NetComm::SetLanResponderPorts(static_cast<uint16_t>(base), static_cast<uint16_t>(base + 4));
    NetComm::StartLanResponder();
    ASSERT_TRUE(NetComm::IsLanResponderRunning());

    {
        // The menus hold the session's lock around their frame; a search's news must not
        // wait for it, or the stop below would wait for the search.
        std::lock_guard<std::recursive_mutex> menuFrame(NetComm::GetMutex());
        NetComm::SearchLanAddress("127.0.0.1");
        ASSERT_TRUE(WaitFor([] { return NetComm::GetLanServerCount() == 1; }, 5000));
        EXPECT_EQ(NetComm::GetLanSearchList().GetSearchSentCount(), 4);
        // While the search runs the game list shows only that it searches.
        if (NetComm::IsLanSearching()) {
            // The search may already have ended by now, so this part is checked only while it
            // still runs.
            Options_MultiGameList searching;
            searching.Rebuild();
            ASSERT_EQ(searching.GetRowCount(), 1);
            EXPECT_STREQ(searching.GetRowText(0), "\t\tSEARCHING...");
        }
        NetComm::StopLanSearch();
    }
    // The stop has to finish the search itself. This text in the trace would mean that the search
    // was left running on its own.
    EXPECT_EQ(ReadTrace().find("left to end alone"), std::string::npos);
    EXPECT_STREQ(NetComm::GetStatusText(), "Added 127.0.0.1");

    S read;
    // Five bytes hold four characters and the terminator, so "Brands" must come back as "Bran" and
    // not run past the buffer.
    char track[5];
    bool notPlaying = true;
    ASSERT_TRUE(NetComm::ReadLanGame(0, read, track, sizeof track, &notPlaying));
    EXPECT_EQ(read.GetGameName(), hosted.GetGameName());
    EXPECT_EQ(read.GetGameName().size(), 25u);
    EXPECT_STREQ(track, "Bran");
    EXPECT_EQ(read.U16(S::kLanPort), port);
    // The hosting player counts as one of the humans, though nobody has joined.
    EXPECT_EQ(read.U8(S::kHumanNodes), 1);
    EXPECT_EQ(read.U8(S::kWeather), 3);
    EXPECT_EQ(read.U8(S::kDamageMultiplier), 50);
    EXPECT_EQ(read.U8(S::kFlagRules), 2);
    EXPECT_EQ(read.U8(S::kDifficulty), 1);
    EXPECT_EQ(read.U8(S::kRunSessions + S::kQualify), 1);
    EXPECT_EQ(read.U8(S::kTireWearMultiplier), 2);
    EXPECT_EQ(read.U8(S::kFuelMultiplier), 3);
    // The test never set this flag in the settings; it comes from hosting with a password.
    EXPECT_TRUE(read.HasFlag(S::kFlagPassword));
    EXPECT_FALSE(read.HasFlag(S::kFlagDedicated));
    EXPECT_EQ(read.U8(S::kAllowedCars), 0xAB);
    EXPECT_EQ(notPlaying, !NetComm::IsAcceptingJoins());
    EXPECT_EQ(NetComm::GetHostedGameName(), hosted.GetGameName());

    // The game list's row: password, name cut to 25 characters, players, row name 0.
    Options_MultiGameList list;
    list.Rebuild();
    ASSERT_EQ(list.GetRowCount(), 1);
    const std::string row = list.GetRowText(0);
    // Columns are parted by tabs: the password mark comes first, then an empty column, then the
    // game's name.
    EXPECT_EQ(row.substr(0, 3), "!\t\t");
    EXPECT_NE(row.find(hosted.GetGameName().substr(0, 25) + "\t"), std::string::npos);
    EXPECT_NE(row.find("\t1/"), std::string::npos);
    EXPECT_STREQ(list.GetRow(0)->GetRowName(), "0");

    NetComm::StopLanResponder();
    EXPECT_FALSE(NetComm::IsLanResponderRunning());
}

TEST_F(LobbyGlueTest, SearchesSendOverTheRangeOrToOnePortAndShowTheirChanges)
{
    const int base = testing_support::FindFreePortRange(5);
    ASSERT_GT(base, 0);
    NetComm::SetLanResponderPorts(static_cast<uint16_t>(base), static_cast<uint16_t>(base + 5));
    // An address with a port is searched on that port alone, so one send is expected. Without a
    // port, the next search covers all five ports from base to base + 4.
    NetComm::SearchLanAddress(("127.0.0.1:" + std::to_string(base + 2)).c_str());
    ASSERT_TRUE(WaitFor([] { return NetComm::GetLanSearchList().GetSearchSentCount() == 1; }));
    NetComm::SearchLanAddress("127.0.0.1");
    // Five, not six: the count belongs to the latest search and does not include the single send
    // before it.
    ASSERT_TRUE(WaitFor([] { return NetComm::GetLanSearchList().GetSearchSentCount() == 5; }));
    NetComm::StopLanSearch();

    // The internet's game list has no LAN search: the list is only emptied.
    AddRow("Old", "VORANTE", nullptr);
    gPlayerFile[pf::MultiplayerEnumType].Set(1);
    // Reading the change flag also clears it. Emptying it here makes sure that the change seen
    // below comes from SearchLan and not from the added row.
    while (NetComm::HasLanListChanged()) {
    }
    NetComm::SearchLan();
    EXPECT_EQ(NetComm::GetLanServerCount(), 0);
    EXPECT_FALSE(NetComm::IsLanSearching());
    EXPECT_TRUE(NetComm::HasLanListChanged());
    EXPECT_FALSE(NetComm::HasLanListChanged());

    // A LAN search changes the list on every poll while it runs, and once after.
    gPlayerFile[pf::MultiplayerEnumType].Set(0);
    NetComm::SearchLan();
    ASSERT_TRUE(NetComm::IsLanSearching());
    int polls = 0;
    // The limit allows at least ten seconds. A search that never ends then fails the check after
    // the loop instead of hanging the test.
    while (NetComm::IsLanSearching() && polls < 10000) {
        EXPECT_TRUE(NetComm::HasLanListChanged());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++polls;
    }
    ASSERT_FALSE(NetComm::IsLanSearching());
    EXPECT_TRUE(NetComm::HasLanListChanged());
    EXPECT_FALSE(NetComm::HasLanListChanged());
}

TEST_F(LobbyGlueTest, TheSortMethodTogglesItsDirectionAndStaysInRange)
{
    // Puts the method at a known value without touching the direction, as the second argument is
    // false.
    NetComm::SetLanSortMethod(0, false, false);
    NetComm::SetLanSortMethod(1, true, false);
    EXPECT_EQ(NetComm::GetLanSortMethod(), 1);
    EXPECT_TRUE(NetComm::IsLanSortAscending());
    // A true second argument turns the direction round: choosing method 1 again makes it
    // descending, and the later call for method 2 makes it ascending. With false, the direction
    // stays as it was.
    NetComm::SetLanSortMethod(1, true, false);
    EXPECT_FALSE(NetComm::IsLanSortAscending());
    NetComm::SetLanSortMethod(1, false, false);
    EXPECT_FALSE(NetComm::IsLanSortAscending());
    NetComm::SetLanSortMethod(2, true, false);
    EXPECT_TRUE(NetComm::IsLanSortAscending());
    // Methods run from 0 to 3, and values outside are pulled to the nearer end: 9 becomes 3 and -4
    // becomes 0.
    NetComm::SetLanSortMethod(9, false, false);
    EXPECT_EQ(NetComm::GetLanSortMethod(), 3);
    NetComm::SetLanSortMethod(-4, false, false);
    EXPECT_EQ(NetComm::GetLanSortMethod(), 0);
    while (NetComm::HasLanListChanged()) {
    }
    // The third argument marks the list as changed, even though the method is already 0.
    NetComm::SetLanSortMethod(0, false, true);
    EXPECT_TRUE(NetComm::HasLanListChanged());
}

// ---- Finding a game and joining it ----

namespace {

// A machine hosting a session on the loopback with its own transport.
struct LoopbackHost {
    // Checks here use EXPECT because the ASSERT macros return from the function, which a
    // constructor does not allow.
    explicit LoopbackHost(Peer& peer) : peer(peer)
    {
        uint8_t identity[VirIvevuv::kSessionIdentityBytes];
        // The version text is the one the joining side reports, so both ends carry the same
        // version.
        VirIvevuv::MakeSessionIdentity(identity, "VORANTE", "test", NetComm::GetVersionText());
        // The description stays locked while it is filled in and handed to HostSession, and is
        // unlocked only after that call has returned.
        VirIvevuv::SessionDescription* description = peer.connection->LockSessionDescription();
        S settings;
        settings.SetGameName("Hosted");
        description->SetData(settings.Bytes(), S::kSize);
        description->maxPlayers = 8;
        description->openFlag = 1;
        EXPECT_EQ(peer.connection->HostSession(identity, description, "", &port), VirIvevuv::kResultOk);
        peer.connection->UnlockSessionDescription(description);
        peer.connection->SetAcceptingJoins(true);
    }
    // Held by reference, so the peer must outlive this host.
    Peer& peer;
    int port = 0;
};

} // namespace

TEST_F(LobbyGlueTest, AGameFoundInTheLobbyOrOnTheLanIsJoinedByItsAddress)
{
    onlineserver::OnlineServer server{onlineserver::OnlineServerOptions{}};
    // Port 0 lets the system choose a free one; the real number is then read back for the master
    // address.
    ASSERT_TRUE(server.Start(0));
    const std::string master = "127.0.0.1:" + std::to_string(server.GetPort());
    LoopbackHost host(NewPeer());

    // The host registers its game with the master server.
    Lobby hostLobby(LobbyUiCallbacks{});
    // The host uses a Lobby object of its own, apart from the session manager's, so that host and
    // player can both talk to the server within one process.
    hostLobby.GetConnection()->SetLobbyAddress(master);
    HostedGameArguments game;
    game.gameName = "Hosted";
    game.track = "Oval";
    // The port the transport was really given, since this is what the player will later connect
    // to.
    game.port = host.port;
    game.maxPlayers = 8;
    hostLobby.HostGame(game);
    ASSERT_TRUE(WaitFor([&] {
        // The server and the host's lobby are driven from inside the wait; nothing else in the
        // test does it, so without these calls the registration would never arrive.
        server.Poll();
        hostLobby.Update();
        return server.GetRegistrations().size() == 1;
    }, 5000));

    // The player logs into the lobby and sees the game with its ping.
    Options_OnlineGameList list;
    NetComm::CreateTransport();
    Lobby& lobby = NetComm::GetLobby();
    lobby.GetConnection()->SetLobbyAddress(master);
    lobby.GetConnection()->SetPingBindAddress(":0");
    lobby.Login("Player", 0, 0);
    ASSERT_TRUE(WaitFor([&] {
        server.Poll();
        lobby.Update();
        // The host's connection is driven here as well, so that it can answer the player's ping.
        host.peer.connection->Wake(0);
        const auto& rows = list.GetGameRows();
        // A new row can show 5000 before any reply has come, so the wait goes on until a lower,
        // measured ping replaces it.
        return rows.size() == 1 && rows.begin()->second.pingMs < 5000;
    }, 5000));
    // The rows are keyed by the same id that FindGame takes.
    const GameInfo* found = lobby.FindGame(list.GetGameRows().begin()->first);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->port, host.port);

    char address[32];
    std::snprintf(address, sizeof address, "%u.%u.%u.%u:%u", found->address >> 24, (found->address >> 16) & 0xFF,
                  (found->address >> 8) & 0xFF, found->address & 0xFF, found->port);
    // A true result means only that the join was started; the state is waited for separately
    // below.
    ASSERT_TRUE(NetComm::JoinByAddress(address, ""));
    ASSERT_TRUE(WaitFor([&] { return Own().GetState() == VirIvevuv::kStateJoined; }, 5000));
    const int32_t joiner = Own().GetLocalNodeId();
    ASSERT_TRUE(WaitFor([&] {
        // The nodes are asked for again on each pass, as the host may not know the player yet when
        // the player already counts itself as joined.
        host.peer.connection->EnumerateNodes();
        for (const auto& [node, data] : host.peer.response.data)
            if (node == joiner)
                return true;
        return false;
    }, 5000));
}

TEST_F(LobbyGlueTest, AGameFoundOnTheLanIsJoinedThroughItsRow)
{
    LoopbackHost host(NewPeer());
    // The host's answer as the search keeps it: its port, from 127.0.0.1.
    LanDiscovery& list = NetComm::GetLanSearchList();
    LanDiscovery answerer(
        [&](LanDiscovery& d) {
            // The row gets a port and no name or product, so joining through it rests on this port
            // and the sender's address alone.
            if (d.GetCurrentKey() == 4)
                d.WriteInt(4, host.port);
        },
        nullptr);
    answerer.AddKey(4);
    const std::vector<uint8_t> answer = answerer.BuildAnswer();
    ASSERT_TRUE(list.AddAnswer(answer.data(), static_cast<int>(answer.size()), "127.0.0.1"));

    NetComm::CreateTransport();
    // The list was empty before, so the answer above is row 0. The call returns once the request
    // is on its way, with the mode at joining.
    ASSERT_TRUE(NetComm::JoinLanServer(0, ""));
    EXPECT_EQ(NetComm::GetRawMode(), kNetClientJoining);
    EXPECT_NE(ReadTrace().find("Sending Join Request to \"127.0.0.1:" + std::to_string(host.port) + "\""),
              std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return Own().GetState() == VirIvevuv::kStateJoined; }, 5000));
    // Only row 0 exists, so index 1 is just past the end and must be refused.
    EXPECT_FALSE(NetComm::JoinLanServer(1, ""));
}
