// The vote's steps; no vote is called yet, so there is nothing to count.
#include "Net/ServerVote.h"

namespace tarn {

void ServerVote::Update() {}

void ServerVote::HandleVoteMessage(const NetMessage&) {}

bool ServerVote::IsVoteCommand(const char*, int32_t) { return false; }

} // namespace tarn
