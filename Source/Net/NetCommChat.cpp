// Chat lines as they arrive, the multiplayer message list that waits for the menus, and
// the server side's acceptance of an account that authentication verified.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "Framework/Dictionary.h"
#include "Platform/Content/Identity.h"
#include "Net/ServerVote.h"
#include "Net/DedicatedServer.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int kChatLineType = 0;
constexpr float kChatSeconds = 5.0f;
constexpr size_t kMaxShownLine = 255;
// The server's "Start Clients" sends "/startclients"; the shorter spelling is taken too.
constexpr const char* kStartClientWords[] = {"/startclient", "/startclients"};
constexpr int32_t kLaunchIntoRace = 2;
constexpr int32_t kKickBanned = 2;
constexpr int32_t kAuthenticated = 1;

// Gives an empty name for a node without a player record; ShowChat puts the translated SERVER in
// its place when it shows the line.
std::string SpeakerOf(int32_t node)
{
    const NetPlayerInfo* record = NetCommImpl::FindPlayerRecord(node);
    return record ? record->GetDriverName() : std::string();
}

// Whether a chat line may show over the race: with the menus away (or a hill climb's
// grid page over them) and the player's wish.
bool ChatShowsInCar()
{
    if (Options::IsMenuActive() && !HillClimbStart::IsGridPageShown())
        return false;
    return gPlayerFile[pf::AllowChatInCar].Get() != 0;
}

// Must equal kFileCheckChatType in NetCommFileCheck.cpp, which builds the same chat message: the
// sender's node in the first four payload bytes, then the text.
constexpr int kChatType = 6;
constexpr int kVoteType = 60;
constexpr size_t kMaxSpeaker = 63;
constexpr size_t kMaxOwnLine = 127;
constexpr size_t kMaxInputLine = 91;
constexpr int kChatFocus = kFocusChat;
constexpr float kEscapeRepeatDelay = 0.25f;
constexpr int kScanEscape = 1;
constexpr int kScanBackspace = 14;
constexpr int kScanEnter = 28;
constexpr int kScanLeftControl = 0x1D;
// Scan codes of the digits 1..9 and 0, in the order of the quick-chat lines they send.
constexpr int kDigitScanCodes[10] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr const char* kChatPrefix = "Chat:";

// Index i belongs to control kCtlQuickChat1 + i and to kDigitScanCodes[i], so the three must stay
// in step: index 9 is QuickChat10, sent with the 0 key.
const FieldId<PFString> kQuickChatFields[10] = {
    pf::QuickChat1, pf::QuickChat2, pf::QuickChat3, pf::QuickChat4, pf::QuickChat5,
    pf::QuickChat6, pf::QuickChat7, pf::QuickChat8, pf::QuickChat9, pf::QuickChat10,
};

// The vote commands a player may type, and the vote each sends. The kick vote's value is
// the number after the command: the slot of the driver to kick.
struct TypedVote {
    const char* prefix;
    int kind;
};
// SendChat takes the first entry whose prefix matches. None is a prefix of another, so their order
// does not matter; a new entry that extends an existing one has to stand before it. The kick entry
// ends in a space, so the slot number follows directly.
constexpr TypedVote kTypedVotes[] = {
    {"/vote yes", ServerVote::kActionYes},
    {"/vote no", ServerVote::kActionNo},
    {"/callvote nextsession", ServerVote::kActionNextSession},
    {"/callvote nextevent", ServerVote::kActionNextEvent},
    {"/callvote kickplayer ", ServerVote::kActionKick},
};
// A kick vote whose slot cannot be read names no slot; the server refuses it.
constexpr int kNoTargetSlot = 255;

// Menus over the race hide it, but a hill climb's grid page leaves the car in view.
bool RaceInView() { return !Options::IsMenuActive() || HillClimbStart::IsGridPageShown(); }

// Removes the first message that begins with the prefix and then stops. The text is copied and the
// loop left at once, so neither the reference nor the iterator is used after the list has changed.
void RemoveLineStartingWith(const std::string& prefix)
{
    for (const MessageRecord& message : MessageCenter::GetMessages()) {
        if (message.text.rfind(prefix, 0) == 0) {
            const std::string text = message.text;
            MessageCenter::RemoveMessage(text.c_str());
            return;
        }
    }
}

// Prefers the network name and falls back to the profile name when that is null or empty.
std::string OwnSpeakerName()
{
    const char* network = NetComm::GetNetworkName();
    std::string name = network && *network ? network : gPlayerFile.GetProfileName();
    if (name.size() > kMaxSpeaker)
        name.resize(kMaxSpeaker);
    return name;
}

} // namespace

// The low 32 bits of the 64-bit Steam ID are the account number. Without a Steam user the result
// is 0.
uint32_t NetCommImpl::LocalAccountId()
{
    const plat::content::SteamUserInterface* user = plat::content::SteamUser();
    return user ? static_cast<uint32_t>(user->GetUserId() & 0xFFFFFFFFu) : 0u;
}

bool NetComm::SendChatMessage(const char* text)
{
    const std::string cut = std::string(text ? text : "").substr(0, NetCommImpl::kMaxChatText);
    NetMessage record;
    // The length covers the node and the text but not the terminator copied behind it: "hello"
    // gives 4 + 5 = 9. ShowChat ends the text at the payload's end, so it does not need the
    // terminator.
    if (!record.Init(kFamilyRaceControl, kChatType, static_cast<int>(4 + cut.size()), 0, SessionClock::Seconds(),
                     kClassGuaranteed))
        return false;
    const int32_t own = NetComm::GetLocalNodeId();
    std::memcpy(record.Payload(), &own, sizeof own);
    std::memcpy(record.Payload() + 4, cut.c_str(), cut.size() + 1);
    return NetComm::SendMessage(record, 0, -1, -1);
}

// Typed lines and quick-chat lines both leave through here. A vote command, compared without
// regard to case, goes out as a vote and is not shown as chat. The result tells whether the
// message was sent, not whether it was shown.
bool NetCommImpl::SendChat(const std::string& text, bool showLocally)
{
    for (const TypedVote& vote : kTypedVotes) {
        const size_t length = std::strlen(vote.prefix);
        if (text.size() < length || strncasecmp(text.c_str(), vote.prefix, length) != 0)
            continue;
        int value = 0;
        if (vote.kind == ServerVote::kActionKick) {
            const char* digits = text.c_str() + length;
            char* end = nullptr;
            const long slot = std::strtol(digits, &end, 10);
            // Accepts slots 0 to 254. "12" gives 12; "abc" leaves end at digits, and -1 or 300
            // fall outside the range, so these become 255. The limit also keeps the value within
            // the one byte SendVote writes.
            value = end != digits && slot >= 0 && slot < kNoTargetSlot ? static_cast<int>(slot) : kNoTargetSlot;
        }
        return SendVote(vote.kind, value);
    }

    const std::string cut = text.substr(0, kMaxChatText);
    const bool sent = NetComm::SendChatMessage(cut.c_str());
    if (showLocally) {
        char line[kMaxOwnLine + 1];
        if (FormatChatMessage(OwnSpeakerName().c_str(), cut.c_str(), line, sizeof line)) {
            AddWaitingMessage(line);
            MessageCenter::Post(line, kChatLineType, Game::kMessageColour, kChatSeconds);
        }
    }
    // Restarts the wait in UpdateQuickChat, so a quick-chat control that stays held does not
    // repeat its line until kQuickChatSeconds have passed.
    ChatInput().repeatTimer = 0.0f;
    return sent;
}

// The payload is the token, then one byte for the kind and one for the value, hence kTokenSize +
// 2. Outside an internet game the token goes out as zeros.
bool NetCommImpl::SendVote(int kind, int value)
{
    NetMessage record;
    if (!record.Init(kFamilyRaceControl, kVoteType, ServerVote::kTokenSize + 2, 0, SessionClock::Seconds(),
                     kClassGuaranteed))
        return false;
    uint8_t* payload = record.Payload();
    std::memset(payload, 0, ServerVote::kTokenSize);
    // In an internet game the token carries a counter that rises with every vote, so a
    // vote that is sent again counts once; a LAN game's server does not ask for one.
    if (NetComm::IsInternetGame())
        ServerVote::MakeToken(++ChatInput().voteCounter, LocalAccountId(), payload);
    payload[ServerVote::kTokenSize] = static_cast<uint8_t>(kind);
    payload[ServerVote::kTokenSize + 1] = static_cast<uint8_t>(value);
    return NetComm::SendMessage(record, 2, -1, -1);
}

// Takes the keyboard for chat and remembers the focus it had. The early return matters: a second
// call would save the chat focus itself, and EndChatInput could not give the keyboard back.
void NetCommImpl::BeginChatInput()
{
    NetChatInput& input = ChatInput();
    if (input.typing)
        return;
    KeyboardDevice& keyboard = HWInput::GetKeyboard();
    input.typing = true;
    input.savedFocus = keyboard.focus;
    keyboard.focus = kChatFocus;
    // Drops key events already waiting, so the key that opened the chat does not end up in the
    // line.
    keyboard.eventCount = 0;
    input.line.clear();
}

void NetCommImpl::EndChatInput()
{
    NetChatInput& input = ChatInput();
    if (!input.typing)
        return;
    input.typing = false;
    HWInput::GetKeyboard().focus = input.savedFocus;
    HWInput::ResetControlStates();
}

void NetCommImpl::UpdateChatInput(float)
{
    NetChatInput& input = ChatInput();
    const std::string prefix = Dictionary::Translate(kChatPrefix);
    if (input.typing) {
        KeyboardDevice& keyboard = HWInput::GetKeyboard();
        // No events are read if the chat no longer has the focus, and the cap keeps the loop
        // within kMaxKeyEvents entries.
        const int count = (keyboard.focus & kChatFocus) ? std::min(keyboard.eventCount, kMaxKeyEvents) : 0;
        // The typing test stops the loop after Enter or Escape, so later events of the same update
        // do not enter the finished line.
        for (int i = 0; i < count && input.typing; ++i) {
            const int code = keyboard.events[i] & 0xFF;
            if (code == kScanEscape) {
                HWInput::SetKeyRepeat(kEscapeRepeatDelay, static_cast<float>(-keyboard.repeatInterval));
                EndChatInput();
            } else if (code == kScanBackspace) {
                if (!input.line.empty())
                    input.line.pop_back();
            } else if (code == kScanEnter) {
                // Typing ends before the line is judged, so Enter on an empty line closes the
                // prompt and sends nothing.
                const std::string line = input.line;
                EndChatInput();
                if (!line.empty())
                    SendChat(line, true);
            } else if (input.line.size() < NetChatInput::kMaxLine) {
                const int c = HWInput::TypedChar(keyboard.events[i]);
                if (c > 0 && c < 256)
                    input.line.push_back(static_cast<char>(c));
            }
        }
        // The prompt is removed and the method left here, because the code below would post it
        // again.
        if (!input.typing) {
            RemoveLineStartingWith(prefix);
            return;
        }
    } else {
        if (!(HWInput::GetControl(pf::kCtlRealtimeChat).digitalValue && RaceInView()))
            return;
        // No return follows, so the empty prompt is drawn in the same update that opens the chat.
        BeginChatInput();
    }
    // Twice the time, cut to a whole number, changes parity each half second: 3.2 s gives 6 and
    // hides the cursor, 3.7 s gives 7 and shows it.
    const bool cursorShown = static_cast<int64_t>(HWInput::RealTime() * 2.0) % 2 == 1;
    char shown[kMaxInputLine + 1];
    std::snprintf(shown, sizeof shown, "%s %s%s", prefix.c_str(), input.line.c_str(), cursorShown ? "_" : " ");
    // Taking the old prompt away before posting keeps the prompts from piling up and renews the
    // display time.
    RemoveLineStartingWith(prefix);
    MessageCenter::Post(shown, kChatLineType, Game::kMessageColour, kChatSeconds);
}

// Serves one request per update in a fixed order: quick-chat controls, left Ctrl with a digit,
// then the vote controls. Quick-chat texts go through SendChat, so a stored vote command is sent
// as a vote.
void NetCommImpl::UpdateQuickChat(float dt)
{
    NetChatInput& input = ChatInput();
    input.repeatTimer += dt;
    if (input.repeatTimer < kQuickChatSeconds || Options::IsMenuActive())
        return;
    for (int i = 0; i < 10; ++i) {
        if (HWInput::GetControl(pf::kCtlQuickChat1 + i).digitalValue) {
            SendChat(gPlayerFile[kQuickChatFields[i]].Get(), true);
            return;
        }
    }
    const KeyboardDevice& keyboard = HWInput::GetKeyboard();
    if ((keyboard.focus & kFocusGameKeys) && (keyboard.status[kScanLeftControl] & kKeyHeld)) {
        for (int i = 0; i < 10; ++i) {
            if (keyboard.status[kDigitScanCodes[i]] & kKeyHeld) {
                SendChat(gPlayerFile[kQuickChatFields[i]].Get(), true);
                return;
            }
        }
    }
    const std::pair<int, int> votes[] = {
        {pf::kCtlMultiplayerVoteYes, ServerVote::kActionYes},
        {pf::kCtlMultiplayerVoteNo, ServerVote::kActionNo},
        {pf::kCtlMultiplayerVoteNextSession, ServerVote::kActionNextSession},
        {pf::kCtlMultiplayerVoteNextEvent, ServerVote::kActionNextEvent},
    };
    for (const auto& [control, kind] : votes) {
        if (HWInput::GetControl(control).digitalValue) {
            SendVote(kind, 0);
            return;
        }
    }
}

// Handles a received line and returns false when it was empty, started this client's race or was a
// vote command on a dedicated host. The record is not const because a host may correct the speaker
// in it.
bool NetCommImpl::ShowChat(NetMessage& record)
{
    const int length = record.GetPayloadLength();
    if (length <= 4)
        return false;
    // The text ends at the payload's end, whatever the sender wrote there.
    const char* bytes = reinterpret_cast<const char*>(record.Payload()) + 4;
    const size_t textLength = strnlen(bytes, static_cast<size_t>(length - 4));
    const std::string text(bytes, textLength);
    int32_t speakerNode = 0;
    std::memcpy(&speakerNode, record.Payload(), sizeof speakerNode);

    const bool host = IsHost();
    const int32_t sender = record.GetSender();
    const bool fromOther = sender != NetComm::GetLocalNodeId();
    // On a host a line from a client speaks for the node it came from, never for another
    // player, and what the host relays names that node.
    if (host && fromOther && speakerNode != sender) {
        speakerNode = sender;
        // The payload is corrected along with the local copy: a line from node 3 that names node 7
        // leaves here naming node 3.
        std::memcpy(record.Payload(), &speakerNode, sizeof speakerNode);
    }

    // Only a server starts its clients; from anyone else the words are an ordinary line.
    if (!host && (text == kStartClientWords[0] || text == kStartClientWords[1])) {
        // The speaker's record must carry the server flag. Because a host rewrites the speaker of
        // a client's line, a line it passes on is judged here by the node that really sent it.
        const NetPlayerInfo* speakerRecord = NetCommImpl::FindPlayerRecord(speakerNode);
        if (speakerRecord && speakerRecord->HasFlag(NetPlayerInfo::kFlagServerNode)) {
            NetCommImpl::SetAutoLaunchState(kLaunchIntoRace);
            Options::EnterPreRace();
            return false;
        }
    }

    if (NetComm::GetMode() == kNetDedicatedHost) {
        const std::string speaker = SpeakerOf(speakerNode);
        return !DedicatedServer::Instance().GetVote().IsVoteCommand(text.c_str(), speaker.c_str());
    }

    std::string speaker = SpeakerOf(speakerNode);
    if (speaker.empty())
        speaker = Dictionary::Translate("SERVER");
    char line[kMaxShownLine + 1];
    if (FormatChatMessage(speaker.c_str(), text.c_str(), line, sizeof line)) {
        // The setting governs the display over the race; the line joins the waiting list for the
        // menus either way.
        if (ChatShowsInCar())
            MessageCenter::Post(line, kChatLineType, Game::kMessageColour, kChatSeconds);
        AddWaitingMessage(line);
    }
    return true;
}

void NetCommImpl::AddWaitingMessage(const std::string& text)
{
    EditWaitingMessages().push_back(text);
    TrimMessageList();
}

void NetCommImpl::TrimMessageList()
{
    std::vector<std::string>& list = EditWaitingMessages();
    // Erases from the front, so the newest lines survive: with two lines above the limit the first
    // two go.
    if (list.size() > kMaxWaitingMessages)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kMaxWaitingMessages));
}

// Swapping empties the shared list first, so a line added while these are posted waits for the
// next call and does not disturb the loop.
void NetCommImpl::PostWaitingMessages()
{
    std::vector<std::string> list;
    list.swap(EditWaitingMessages());
    for (const std::string& text : list)
        Options::PostMultiplayerMessage(text.c_str());
}

// The ban is tested before anything is recorded: a banned node is kicked without its account being
// attached or the competition being asked. Hosts that are not dedicated skip the test.
bool NetCommImpl::AcceptAuthenticatedAccount(int32_t node, uint32_t account)
{
    SESSION_TRACE(1, "Authenticated account %u for node %d", account, node);
    const bool dedicated = NetComm::GetMode() == kNetDedicatedHost || NetComm::IsDedicatedServerMode();
    if (IsHost() && dedicated && DedicatedServer::Instance().IsBanned(account)) {
        NetComm::KickNode(node, kKickBanned);
        SESSION_TRACE(1, "User banned from server");
        return false;
    }
    NetComm::SetAccountOfNode(node, account);
    NetComm::SetNodeAuthenticationStatus(node, kAuthenticated);
    // A player that logs on again may start its vote counter anew.
    DedicatedServer::Instance().GetVote().ForgetAccount(account);
    AskCompetitionAbout(node, account);
    return true;
}

} // namespace tarn
