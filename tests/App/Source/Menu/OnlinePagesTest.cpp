// The message-of-the-day boxes and the competition gizmos, the online ones against the
// project's own server on 127.0.0.1.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "App/Source/Frame/util.h"
#include "App/Source/Menu/competitionwidgets.h"
#include "App/Source/Menu/motdboxes.h"
#include "Platform/System/Desktop.h"
#include "Framework/Dictionary.h"
#include "Framework/ResourceManager.h"
#include "Net/Win32SocketManager.h"
#include "OnlineServer.h"
#include "Platform/Content/Content.h"
#include "WidgetTestSupport.h"
#include "support/LoopbackSockets.h"

using namespace tarn;

namespace {

// The text's width in a font of 5 units a character.
int Width(const std::string& text) { return static_cast<int>(text.size()) * 5; }

// Drops the offsets so that rows can be compared with a plain list of strings.
std::vector<std::string> Texts(const std::vector<O_UrlBox::Row>& rows)
{
    std::vector<std::string> texts;
    for (const auto& row : rows)
        texts.push_back(row.text);
    return texts;
}

// Fixture for the gizmos that talk to a server. It supplies the socket factory they connect
// through, a folder of its own for each test, and a desktop opener that starts nothing.
class OnlinePagesTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        ResourceManager::Instance().RegisterFactory(network::Win32SocketManager::kTypeName,
                                                    &network::CreateWin32SocketManager);
        // The process id and the test's name keep runs that happen at the same time out of each
        // other's folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("vorante-online-pages-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
        // Keeps a link that gets opened from starting a real browser. The setting is global, so
        // TearDown takes it back.
        plat::UseNullDesktopOpener(true);
    }
    void TearDown() override
    {
        plat::UseNullDesktopOpener(false);
        WidgetTest::TearDown();
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that can't be removed does
        // not fail the test.
        std::filesystem::remove_all(folder_, ignored);
    }

    // Server and box share this thread, so neither makes progress unless it is called. Each round
    // lets the server handle what has arrived and then the box read the answer, until the
    // condition holds or the wait runs out.
    template <typename Box>
    bool PumpUntil(onlineserver::OnlineServer& server, Box* box, const std::function<bool()>& done)
    {
        return testing_support::WaitFor([&] {
            server.Poll();
            box->Update();
            return done();
        }, 5000);
    }

    std::filesystem::path folder_;
};

} // namespace

TEST(WebLinkTest, OnlyWebAddressesWithoutBlanksAreOpened)
{
    struct Case {
        const char* text;
        const char* address;
    } cases[] = {
        {"http://example.org/a?b=1", "http://example.org/a?b=1"},
        {"HTTPS://example.org", "HTTPS://example.org"},
        {"www.example.org/news", "http://www.example.org/news"},
        {"www2.example.org", "http://www2.example.org"},
        {"C:\\x www.y", ""},
        {"file:///etc/passwd", ""},
        {"see www.example.org", ""},
        {"http://exa mple.org", ""},
        {"http://example.org/\x01", ""},
        {"-oProxyCommand=x", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebLinkAddress(c.text), c.address) << c.text;
    EXPECT_EQ(WebLinkAddress(nullptr), "");
    EXPECT_FALSE(OpenWebLink("file:///etc/passwd"));
}

TEST(UrlBoxTextTest, EveryWebAddressGetsALineOfItsOwn)
{
    // The blank before the address stays at the end of its line, while the one after it is
    // replaced by the line break.
    EXPECT_EQ(O_UrlBox::PrepareMessage("Visit www.example.org for news"), "Visit \nwww.example.org\nfor news");
    // The carriage return is dropped, and an address that already starts a line gets no second
    // break before it.
    EXPECT_EQ(O_UrlBox::PrepareMessage("a\r\nhttp://www.x.org b"), "a\nhttp://www.x.org\nb");
    // At the very start of the message no break is put in front, and at the very end none behind.
    // Otherwise the box would show an empty row.
    EXPECT_EQ(O_UrlBox::PrepareMessage("www.start.org rest"), "www.start.org\nrest");
    EXPECT_EQ(O_UrlBox::PrepareMessage("end https://x.org"), "end \nhttps://x.org");
}

TEST(UrlBoxTextTest, RowsBreakAtBlanksThenAtCharactersAndKeepTheirOffsets)
{
    // 40 units: eight characters a row.
    auto rows = O_UrlBox::WrapText("one two three", 40, Width);
    // "one two" takes 35 of the 40 units and the next word no longer fits. The blank at the break
    // belongs to neither row.
    EXPECT_EQ(Texts(rows), (std::vector<std::string>{"one two", "three"}));
    // Offsets count in the message, the dropped blank included: seven characters and the blank put
    // "three" at 8.
    EXPECT_EQ(rows[1].offset, 8);

    // A word longer than the row is broken at characters, and so is the rest.
    rows = O_UrlBox::WrapText("abcdefghijkl mn op", 40, Width);
    // After the long word the rest is cut by width alone: "ijkl mn " fills exactly eight
    // characters, its trailing blank included, and "op" is left over.
    EXPECT_EQ(Texts(rows), (std::vector<std::string>{"abcdefgh", "ijkl mn ", "op"}));

    // Lines of their own, an empty one among them.
    rows = O_UrlBox::WrapText("a\n\nb", 40, Width);
    EXPECT_EQ(Texts(rows), (std::vector<std::string>{"a", "", "b"}));
    // Both line breaks count, so "b" is at 3 although it is only the second visible character.
    EXPECT_EQ(rows[2].offset, 3);

    // Nothing fits: one character a row, and the wrap ends.
    rows = O_UrlBox::WrapText("abc", 0, Width);
    // Each row takes at least one character even at width 0, since otherwise the wrap would not
    // advance.
    EXPECT_EQ(Texts(rows), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(UrlBoxTextTest, OnlyAnAddressBetweenBreaksIsALinkAndClicksTakeWholeWords)
{
    const std::string message = O_UrlBox::PrepareMessage("Visit www.example.org for news");
    // The width is far beyond the text, so rows end only at the line breaks that PrepareMessage
    // put in.
    const auto rows = O_UrlBox::WrapText(message, 1000, Width);
    ASSERT_EQ(Texts(rows), (std::vector<std::string>{"Visit ", "www.example.org", "for news"}));
    EXPECT_FALSE(O_UrlBox::IsLinkAt(message, rows[0].offset));
    // The row starts at 7, right after a line break, and another break follows the address. Both
    // are needed for a link.
    EXPECT_TRUE(O_UrlBox::IsLinkAt(message, rows[1].offset));
    EXPECT_FALSE(O_UrlBox::IsLinkAt(message, rows[2].offset));
    // The position is measured in units from the row's left edge, so 3 falls on the first
    // character and the whole word around it is returned.
    EXPECT_EQ(O_UrlBox::WordAt(message, rows[1].text, rows[1].offset, 3, Width), "www.example.org");
    // At 5 units a character, 25 is the start of index 5, the "e" of "news". The row is 40 units
    // wide, so 500 lies beyond its end and gives nothing.
    EXPECT_EQ(O_UrlBox::WordAt(message, rows[2].text, rows[2].offset, 25, Width), "news");
    EXPECT_EQ(O_UrlBox::WordAt(message, rows[2].text, rows[2].offset, 500, Width), "");

    // An address that starts the message is on its own line but no link, and its first
    // word gives nothing to open.
    const std::string first = O_UrlBox::PrepareMessage("www.first.org then");
    const auto firstRows = O_UrlBox::WrapText(first, 1000, Width);
    // At offset 0 there is no line break before the address, so it fails the test for a link.
    EXPECT_FALSE(O_UrlBox::IsLinkAt(first, firstRows[0].offset));
    EXPECT_EQ(O_UrlBox::WordAt(first, firstRows[0].text, firstRows[0].offset, 3, Width), "");

    // Offsets beyond the message give nothing.
    EXPECT_FALSE(O_UrlBox::IsLinkAt(message, 1000));
    EXPECT_EQ(O_UrlBox::WordAt(message, "x y", 1000, 7, Width), "");
}

TEST_F(OnlinePagesTest, TheUrlBoxShowsTheLobbysMessageAndOpensTheClickedAddress)
{
    onlineserver::OnlineServer server{onlineserver::OnlineServerOptions{}};
    // Port 0 lets the system pick a free one, which GetPort then reports, so tests don't compete
    // for a fixed port.
    ASSERT_TRUE(server.Start(0));
    server.AddMessageOfTheDay(0, 0, "Visit www.example.org for news");
    auto* box = Place(new O_UrlBox(), 0, 200, 0, 400);
    box->Init();
    box->OnPageEnter();
    // The box stays hidden until a message has arrived, so an unreachable lobby leaves no empty
    // frame.
    EXPECT_FALSE(box->IsVisible());
    // The lobby's port is fixed, so the test points the box's link at its own server.
    box->GetLink().Open("127.0.0.1:" + std::to_string(server.GetPort()), box, box);
    ASSERT_TRUE(PumpUntil(server, box, [&] { return box->GetRowCount() == 3; }));
    EXPECT_TRUE(box->IsVisible());
    EXPECT_EQ(Rows(*box), (std::vector<std::string>{"Visit ", "www.example.org", "for news"}));
    EXPECT_TRUE(box->IsLinkRow(1));
    box->OnPageLeave();
}

TEST_F(OnlinePagesTest, TheMessageBoxAsksForItsMessageAndShowsTheServersAnswers)
{
    onlineserver::OnlineServer server{onlineserver::OnlineServerOptions{}};
    ASSERT_TRUE(server.Start(0));
    // Stored under -1, the number a box has until it is given another, so the box below asks for
    // this text without being told to.
    server.AddMessageOfTheDay(-1u, 0, "Default text");
    // Message 4 exists only in language 3. Asking for it in language 0 therefore gives a different
    // answer from asking for a number that does not exist.
    server.AddMessageOfTheDay(4, 3, "Other language");

    auto* plain = Place(new Options_MOTDBox(), 0, 200, 0, 400);
    EXPECT_EQ(plain->GetMessageId(), -1);
    // Languages 0, 1 and 5 are asked for as they are, while 6 and 7 fall back to 0.
    for (const auto& [configured, asked] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {5, 5}, {6, 0}, {7, 0}}) {
        Dictionary::SetLanguage(configured);
        EXPECT_EQ(GetMessageLanguage(), asked) << configured;
    }
    // The language is global and the loop leaves it at 7, so it goes back to 0, the language the
    // default text was stored in.
    Dictionary::SetLanguage(0);

    auto* box = Place(new Options_MOTDBox(), 0, 200, 0, 400);
    Feed(box, "HostName=\"127.0.0.1:" + std::to_string(server.GetPort()) + "\"");
    box->Init();
    box->OnPageEnter();
    // Shown as soon as the page is entered, before the server has been polled even once.
    EXPECT_EQ(Rows(*box), std::vector<std::string>{"Retrieving message from server..."});
    ASSERT_TRUE(PumpUntil(server, box, [&] { return Rows(*box) == std::vector<std::string>{"Default text"}; }));
    box->OnPageLeave();

    // The number is changed between leaving and entering, because the request goes out on page
    // entry.
    box->SetMessageNumber(4);
    box->OnPageEnter();
    ASSERT_TRUE(PumpUntil(server, box, [&] {
        return Rows(*box) == std::vector<std::string>{"Message is not available in your language."};
    }));
    box->OnPageLeave();

    // No message 9 was added in any language, so the box shows its general error and not the one
    // about the language.
    box->SetMessageNumber(9);
    box->OnPageEnter();
    ASSERT_TRUE(PumpUntil(server, box, [&] {
        return Rows(*box) == std::vector<std::string>{"Error while retrieving message from server."};
    }));
    box->OnPageLeave();
}

TEST_F(OnlinePagesTest, AFailedConnectionShowsTheErrorInTheMessageBox)
{
    onlineserver::OnlineServer server{onlineserver::OnlineServerOptions{}};
    ASSERT_TRUE(server.Start(0));
    // The server keeps running but turns connections away, so the box has to notice the failed
    // link itself. It shows the same text as for an unknown message.
    server.SetRefusing(true);
    auto* box = Place(new Options_MOTDBox(), 0, 200, 0, 400);
    Feed(box, "HostName=\"127.0.0.1:" + std::to_string(server.GetPort()) + "\"");
    box->OnPageEnter();
    ASSERT_TRUE(PumpUntil(server, box, [&] {
        return Rows(*box) == std::vector<std::string>{"Error while retrieving message from server."};
    }));
}

TEST_F(OnlinePagesTest, TheJoinButtonsCaptionFollowsTheStageAndTheStatus)
{
    // Each row gives a stage, a status and the caption they lead to. In stage 1 with status 1, a
    // server id of 7 makes the button ask for its address, while a spectator is turned down. A
    // stage or status the button doesn't know, such as stage 7 or status 9, leaves the caption as
    // it was.
    struct Case {
        int stage;
        int status;
        bool spectator;
        uint32_t server;
        const char* caption;
    } cases[] = {
        {1, 1, false, 7, "Requesting server information..."},
        {1, 1, true, 0, "Can't join qualification server as spectator"},
        {1, 6, false, 0, "You are disqualified"},
        {1, 3, false, 0, "You are already qualified."},
        {0, 1, false, 0, "JOIN"},
        {2, 1, false, 0, "You are not qualified."},
        {2, 4, false, 0, "You are already activated."},
        {3, 2, false, 0, "You are qualified but are not activated."},
        {3, 3, false, 0, "Semi-final has not yet started."},
        {3, 5, false, 0, "You have advanced to the finals."},
        {3, 0, true, 0, "Semi-final has not yet started."},
        {4, 1, false, 0, "NOT SUPPORTED YET"},
        {6, 1, false, 0, "NOT SUPPORTED YET"},
        {7, 1, false, 0, "old"},
        {1, 9, false, 0, "old"},
    };
    for (const Case& c : cases) {
        auto* button = Place(new Options_SelectOnlineCompetitionButton(), 0, 20, 0, 100);
        button->SetCaption1("COMPETE");
        button->SetCaption2("JOIN");
        button->SetStage(c.stage);
        // Refresh must come while the caption is still JOIN, because the button keeps that text
        // for later. The row for stage 0 expects JOIN back although the caption has been
        // overwritten with "old" by then.
        button->Refresh();
        button->SetCaption2("old");
        button->OnCompetitionStatus("Player", static_cast<uint8_t>(c.status), c.server, c.spectator, false);
        EXPECT_STREQ(button->GetCaption2Text(), c.caption) << c.stage << " " << c.status;
    }
}

TEST_F(OnlinePagesTest, AnOfferedServerEnablesTheButtonAndNoneSaysSo)
{
    auto* button = Place(new Options_SelectOnlineCompetitionButton(), 0, 20, 0, 100);
    button->SetCaption2("JOIN");
    button->SetStage(1);
    button->Refresh();
    EXPECT_TRUE(button->IsDisabled());
    // Status 1 with a server id starts the request that the two address answers below reply to.
    button->OnCompetitionStatus("Player", 1, 3, false, false);
    // Zeros mean that no server was offered. The button says so and can still take a later answer.
    button->OnServerAddress(0, 0);
    EXPECT_STREQ(button->GetCaption2Text(), "No servers available at the moment");
    button->OnServerAddress(0x7F000001u, 1);
    EXPECT_STREQ(button->GetCaption2Text(), "JOIN");
    EXPECT_FALSE(button->IsDisabled());
    EXPECT_EQ(button->GetServerAddress(), 0x7F000001u);
}

TEST_F(OnlinePagesTest, RegistrationStartsTheProgramWithItsArgumentsOrReportsWhyNot)
{
    const std::string program = plat::content::GetContentDir() + "/" + kRegistrationProgram;
    auto* button = Place(new Options_SelectOnlineCompetitionButton(), 0, 20, 0, 100);
    Feed(button, "EnableRegister=YES\nCompetitionId=12");
    button->SetStage(0);
    // With registration enabled, the news that the player is not registered turns the join button
    // into one that starts the registration program.
    button->OnNotRegistered();
    EXPECT_STREQ(button->GetCaption2Text(), "REGISTER");
    EXPECT_TRUE(button->IsRegisterMode());

    const std::string record = (folder_ / "registration.txt").string();
    // The script writes each argument on a line of its own, so the record also shows where one
    // ends and the next begins. The stream is a temporary and closes at the end of this statement,
    // which matters because a file still open for writing may not be executable.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << record << "\"\n";
    ::chmod(program.c_str(), 0755);
    button->OnReleaseHook();
    EXPECT_STREQ(button->GetCaption2Text(), "Waiting for Registration application...");
    EXPECT_TRUE(button->IsDisabled());
    // The record is read straight after this step, so the program must have finished by the time
    // it returns.
    button->Step(0.0f);
    std::ifstream in(record);
    const std::string arguments((std::istreambuf_iterator<char>(in)), {});
    // Only the competition id was fed in by the test. The host and port are the ones the button
    // uses when its settings name none.
    EXPECT_EQ(arguments, "/host\n127.0.0.1\n/port\n809\n/competition\n12\n");
    // TearDown removes only the test's own folder, and the script lies outside it.
    std::filesystem::remove(program);
}

TEST_F(OnlinePagesTest, TheLeaderboardMarksAndAppendsThePlayersRow)
{
    auto* board = Place(new Options_CompetitionLeaderboard(), 0, 200, 0, 400);
    // A second font that differs from the first is what makes the player's row recognisable.
    set_.SetFont2("FONT_TWO");
    Leaderboard standings;
    standings.rows = {{"Ann", 61500, 1, 0}, {"Bo", 62000, 2, 0}};
    // The player is already among the rows, so that row is marked and no further one is added.
    standings.ownRow = {"Bo", 62000, 2, 0};
    board->OnLeaderboard(standings);
    // Times are in milliseconds: 61500 is one minute and 1.5 seconds. Place, name and time are
    // separated by tabs.
    EXPECT_EQ(Rows(*board), (std::vector<std::string>{"1\tAnn\t01:01.500", "2\tBo\t01:02.000"}));
    EXPECT_STREQ(board->GetRowFont(1), "FONT_TWO");
    EXPECT_STRNE(board->GetRowFont(0), "FONT_TWO");

    // This player is not among the rows, so the own row is appended with its real place, 9, and
    // not the 3 its position would suggest.
    standings.ownRow = {"Me", 70000, 9, 0};
    board->OnLeaderboard(standings);
    // Two standings and the own row: the rows of the first call have been replaced, not added to.
    ASSERT_EQ(board->GetRowCount(), 3);
    EXPECT_STREQ(board->GetRowText(2), "9\tMe\t01:10.000");
    EXPECT_STREQ(board->GetRowFont(2), "FONT_TWO");
}
