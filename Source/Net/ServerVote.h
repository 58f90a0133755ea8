#pragma once
// The players' votes on a dedicated server: to move to the next session or event, or to
// kick a driver. A player calls a vote, the others answer yes or no, the server announces
// the tally in the chat and carries out an issue that passes. A vote lasts 75 seconds; a
// new one can be called 15 seconds after a failed vote and 1 second after a passed one.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarn {

class DedicatedServer;
class NetMessage;

class ServerVote {
public:
    enum Issue : int { kIssueNone = 0, kIssueNextSession = 1, kIssueNextEvent = 2, kIssueKickPlayer = 3 };
    // What a vote message asks (its byte 8).
    enum Action : int { kActionNextSession = 1, kActionNextEvent = 2, kActionKick = 3, kActionYes = 4, kActionNo = 5 };
    static constexpr float kVoteSeconds = 75.0f;
    // The timer never goes below this; a vote can be called once it is reached.
    static constexpr float kCallableTimer = -15.0f;
    // A passed vote leaves the timer here: callable again a second later.
    static constexpr float kPassedTimer = -14.0f;
    static constexpr float kUpdateSeconds = 0.334f;
    static constexpr int kMaxVoters = 104;
    static constexpr int kTokenSize = 8;

    void Reset();
    // A vote message (family 4, type 60) from a client: [0..7] token, [8] action, [9] the
    // slot of a kick vote's driver.
    void HandleVoteMessage(const NetMessage& message);
    void HandleVote(int action, int32_t sender, const uint8_t* token, int targetSlot);
    void Call(int issue, int32_t caller, int targetSlot);
    void Cast(int32_t voter, bool yes, bool silent);
    // One step of the vote's timer; a passed issue is carried out on the server, a vote
    // that can no longer pass or ran out of time fails without a word.
    void Update(DedicatedServer& server, float seconds);
    bool IsInProgress() const { return timer_ > 0.0f; }
    static std::string IssueText(int issue);
    // The dedicated host's chat handler: shows the speaker's line on the status page and
    // takes the line when it is one of the vote commands, which the client also sends as
    // a vote message.
    bool IsVoteCommand(const char* text, const char* speaker);
    // A new event or session ends whatever vote ran.
    void ClearIssue() { issue_ = kIssueNone; }
    // An authenticated player starts counting its tokens afresh.
    void ForgetAccount(uint32_t account) { lastTokens_.erase(account); }

    // The token that proves a vote comes from the account's own machine: the counter and
    // a check word derived from it, enciphered under the account. One home for the sender
    // and the checker.
    static void MakeToken(uint32_t counter, uint32_t account, uint8_t* token);
    static bool ReadToken(const uint8_t* token, uint32_t account, uint32_t* counter);

    int GetIssue() const { return issue_; }
    float GetTimer() const { return timer_; }
    int GetNeeded() const { return needed_; }
    int GetEligible() const { return eligible_; }
    int GetYes() const { return yes_; }
    int GetNo() const { return no_; }
    int GetTarget() const { return target_; }

private:
    // In a competition only players that authentication verified may vote; false (after
    // telling the player) for any other.
    bool MayVote(int32_t node) const;
    static bool IsCompetitionAuthenticationOn();
    static std::string TargetText(int issue, int target);
    static void Reply(int32_t node, const std::string& text);
    static void Announce(const std::string& text);

    float sinceUpdate_ = 0.0f;
    float timer_ = kCallableTimer;
    int needed_ = 0;
    int eligible_ = 0;
    int issue_ = kIssueNone;
    int target_ = 0;
    std::vector<int32_t> voters_;
    int yes_ = 0;
    int no_ = 0;
    std::map<uint32_t, uint32_t> lastTokens_;
};

} // namespace tarn
