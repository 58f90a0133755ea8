// The game's text boxes, by type: each type's buffer and settings come from one table.
#include "App/Source/Menu/textinputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"

namespace tarn {

namespace {

using B = MenuTextBuffers;

struct TextType {
    const char* name;
    char* buffer; // null: the box's own text
    size_t size;
    int32_t charClass;
    bool masked;
    bool keepsText;  // editing never starts from the default text
    bool clearedAtInit;
    const char* widthSample;
};

constexpr int32_t kAny = Options_TextInputBox::kAnyText;
constexpr int32_t kAddress = Options_TextInputBox::kAddress;
constexpr const char* kWide17 = "WWWWWWWWWWWWWWWWW";
constexpr const char* kWide15 = "WWWWWWWWWWWWWWW";

// Passwords never show on screen: the game and chat passwords are masked as the login's
// are, since page entry fills the session's password in.
const TextType kTypes[] = {
    {"TextInput_NewProfileName", B::newProfileName, sizeof B::newProfileName, kAny, false, true, false, kWide17},
    {"TextInput_MultiGameName", B::gameName, sizeof B::gameName, kAny, false, true, false, kWide15},
    {"TextInput_MultiGamePassword", B::gamePassword, sizeof B::gamePassword, kAny, true, false, true, nullptr},
    {"TextInput_MultiGameChatPassword", B::chatPassword, sizeof B::chatPassword, kAny, true, false, true, nullptr},
    {"TextInput_Multi_Host_IP_Address", B::hostAddress, sizeof B::hostAddress, kAddress, false, false, false, nullptr},
    {"TextInput_Multi_ChatInput", nullptr, 0, kAny, false, false, false, nullptr},
    {"App_Online_ChatInput_TextEntry", nullptr, 0, kAny, false, false, false, nullptr},
    {"TextInput_RenameReplay", B::replayName, sizeof B::replayName, kAny, false, true, true, nullptr},
    {"TextInput_RenameControlSet", B::controlSetName, sizeof B::controlSetName, kAny, false, true, true, nullptr},
    {"TextInput_RenameSetup", B::setupName, sizeof B::setupName, kAny, false, true, true, nullptr},
    {"TextInput_Setup_Description", B::setupDescription, sizeof B::setupDescription, kAny, false, false, false, nullptr},
    {"TextInput_Rating_Comment", B::ratingComment, sizeof B::ratingComment, kAny, false, false, false, nullptr},
    {"TextInput_TimeTrial_File", B::timeTrialFile, sizeof B::timeTrialFile, kAny, false, true, true, nullptr},
    {"TextInput_TimeTrial_File_Rename", B::timeTrialRename, sizeof B::timeTrialRename, kAny, false, true, true, nullptr},
    {"TextInput_ChatRoom_Name", B::chatRoomName, sizeof B::chatRoomName, kAny, false, false, false, nullptr},
    {"TextInput_ChatRoom_Password", B::chatRoomPassword, sizeof B::chatRoomPassword, kAny, true, false, false, nullptr},
    {"TextInput_ChatRoom_Message", B::chatRoomMessage, sizeof B::chatRoomMessage, kAny, false, false, false, nullptr},
    {"App_Online_UserName_TextEntry", B::onlineUserName, sizeof B::onlineUserName, kAny, false, true, false, nullptr},
    {"App_Online_Password_TextEntry", B::onlinePassword, sizeof B::onlinePassword, kAny, true, true, false, nullptr},
    {"App_Online_ConfirmPassword_TextEntry", B::confirmPassword, sizeof B::confirmPassword, kAny, true, false, false,
     nullptr},
    {"App_Online_RegisterEMail_TextEntry", B::email, sizeof B::email, kAny, false, false, false, nullptr},
    {"APP_ServerFilterNameInput", B::serverFilterName, sizeof B::serverFilterName, kAny, false, false, true, nullptr},
};

constexpr const char* kQuickChatPrefix = "TextInput_QuickChat_";

const TextType* FindType(const char* name)
{
    for (const TextType& type : kTypes) {
        if (name && strcasecmp(type.name, name) == 0)
            return &type;
    }
    return nullptr;
}

// The player file's quick-chat text of number 1..10.
PFString& QuickChatField(int number)
{
    static constexpr FieldId<PFString> kFields[] = {pf::QuickChat1, pf::QuickChat2, pf::QuickChat3, pf::QuickChat4,
                                                    pf::QuickChat5, pf::QuickChat6, pf::QuickChat7, pf::QuickChat8,
                                                    pf::QuickChat9, pf::QuickChat10};
    return gPlayerFile[kFields[std::clamp(number, 1, 10) - 1]];
}

bool IsChatInput(const char* name)
{
    return name && (std::strcmp(name, "TextInput_Multi_ChatInput") == 0 ||
                    std::strcmp(name, "App_Online_ChatInput_TextEntry") == 0);
}
} // namespace

OptionsTextInput::OptionsTextInput(int32_t type) : typeIndex(type)
{
    const char* name = TypeName();
    if (const TextType* t = FindType(name)) {
        if (t->buffer)
            SetBuffer(t->buffer, static_cast<int32_t>(t->size));
        SetCharClass(t->charClass);
        SetPassword(t->masked);
        SetWidthLimitText(t->widthSample);
    } else if (QuickChatNumber() > 0) {
        SetCharClass(kAnyText);
    }
    if (IsChatInput(name) || QuickChatNumber() > 0)
        SetMaxLength(kChatMaximum);
}

const char* OptionsTextInput::TypeName() const
{
    if (typeIndex < 0 || FindGizmoType(GetGizmoTypeTable()[typeIndex].name) != typeIndex)
        return "";
    return GetGizmoTypeTable()[typeIndex].name;
}

int OptionsTextInput::QuickChatNumber() const
{
    const char* name = TypeName();
    const size_t prefix = std::strlen(kQuickChatPrefix);
    if (std::strncmp(name, kQuickChatPrefix, prefix) != 0)
        return 0;
    return std::atoi(name + prefix);
}

void OptionsTextInput::Init()
{
    const TextType* t = FindType(TypeName());
    if (t && t->clearedAtInit && t->buffer)
        t->buffer[0] = '\0';
    // Without a signed-in platform user the profile and game names start empty.
    cursor = Length();
}

void OptionsTextInput::Update()
{
    const bool wasEditing = IsEditing();
    Options_TextInputBox::Update();
    if (!wasEditing && IsEditing())
        PrepareEdit();
}

void OptionsTextInput::PrepareEdit()
{
    const TextType* t = FindType(TypeName());
    const bool keeps = QuickChatNumber() > 0 || (t && t->keepsText);
    if (!keeps && restoreOnFocus)
        ResetText(true);
    else
        cursor = Length();
}

void OptionsTextInput::OnPageEnter()
{
    const char* name = TypeName();
    if (std::strcmp(name, "TextInput_Multi_Host_IP_Address") == 0) {
        SetText(gPlayerFile[pf::HostIPAddress].Get());
    } else if (std::strcmp(name, "TextInput_RenameControlSet") == 0) {
        text[0] = '\0';
    } else if (const int number = QuickChatNumber()) {
        SetText(QuickChatField(number).Get());
    } else if (std::strcmp(name, "App_Online_UserName_TextEntry") == 0 ||
               std::strcmp(name, "App_Online_Password_TextEntry") == 0) {
        const bool user = name[11] == 'U';
        SetText(gPlayerFile[user ? pf::OnlineUserName : pf::OnlinePassword].Get());
        if (!*text && screens)
            screens->SetKeyboardFocus(this);
    } else if (std::strcmp(name, "APP_ServerFilterNameInput") == 0) {
        text[std::min(std::strlen(text), kServerFilterShown)] = '\0';
    }
    cursor = Length();
}

void OptionsTextInput::OnPageLeave()
{
    if (const int number = QuickChatNumber())
        QuickChatField(number).Set(text);
}

void OptionsTextInput::OnCommit()
{
    if (const int number = QuickChatNumber())
        QuickChatField(number).Set(text);
    else if (std::strcmp(TypeName(), "APP_ServerFilterNameInput") == 0)
        text[std::min(std::strlen(text), kServerFilterShown)] = '\0';
}

std::string OptionsTextInput::TimeTrialFileName(const char* profile, double lapSeconds)
{
    const long total = std::lround(std::max(0.0, lapSeconds) * 1000.0);
    char lap[32];
    std::snprintf(lap, sizeof lap, " - %01ld_%02ld_%03ld", total / 60000, total / 1000 % 60, total % 1000);
    const size_t room = sizeof B::timeTrialFile - 1;
    const size_t lapLength = std::min(std::strlen(lap), room);
    std::string name = profile ? profile : "";
    name.resize(std::min(name.size(), room - lapLength));
    return name + std::string(lap, lapLength);
}

} // namespace tarn
