// The game's text boxes: quick-chat texts kept in the player file across page visits,
// passwords never shown, every box kept to its buffer, the server-filter name cut on page
// entry, and the time-trial file name made to fit its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/textinputs.h"
#include "App/Source/Profile/plrfile.h"
#include "Net/netcomm.h"
#include "NetCommon/MasterServerConnection.h"
#include "NetCommon/lobby.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

// The fixture adds two helpers to the widget base: Box builds a text box from its type name, and
// Submit plays one typed line and Enter through it. The tests then read what the box left behind
// in the player file, the shared buffers, the lobby or the sent records.
class TextInputsTest : public widget_test::WidgetTest {
protected:
    void TearDown() override
    {
        // The lobby is reached through NetComm and is not a member of the fixture, so it is taken
        // down here before the base cleans up. Otherwise the whisper name and the sent-chat count
        // could carry over into the next test.
        NetComm::DestroyLobby();
        WidgetTest::TearDown();
    }

    // Types the text into the focused box and presses Enter.
    void Submit(OptionsTextInput& box, const char* text)
    {
        // The order matters: the box needs the focus before Enter, because a commit without the
        // focus sends nothing, as the lobby test shows at its end.
        screens_->SetKeyboardFocus(&box);
        box.Update();
        box.SetText(text);
        const uint16_t enter = Options_TextInputBox::kEnter;
        box.OnKeys(&enter, 1);
    }

    OptionsTextInput* Box(const char* type)
    {
        // One class serves every text box, and the type index picks which one this is. Capacity,
        // masking and what Enter does all depend on it.
        const int32_t index = FindGizmoType(type);
        EXPECT_GE(index, 0) << type;
        auto* box = Place(new OptionsTextInput(index), 100, 120, 100, 300);
        box->Init();
        return box;
    }
};

TEST_F(TextInputsTest, QuickChatTextsComeBackWhenThePageIsEnteredAgain)
{
    OptionsTextInput* box = Box("TextInput_QuickChat_03");
    box->OnPageEnter();
    box->SetText("Good race!");
    box->OnPageLeave();
    EXPECT_STREQ(gPlayerFile[pf::QuickChat3].Get(), "Good race!");

    // The box is emptied after the page was left, so the text seen after the second entry can only
    // have come from the player file.
    box->SetText("");
    box->OnPageEnter();
    EXPECT_STREQ(box->GetText(), "Good race!");
    EXPECT_EQ(box->GetMaxLength(), OptionsTextInput::kChatMaximum);
}

TEST_F(TextInputsTest, PasswordsAreMaskedAndEveryBoxKeepsToItsBuffer)
{
    struct Case {
        const char* type;
        bool masked;
        // The size of the whole buffer with its terminator, so a capacity of 16 holds 15
        // characters.
        int capacity;
    } cases[] = {
        {"TextInput_MultiGamePassword", true, 16},
        {"TextInput_MultiGameChatPassword", true, 15},
        {"TextInput_ChatRoom_Password", true, 16},
        {"App_Online_Password_TextEntry", true, 16},
        {"App_Online_ConfirmPassword_TextEntry", true, 16},
        {"TextInput_MultiGameName", false, 26},
        {"TextInput_RenameReplay", false, 32},
        {"TextInput_RenameSetup", false, 26},
        {"APP_ServerFilterNameInput", false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OptionsTextInput* box = Box(c.type);
        EXPECT_EQ(box->GetCapacity(), c.capacity);
        EXPECT_LE(box->GetMaxLength(), c.capacity);
        // 300 characters exceed even the largest buffer here, so every case has to cut. The replay
        // name, with a capacity of 32, keeps 31.
        box->SetText(std::string(300, 's').c_str());
        EXPECT_EQ(std::strlen(box->GetText()), static_cast<size_t>(c.capacity - 1));
        // A masked box must show no 's' at all while GetText still has its full length. This works
        // only while the mask character is not itself an 's'.
        EXPECT_EQ(box->GetShownText().find('s') == std::string::npos, c.masked);
    }
}

TEST_F(TextInputsTest, TheServerFilterNameIsCutTo15CharactersOnPageEntry)
{
    OptionsTextInput* box = Box("APP_ServerFilterNameInput");
    box->SetText("0123456789abcdefgh");
    box->OnPageEnter();
    // The result is read from the shared buffer, not from the box. Of the 18 characters given, 15
    // and the terminator fill the 16 bytes.
    EXPECT_STREQ(MenuTextBuffers::serverFilterName, "0123456789abcde");
}

TEST_F(TextInputsTest, TheTimeTrialFileNameKeepsTheWholeLapTime)
{
    // 83.25 seconds are 1 minute, 23 seconds and 250 milliseconds, joined by underscores.
    EXPECT_EQ(OptionsTextInput::TimeTrialFileName("Player1", 83.25), "Player1 - 1_23_250");
    const std::string name = OptionsTextInput::TimeTrialFileName(std::string(40, 'p').c_str(), 83.25);
    // The player name gives way, not the time: the ending takes 11 characters, so 20 of the 40 'p'
    // remain and the name comes to 31.
    EXPECT_EQ(name.size(), 31u);
    EXPECT_EQ(name.substr(name.size() - 11), " - 1_23_250");
}

TEST_F(TextInputsTest, TheLobbyChatSendsLinesAndWhispersOnlyToAnotherKnownPlayer)
{
    auto* players = Place(new Options_OnlinePlayers(), 300, 400, 100, 300);
    // The names for a whisper are matched against this list, so it is registered and filled before
    // the first line is sent.
    screens_->gizmosById[lobbyids::kLoggedPlayers] = players;
    players->AddPlayer(7, "Me");
    players->AddPlayer(9, "Bob");
    Lobby& lobby = NetComm::GetLobby();
    // User 7 is "Me", which makes "/w me hi" a whisper to oneself. Case does not count in the
    // match, as "/w bob" finding "Bob" also shows.
    lobby.GetConnection()->OnOwnUserId(7);
    OptionsTextInput* box = Box("App_Online_ChatInput_TextEntry");
    struct Case {
        const char* text;
        int sent;
        uint32_t whisperTarget;
    } cases[] = {
        {"/w Bob", 0, 0},       // no message
        {"/w Nobody hi", 0, 0}, // no such player
        {"/w me hi", 0, 0},     // oneself
        {"/x hello", 0, 0},     // not a command the chat knows
        {"a", 1, 0},
        {"/w bob see you", 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int before = lobby.GetSentChatCount();
        Submit(*box, c.text);
        EXPECT_EQ(lobby.GetSentChatCount() - before, c.sent);
        EXPECT_EQ(lobby.GetConnection()->GetWhisperTargetId(), c.whisperTarget);
        // The box is emptied and keeps the focus for the next line.
        EXPECT_STREQ(box->GetText(), "");
        EXPECT_EQ(screens_->GetKeyboardFocus(), box);
        EXPECT_TRUE(box->IsEditing());
    }
    // The name is kept as the player list spells it, not as it was typed.
    EXPECT_EQ(lobby.GetWhisperName(), "Bob");

    // Enter on an empty line offers a whisper to the last partner again.
    const int before = lobby.GetSentChatCount();
    Submit(*box, "");
    EXPECT_STREQ(box->GetText(), "/w Bob ");
    EXPECT_TRUE(box->IsEditing());
    EXPECT_EQ(lobby.GetSentChatCount(), before);

    // Without the focus nothing is sent.
    screens_->SetKeyboardFocus(nullptr);
    box->SetText("hello");
    // OnCommit is called directly, because Submit would give the box the focus again.
    box->OnCommit();
    EXPECT_EQ(lobby.GetSentChatCount(), before);
}

TEST_F(TextInputsTest, TheSessionChatSendsNothingOutsideASession)
{
    OptionsTextInput* box = Box("TextInput_Multi_ChatInput");
    // Records are counted from here on, so any sent earlier do not matter.
    const size_t before = NetComm::GetSentRecords().size();
    Submit(*box, "hello");
    EXPECT_EQ(NetComm::GetSentRecords().size(), before);
    EXPECT_STREQ(box->GetText(), "");

    // In a session the line goes to every player and into the host's own chat output.
    NetComm::SetMode(kNetPlayerHost);
    auto* output = Place(new Options_MultiChatOutput(), 300, 400, 100, 300);
    output->Init();
    screens_->gizmosById[27] = output;
    Submit(*box, "hello");
    // This must stop the test on failure, since back() on an empty list would be undefined.
    ASSERT_EQ(NetComm::GetSentRecords().size(), before + 1);
    const NetComm::SentRecord& record = NetComm::GetSentRecords().back();
    EXPECT_EQ(record.destination, -1);
    const std::string bytes(record.bytes.begin(), record.bytes.end());
    // Only the last five bytes are compared: the text ends the record, with no terminator after
    // it.
    EXPECT_EQ(bytes.substr(bytes.size() - 5), "hello");
    ASSERT_EQ(output->GetRowCount(), 1);
    EXPECT_NE(std::string(output->GetRowText(0)).find("hello"), std::string::npos);
}

} // namespace
