// The lobby's services: the player count, the connection status line, the lost lobby and
// the standings messages sent to one player's node.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/lobbyglue.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Replay/NetMessage.h"
#include "Framework/LittleEndian.h"
#include "Net/netcomm.h"
#include "Platform/Window/Window.h"
#include "support/ProgramState.h"

using namespace tarn;

namespace {

// Sends standings through LobbyGlue and reads them back from the messages that NetComm records.
// Line builds what goes in and Read takes apart what came out, so the tests can compare plain
// values.
class LobbyGlueTest : public testing_support::ProgramTest {
protected:
    static StandingsLine Line(const char* text, int32_t value, uint8_t marker)
    {
        StandingsLine line;
        // For a shorter text strncpy fills the rest of the field with zeros. A text as long as the
        // field would be left without an end, a case one of the tests below builds by hand.
        std::strncpy(line.text, text, sizeof line.text);
        line.value = value;
        line.marker = marker;
        return line;
    }

    // One sent standings message: its header fields and payload values.
    struct Sent {
        int family, type, messageClass, length;
        int32_t destination;
        int32_t first, second, third;
        std::string text;
        uint8_t marker;
    };
    static Sent Read(const NetComm::SentRecord& record)
    {
        NetMessage message;
        // The recorded bytes are copied into a message so that its own methods can read the header
        // fields.
        std::memcpy(message.Bytes(), record.bytes.data(), record.bytes.size());
        // The payload holds three little-endian 32-bit numbers at 0, 4 and 8, the text in 64 bytes
        // from 12, and the marker at 12 + 64 = 76. A text that fills its 64 bytes needs no end, as
        // strnlen stops there.
        const uint8_t* p = message.Payload();
        return {message.GetFamily(),
                message.GetType(),
                message.GetClass(),
                message.GetPayloadLength(),
                record.destination,
                le::GetInt32(p),
                le::GetInt32(p + 4),
                le::GetInt32(p + 8),
                std::string(reinterpret_cast<const char*>(p + 12), strnlen(reinterpret_cast<const char*>(p + 12), 64)),
                p[76]};
    }
};

TEST_F(LobbyGlueTest, StandingsGoToTheAccountsNodeAsOneMessagePerLine)
{
    // Standings are addressed to an account, but a message goes to a node. This entry links the
    // two, and node 7 is the destination expected below.
    NetComm::SetAccountOfNode(7, 0xABCDu);
    const StandingsLine records[3] = {Line("ANNA", 61234, 1), Line("BEN", 62000, 0), Line("CARL", 63500, 2)};
    StandingsTable table;
    table.header = Line("QUALIFYING", 3, 9);
    table.headerSecondValue = 12;
    table.records = records;
    table.recordCount = 3;
    // The result counts the rows alone; the header makes the fourth message sent.
    ASSERT_EQ(LobbyGlue::SendStandings(table, 0xABCDu), 3);
    const std::vector<NetComm::SentRecord>& sent = NetComm::GetSentRecords();
    ASSERT_EQ(sent.size(), 4u);
    const Sent header = Read(sent[0]);
    EXPECT_EQ(header.family, 4);
    EXPECT_EQ(header.type, 61);
    EXPECT_EQ(header.messageClass, 3);
    // Three numbers of 4 bytes, 64 bytes of text and the marker make 77.
    EXPECT_EQ(header.length, 77);
    EXPECT_EQ(header.destination, 7);
    EXPECT_EQ(header.first, 3);
    EXPECT_EQ(header.second, 12);
    // The third number tells the messages apart: 1 for the header and 0 for a row.
    EXPECT_EQ(header.third, 1);
    EXPECT_EQ(header.text, "QUALIFYING");
    EXPECT_EQ(header.marker, 9);
    for (int i = 0; i < 3; ++i) {
        const Sent row = Read(sent[static_cast<size_t>(i + 1)]);
        EXPECT_EQ(row.destination, 7);
        EXPECT_EQ(row.first, records[i].value);
        // A row carries its place in the table, counted from 1.
        EXPECT_EQ(row.second, i + 1);
        EXPECT_EQ(row.third, 0);
        EXPECT_EQ(row.text, records[i].text);
        EXPECT_EQ(row.marker, records[i].marker);
    }
}

TEST_F(LobbyGlueTest, NoHeaderWithoutItsSecondValueAndNothingForAnUnknownAccount)
{
    NetComm::SetAccountOfNode(3, 42u);
    // A text that fills its whole field, with no end: the message carries it closed.
    StandingsLine full;
    std::memset(full.text, 'x', sizeof full.text);
    StandingsTable table;
    table.records = &full;
    table.recordCount = 1;
    // An account with no node gives -1, which differs from the 0 returned further down when the
    // account is known but there are no rows to send.
    EXPECT_EQ(LobbyGlue::SendStandings(table, 99u), -1);
    EXPECT_TRUE(NetComm::GetSentRecords().empty());
    ASSERT_EQ(LobbyGlue::SendStandings(table, 42u), 1);
    // The table's second header value was never set, so no header goes ahead of the row.
    ASSERT_EQ(NetComm::GetSentRecords().size(), 1u);
    EXPECT_EQ(Read(NetComm::GetSentRecords()[0]).text, std::string(sizeof full.text, 'x'));
    // A negative count, or no records, sends nothing more.
    table.recordCount = -5;
    EXPECT_EQ(LobbyGlue::SendStandings(table, 42u), 0);
    table.records = nullptr;
    table.recordCount = 4;
    EXPECT_EQ(LobbyGlue::SendStandings(table, 42u), 0);
    EXPECT_EQ(NetComm::GetSentRecords().size(), 1u);
}

TEST_F(LobbyGlueTest, TheLocalPlayerCountsExceptOnTheServerAndTheStatusLineShowsText)
{
    NetComm::SetPlayerCount(5);
    // The count NetComm holds leaves out the local player, so 5 becomes 6. A server node has no
    // player of its own and reports the 5 as it is.
    EXPECT_EQ(LobbyGlue::GetPlayerCount(), 6);
    NetComm::SetMode(1); // a dedicated host is the server node
    EXPECT_TRUE(LobbyGlue::IsServerNode());
    EXPECT_EQ(LobbyGlue::GetPlayerCount(), 5);

    LobbyGlue::ShowConnectionStatus("nobody listens"); // no status line: nothing happens
    Options_Text status(1, -1);
    LobbyGlue::SetConnectionStatusGizmo(&status);
    LobbyGlue::ShowConnectionStatus("Connecting...");
    EXPECT_STREQ(status.GetCaption1().GetText(), "Connecting...");
    // The glue keeps a pointer to the gizmo, which lives on this test's stack, so it must be
    // cleared before the test returns.
    LobbyGlue::SetConnectionStatusGizmo(nullptr);
}

TEST_F(LobbyGlueTest, TheMenusTakeTheClipboardInTheirCharacterSet)
{
    // The window system is shared by the whole process, so it is reset before the test and again
    // after it, to keep the backend and clipboard chosen here out of other tests.
    plat::ResetWindowSystem();
    ASSERT_TRUE(plat::SelectWindowBackend(plat::WindowBackend::Headless));
    // A clipboard without text gives no value at all, not an empty string.
    EXPECT_FALSE(GetClipboardText().has_value());
    plat::SetHeadlessClipboardText("h\xC3\xA9llo");
    const std::optional<std::string> text = GetClipboardText();
    ASSERT_TRUE(text.has_value());
    // The clipboard holds UTF-8, where the accented letter takes the two bytes C3 A9; the menus
    // get it as the single byte E9.
    EXPECT_EQ(*text, "h\xE9llo");
    plat::ResetWindowSystem();
}

} // namespace
