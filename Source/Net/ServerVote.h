#pragma once
// The players' votes on a dedicated server: to move to the next session or event, or to
// kick a driver. The server counts the votes that its clients send and carries out an
// issue that passes. The counting and the chat commands come with the chat and votes of
// a session; until then no vote is ever called.
#include <cstdint>

namespace tarn {

class NetMessage;

class ServerVote {
public:
    enum Issue : int { kIssueNone = 0, kIssueNextSession = 1, kIssueNextEvent = 2, kIssueKickPlayer = 3 };

    // One step of the vote's timer and tally.
    void Update();
    // A vote message (family 4, type 60) from a client.
    void HandleVoteMessage(const NetMessage& message);
    // Whether a chat line from a node is a vote command, which the server then handles.
    bool IsVoteCommand(const char* text, int32_t node);
    bool IsInProgress() const { return issue_ != kIssueNone; }
    int GetIssue() const { return issue_; }
    // A new event or session ends whatever vote ran.
    void ClearIssue() { issue_ = kIssueNone; }
    void Reset() { issue_ = kIssueNone; }

private:
    int issue_ = kIssueNone;
};

} // namespace tarn
