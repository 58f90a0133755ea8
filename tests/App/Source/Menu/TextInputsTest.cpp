// The game's text boxes: quick-chat texts kept in the player file across page visits,
// passwords never shown, every box kept to its buffer, the server-filter name cut on page
// entry, and the time-trial file name made to fit its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/textinputs.h"
#include "App/Source/Profile/plrfile.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

class TextInputsTest : public widget_test::WidgetTest {
protected:
    OptionsTextInput* Box(const char* type)
    {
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
        box->SetText(std::string(300, 's').c_str());
        EXPECT_EQ(std::strlen(box->GetText()), static_cast<size_t>(c.capacity - 1));
        EXPECT_EQ(box->GetShownText().find('s') == std::string::npos, c.masked);
    }
}

TEST_F(TextInputsTest, TheServerFilterNameIsCutTo15CharactersOnPageEntry)
{
    OptionsTextInput* box = Box("APP_ServerFilterNameInput");
    box->SetText("0123456789abcdefgh");
    box->OnPageEnter();
    EXPECT_STREQ(MenuTextBuffers::serverFilterName, "0123456789abcde");
}

TEST_F(TextInputsTest, TheTimeTrialFileNameKeepsTheWholeLapTime)
{
    EXPECT_EQ(OptionsTextInput::TimeTrialFileName("Player1", 83.25), "Player1 - 1_23_250");
    const std::string name = OptionsTextInput::TimeTrialFileName(std::string(40, 'p').c_str(), 83.25);
    EXPECT_EQ(name.size(), 31u);
    EXPECT_EQ(name.substr(name.size() - 11), " - 1_23_250");
}

} // namespace
