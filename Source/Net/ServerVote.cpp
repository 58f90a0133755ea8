// The vote's calls, casts and timer on the dedicated server. Replies go to the one player
// who asked, announcements to every node, both as chat lines of the server.
#include "Net/ServerVote.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Blowfish.h"
#include "Framework/Dictionary.h"
#include "Framework/Fletcher.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"
#include "Net/DedicatedServer.h"
#include "Net/NetPlayerInfo.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Highest slot index, itself included, for which a driver name is looked up.
constexpr int kLastSlot = 104;
constexpr size_t kMaxChatLine = 256;

std::string ServerVoteT(const char* text) { return Dictionary::Translate(text); }

struct VoteCommand {
    const char* prefix;
};
// Prefixes, matched without regard to case.
constexpr VoteCommand kVoteCommands[] = {
    {"/vote yes"}, {"/vote no"}, {"/callvote nextsession"}, {"/callvote nextevent"}, {"/callvote kickplayer "},
};

// Only the start is compared, so "/VOTE YES please" matches "/vote yes". The kick prefix ends in a
// space, so "/callvote kickplayer" with nothing after it does not match.
bool StartsWithNoCase(const char* text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return std::strlen(text) >= length && strncasecmp(text, prefix, length) == 0;
}

// The player record of a node; false when the session has none.
bool FindRecord(int32_t node, NetPlayerInfo& record)
{
    // Every record read on the way goes into the caller's buffer, so its content means something
    // only when the result is true.
    for (int index = 0; index < NetComm::GetPlayerCount(); ++index) {
        int32_t recordNode = 0;
        if (NetComm::GetPlayerRecord(index, record.Bytes(), recordNode) && recordNode == node)
            return true;
    }
    return false;
}

std::string SlotDriverName(int slot)
{
    // The range is tested before the slot is fetched; a slot outside it gives an empty name.
    if (slot < 0 || slot > kLastSlot)
        return std::string();
    const Slot& car = gDynMan.GetSlot(slot);
    return car.GetDriver(car.GetCurrentDriver()).name;
}

// Players that drive a car of their own count as voters; spectators may vote but are not
// counted.
int CountEligibleVoters()
{
    // The server's own node, nodes without competition approval and nodes whose slot is not under
    // remote control are left out. The count sets how many yes votes an issue needs.
    int eligible = 0;
    const int32_t own = NetComm::GetLocalNodeId();
    for (int index = 0; index < NetComm::GetPlayerCount(); ++index) {
        NetPlayerInfo record;
        int32_t node = 0;
        if (!NetComm::GetPlayerRecord(index, record.Bytes(), node) || node == own)
            continue;
        if (!NetComm::IsNodeCompetitionApproved(node))
            continue;
        const int slot = record.GetSlot();
        if (slot <= kLastSlot && gDynMan.GetSlot(slot).GetVehicle().GetController() == kControllerRemote)
            ++eligible;
    }
    return eligible;
}

} // namespace

void ServerVote::Reset()
{
    sinceUpdate_ = 0.0f;
    // Call refuses only while the timer is above this value, so a vote can be called right after a
    // reset.
    timer_ = kCallableTimer;
    needed_ = 0;
    eligible_ = 0;
    issue_ = kIssueNone;
    target_ = 0;
    voters_.clear();
    yes_ = 0;
    no_ = 0;
    lastTokens_.clear();
}

std::string ServerVote::IssueText(int issue)
{
    switch (issue) {
    case kIssueNextSession: return ServerVoteT("advance to next session");
    case kIssueNextEvent: return ServerVoteT("advance to next event");
    case kIssueKickPlayer: return ServerVoteT("kick player");
    default: return "<no issue>";
    }
}

// ---- The token ----

void ServerVote::MakeToken(uint32_t counter, uint32_t account, uint8_t* token)
{
    // The counter fills bytes 0 to 3 and the check value bytes 4 to 7, both little-endian, so that
    // client and server agree whatever their byte order. ReadToken depends on this layout.
    uint8_t plain[kTokenSize];
    le::PutUInt32(plain, counter);
    // The checksum alone could be forged by anyone; mixed with the account it ties the
    // counter to the key it is enciphered under.
    le::PutUInt32(plain + 4, FletcherChecksum::Compute(plain, 4) ^ account);
    uint8_t key[4];
    le::PutUInt32(key, account);
    BlowfishCipher cipher;
    cipher.SetKey(0, key, sizeof key);
    cipher.Encrypt(plain, token, kTokenSize);
}

// Reverses MakeToken with the account the server knows for the sender. A token made for another
// account deciphers to bytes whose check value does not fit. The counter is written only on
// success.
bool ServerVote::ReadToken(const uint8_t* token, uint32_t account, uint32_t* counter)
{
    uint8_t key[4];
    le::PutUInt32(key, account);
    BlowfishCipher cipher;
    cipher.SetKey(0, key, sizeof key);
    uint8_t plain[kTokenSize];
    cipher.Decrypt(token, plain, kTokenSize);
    if (le::GetUInt32(plain + 4) != (FletcherChecksum::Compute(plain, 4) ^ account))
        return false;
    *counter = le::GetUInt32(plain);
    return true;
}

// ---- Messages, calls and casts ----

bool ServerVote::IsCompetitionAuthenticationOn()
{
    // Where this is false, MayVote lets every node vote and HandleVote does not look at the token.
    const bool dedicatedHost = NetComm::GetMode() == kNetDedicatedHost || NetComm::IsServerNode();
    return dedicatedHost && DedicatedServer::Instance().GetSettings().competitionMode != 0;
}

// Sends the refusal itself, so callers simply return. The server's own node may vote even with
// authentication on; another node then needs a nonzero account.
bool ServerVote::MayVote(int32_t node) const
{
    if (node == NetComm::GetLocalNodeId() || !IsCompetitionAuthenticationOn())
        return true;
    if (NetComm::GetAccountOfNode(node) != 0)
        return true;
    Reply(node, ServerVoteT("You can't vote until you are authenticated by Steam."));
    return false;
}

void ServerVote::HandleVoteMessage(const NetMessage& message)
{
    // The payload is the token, one action byte and one target slot byte. A shorter message is
    // dropped without a reply, before any of those bytes are read.
    if (message.GetPayloadLength() < kTokenSize + 2)
        return;
    const uint8_t* payload = message.Payload();
    HandleVote(payload[kTokenSize], message.GetSender(), payload, payload[kTokenSize + 1]);
}

void ServerVote::HandleVote(int action, int32_t sender, const uint8_t* token, int targetSlot)
{
    if (!MayVote(sender))
        return;
    if (IsCompetitionAuthenticationOn()) {
        const uint32_t account = NetComm::GetAccountOfNode(sender);
        uint32_t counter = 0;
        const auto last = lastTokens_.find(account);
        // The order matters: the counter is compared only after ReadToken has filled it. It must
        // be higher than the account's last one, so after 7 another 7 is refused, while 8 or 12 is
        // accepted.
        if (!NetComm::IsNodeCompetitionApproved(sender) || !ReadToken(token, account, &counter) ||
            (last != lastTokens_.end() && counter <= last->second)) {
            Reply(sender, ServerVoteT("You are not allowed to vote."));
            return;
        }
        // Stored before the action is carried out, so the token is used up even when the call or
        // cast is then refused.
        lastTokens_[account] = counter;
    }
    switch (action) {
    case kActionNextSession: Call(kIssueNextSession, sender, -1); break;
    case kActionNextEvent: Call(kIssueNextEvent, sender, -1); break;
    case kActionKick: Call(kIssueKickPlayer, sender, targetSlot); break;
    case kActionYes: Cast(sender, true, false); break;
    case kActionNo: Cast(sender, false, false); break;
    default: break;
    }
}

void ServerVote::Call(int issue, int32_t caller, int targetSlot)
{
    if (!MayVote(caller))
        return;
    // The slot comes from the caller: a kick vote must name a slot a remote player drives.
    if (issue == kIssueKickPlayer &&
        (targetSlot < 0 || targetSlot >= kLastSlot ||
         gDynMan.GetSlot(targetSlot).GetVehicle().GetController() != kControllerRemote)) {
        // The caller gets no reply in this case; only the trace tells of it.
        TRACE(1, "Dropped a kick vote of node %d: slot %d holds no remote player", caller, targetSlot);
        return;
    }
    // Tested before the timer, which is also high during a running vote and would give the wrong
    // reason for the refusal.
    if (issue_ != kIssueNone) {
        Reply(caller, ServerVoteT("Cannot call vote:") + " " + ServerVoteT("There is a vote in progress."));
        return;
    }
    if (timer_ > kCallableTimer) {
        // Rounds up to whole seconds so that the wait is never shown as 0: 4.2 seconds left are
        // shown as 5, and 0.3 as 1.
        const int wait = static_cast<int>(timer_ - kCallableTimer + 1.0f);
        Reply(caller, ServerVoteT("Cannot call vote:") + " " + ServerVoteT("Vote just ended.  Wait") + " " + std::to_string(wait) + " " +
                          ServerVoteT("seconds."));
        return;
    }
    timer_ = kVoteSeconds;
    issue_ = issue;
    // Counted once for the whole vote; players who join or leave later do not move the threshold.
    eligible_ = CountEligibleVoters();
    // A kick needs more than half, a race session everyone, and other sessions a little over a
    // third. With 10 eligible voters that is 6 for a kick (5.0 + 1), 10 in a race and 4 otherwise
    // (3.4 + 1, cut to 4).
    if (issue == kIssueKickPlayer)
        needed_ = static_cast<int>(eligible_ * 0.5 + 1.0);
    else if (IsRaceSession(gGame.GetSessionType()))
        needed_ = eligible_;
    else
        needed_ = static_cast<int>(eligible_ * 0.34 + 1.0);
    yes_ = 0;
    no_ = 0;
    voters_.clear();
    target_ = targetSlot;
    // The caller's own yes. The issue must be set and the tallies cleared before this, or Cast
    // would ignore the vote or the clearing would lose it. It is silent because the announcement
    // below covers it.
    Cast(caller, true, true);

    std::string callerName;
    NetPlayerInfo record;
    if (caller == NetComm::GetLocalNodeId())
        callerName = ServerVoteT("SERVER");
    else if (FindRecord(caller, record))
        callerName = record.GetDriverName();
    // The caller's yes is already taken off: with 6 needed, the line asks for 5 more.
    Announce("\"" + IssueText(issue_) + TargetText(issue_, target_) + "\" " + ServerVoteT("proposed by") + " " + callerName +
             ". " + ServerVoteT("Vote needs") + " " + std::to_string(needed_ - yes_) + " " + ServerVoteT("to pass."));
}

void ServerVote::Cast(int32_t voter, bool yes, bool silent)
{
    if (!MayVote(voter))
        return;
    if (issue_ == kIssueNone) {
        if (!silent)
            Reply(voter, ServerVoteT("Vote ignored: There is no vote in progress."));
        return;
    }
    // The list is emptied by each new call, so a node may vote again on the next issue.
    if (std::find(voters_.begin(), voters_.end(), voter) != voters_.end()) {
        if (!silent)
            Reply(voter, ServerVoteT("Vote ignored: You can only vote once per issue."));
        return;
    }
    if (static_cast<int>(voters_.size()) < kMaxVoters)
        voters_.push_back(voter);
    ++(yes ? yes_ : no_);

    // The vote is already counted here; a voter without a player record is merely not announced.
    NetPlayerInfo record;
    if (silent || !FindRecord(voter, record))
        return;
    std::string text = record.GetDriverName() + " " + ServerVoteT(yes ? "voted YES to" : "voted NO to") + " " +
                       IssueText(issue_) + TargetText(issue_, target_) + ".";
    // This only words the announcement. Update carries out a passed issue at its next step.
    if (yes_ < needed_) {
        const int missing = needed_ - yes_;
        text += " " + ServerVoteT("Issue needs") + " " + std::to_string(missing) + " " +
                ServerVoteT(missing < 2 ? "vote to pass." : "votes to pass.");
    } else {
        text += " " + ServerVoteT("Vote passed.");
    }
    Announce(text);
}

void ServerVote::Update(DedicatedServer& server, float seconds)
{
    sinceUpdate_ += seconds;
    if (sinceUpdate_ < kUpdateSeconds)
        return;
    // The whole time gathered is taken off the timer, not just one interval, so slow frames do not
    // lengthen a vote.
    const float elapsed = sinceUpdate_;
    sinceUpdate_ = 0.0f;
    const float previous = timer_;
    // Runs even without a vote, because the timer also measures the pause after one; Call accepts
    // a new vote once it is down to kCallableTimer.
    timer_ = std::clamp(timer_ - elapsed, kCallableTimer, kVoteSeconds);
    if (issue_ == kIssueNone)
        return;
    // Tested before the time limit, so a vote that has enough yes votes when its time runs out
    // still passes.
    if (yes_ >= needed_) {
        switch (issue_) {
        case kIssueNextSession:
            server.SetState(DedicatedServer::kStateNextSession);
            server.SetButtonEnabled(DedicatedServer::kButtonNextSession, false);
            break;
        case kIssueNextEvent:
            server.SetState(DedicatedServer::kStateLoadNext);
            server.SetButtonEnabled(DedicatedServer::kButtonNextEvent, false);
            break;
        case kIssueKickPlayer: server.KickPlayerInSlot(target_, false); break;
        default: break;
        }
        timer_ = kPassedTimer;
        issue_ = kIssueNone;
    } else if (no_ > eligible_ - needed_ || (previous > 0.0f && timer_ <= 0.0f)) {
        // Ends the vote when its time runs out or when too many voted no. With 10 eligible and 6
        // needed, the fifth no leaves at most 5 yes votes among those counted.
        timer_ = 0.0f;
        issue_ = kIssueNone;
    }
}

bool ServerVote::IsVoteCommand(const char* text, const char* speaker)
{
    if (!text)
        return false;
    char line[kMaxChatLine];
    // Every chat text goes to the server's chat list, whether or not it turns out to be a command.
    if (FormatChatMessage(speaker, text, line, sizeof line))
        DedicatedServer::Instance().AddChatLine(line);
    for (const VoteCommand& command : kVoteCommands)
        if (StartsWithNoCase(text, command.prefix))
            return true;
    return false;
}

// ---- Helpers ----

std::string ServerVote::TargetText(int issue, int target)
{
    // Starts with a space so that it can follow the issue text directly; other issues add nothing.
    return issue == kIssueKickPlayer ? " " + SlotDriverName(target) : std::string();
}

void ServerVote::Reply(int32_t node, const std::string& text) { DedicatedServer::Instance().SendChat(text, node); }

// The node -1 addresses everyone.
void ServerVote::Announce(const std::string& text) { DedicatedServer::Instance().SendChat(text, -1); }

} // namespace tarn
