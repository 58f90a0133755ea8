// The dedicated server's operator pages as a model of their controls, the chat lines as
// the dedicated host and a client read them, and the account that authentication accepts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"
#include "Net/DedicatedServer.h"
#include "Net/GuaranteeTest.h"
#include "Net/ServerPageIds.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "NetCommon/GameRecords.h"
#include "support/ProgramState.h"

namespace {

using namespace tarn;
using Message = DedicatedServer::PageMessage;
using namespace tarn::page_ids;

// The server is one process-wide object, so what a test changes in it is still there for the next
// test unless the fixture resets it.
DedicatedServer& server() { return DedicatedServer::Instance(); }

// Builds one dialog message and hands it to the server. The result says whether the message was
// taken, and many tests rely on that to tell a refused input from an accepted one. What value
// means depends on the control: a list row, a slider position or a tree row. The text carries an
// edit field's content, and rows carries a multiple selection.
bool Send(int dialog, Message::Kind kind, int control, int value = 0, const std::string& text = std::string(),
          std::vector<int> rows = {})
{
    Message message;
    message.kind = kind;
    message.control = control;
    message.value = value;
    message.text = text;
    message.rows = std::move(rows);
    return server().SendPageMessage(dialog, message);
}

// A button press or a box toggle is a command without value or text. A click on a disabled control
// comes back as false.
bool Click(int dialog, int control) { return Send(dialog, Message::kCommand, control); }

DedicatedServer::PageControl Get(int dialog, int control) { return server().GetControl(dialog, control); }

constexpr int kSetUp = DedicatedServer::kDialogSetUp;
constexpr int kEvents = DedicatedServer::kDialogEvents;
constexpr int kSettings = DedicatedServer::kDialogSettings;
constexpr int kStatus = DedicatedServer::kDialogStatus;
constexpr int kCarFilter = DedicatedServer::kDialogCarFilter;

// Base for the page tests. It starts each test from a reset server and leaves none of its state
// behind. Tests write the settings directly through EditSettings and then call Fill, because the
// controls do not follow such direct writes until the page is filled again or receives kShow.
class ServerPagesTest : public testing_support::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The reset comes after the base set-up, so that the server starts over inside the test's
        // own program state, and before the pump, so that the dialogs are handled in their fresh
        // state.
        server().Reset();
        server().PumpDialogs();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: server and network go back to their start while
        // the base fixture's program state still exists.
        server().Reset();
        NetComm::Reset();
        ProgramTest::TearDown();
    }
    // Filling a page does more than copy settings into controls. It also corrects settings that
    // are out of range, as the next test shows when 25 players become 3 during the call.
    static void Fill(int page) { server().InitPage(page); }
};

TEST_F(ServerPagesTest, TheUploadLimitsThePlayersAndTheSliderShowsItsRange)
{
    DedicatedServer::Settings& s = server().EditSettings();
    // A value well above every upload limit used in the first half, so that a cut is visible. It
    // is set back to 25 before further steps for the same reason: without that, a limit that
    // failed to apply would go unnoticed.
    s.maxPlayers = 25;
    Fill(DedicatedServer::kPageSetUp);
    EXPECT_EQ(s.maxPlayers, 3); // 22 kbit/s: truncate(sqrt(11))
    s.maxPlayers = 25;
    EXPECT_FALSE(Get(kSetUp, 1200).enabled); // the upload slider is for "Custom" only
    // Refused because the control is disabled, so neither the upload nor the 25 players change
    // before the next accepted message.
    EXPECT_FALSE(Send(kSetUp, Message::kScroll, 1200, 256));
    EXPECT_FALSE(Send(kSetUp, Message::kSelect, 1042, 6)); // no such connection type
    // Row 5 is "Custom". Choosing it enables the upload slider and sets 102 kbit/s as the starting
    // value.
    ASSERT_TRUE(Send(kSetUp, Message::kSelect, 1042, 5));
    EXPECT_EQ(s.maxPlayers, 7); // 102 kbit/s: truncate(sqrt(51))
    s.maxPlayers = 25;
    ASSERT_TRUE(Send(kSetUp, Message::kScroll, 1200, 256));
    EXPECT_EQ(s.uploadSpeed, 256);
    EXPECT_EQ(s.maxPlayers, 11); // truncate(sqrt(128))
    EXPECT_EQ(Get(kSetUp, 1043).text, "256 kbits/s");
    // A position below the slider's lower end is taken but raised to 22, which gives
    // truncate(sqrt(11)) = 3 players again.
    ASSERT_TRUE(Send(kSetUp, Message::kScroll, 1200, 5));
    EXPECT_EQ(s.uploadSpeed, 22);
    EXPECT_EQ(s.maxPlayers, 3);

    // More players than the slider reaches stay as read until the slider moves.
    s.dsfm = 1;
    // At 10000 kbit/s with DSFM the upload formula gives truncate(sqrt(10000 / 10 / 0.155)) = 80,
    // so the upload does not cut the 40 players and the slider's own range is the one limit left
    // to observe.
    s.connectionType = 4;
    s.uploadSpeed = 10000;
    s.maxPlayers = 40;
    Fill(DedicatedServer::kPageSetUp);
    EXPECT_EQ(Get(kSetUp, 1201).position, 25);
    EXPECT_EQ(s.maxPlayers, 40);
    // Moving the slider writes its clamped position back: 30 asked, 25 stored, and the 40 that was
    // read earlier is gone.
    ASSERT_TRUE(Send(kSetUp, Message::kScroll, 1201, 30));
    EXPECT_EQ(s.maxPlayers, 25);

    // The computer cars never outnumber the places; in arcade mode they stop at nine.
    s.maxPlayers = 8;
    s.maxAiPlayers = 4;
    // The message is handled, yet 12 cars for 8 places leave the earlier 4 standing; the number is
    // not cut down to 8.
    ASSERT_TRUE(Send(kSetUp, Message::kScroll, 1202, 12));
    EXPECT_EQ(s.maxAiPlayers, 4);
    s.maxPlayers = 20;
    s.arcadeMode = true;
    // With 20 places the number of places is no obstacle to 15 cars, so the 9 can come from the
    // arcade limit alone. Here the request is clamped, unlike the one above, which left the old
    // number in place.
    ASSERT_TRUE(Send(kSetUp, Message::kScroll, 1202, 15));
    EXPECT_EQ(s.maxAiPlayers, 9);
}

TEST_F(ServerPagesTest, ACompetitionSetsItsSessionsAndNeedsAPasswordAndNumbersThatRead)
{
    DedicatedServer::Settings& s = server().EditSettings();
    Fill(DedicatedServer::kPageSetUp);
    // Filling a page does not make it the current one. It is shown here so that the later checks
    // can tell whether the button with id 1 left it.
    server().ShowPage(DedicatedServer::kPageSetUp);
    EXPECT_FALSE(Get(kSetUp, 1057).enabled);
    // Mode 1 is the qualifying competition: a single one-lap session with collisions off. The
    // fields for the competition become usable with it.
    ASSERT_TRUE(Send(kSetUp, Message::kSelect, 1044, 1));
    EXPECT_TRUE(s.sessionQualify1);
    EXPECT_FALSE(s.sessionPractice1 || s.sessionRace || s.sessionSecondRace || s.enableCollisions);
    EXPECT_TRUE(s.oneLapQualify);
    EXPECT_TRUE(Get(kSetUp, 1057).enabled);
    // Unset, the results go to NetComm's default results host on the results port.
    EXPECT_EQ(s.resultsReportingIp + ":" + std::to_string(s.resultsReportingPort), NetComm::Competition().resultsServer);
    EXPECT_EQ(s.resultsReportingPort, 812);
    // The sessions chosen by the competition reach the boxes of the events page at once, without
    // that page being filled again.
    EXPECT_FALSE(Get(kEvents, 1009).checked);
    EXPECT_TRUE(Get(kEvents, 1011).checked);

    // A competition without a password blocks the way forward: the click is refused, a message box
    // text is left behind and the page stays.
    EXPECT_FALSE(Click(kSetUp, 1));
    EXPECT_EQ(server().GetLastMessageBox(), "Error: Please provide a password for the competition");
    EXPECT_EQ(server().GetCurrentPage(), DedicatedServer::kPageSetUp);
    // An edit field's text is stored when it loses the focus, and it is cut at the first line
    // break, so "pw\nrest" becomes "pw".
    ASSERT_TRUE(Send(kSetUp, Message::kLoseFocus, 1079, 0, "pw\nrest"));
    EXPECT_EQ(s.competitionPassword, "pw");
    EXPECT_TRUE(Click(kSetUp, 1));
    EXPECT_EQ(server().GetCurrentPage(), DedicatedServer::kPageEvents);

    // The rows build on each other, so their order matters. "42" is stored, the three unreadable
    // texts leave it alone, " 9 " is read despite its spaces and replaces it, and the empty text
    // then leaves 9. A number followed by letters, such as "7x", counts as unreadable as a whole.
    struct Case {
        const char* text;
        bool read;
        int stored;
    } cases[] = {{"42", true, 42}, {"abc", false, 42}, {"x12", false, 42}, {"7x", false, 42}, {" 9 ", true, 9}, {"", false, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(Send(kSetUp, Message::kLoseFocus, 1057, 0, c.text), c.read) << c.text;
        EXPECT_EQ(s.competitionId, c.stored) << c.text;
        // After a refusal the field shows the stored number again, so what the operator sees and
        // what the server uses cannot drift apart.
        EXPECT_EQ(Get(kSetUp, 1057).text, std::to_string(c.stored)) << c.text;
    }
    // Ports end at 65535. A larger number is refused outright and the earlier port stays; it is
    // neither clamped nor wrapped.
    EXPECT_FALSE(Send(kSetUp, Message::kLoseFocus, 1056, 0, "70000")); // no port
    EXPECT_EQ(s.resultsReportingPort, 812);

    // Mode 2 is the full race weekend. It has to undo what mode 1 set, so one-lap qualifying goes
    // off and collisions come back on.
    ASSERT_TRUE(Send(kSetUp, Message::kSelect, 1044, 2));
    EXPECT_TRUE(s.sessionPractice1 && s.sessionQualify1 && s.sessionRace && s.sessionSecondRace);
    EXPECT_TRUE(s.closedQualification && s.enableCollisions);
    EXPECT_FALSE(s.oneLapQualify || s.sessionWarmup || s.sessionPractice2);

    // Off the internet there is no competition, and its box cannot be used.
    ASSERT_TRUE(Click(kSetUp, 1006));
    // The click toggled the internet box off. That clears the competition mode 2 chosen just
    // above, and while the box is off a new choice is refused.
    EXPECT_FALSE(s.lobbyBroadcast);
    EXPECT_EQ(s.competitionMode, 0);
    EXPECT_FALSE(Send(kSetUp, Message::kSelect, 1044, 1));
    EXPECT_FALSE(Get(kSetUp, 1057).enabled);
}

TEST_F(ServerPagesTest, TheEventsPageKeepsTheRaceLengthInRangeAndMovesQueueEntries)
{
    DedicatedServer::Settings& s = server().EditSettings();
    Fill(DedicatedServer::kPageEvents);
    ASSERT_TRUE(Click(kEvents, 1063)); // laps
    // The lap count is held between 1 and 100, and a text that is no number counts as 1. Each
    // change is accepted because the page corrects the field itself, while the competition number
    // refuses bad text and keeps its old value.
    struct Case {
        const char* text;
        const char* shown;
    } laps[] = {{"150", "100"}, {"250", "100"}, {"99", "99"}, {"0", "1"}, {"-4", "1"}, {"x", "1"}, {"42", "42"}};
    for (const Case& c : laps) {
        ASSERT_TRUE(Send(kEvents, Message::kChange, 1060, 0, c.text));
        EXPECT_EQ(Get(kEvents, 1060).text, c.shown) << c.text;
        // Laps and minutes exclude each other: the unit in use holds the length and the other is
        // zero. Code that reads one of them must expect that zero.
        EXPECT_EQ(s.sessionRaceMins, 0);
        EXPECT_EQ(server().GetSessionSettings().sessionRaceLaps, std::stoi(c.shown));
    }
    ASSERT_TRUE(Click(kEvents, 1065)); // minutes
    // Minutes have their own upper end of 120, so 150 becomes 120 here, where the same text gave
    // 100 laps.
    ASSERT_TRUE(Send(kEvents, Message::kChange, 1060, 0, "150"));
    EXPECT_EQ(Get(kEvents, 1060).text, "120");
    EXPECT_EQ(s.sessionRaceMins, 120);
    EXPECT_EQ(server().GetSessionSettings().sessionRaceLaps, 0);

    // The second race needs the first.
    ASSERT_TRUE(Click(kEvents, 1014));
    // Switching the race off takes the second race with it, and the length field is locked because
    // no race is left for it to apply to.
    EXPECT_FALSE(s.sessionRace || s.sessionSecondRace);
    EXPECT_FALSE(Get(kEvents, 1060).enabled);
    EXPECT_FALSE(Send(kEvents, Message::kChange, 1060, 0, "5"));
    // The link works the other way as well: switching on the second race brings the first one
    // back, and the length field with it.
    ASSERT_TRUE(Click(kEvents, 1209));
    EXPECT_TRUE(s.sessionRace && s.sessionSecondRace);
    EXPECT_TRUE(Get(kEvents, 1060).enabled);
    // The number in this field cannot be negative. The message is refused and the field returns to
    // the 30 it held before.
    EXPECT_FALSE(Send(kEvents, Message::kLoseFocus, 1055, 0, "-4"));
    EXPECT_EQ(Get(kEvents, 1055).text, "30");

    server().SetEventsPageQueue({"A", "B", "C"});
    server().ShowPage(DedicatedServer::kPageEvents);
    // One bad row spoils the whole message: row 0 exists, but the selection is refused as a unit,
    // so no half-applied selection can remain.
    EXPECT_FALSE(Send(kEvents, Message::kSelect, 1003, 0, "", {0, 3})); // no row 3
    // Row 2 is "C". With exactly one row selected both move buttons are usable.
    ASSERT_TRUE(Send(kEvents, Message::kSelect, 1003, 0, "", {2}));
    EXPECT_TRUE(Get(kEvents, 1004).enabled && Get(kEvents, 1005).enabled);
    // The selected entry changes places with the one above it, so A, B, C becomes A, C, B.
    ASSERT_TRUE(Click(kEvents, 1004)); // up
    EXPECT_EQ(server().GetEventsPageQueue(), (std::vector<std::string>{"A", "C", "B"}));
    ASSERT_TRUE(Send(kEvents, Message::kSelect, 1003, 0, "", {0, 1}));
    EXPECT_FALSE(Get(kEvents, 1004).enabled || Get(kEvents, 1005).enabled);
    EXPECT_FALSE(Click(kEvents, 1005)); // only one entry moves
    // Removing works on the whole selection, unlike moving. Rows 0 and 1 are now "A" and "C"; both
    // leave the queue and return to the list of tracks on offer.
    ASSERT_TRUE(Click(kEvents, 1002));
    EXPECT_EQ(server().GetEventsPageQueue(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(Get(kEvents, 1000).items, (std::vector<std::string>{"A", "C"}));
    ASSERT_TRUE(Send(kEvents, Message::kSelect, 1000, 0, "", {1}));
    // A double click on the offered list does the work of the add button: "C", selected in row 1,
    // goes to the end of the queue.
    ASSERT_TRUE(Send(kEvents, Message::kDoubleClick, 1000));
    EXPECT_EQ(server().GetEventsPageQueue(), (std::vector<std::string>{"B", "C"}));
}

TEST_F(ServerPagesTest, TheSettingsPageFiltersTheNameLinksItsBoxesAndStarts)
{
    DedicatedServer::Settings& s = server().EditSettings();
    Fill(DedicatedServer::kPageSettings);
    // The name is filtered while it is typed: the angle brackets and the comma disappear, while
    // spaces and the exclamation mark stay.
    ASSERT_TRUE(Send(kSettings, Message::kChange, 1024, 0, "My <Server>, one!"));
    EXPECT_EQ(Get(kSettings, 1024).text, "My Server one!");
    ASSERT_TRUE(Send(kSettings, Message::kLoseFocus, 1024, 0, "Fast\r\nsecond line"));
    EXPECT_EQ(s.raceName, "Fast");
    // The race name holds at most 24 characters and the password below 15. Longer text is accepted
    // and cut, not refused.
    ASSERT_TRUE(Send(kSettings, Message::kLoseFocus, 1024, 0, std::string(40, 'n')));
    EXPECT_EQ(s.raceName, std::string(24, 'n'));
    ASSERT_TRUE(Send(kSettings, Message::kLoseFocus, 1025, 0, "0123456789abcdefgh"));
    EXPECT_EQ(s.password, "0123456789abcde");

    // Row 0 is weather 1, rows 1 to 10 are weather 2 with a tenth of rain per row, so row 3 gives
    // 0.3, and row 11 is weather 0. Row 12 does not exist, and its expected values are those left
    // by row 11, which shows that a refused choice changes nothing.
    struct Weather {
        int index;
        bool taken;
        int weather;
        float rain;
    } weather[] = {{0, true, 1, 0.0f}, {3, true, 2, 0.3f}, {4, true, 2, 0.4f}, {11, true, 0, 0.0f}, {12, false, 0, 0.0f}};
    for (const Weather& w : weather) {
        EXPECT_EQ(Send(kSettings, Message::kSelect, 1032, w.index), w.taken) << w.index;
        EXPECT_EQ(s.weather, w.weather) << w.index;
        EXPECT_FLOAT_EQ(s.rainAmount, w.rain) << w.index;
    }
    EXPECT_FALSE(Send(kSettings, Message::kSelect, 1028, 3)); // flag rules have three entries

    // A click toggles the box, so it is first brought to the unchecked state, whatever its
    // starting value. The next click then surely switches it on.
    if (Get(kSettings, 1013).checked) {
        ASSERT_TRUE(Click(kSettings, 1013));
    }
    ASSERT_TRUE(Click(kSettings, 1013)); // automatic gears bring the clutch
    EXPECT_TRUE(Get(kSettings, 1014).checked);
    EXPECT_FALSE(Get(kSettings, 1014).enabled);
    ASSERT_TRUE(Click(kSettings, 1013));
    EXPECT_TRUE(Get(kSettings, 1014).enabled);

    // Super pole is set up as possible first: there is a qualifying session and the option is on.
    // The settings are written behind the page's back, so kShow has to bring the controls up to
    // date before the click.
    s.sessionQualify1 = true;
    server().EditSessionSettings().superPole = true;
    ASSERT_TRUE(Send(kSettings, Message::kShow, 0));
    ASSERT_TRUE(Click(kSettings, 1209)); // one lap qualifying leaves no room for super pole
    EXPECT_TRUE(s.oneLapQualify);
    EXPECT_FALSE(server().GetSessionSettings().superPole);
    EXPECT_FALSE(Get(kSettings, 1213).enabled);

    // The aid boxes are read at the start.
    ASSERT_TRUE(Get(kSettings, 1009).enabled);
    // The box is brought to unchecked by a click only if needed. The check that follows shows that
    // the click alone does not yet reach the session settings.
    if (Get(kSettings, 1009).checked) {
        ASSERT_TRUE(Click(kSettings, 1009));
    }
    EXPECT_TRUE(server().GetSessionSettings().aidAllowed[0]);
    // The start button is normally enabled by the server's loop, which does not run in this test,
    // so the test enables it by hand.
    server().SetButtonEnabled(DedicatedServer::kButtonStart, true);
    // Starting reads the aid boxes into the session settings, queues one start command and moves
    // to the status page. It also disables its own button, so that a second click cannot queue a
    // second start.
    ASSERT_TRUE(Click(kSettings, 1034));
    EXPECT_FALSE(server().GetSessionSettings().aidAllowed[0]);
    EXPECT_EQ(server().GetQueuedCommands(), (std::vector<int32_t>{DedicatedServer::kCommandStart}));
    EXPECT_EQ(server().GetCurrentPage(), DedicatedServer::kPageStatus);
    EXPECT_FALSE(Click(kSettings, 1034)); // until the loop enables it again
}

// A name the server keeps reaches the game lists as it was typed: the settings page keeps
// exactly the bytes that the lobby's cleaning passes.
TEST(ServerRaceNameTest, TheServerKeepsExactlyTheCharactersTheLobbyPasses)
{
    // Collects the bytes that survive, in ascending order, for the checks on the whole set after
    // the loop.
    std::string kept;
    for (int byte = 0; byte < 256; ++byte) {
        // The count-and-character constructor is needed for byte 0: a C string would end there and
        // give an empty text, while this one holds a single zero byte.
        const std::string one(1, static_cast<char>(byte));
        std::string filtered = one;
        // The filter edits the text in place and returns whether it took anything out. For a
        // single byte, true must therefore mean that the text is now empty.
        const bool removed = DedicatedServer::FilterRaceName(filtered);
        // A byte counts as unacceptable if the lobby's cleaning changes it in any way, by
        // replacing it as well as by dropping it. The two functions must be changed together or
        // this comparison breaks.
        EXPECT_EQ(removed, CleanGameName(one) != one) << byte;
        EXPECT_EQ(filtered.empty(), removed) << byte;
        kept += filtered;
    }
    // Pins the size of the set. Without it, two filters that both let nothing through would agree
    // on every byte and pass.
    EXPECT_EQ(kept.size(), 76u);
    // The kept bytes must also survive when cleaned as one text, in case the cleaning treats a
    // longer name differently from a single character.
    EXPECT_EQ(CleanGameName(kept), kept);
}

TEST_F(ServerPagesTest, ArcadeModeFixesTheRulesAndTheSessions)
{
    DedicatedServer::Settings& s = server().EditSettings();
    // Values that arcade mode has to overrule: too many computer cars, extra sessions, other
    // weather and damage. If they started at the arcade values, the checks below would prove
    // nothing.
    s.maxAiPlayers = 20;
    s.sessionPractice1 = s.sessionSecondRace = true;
    s.weather = 2;
    s.damageMultiplier = 70;
    Fill(DedicatedServer::kPageEvents);
    // A race length of 7 laps is entered as well. It must survive, since arcade mode fixes which
    // sessions run but leaves the lap count to the operator.
    ASSERT_TRUE(Click(kEvents, 1063));
    ASSERT_TRUE(Send(kEvents, Message::kChange, 1060, 0, "7"));
    s.arcadeMode = true;
    // ApplyArcadeMode works from the settings' flag, so the flag is set first. The same call with
    // the flag cleared is what leaves the mode further down.
    server().ApplyArcadeMode();
    EXPECT_TRUE(s.sessionQualify1 && s.sessionRace);
    EXPECT_FALSE(s.sessionPractice1 || s.sessionPractice2 || s.sessionWarmup || s.sessionSecondRace);
    EXPECT_EQ(server().GetSessionSettings().sessionRaceLaps, 7);
    EXPECT_EQ(s.sessionRaceMins, 0);
    EXPECT_EQ(s.weather, 1);
    EXPECT_EQ(s.damageMultiplier, 0);
    EXPECT_EQ(s.maxAiPlayers, 9);
    EXPECT_TRUE(s.preventFalseStart);
    EXPECT_TRUE(server().GetSessionSettings().aidAllowed[11]);
    EXPECT_TRUE(NetComm::GetArcadeFlag());
    // While arcade mode is on, the controls for what it fixes are locked, and a click on a session
    // box is refused.
    EXPECT_FALSE(Get(kEvents, 1073).enabled); // the car filter
    EXPECT_FALSE(Click(kEvents, 1009));

    s.arcadeMode = false;
    // Leaving the mode takes back the aid, the network flag and the lock on the car filter.
    server().ApplyArcadeMode();
    EXPECT_FALSE(server().GetSessionSettings().aidAllowed[11]);
    EXPECT_FALSE(NetComm::GetArcadeFlag());
    EXPECT_TRUE(Get(kEvents, 1073).enabled);
}

// Three tracks: Alder and Cove race online, Birch is kept off multiplayer; the server's
// list names Cove.
TEST_F(ServerPagesTest, TheEventsPageOffersTheOnlineTracksAndQueuesTheListedOnes)
{
    ConfigNode* races = gGameDatabase.AddNode("SeasonRaces", "", "Test.gdb", nullptr);
    for (const char* id : {"Alder", "Birch", "Cove"}) {
        // Each track is set up in two places under the same id: a file below GameData/Locations
        // and a node below SeasonRaces. The short name in the node is what the lists show.
        WriteContentFile(std::string("GameData/Locations/") + id + "/" + id + ".TRK",
                         std::string("SceneFile=") + id + ".scn\n");
        ConfigNode* race = gGameDatabase.AddNode(id, "", "Test.gdb", races);
        gGameDatabase.AddNode("TrackNameShort", (std::string("Short ") + id).c_str(), "Test.gdb", race);
        if (std::string(id) == "Birch")
            gGameDatabase.AddNode("NonMP", "1", "Test.gdb", race);
    }
    // The loader counts Birch too, so keeping it off the page is the work of the page and not of
    // the track list.
    ASSERT_EQ(RaceSetup::LoadTrackList(), 3);
    // The entry names its track by id, with -1 for the index, so the page has to find "Cove" by
    // name.
    server().SetTracks({DedicatedServer::Track{-1, "Cove"}});
    Fill(DedicatedServer::kPageEvents);
    // A track is in one of the two lists at a time. Cove is already queued and Birch is not for
    // multiplayer, which leaves Alder as the single track on offer.
    EXPECT_EQ(Get(kEvents, 1000).items, (std::vector<std::string>{"Short Alder"}));
    EXPECT_EQ(server().GetEventsPageQueue(), (std::vector<std::string>{"Short Cove"}));
    ASSERT_TRUE(Send(kEvents, Message::kSelect, 1000, 0, "", {0}));
    ASSERT_TRUE(Click(kEvents, 1001)); // >>
    EXPECT_EQ(server().GetEventsPageQueue(), (std::vector<std::string>{"Short Cove", "Short Alder"}));
    EXPECT_TRUE(Get(kEvents, 1000).items.empty());
}

// GTA holds A-Car and A-Car2, OTH holds O-Car.
TEST_F(ServerPagesTest, TheCarFilterTreeTogglesClassesAndCarsButNeverEmptiesTheSelection)
{
    // The class nodes and the car files must exist before the two loads below read them. A car
    // joins its class by the name in its Classes line.
    ConfigNode* classes = gGameDatabase.AddNode("SpecialClassesNew", "", "test", nullptr);
    gGameDatabase.AddNode("ID", "3", "test", gGameDatabase.AddNode("GTA", "GT A", "test", classes));
    gGameDatabase.AddNode("ID", "5", "test", gGameDatabase.AddNode("OTH", "Others", "test", classes));
    WriteContentFile("GameData/Teams/T/C1.car", "Number=\"1\"\nClasses=\"GTA\"\nModel=\"A-Car\"\nModelID=9\n");
    WriteContentFile("GameData/Teams/T/C2.car", "Number=\"2\"\nClasses=\"GTA\"\nModel=\"A-Car2\"\nModelID=12\n");
    WriteContentFile("GameData/Teams/T/C3.car", "Number=\"3\"\nClasses=\"OTH\"\nModel=\"O-Car\"\nModelID=50\n");
    ASSERT_EQ(RaceSetup::LoadVehicleList(), 3);
    ASSERT_EQ(CarClassManager::Load(), 0);
    // The selection starts as the whole class GTA and nothing else, which puts one class fully in,
    // one fully out and the root in between.
    CarClassManager::GetCurrentFilter().Clear();
    CarClassManager::GetCurrentFilter().AddEntry("GTA", true);
    // The fixture's reset ran before these classes and cars existed, so it is repeated to let the
    // server take up the new tree and selection.
    server().Reset();
    server().PumpDialogs();

    // Messages to the tree name a row by its index in the flat list. Looking the index up by name
    // keeps the test independent of the order in which classes and cars are listed.
    const auto find = [](const char* name) {
        const auto tree = server().GetCarFilterTree();
        for (size_t i = 0; i < tree.size(); ++i)
            if (tree[i].name == name)
                return static_cast<int>(i);
        return -1;
    };
    const auto check = [&find](const char* name) { return server().GetCarFilterTree()[find(name)].check; };
    using Item = DedicatedServer::CarFilterItem;
    ASSERT_EQ(server().GetCarFilterTree().size(), 6u); // the root, two classes, three cars
    EXPECT_EQ(check("GTA"), Item::kIncluded);
    EXPECT_EQ(check("O-Car"), Item::kExcluded);
    EXPECT_EQ(check("Classes"), Item::kPartial);

    // The filter works as a modal dialog: the events page behind it stays disabled until the
    // filter is closed.
    ASSERT_TRUE(Click(kEvents, 1073));
    EXPECT_FALSE(server().IsDialogEnabled(kEvents));
    // Taking one of two cars out leaves its class partly selected. The state of a class follows
    // from its cars.
    ASSERT_TRUE(Send(kCarFilter, Message::kSelect, 0, find("A-Car")));
    EXPECT_EQ(check("GTA"), Item::kPartial);
    EXPECT_EQ(check("A-Car"), Item::kExcluded);
    // The last car of the selection stays.
    EXPECT_FALSE(Send(kCarFilter, Message::kSelect, 0, find("A-Car2")));
    EXPECT_EQ(check("A-Car2"), Item::kIncluded);
    // A click on a partly selected class would take it out altogether. A-Car2 is the last car
    // chosen, so that would empty the selection and is refused.
    EXPECT_FALSE(Send(kCarFilter, Message::kSelect, 0, find("GTA")));
    // With O-Car added the selection no longer hangs on GTA, so the very click that was refused
    // before now goes through.
    ASSERT_TRUE(Send(kCarFilter, Message::kSelect, 0, find("OTH")));
    EXPECT_EQ(check("O-Car"), Item::kIncluded);
    ASSERT_TRUE(Send(kCarFilter, Message::kSelect, 0, find("GTA")));
    EXPECT_EQ(check("GTA"), Item::kExcluded);
    // A right click selects this one row and nothing else. It leads straight from "O-Car alone" to
    // "A-Car alone", so the selection is not empty in between.
    ASSERT_TRUE(Send(kCarFilter, Message::kRightClick, 0, find("A-Car")));
    EXPECT_EQ(check("OTH"), Item::kExcluded);
    EXPECT_EQ(check("A-Car"), Item::kIncluded);
    EXPECT_FALSE(Send(kCarFilter, Message::kRightClick, 0, 0)); // never the root
    // The root cannot be closed; a class can.
    EXPECT_FALSE(Send(kCarFilter, Message::kCollapse, 0, 0));
    EXPECT_TRUE(server().GetCarFilterTree()[0].expanded);
    // Opening and closing a class changes what is shown, not what is selected; the selection
    // checked at the end is still the one from the right click.
    ASSERT_TRUE(Send(kCarFilter, Message::kExpand, 0, find("GTA")));
    ASSERT_TRUE(Send(kCarFilter, Message::kCollapse, 0, find("GTA")));
    EXPECT_FALSE(server().GetCarFilterTree()[find("GTA")].expanded);
    EXPECT_FALSE(Send(kCarFilter, Message::kSelect, 0, 99));
    EXPECT_FALSE(server().GetSettings().filter.empty());

    // OK hands the selection from the dialog to the filter the game runs with, and enables the
    // events page again.
    ASSERT_TRUE(Click(kCarFilter, 1));
    EXPECT_TRUE(server().IsDialogEnabled(kEvents));
    CarSelection& running = CarClassManager::GetCurrentFilter();
    // One entry for GTA that lists A-Car by name. A partly selected class has to name its cars, or
    // A-Car2 would be let in as well.
    ASSERT_EQ(running.CountEntries(), 1);
    EXPECT_EQ(running.GetEntryAt(0)->GetClassName(), "GTA");
    EXPECT_EQ(running.GetEntryAt(0)->GetVehicles(), (std::vector<std::string>{"A-Car"}));
}

TEST_F(ServerPagesTest, EachConnectionTypeSetsItsUploadAndLimitsThePlayers)
{
    DedicatedServer::Settings& s = server().EditSettings();
    // The first four fields are the input and the last three the result. The computer cars are cut
    // along with the places, as in the first row, where 10 become 7. In the last row 5 players are
    // below the limit of 7 and stay: the upload sets a ceiling, not a target.
    struct Case {
        int type;
        int dsfm;
        int players;
        int ai;
        int upload;
        int maxPlayers;
        int maxAi;
    } cases[] = {
        {2, 0, 16, 10, 102, 7, 7},     // truncate(sqrt(102 / 10 / 0.2))
        {4, 0, 20, 10, 10000, 20, 10}, // room for more than the field
        {1, 1, 20, 3, 51, 5, 3},       // truncate(sqrt(51 / 10 / 0.155))
        {5, 0, 5, 2, 102, 5, 2},
    };
    for (const Case& c : cases) {
        s.dsfm = c.dsfm;
        // Each round starts from 10000 kbit/s, so that filling the page does not cut anything, and
        // the player numbers are written after the fill. The cut seen below then comes from the
        // chosen connection type alone.
        s.connectionType = 4;
        s.uploadSpeed = 10000;
        Fill(DedicatedServer::kPageSetUp);
        s.maxPlayers = c.players;
        s.maxAiPlayers = c.ai;
        ASSERT_TRUE(Send(kSetUp, Message::kSelect, 1042, c.type)) << c.type;
        EXPECT_EQ(s.connectionType, c.type);
        EXPECT_EQ(s.uploadSpeed, c.upload) << c.type;
        EXPECT_EQ(s.maxPlayers, c.maxPlayers) << c.type;
        EXPECT_EQ(s.maxAiPlayers, c.maxAi) << c.type;
        EXPECT_EQ(Get(kSetUp, 1200).enabled, c.type == 5) << c.type; // the upload slider is for "Custom"
    }

    // The slider reaches 25; more players are kept only with DSFM.
    s.dsfm = 0;
    // The upload is still the 102 kbit/s of the last round, for which the page allowed 7 players.
    // SetMaxPlayers does not apply that limit; it stops at the slider's end.
    server().SetMaxPlayers(40);
    EXPECT_EQ(s.maxPlayers, 25);
    s.dsfm = 1;
    server().SetMaxPlayers(40);
    EXPECT_EQ(s.maxPlayers, 40);
    EXPECT_EQ(Get(kSetUp, 1201).position, 25);
    EXPECT_EQ(Get(kSetUp, 1201).rangeMax, 25);
    // The field tells the real number, while the slider beside it stands at its end.
    EXPECT_EQ(Get(kSetUp, 1036).text, "40");
    // The lower end is two players, with DSFM as well.
    server().SetMaxPlayers(1);
    EXPECT_EQ(s.maxPlayers, 2);
}

TEST_F(ServerPagesTest, TheArcadeEntryLeadsTheDifficultyListWhenTheGameHasIt)
{
    DedicatedServer::Settings& s = server().EditSettings();
    // The feature switch belongs to the global game object and outlives the test, so its value is
    // remembered here and put back at the end.
    const bool arcadeGame = gGame.IsFeatureEnabled("RCADE");
    ASSERT_TRUE(gGame.SetFeatureEnabled("RCADE", false));
    Fill(DedicatedServer::kPageSetUp);
    ASSERT_EQ(Get(kSetUp, 1033).items, (std::vector<std::string>{"NOVICE", "SEMI-PRO", "PRO"}));
    // Without the arcade entry the list has three rows, so row 3 does not exist, and a row number
    // equals the difficulty.
    EXPECT_FALSE(Send(kSetUp, Message::kSelect, 1033, 3));
    ASSERT_TRUE(Send(kSetUp, Message::kSelect, 1033, 2));
    EXPECT_EQ(s.difficultyMode, 2);
    EXPECT_FALSE(s.arcadeMode);

    ASSERT_TRUE(gGame.SetFeatureEnabled("RCADE", true));
    // The list is built when the page is filled, so switching the feature on shows after another
    // fill. From here on a row is the difficulty plus one.
    Fill(DedicatedServer::kPageSetUp);
    const std::vector<std::string> levels = Get(kSetUp, 1033).items;
    ASSERT_EQ(levels.size(), 4u);
    // A match of rfind at position 0 means "starts with", so the rest of the entry's text is left
    // open.
    EXPECT_EQ(levels[0].rfind("KESTRO", 0), 0u);
    EXPECT_EQ(levels[2], "SEMI-PRO");
    EXPECT_EQ(Get(kSetUp, 1033).selection, 3); // difficulty 2 behind the arcade entry
    // Choosing the arcade entry also sets the difficulty to 0, so the earlier difficulty of 2 is
    // not kept for later.
    ASSERT_TRUE(Send(kSetUp, Message::kSelect, 1033, 0));
    EXPECT_TRUE(s.arcadeMode);
    EXPECT_EQ(s.difficultyMode, 0);
    EXPECT_TRUE(Get(kSetUp, 1034).enabled); // the arcade variants
    // Row 2 now means difficulty 1. The same row gave 2 in the shorter list, so the shift has to
    // be applied in both directions.
    ASSERT_TRUE(Send(kSetUp, Message::kSelect, 1033, 2));
    EXPECT_FALSE(s.arcadeMode);
    EXPECT_EQ(s.difficultyMode, 1);
    EXPECT_FALSE(Get(kSetUp, 1034).enabled);
    gGame.SetFeatureEnabled("RCADE", arcadeGame);
}

TEST_F(ServerPagesTest, TheSettingsPageShowsTheWeatherAndKeepsTheAiStrengthInRange)
{
    DedicatedServer::Settings& s = server().EditSettings();
    // The way back from setting to row, the counterpart of the test that selects rows: rain of 0.5
    // is row 5 and full rain is row 10, next to the dry weather 0 in row 11.
    struct Weather {
        int weather;
        float rain;
        int entry;
    } weather[] = {{2, 0.5f, 5}, {1, 0.0f, 0}, {0, 0.0f, 11}, {2, 1.0f, 10}};
    for (const Weather& w : weather) {
        s.weather = w.weather;
        s.rainAmount = w.rain;
        Fill(DedicatedServer::kPageSettings);
        EXPECT_EQ(Get(kSettings, 1032).selection, w.entry) << w.weather << " " << w.rain;
    }
    // Without an "AIStrength" preset the computer drivers drive at 80 % at least.
    struct Strength {
        int asked;
        int kept;
    } strengths[] = {{70, 80}, {120, 110}, {95, 95}};
    // Strength is held between 80 and 110. The setter and the slider must agree, so each value
    // goes through both: 70 becomes 80 and 120 becomes 110 either way.
    for (const Strength& c : strengths) {
        server().SetAiStrength(c.asked);
        EXPECT_EQ(s.aiStrength, c.kept) << c.asked;
        ASSERT_TRUE(Send(kSettings, Message::kScroll, 1203, c.asked));
        EXPECT_EQ(Get(kSettings, 1039).text, std::to_string(c.kept) + "%");
        EXPECT_EQ(Get(kSettings, 1203).rangeMin, 80);
        EXPECT_EQ(Get(kSettings, 1203).rangeMax, 110);
    }
}

// The competition's password is a secret of the operator: it stays in its own field and
// out of every other page, the status caption, the console's status and the trace.
TEST_F(ServerPagesTest, TheCompetitionPasswordShowsOnlyInItsOwnField)
{
    // Tracing is turned on with its file in the test's own user directory, so that there is a
    // trace to search at the end.
    Trace::SetLevelFromCommandLine("trace=2", UserDir() + "/UserData/Log/");
    const std::string secret = "Zq7-hidden";
    Fill(DedicatedServer::kPageSetUp);
    // The password field needs a competition, so one is chosen first. The text then goes in as a
    // change and a loss of focus, the two messages that typing leads to.
    ASSERT_TRUE(Send(kSetUp, Message::kSelect, 1044, 2));
    ASSERT_TRUE(Send(kSetUp, Message::kChange, 1079, 0, secret));
    ASSERT_TRUE(Send(kSetUp, Message::kLoseFocus, 1079, 0, secret));
    ASSERT_TRUE(Click(kSetUp, 1));
    // Every page is filled once more with the password in place, so that a copy of it in some
    // other control would show up in the search.
    for (const int page : {DedicatedServer::kPageSetUp, DedicatedServer::kPageStatus, DedicatedServer::kPageEvents,
                           DedicatedServer::kPageSettings})
        Fill(page);
    server().SetStatusCaption();
    NetComm::SetLobbyGame(7, 9, 2, "127.0.0.1:812", server().GetSettings().competitionPassword.c_str());
    // The password did reach the network side. Without this, the searches below could succeed
    // simply because there was nothing to leak.
    EXPECT_EQ(NetComm::EditCompetition().password, secret);

    EXPECT_EQ(Get(kSetUp, 1079).text, secret);
    for (const int dialog : {kSetUp, kEvents, kSettings, kStatus, kCarFilter, int(DedicatedServer::kDialogBanList),
                             int(DedicatedServer::kDialogLog), int(DedicatedServer::kDialogClosing)})
        for (int id = 0; id < 1300; ++id) {
            // The one place where the text is allowed. The same id in another dialog is still
            // searched.
            if (dialog == kSetUp && id == 1079)
                continue;
            const DedicatedServer::PageControl control = Get(dialog, id);
            EXPECT_EQ(control.text.find(secret), std::string::npos) << dialog << " " << id;
            for (const std::string& item : control.items)
                EXPECT_EQ(item.find(secret), std::string::npos) << dialog << " " << id;
        }
    EXPECT_EQ(server().GetStatusCaption().find(secret), std::string::npos);
    EXPECT_EQ(server().StatusText().find(secret), std::string::npos);
    EXPECT_EQ(server().GetLastMessageBox().find(secret), std::string::npos);
    std::ifstream in(std::filesystem::path(UserDir()) / "UserData/Log/trace.txt");
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The trace must contain the line about the competition. An empty or unwritten file would
    // otherwise pass the check that follows.
    EXPECT_NE(trace.find("Competition 7 on server 9"), std::string::npos);
    EXPECT_EQ(trace.find(secret), std::string::npos);
}

// A dedicated host with the server's own record and two players: node 5 (Alice, whose
// account authentication verified) and node 6 (Mallory).
class ServerPlayersPagesTest : public ServerPagesTest {
protected:
    // Fills the player table by hand, as if the server and two players had connected. Position i
    // ties a record to its node, and nodeToRecord leads back from the node to the position, so all
    // three must agree.
    void SetUp() override
    {
        ServerPagesTest::SetUp();
        NetComm::SetMode(kNetDedicatedHost);
        NetPlayerTable& table = NetCommImpl::Table();
        const struct {
            int32_t node;
            const char* name;
        } players[] = {{1, "[Server]"}, {5, "Alice"}, {6, "Mallory"}};
        for (int i = 0; i < 3; ++i) {
            table.records[i].SetDriverName(players[i].name);
            // Nobody holds a slot yet. Tests that need a player in a car assign the slot
            // themselves.
            table.records[i].SetSlot(NetPlayerInfo::kNoSlot);
            table.nodes[i].node = players[i].node;
            table.nodeToRecord[players[i].node] = i;
        }
        table.playerCount = 3;
        // Node 5 has a verified account and node 6 has none, a difference the ban tests build on.
        NetComm::SetAccountOfNode(5, 4242);
        // Some tests count the messages that a chat line leaves in this queue, so it has to start
        // empty.
        IncomingMessages().Clear();
    }
    // A kick is read from the list of recorded kicks. The player's record stays in the table until
    // a test takes it out.
    static bool WasKicked(int32_t node)
    {
        for (const NetKickRecord& kick : NetCommImpl::Kicks())
            if (kick.node == node)
                return true;
        return false;
    }
    // A step of one second is longer than the wait between two refreshes of the status page, so
    // each call really brings the rows and buttons up to date.
    static void Refresh()
    {
        server().SetState(DedicatedServer::kStateRunning);
        server().UpdateStatusPage(1.0f);
    }
    // Delivers a chat line as if it had come over the network. The payload is the speaker's node
    // in four bytes followed by the text without a terminating zero, so the size is the text plus
    // 4. The speaker is what the message claims and the sender is where it came from; tests set
    // them apart to see which one counts.
    static void Chat(int32_t sender, int32_t speaker, const std::string& text)
    {
        NetMessage record;
        ASSERT_TRUE(record.Init(kFamilyRaceControl, 6, static_cast<int>(text.size()) + 4, 0, 0.0f, kClassGuaranteed));
        std::memcpy(record.Payload(), &speaker, sizeof speaker);
        std::memcpy(record.Payload() + 4, text.data(), text.size());
        record.SetSender(sender);
        NetComm::DispatchMessage(record);
    }
};

TEST_F(ServerPlayersPagesTest, ClientRowsFollowThePlayersAndOnlyThoseWithAPlaceCanBeKicked)
{
    NetPlayerTable& table = NetCommImpl::Table();
    // Alice is a driver without a slot, which reads as still joining. Mallory keeps the default
    // kind and reads as a spectator. The server's own record gets no row.
    table.records[1].SetKind(NetPlayerInfo::kKindDriver);
    Refresh();
    EXPECT_EQ(Get(kStatus, 1033).items,
              (std::vector<std::string>{"Joining Server... (id: 5)", "SPECTATOR (id: 6)"}));
    // Each row carries its node number, so a button acts on the right player even though row and
    // node differ.
    EXPECT_EQ(Get(kStatus, 1033).itemData, (std::vector<int64_t>{5, 6}));
    // Kicking is closed to a driver who is still joining, open for a spectator without a slot, and
    // closed for a node that is not in the table.
    EXPECT_FALSE(server().CanKick(5)); // still without a slot
    EXPECT_TRUE(server().CanKick(6));
    EXPECT_FALSE(server().CanKick(9));

    ASSERT_TRUE(Send(kStatus, Message::kSelect, 1033, 0));
    EXPECT_FALSE(Get(kStatus, 1006).enabled);
    EXPECT_FALSE(Click(kStatus, 1006));
    ASSERT_TRUE(Send(kStatus, Message::kSelect, 1033, 1));
    EXPECT_TRUE(Get(kStatus, 1006).enabled);
    EXPECT_TRUE(Get(kStatus, 1009).enabled);
    EXPECT_FALSE(Send(kStatus, Message::kSelect, 1033, 2));
    // After the kick the button goes off, so the same player cannot be kicked twice by a second
    // click.
    ASSERT_TRUE(Click(kStatus, 1006));
    EXPECT_TRUE(WasKicked(6));
    EXPECT_FALSE(Get(kStatus, 1006).enabled);

    // A player who leaves loses its row; one who changes keeps its place.
    table.records[2].SetKind(NetPlayerInfo::kKindCoDriver);
    table.records[2].SetSlot(3);
    // The third record falls outside the count and no longer belongs to a player, even though its
    // kind and slot were just filled in.
    table.playerCount = 2;
    Refresh();
    EXPECT_EQ(Get(kStatus, 1033).items, (std::vector<std::string>{"Joining Server... (id: 5)"}));
    // A co-driver with a slot is listed under the name in the player's own record, without slot or
    // weight.
    table.records[1].SetKind(NetPlayerInfo::kKindCoDriver);
    table.records[1].SetSlot(2);
    Refresh();
    EXPECT_EQ(Get(kStatus, 1033).items, (std::vector<std::string>{"Alice (id: 5)"}));

    // A driver's row names the slot's driver, the slot and the car's handicap weight.
    Slot& car = gDynMan.GetSlot(3);
    // The slot's driver gets a name unlike the player's, so that the row shows which of the two it
    // uses. For a driver it is the slot's.
    std::snprintf(car.GetDriver(car.GetCurrentDriver()).name, sizeof car.GetDriver(0).name, "%s", "A. Driver");
    car.GetVehicle().SetHandicapWeight(25.0f);
    table.records[1].SetKind(NetPlayerInfo::kKindDriver);
    table.records[1].SetSlot(3);
    Refresh();
    EXPECT_EQ(Get(kStatus, 1033).items, (std::vector<std::string>{"A. Driver (id: 5) (s: 3) (w: 25 kg)"}));
    EXPECT_EQ(Get(kStatus, 1033).itemData, (std::vector<int64_t>{5}));
    // The slots are global, so weight and name are cleared again for the tests that follow.
    car.GetVehicle().SetHandicapWeight(0.0f);
    car.GetDriver(car.GetCurrentDriver()).name[0] = '\0';
}

TEST_F(ServerPlayersPagesTest, KickAndBanNeedsTheInternetAndBansTheVerifiedAccount)
{
    Refresh();
    server().EditSettings().lobbyBroadcast = false;
    // Alice has the default kind here, not that of a joining driver, so she could be kicked. What
    // blocks the ban button is the missing internet connection alone.
    ASSERT_TRUE(Send(kStatus, Message::kSelect, 1033, 0));
    EXPECT_FALSE(Get(kStatus, 1009).enabled);
    EXPECT_FALSE(Click(kStatus, 1009));
    EXPECT_FALSE(WasKicked(5));

    server().EditSettings().lobbyBroadcast = true;
    // The row is chosen again so that the button's state is worked out under the changed setting.
    ASSERT_TRUE(Send(kStatus, Message::kSelect, 1033, 0));
    ASSERT_TRUE(Click(kStatus, 1009));
    EXPECT_TRUE(WasKicked(5));
    // A ban is kept under the account number, with the name for display. The number comes from
    // authentication and not from anything the player typed.
    EXPECT_EQ(server().GetBans(), (std::map<uint32_t, std::string>{{4242, "Alice"}}));
    EXPECT_EQ(Get(DedicatedServer::kDialogBanList, 1000).items, (std::vector<std::string>{"4242 - Alice"}));

    const int banList = DedicatedServer::kDialogBanList;
    EXPECT_FALSE(Click(banList, 1004)); // nothing selected
    EXPECT_FALSE(Send(banList, Message::kSelect, 1000, 1));
    ASSERT_TRUE(Send(banList, Message::kSelect, 1000, 0));
    // Removing takes the selected entry out and leaves nothing selected, so the button is disabled
    // again.
    ASSERT_TRUE(Click(banList, 1004));
    EXPECT_TRUE(server().GetBans().empty());
    EXPECT_FALSE(Get(banList, 1004).enabled);
}

TEST_F(ServerPlayersPagesTest, TheSendLineIsSaidAsTheServerAndAStressTestLineStartsTheTest)
{
    GuaranteeTest::Reset();
    EXPECT_FALSE(Click(kStatus, 1007)); // empty field
    // The command is recognised in any mix of upper and lower case. A missing or unreadable number
    // gives a rate of 0, as in "/StressTest fast".
    struct Case {
        const char* line;
        float rate;
    } cases[] = {{"/stresstest 10", 10.0f}, {"/StressTest", 0.0f}, {"/StressTest fast", 0.0f}, {"hello", 0.0f}};
    for (const Case& c : cases) {
        // Clears the rate of the row before, so that a 10 left over from the first line cannot be
        // mistaken for a result of the next.
        GuaranteeTest::Reset();
        ASSERT_TRUE(Send(kStatus, Message::kChange, 1024, 0, c.line));
        ASSERT_TRUE(Click(kStatus, 1007));
        EXPECT_FLOAT_EQ(GuaranteeTest::Get().rate, c.rate) << c.line;
        // Command or not, the line is said to the players, followed by a space. The server's own
        // chat list shows it with "> " in front.
        EXPECT_EQ(server().GetPendingChat(), std::string(c.line) + " ") << c.line;
        EXPECT_EQ(server().GetChatLines().back(), std::string("> ") + c.line);
        // A sent line leaves the field empty, and the send button is locked until there is text
        // again.
        EXPECT_TRUE(Get(kStatus, 1024).text.empty());
        EXPECT_FALSE(Get(kStatus, 1007).enabled);
    }
    ASSERT_TRUE(Send(kStatus, Message::kChange, 1024, 0, std::string(100, 'x')));
    EXPECT_EQ(Get(kStatus, 1024).text.size(), 80u);
}

TEST_F(ServerPlayersPagesTest, TheDedicatedHostTakesVoteCommandsAndNamesTheRealSpeaker)
{
    // Vote commands are taken by the host and not relayed, in any case of letters, but they still
    // appear in its chat list. The other lines are both relayed and shown.
    struct Case {
        int32_t speaker;
        const char* text;
        bool relayed;
        const char* shown;
    } cases[] = {
        {5, "/callvote nextsession", false, "Alice: /callvote nextsession"},
        {5, "/VOTE yes", false, "Alice: /VOTE yes"},
        {5, "good race", true, "Alice: good race"},
        // A line that claims another player's node speaks for its sender.
        {6, "I am Mallory", true, "Alice: I am Mallory"},
        // Only a server starts clients: from a player the words are a line like any other.
        {5, "/startclients", true, "Alice: /startclients"},
    };
    for (const Case& c : cases) {
        IncomingMessages().Clear();
        const size_t lines = server().GetChatLines().size();
        // The sender is node 5 in every row, while the claimed speaker varies. The expected name
        // is Alice even where the line claims node 6.
        Chat(5, c.speaker, c.text);
        EXPECT_EQ(IncomingMessages().GetCount(), c.relayed ? 1 : 0) << c.text;
        if (c.shown) {
            ASSERT_EQ(server().GetChatLines().size(), lines + 1) << c.text;
            EXPECT_EQ(server().GetChatLines().back(), c.shown);
        } else {
            EXPECT_EQ(server().GetChatLines().size(), lines) << c.text;
        }
    }
    // None of the rows may have changed the launch state, above all not the player's
    // "/startclients".
    EXPECT_EQ(NetCommImpl::GetAutoLaunchState(), -1);
}

TEST_F(ServerPlayersPagesTest, AClientShowsLinesUnderTheSpeakersNameAndKeepsTheLastSixtyFour)
{
    NetComm::SetMode(kNetClient);
    NetCommImpl::EditWaitingMessages().clear();
    // Both lines come from node 1, the server that passes them on, so the name is taken from the
    // speaker in the payload. Node 77 is not in the table, and its line is shown under "SERVER".
    Chat(1, 5, "hi");
    Chat(1, 77, "welcome");
    EXPECT_EQ(NetCommImpl::WaitingMessages(), (std::vector<std::string>{"Alice: hi", "SERVER: welcome"}));
    for (int i = 0; i < 70; ++i)
        Chat(1, 5, "line " + std::to_string(i));
    ASSERT_EQ(NetCommImpl::WaitingMessages().size(), NetCommImpl::kMaxWaitingMessages);
    EXPECT_EQ(NetCommImpl::WaitingMessages().front(), "Alice: line 6");
    // Posting hands the waiting lines on and empties the list, so a line is not posted twice.
    NetCommImpl::PostWaitingMessages();
    EXPECT_TRUE(NetCommImpl::WaitingMessages().empty());
}

TEST_F(ServerPlayersPagesTest, AnAcceptedAccountIsRecordedUnlessItIsBanned)
{
    // Node 6 starts without an account. Acceptance records the number and sets the node's status
    // to 1.
    ASSERT_TRUE(NetCommImpl::AcceptAuthenticatedAccount(6, 777));
    EXPECT_EQ(NetComm::GetAccountOfNode(6), 777u);
    EXPECT_EQ(NetComm::GetNodeAuthenticationStatus(6), 1);
    EXPECT_FALSE(WasKicked(6));

    server().Ban(888, "Banned");
    // The ban is checked before anything is recorded: node 5 is kicked and its earlier account
    // 4242 stays, not the banned 888.
    EXPECT_FALSE(NetCommImpl::AcceptAuthenticatedAccount(5, 888));
    EXPECT_TRUE(WasKicked(5));
    EXPECT_EQ(NetComm::GetAccountOfNode(5), 4242u);
}

// Weights for the chosen player or the whole field: the player of node 6 drives the car of
// slot 3, and a computer car runs in slot 7.
TEST_F(ServerPlayersPagesTest, HandicapWeightGoesToTheChosenPlayerOrTheWholeFieldAndIsCleared)
{
    Slot& own = gDynMan.GetSlot(3);
    Slot& other = gDynMan.GetSlot(7);
    // Ties slot 3 to node 6. This is how a weight meant for a player finds the car.
    NetCommImpl::Table().hostSlots[3] = 6;
    own.GetVehicle().SetController(kControllerRemote, false);
    other.GetVehicle().SetController(kControllerComputer, false);
    // The list of vehicles is rebuilt after the controllers change, and its count is made the
    // active one, so that both cars belong to the field for the buttons that act on everyone.
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    Refresh();

    ASSERT_TRUE(Send(kStatus, Message::kScroll, kStatusWeight, 400));
    EXPECT_EQ(Get(kStatus, kStatusWeight).position, 150); // the slider's end
    EXPECT_EQ(Get(kStatus, kStatusWeightField).text, "150");
    ASSERT_TRUE(Send(kStatus, Message::kScroll, kStatusWeight, 80));
    EXPECT_FALSE(Click(kStatus, kStatusApply)); // nobody chosen yet

    // Alice (node 5) has no car: her weight goes nowhere.
    ASSERT_TRUE(Send(kStatus, Message::kSelect, kStatusClients, 0));
    // The click is accepted because a player is chosen, but without a car there is nothing to
    // load. It must not fall back to some other car.
    ASSERT_TRUE(Click(kStatus, kStatusApply));
    EXPECT_LT(own.GetVehicle().GetHandicapWeight(), 1.0f);
    EXPECT_LT(other.GetVehicle().GetHandicapWeight(), 1.0f);

    ASSERT_TRUE(Send(kStatus, Message::kSelect, kStatusClients, 1));
    // The counter runs on through the program, so the check compares it with its value just before
    // the click.
    const int sent = NetComm::GetPenaltiesSentCount();
    ASSERT_TRUE(Click(kStatus, kStatusApply));
    EXPECT_EQ(own.GetVehicle().GetHandicapWeight(), 80.0f);
    EXPECT_EQ(NetComm::GetPenaltiesSentCount(), sent + 1); // the weights go to the clients
    EXPECT_LT(other.GetVehicle().GetHandicapWeight(), 1.0f);
    // Clearing sets the chosen player's weight back to none, whatever the slider shows; it still
    // stands at 80 here.
    ASSERT_TRUE(Click(kStatus, kStatusClear));
    EXPECT_LT(own.GetVehicle().GetHandicapWeight(), 1.0f);

    ASSERT_TRUE(Send(kStatus, Message::kScroll, kStatusWeight, 25));
    ASSERT_TRUE(Click(kStatus, kStatusApplyAll));
    EXPECT_EQ(own.GetVehicle().GetHandicapWeight(), 25.0f);
    EXPECT_EQ(other.GetVehicle().GetHandicapWeight(), 25.0f);
    ASSERT_TRUE(Click(kStatus, kStatusClearAll));
    EXPECT_LT(own.GetVehicle().GetHandicapWeight(), 1.0f);
    EXPECT_LT(other.GetVehicle().GetHandicapWeight(), 1.0f);

    // Both cars are taken out of the global field again and the list is rebuilt to match.
    for (Slot* slot : {&own, &other})
        slot->GetVehicle().SetController(kControllerNone, false);
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
}

TEST_F(ServerPlayersPagesTest, TheHostsStartClientsLineSendsAClientIntoTheRace)
{
    NetComm::SetMode(kNetClient);
    // Marks record 0 as the server. Its lines can then be taken as commands, which an ordinary
    // player's cannot.
    NetCommImpl::Table().records[0].SetFlags(NetPlayerInfo::kFlagServerNode);
    NetCommImpl::EditWaitingMessages().clear();
    // The server sends the longer spelling; the shorter one is taken as well.
    for (const char* words : {"/startclients", "/startclient"}) {
        // -1 stands for no launch asked for. It is set again for each spelling, so that the second
        // cannot pass on the result of the first.
        NetCommImpl::SetAutoLaunchState(-1);
        Chat(1, 1, words);
        EXPECT_EQ(NetCommImpl::GetAutoLaunchState(), 2) << words;
        EXPECT_EQ(IncomingMessages().GetCount(), 0) << words; // a command, not a line to show
        EXPECT_TRUE(NetCommImpl::WaitingMessages().empty()) << words;
    }
    // A line that only mentions the word, or the words from a player, are ordinary lines.
    NetCommImpl::SetAutoLaunchState(-1);
    // Both lines come from node 1 like the real command, but their speaker is node 5. The first
    // also shows that the command must be the line itself and not a word within it.
    Chat(1, 5, "no /startclients yet");
    Chat(1, 5, "/startclients");
    EXPECT_EQ(NetCommImpl::GetAutoLaunchState(), -1);
    EXPECT_EQ(NetCommImpl::WaitingMessages(),
              (std::vector<std::string>{"Alice: no /startclients yet", "Alice: /startclients"}));
}

// On a competition server every accepted account waits ten seconds for the results
// server's word; a node still waiting then is sent off.
TEST_F(ServerPlayersPagesTest, ACompetitionSendsOffAPlayerTheResultsServerLeavesUnanswered)
{
    ASSERT_TRUE(NetCommImpl::AcceptAuthenticatedAccount(6, 777));
    EXPECT_TRUE(NetCommImpl::CompetitionTimers().empty()); // no competition

    NetComm::EditCompetition().mode = 1;
    // Node 6 was accepted before the competition began and got no timer then, so it is accepted
    // again under the new mode.
    ASSERT_TRUE(NetCommImpl::AcceptAuthenticatedAccount(6, 777));
    ASSERT_TRUE(NetCommImpl::AcceptAuthenticatedAccount(5, 4242));
    EXPECT_EQ(NetCommImpl::CompetitionTimers(), (std::map<int32_t, float>{{5, 10.0f}, {6, 10.0f}}));
    // Node 5's answer came (the results server confirmed it); node 6's never does.
    NetComm::SetNodeAuthenticationStatus(5, 3);
    // 19 steps of half a second make 9.5 seconds, just short of the limit; the step after the loop
    // reaches 10. Halves are exact in floating point, so no rounding blurs the border.
    for (int i = 0; i < 19; ++i)
        NetCommImpl::UpdateCompetitionConnection(0.5f);
    EXPECT_FALSE(WasKicked(6));
    NetCommImpl::UpdateCompetitionConnection(0.5f);
    EXPECT_TRUE(WasKicked(6));
    EXPECT_FALSE(WasKicked(5));
    // The timer goes together with the player. One that stayed would run out again at the next
    // update.
    EXPECT_EQ(NetCommImpl::CompetitionTimers().count(6), 0u);
}

TEST_F(ServerPlayersPagesTest, TheStatusTextsFollowTheServersStateAndRefreshAtMostEverySecond)
{
    using Texts = DedicatedServer::StatusTexts;
    const auto texts = [] { return server().GetStatusTexts(); };
    server().SetState(DedicatedServer::kStateStart);
    // A tenth of a second is enough here: in these states the texts follow at once, and the wait
    // between refreshes concerns the running state.
    server().UpdateStatusPage(0.1f);
    EXPECT_EQ(texts().gameName, "Starting server...");
    EXPECT_TRUE(texts().connection.empty() && texts().vote.empty());
    EXPECT_FALSE(Get(kStatus, 1033).enabled);
    for (const uint32_t state : {DedicatedServer::kStateLoadNext, DedicatedServer::kStateReload}) {
        server().SetState(state);
        server().UpdateStatusPage(0.1f);
        EXPECT_EQ(texts().gameName, "Loading...") << state;
        EXPECT_TRUE(texts().uptime.empty() && texts().players.empty()) << state;
    }

    server().SetState(DedicatedServer::kStateRunning);
    server().UpdateStatusPage(0.1f);
    const Texts running = texts();
    EXPECT_EQ(running.frameRate, "N/A"); // no vehicle on the track
    EXPECT_EQ(running.connection, "Modem (22 kbps)");
    // Two players on three places. The server's own record is in the table but is not counted.
    EXPECT_EQ(running.players, "2 / 3");
    EXPECT_EQ(running.difficulty, "NOVICE");
    EXPECT_EQ(running.version, std::string(NetComm::GetVersionText()) + "/2");
    EXPECT_EQ(running.vote, "No vote in progress");
    EXPECT_TRUE(Get(kStatus, 1033).enabled);

    // While running the texts wait 0.9 s between two refreshes.
    struct Case {
        int upload;
        int sessionType;
        int phase;
        const char* connection;
        const char* session;
    } cases[] = {
        {51, 6, 5, "ISDN (51 kbps)", "Race - Green"},
        {205, 7, 8, "Broadband (205 kbps)", "SecondRace - Checkered"},
        {9999, 0, 0, "Broadband (9999 kbps)", "Testing"},
        {10000, 3, 0, "LAN (10000 kbps)", "Qualifying"},
    };
    for (const Case& c : cases) {
        server().EditSettings().uploadSpeed = c.upload;
        gGame.SetSessionType(c.sessionType);
        gGame.SetRacePhase(c.phase);
        // The first half second is below the 0.9 second wait, so the old text must still stand.
        // The second half brings the sum to 1.0 and the new text appears.
        const std::string before = texts().connection;
        server().UpdateStatusPage(0.5f);
        EXPECT_EQ(texts().connection, before) << c.upload;
        server().UpdateStatusPage(0.5f);
        EXPECT_EQ(texts().connection, c.connection);
        EXPECT_EQ(texts().session, c.session);
    }
    gGame.SetRacePhase(0);

    // The uptime counts the running loop's time (a practice without drivers never ends).
    gGame.SetSessionType(1);
    server().SetGameDriven(false);
    // One long step of 3725 seconds is 3600 + 2 * 60 + 5, shown as 1:02:05 with minutes and
    // seconds filled up to two digits.
    server().RunFrame(3725.0f);
    ASSERT_EQ(server().GetState(), DedicatedServer::kStateRunning);
    server().UpdateStatusPage(1.0f);
    EXPECT_EQ(texts().uptime, "1:02:05");

    // A vote shows its issue and its count; a kick vote its count alone.
    ServerVote& vote = server().GetVote();
    vote.Reset();
    // The caller's own vote counts as a yes, so the text starts at one for and none against, with
    // the number of votes needed in brackets.
    vote.Call(ServerVote::kIssueNextSession, NetComm::GetLocalNodeId(), 0);
    ASSERT_TRUE(vote.IsInProgress());
    server().UpdateStatusPage(1.0f);
    EXPECT_EQ(texts().vote, "Next Session - 1/0 (" + std::to_string(vote.GetNeeded()) + ")");
    Slot& target = gDynMan.GetSlot(3);
    // A kick vote needs somebody to kick, so slot 3 is given a remote driver for the duration of
    // the vote.
    target.GetVehicle().SetController(kControllerRemote, false);
    vote.Reset();
    vote.Call(ServerVote::kIssueKickPlayer, NetComm::GetLocalNodeId(), 3);
    ASSERT_TRUE(vote.IsInProgress());
    server().UpdateStatusPage(1.0f);
    EXPECT_EQ(texts().vote, " - 1/0 (" + std::to_string(vote.GetNeeded()) + ")");
    target.GetVehicle().SetController(kControllerNone, false);
    vote.Reset();
    gGame.SetSessionType(0);
}

// "Start Clients" needs every record ready, two at least, their cars ready, and waits 4 s
// after "Next Session".
TEST_F(ServerPlayersPagesTest, StartClientsWaitsForEveryPlayerAndForTheNewSession)
{
    NetPlayerTable& table = NetCommImpl::Table();
    // All three records are made ready, the server's own included, since the button asks for every
    // record in the table.
    for (int i = 0; i < 3; ++i)
        table.records[i].SetFlags(NetPlayerInfo::kFlagReady);
    Slot& first = gDynMan.GetSlot(3);
    Slot& second = gDynMan.GetSlot(7);
    for (Slot* slot : {&first, &second}) {
        slot->GetVehicle().SetController(kControllerRemote, false);
        slot->SetMarkedReady(true);
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gGame.SetSessionType(1);
    // Reads the button afresh at each call, as its state changes with every refresh of the page.
    const auto enabled = [] { return server().IsButtonEnabled(DedicatedServer::kButtonStartClients); };
    Refresh();
    EXPECT_TRUE(enabled());

    // Each row breaks one condition and repairs it again. The lambdas capture nothing, so that
    // they convert to plain function pointers, and therefore reach the table and the slots through
    // their global access.
    struct Case {
        const char* what;
        void (*spoil)();
        void (*mend)();
    } cases[] = {
        {"a record not ready", [] { NetCommImpl::Table().records[2].SetFlags(0); },
         [] { NetCommImpl::Table().records[2].SetFlags(NetPlayerInfo::kFlagReady); }},
        {"a car not ready", [] { gDynMan.GetSlot(7).SetMarkedReady(false); }, [] { gDynMan.GetSlot(7).SetMarkedReady(true); }},
        {"the results session", [] { gGame.SetSessionType(8); }, [] { gGame.SetSessionType(1); }},
    };
    for (const Case& c : cases) {
        c.spoil();
        Refresh();
        EXPECT_FALSE(enabled()) << c.what;
        // The button has to come back after the repair. This shows that the broken condition was
        // the sole reason, and it gives the next row a clean start.
        c.mend();
        Refresh();
        EXPECT_TRUE(enabled()) << c.what;
    }

    ASSERT_TRUE(Click(kStatus, 1005)); // Next Session
    EXPECT_FALSE(enabled());
    // The wait must be exceeded, not merely reached: after the fourth second the button is still
    // off, and the fifth step turns it on.
    for (int second = 1; second <= 4; ++second) {
        server().UpdateStatusPage(1.0f);
        EXPECT_FALSE(enabled()) << second;
    }
    server().UpdateStatusPage(1.0f);
    EXPECT_TRUE(enabled());

    // Readiness and controllers belong to the global slots and are put back, followed by the
    // vehicle list that depends on them.
    for (Slot* slot : {&first, &second}) {
        slot->SetMarkedReady(false);
        slot->GetVehicle().SetController(kControllerNone, false);
    }
    gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
    gGame.SetSessionType(0);
}

TEST_F(ServerPlayersPagesTest, KickAndBanWithoutAVerifiedAccountOnlyKicksAndTheBanListIsKept)
{
    Refresh();
    ASSERT_TRUE(Send(kStatus, Message::kSelect, 1033, 1)); // Mallory: no verified account
    ASSERT_TRUE(Click(kStatus, 1009));
    EXPECT_TRUE(WasKicked(6));
    // A ban needs an account number to be kept under. Without one the button still kicks but
    // leaves no entry, neither in the list nor in the dialog.
    EXPECT_TRUE(server().GetBans().empty());
    EXPECT_TRUE(Get(DedicatedServer::kDialogBanList, 1000).items.empty());

    const int banList = DedicatedServer::kDialogBanList;
    server().Ban(4242, "Alice");
    // Written out with one entry in it, so that the empty list found at the end can only come from
    // the later save.
    ASSERT_TRUE(server().SaveBanList());
    ASSERT_TRUE(Click(kStatus, 1073)); // Bans...
    EXPECT_TRUE(server().IsDialogVisible(banList));
    EXPECT_EQ(Get(banList, 1000).items, (std::vector<std::string>{"4242 - Alice"}));
    ASSERT_TRUE(Send(banList, Message::kSelect, 1000, 0));
    ASSERT_TRUE(Click(banList, 1004)); // Remove
    EXPECT_TRUE(Get(banList, 1000).items.empty());
    ASSERT_TRUE(Click(banList, 1)); // OK saves the list
    EXPECT_FALSE(server().IsDialogVisible(banList));
    // This ban exists in memory alone. Loading replaces it with the saved list, which is empty:
    // that proves both that OK saved the removal and that loading does not merge.
    server().Ban(5, "Other");
    ASSERT_TRUE(server().LoadBanList());
    EXPECT_TRUE(server().GetBans().empty());
}

TEST_F(ServerPlayersPagesTest, TheChatKeepsItsLast128LinesAndExitStopsTheServerButEscapeDoesNot)
{
    for (int i = 0; i < 129; ++i)
        server().AddChatLine("line " + std::to_string(i));
    ASSERT_EQ(server().GetChatLines().size(), 128u);
    EXPECT_EQ(server().GetChatLines().front(), "line 1");
    EXPECT_EQ(server().GetChatView(), 127); // the newest line stays in view
    // Scrolled back, the list keeps its line in view while the oldest lines go.
    ASSERT_TRUE(Send(kStatus, Message::kScroll, 1034, 100));
    server().AddChatLine("line 129");
    EXPECT_EQ(server().GetChatView(), 99);
    EXPECT_EQ(server().GetChatLines()[99], "line 101");
    EXPECT_FALSE(Send(kStatus, Message::kScroll, 1034, 128));
    // Back at the last row the view follows new lines again. Whether it follows depends on its
    // standing at the end when the line arrives.
    ASSERT_TRUE(Send(kStatus, Message::kScroll, 1034, 127));
    server().AddChatLine("line 130");
    EXPECT_EQ(server().GetChatView(), 127);

    server().SetGameDriven(false);
    server().SetState(DedicatedServer::kStateRunning);
    server().ShowPage(DedicatedServer::kPageStatus);
    // Escape is refused even with the number 2, the id of the Exit button, so an accidental key
    // press does not end a running server.
    EXPECT_FALSE(Send(kStatus, Message::kEscape, 0));
    EXPECT_FALSE(Send(kStatus, Message::kEscape, 2));
    EXPECT_EQ(server().GetCurrentPage(), DedicatedServer::kPageStatus);
    EXPECT_LT(server().GetWindowState(), 3);
    EXPECT_TRUE(server().RunFrame(0.01f));

    // Exit shows the closing page and sets the window state to 3. The next pass of the loop
    // reports its end by returning false and leaves the server in the shut-down state.
    ASSERT_TRUE(Click(kStatus, 2)); // Exit
    EXPECT_EQ(server().GetCurrentPage(), DedicatedServer::kPageClosing);
    EXPECT_TRUE(server().IsDialogVisible(DedicatedServer::kDialogClosing));
    EXPECT_EQ(server().GetWindowState(), 3);
    EXPECT_FALSE(server().RunFrame(0.01f)); // the loop ends
    EXPECT_EQ(server().GetState(), DedicatedServer::kStateShutDown);
}

} // namespace
