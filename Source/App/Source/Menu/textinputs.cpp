// The game's text boxes, by type: each type's buffer and settings come from one table.
#include "App/Source/Menu/textinputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Menu/gizmotypes.h"
#include "App/Source/Menu/menutextbuffers.h"
#include "App/Source/Menu/onlinelists.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/NetMessage.h"
#include "Framework/LittleEndian.h"
#include "Net/netcomm.h"
#include "NetCommon/lobby.h"

namespace tarn {

namespace {

using B = MenuTextBuffers;

// One row of the table that drives the boxes. The constructor looks a box's row up by type name
// and applies its buffer, character class, masking and width sample. Init and PrepareEdit look the
// row up again for the two flags that act later. Work that differs from type to type, such as
// loading a text on page entry or sending a chat line, is chosen by name in OnPageEnter and
// OnCommit, so a new type may need a branch there as well as a row here.
struct TextType {
    const char* name;
    char* buffer; // null: the box's own text
    size_t size;
    int32_t charClass;
    bool masked;
    bool keepsText;  // editing never starts from the default text
    // Init empties the shared buffer, so nothing left in it by earlier use shows up in a new box.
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

// Quick-chat boxes have no row in the table. They are recognised by this prefix, and the digits
// after it choose the player-file field.
constexpr const char* kQuickChatPrefix = "TextInput_QuickChat_";

// A session chat line: family 4, type 6, sent guaranteed.
constexpr int kChatFamily = 4;
constexpr int kChatType = 6;
constexpr int kGuaranteed = 3;

// Gives null for a null name and for a name without a row, quick-chat names among them, so callers
// must test the result before reading a flag.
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
    // The clamp keeps the index inside the ten fields whatever number the type name carries: 1
    // gives index 0, and 12 is treated as 10 and gives index 9.
    return gPlayerFile[kFields[std::clamp(number, 1, 10) - 1]];
}

bool IsChatInput(const char* name)
{
    return name && (std::strcmp(name, "TextInput_Multi_ChatInput") == 0 ||
                    std::strcmp(name, "App_Online_ChatInput_TextEntry") == 0);
}
} // namespace

// Sets the box up from its table row. A row with a null buffer leaves the box on its own text, as
// the two chat inputs do. The chat length limit is applied outside the table branch because it
// serves both those inputs, which have rows, and the quick-chat boxes, which have none.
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
    // The name counts only if looking it up leads back to this same index. Otherwise the result is
    // an empty string and not null, so the callers can hand it straight to strcmp and strncmp.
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
    // atoi reads the digits after the prefix, so "TextInput_QuickChat_7" gives 7. A suffix without
    // digits gives 0, which callers read as not being a quick-chat box.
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
    // The state is taken before the base update so that a start of editing inside it can be told
    // from editing already under way. PrepareEdit then runs once per start and does not reset the
    // text while the player types.
    const bool wasEditing = IsEditing();
    Options_TextInputBox::Update();
    if (!wasEditing && IsEditing())
        PrepareEdit();
}

void OptionsTextInput::PrepareEdit()
{
    const TextType* t = FindType(TypeName());
    // Quick-chat boxes must be tested apart from the flag because they have no row. A type with
    // neither a row nor a quick-chat number does not keep its text.
    const bool keeps = QuickChatNumber() > 0 || (t && t->keepsText);
    if (!keeps && restoreOnFocus)
        ResetText(true);
    else
        cursor = Length();
}

void OptionsTextInput::OnPageEnter()
{
    // Loads what the page should show first, by type: the host address, login and quick-chat texts
    // from the player file, the game password from the session. Types without a branch keep their
    // text. The cursor is set last because the branches may change the length.
    const char* name = TypeName();
    if (std::strcmp(name, "TextInput_Multi_Host_IP_Address") == 0) {
        SetText(gPlayerFile[pf::HostIPAddress].Get());
    } else if (std::strcmp(name, "TextInput_MultiGamePassword") == 0) {
        SetText(NetComm::GetPassword());
    } else if (IsChatInput(name)) {
        if (NetComm::IsNetworked()) {
            const std::string prefix = gPlayerFile.GetProfileName() + ": ";
            // The profile name and ": " share the chat limit with the typed text, and one more
            // character is held back. For the name "Ann" the prefix has 5 characters, so 156 - 1 -
            // 5 leaves 150. The lower bound of 1 keeps a very long name from making the limit zero
            // or negative.
            SetMaxLength(std::max(1, kChatMaximum - 1 - static_cast<int32_t>(prefix.size())));
            if (screens)
                screens->SetKeyboardFocus(this);
        }
    } else if (std::strcmp(name, "TextInput_RenameControlSet") == 0) {
        text[0] = '\0';
    } else if (const int number = QuickChatNumber()) {
        SetText(QuickChatField(number).Get());
    } else if (std::strcmp(name, "App_Online_UserName_TextEntry") == 0 ||
               std::strcmp(name, "App_Online_Password_TextEntry") == 0) {
        // "App_Online_" is 11 characters long, so the character at index 11 is the U of UserName
        // or the P of Password.
        const bool user = name[11] == 'U';
        SetText(gPlayerFile[user ? pf::OnlineUserName : pf::OnlinePassword].Get());
        if (!*text && screens)
            screens->SetKeyboardFocus(this);
    } else if (std::strcmp(name, "APP_ServerFilterNameInput") == 0) {
        // Puts the terminator at 15 or at the present end, whichever comes first, so a shorter
        // filter is left as it is.
        text[std::min(std::strlen(text), kServerFilterShown)] = '\0';
    }
    cursor = Length();
}

void OptionsTextInput::OnPageLeave()
{
    // Stores the text on leaving too, so a quick-chat line that was edited but not committed is
    // still kept.
    if (const int number = QuickChatNumber())
        QuickChatField(number).Set(text);
}

void OptionsTextInput::OnCommit()
{
    const char* name = TypeName();
    if (std::strcmp(name, "TextInput_Multi_ChatInput") == 0)
        SubmitSessionChat();
    else if (std::strcmp(name, "App_Online_ChatInput_TextEntry") == 0)
        SubmitLobbyChat();
    else if (const int number = QuickChatNumber())
        QuickChatField(number).Set(text);
    else if (std::strcmp(TypeName(), "APP_ServerFilterNameInput") == 0)
        text[std::min(std::strlen(text), kServerFilterShown)] = '\0';
}

bool OptionsTextInput::OnKeys(const uint16_t* codes, int32_t count)
{
    // The restart field carries a request from the chat submit methods back to this method, since
    // OnCommit returns nothing. It is reset first so that a request left from a commit outside
    // this call is not acted on.
    restart = kNoRestart;
    const bool handled = Options_TextInputBox::OnKeys(codes, count);
    if (restart != kNoRestart && screens) {
        // Only a finished line is wiped. After an empty line the lobby chat may have put a whisper
        // command into the box, and a reset here would remove it.
        if (restart == kRestartCleared)
            ResetText(true);
        screens->SetKeyboardFocus(this);
        StepFocus();
        cursor = Length();
    }
    restart = kNoRestart;
    return handled;
}

void OptionsTextInput::SubmitSessionChat()
{
    // A commit that arrives while another gizmo has the keyboard focus sends nothing and asks for
    // no restart.
    if (!screens || screens->GetKeyboardFocus() != this)
        return;
    // Set before the next test, so an empty line or a missing network still clears the box and
    // gives it the focus back.
    restart = kRestartCleared;
    if (!NetComm::IsNetworked() || !*text)
        return;
    const size_t length = std::min<size_t>(std::strlen(text), kChatMaximum - 1);
    NetMessage record;
    // The payload is the sender's node id in 4 bytes followed by the text without a terminator, so
    // "hello" takes 9 bytes. The text length is capped at 155 above.
    if (record.Init(kChatFamily, kChatType, static_cast<int32_t>(length + 4), NetMessage::kNoSlot,
                    SessionClock::Seconds(), kGuaranteed)) {
        uint8_t* payload = record.Payload();
        le::PutInt32(payload, NetComm::GetLocalNodeId());
        std::memcpy(payload + 4, text, length);
        NetComm::SendMessage(record, 1, -1, -1);
    }
    const char* sessionName = NetComm::GetSessionPlayerName();
    const std::string speaker = sessionName && *sessionName ? sessionName : gPlayerFile.GetProfileName();
    char line[512];
    // The player's own line is posted here whether or not the record could be set up. It is built
    // from the same cut length, so it shows the text as sent.
    if (FormatChatMessage(speaker.c_str(), std::string(text, length).c_str(), line, sizeof line))
        Options::PostMultiplayerMessage(line);
}

void OptionsTextInput::SubmitLobbyChat()
{
    if (!screens || screens->GetKeyboardFocus() != this)
        return;
    Lobby& lobby = NetComm::GetLobby();
    const std::string line = text;
    // Enter on an empty line starts a reply to the last whisper partner: with "Ann" the box then
    // holds "/w Ann " and waits for the message.
    if (line.empty() && !lobby.GetWhisperName().empty()) {
        SetText(("/w " + lobby.GetWhisperName() + " ").c_str());
        restart = kRestartKeepingText;
        return;
    }
    restart = kRestartCleared;
    // A lone "/" is too short to be a command and goes out as ordinary chat. Longer lines that
    // begin with a slash are commands, and those not starting with "/w" are dropped.
    if (line.size() < 2 || line[0] != '/') {
        if (!line.empty())
            lobby.SendChat(line.c_str());
        return;
    }
    if (line.compare(0, 2, "/w") != 0)
        return;
    // "/w NAME message": the name is the first word after the command.
    const size_t nameStart = line.find_first_not_of(' ', 2);
    if (nameStart == std::string::npos)
        return;
    // For "/w Ann hi there" the name starts at 3 and ends at 6, giving "Ann" and "hi there".
    // Without a space after the name the message is empty and nothing is sent.
    const size_t nameEnd = line.find(' ', nameStart);
    const std::string target = line.substr(nameStart, nameEnd - nameStart);
    const std::string message = nameEnd == std::string::npos ? "" : line.substr(nameEnd + 1);
    if (message.empty())
        return;
    // The whisper name is resolved through the player list gizmo. If it is absent or of another
    // type the cast gives null and the line is dropped.
    const auto* players = dynamic_cast<Options_OnlinePlayers*>(screens->GetGizmoById(lobbyids::kLoggedPlayers));
    if (!players)
        return;
    for (const auto& [id, playerName] : players->GetPlayers()) {
        if (strcasecmp(playerName.c_str(), target.c_str()) != 0)
            continue;
        if (id == lobby.GetOwnUserId())
            return;
        // The target has to be set before the chat is sent, because SendChat takes only the text.
        // The name stored is the list's spelling, not the typed one.
        lobby.SetWhisperTarget(id, playerName.c_str());
        lobby.SendChat(message.c_str());
        return;
    }
}

std::string OptionsTextInput::TimeTrialFileName(const char* profile, double lapSeconds)
{
    // Rounding to whole milliseconds first lets the carry reach the minutes: 59.9996 s becomes
    // 60000 and prints as " - 1_00_000", while 83.456 s prints as " - 1_23_456". A negative time
    // counts as zero.
    const long total = std::lround(std::max(0.0, lapSeconds) * 1000.0);
    char lap[32];
    std::snprintf(lap, sizeof lap, " - %01ld_%02ld_%03ld", total / 60000, total / 1000 % 60, total % 1000);
    const size_t room = sizeof B::timeTrialFile - 1;
    const size_t lapLength = std::min(std::strlen(lap), room);
    std::string name = profile ? profile : "";
    // Only the profile name gives way. With a 32-byte buffer and an 11-character lap, 20
    // characters remain for the name; a shorter name is not padded.
    name.resize(std::min(name.size(), room - lapLength));
    return name + std::string(lap, lapLength);
}

} // namespace tarn
