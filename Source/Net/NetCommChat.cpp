// Chat lines as they arrive, the multiplayer message list that waits for the menus, and
// the server side's acceptance of an account that authentication verified.
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "Framework/Dictionary.h"
#include "Net/DedicatedServer.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int kChatLineType = 0;
constexpr float kChatSeconds = 5.0f;
constexpr size_t kMaxShownLine = 255;
// The host's "Start Clients" sends "/startclients"; the word is matched as a prefix so
// that line starts the clients.
constexpr const char* kStartClientWord = "/startclient";
constexpr int32_t kLaunchIntoRace = 2;
constexpr int32_t kKickBanned = 2;
constexpr int32_t kAuthenticated = 1;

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

} // namespace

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
        std::memcpy(record.Payload(), &speakerNode, sizeof speakerNode);
    }

    if (std::strncmp(text.c_str(), kStartClientWord, std::strlen(kStartClientWord)) == 0) {
        // Only the host starts its clients; a client's line of that kind is dropped.
        if (!host) {
            NetCommImpl::SetAutoLaunchState(kLaunchIntoRace);
            Options::EnterPreRace();
        }
        return false;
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
    if (list.size() > kMaxWaitingMessages)
        list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kMaxWaitingMessages));
}

void NetCommImpl::PostWaitingMessages()
{
    std::vector<std::string> list;
    list.swap(EditWaitingMessages());
    for (const std::string& text : list)
        Options::PostMultiplayerMessage(text.c_str());
}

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
