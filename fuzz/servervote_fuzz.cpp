// The dedicated server's votes: arbitrary actions, tokens, senders and target slots, in
// and out of a competition, between arbitrary steps of the vote's timer, and arbitrary chat
// lines for the vote commands. The counts stay within the voters, the timer within its
// range, and a kick vote only ever targets a slot of the field.
#include <cstdint>
#include <cstring>
#include <string>

#include "App/Source/Frame/vehiclecontroller.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Net/DedicatedServer.h"
#include "Net/NetCommImpl.h"
#include "Net/ServerVote.h"
#include "Net/netcomm.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    NetComm::Reset();
    DedicatedServer& server = DedicatedServer::Instance();
    server.Reset();
    NetComm::SetMode(kNetDedicatedHost);
    NetComm::SetNodeIds(1, 1);
    server.EditSettings().competitionMode = data[0] & 1;
    // Drivers on nodes 10..13 in slots 0..3, the remote ones as byte 1 says.
    NetPlayerTable& table = NetCommImpl::Table();
    for (int n = 0; n < 4; ++n) {
        table.records[n].SetDriverName(("D" + std::to_string(n)).c_str());
        table.records[n].SetSlot(static_cast<uint8_t>(n));
        table.nodes[n].node = 10 + n;
        table.nodeToRecord[10 + n] = n;
        table.hostSlots[n] = 10 + n;
        gDynMan.GetSlot(n).GetVehicle().SetController((data[1] >> n & 1) ? kControllerRemote : kControllerNone,
                                                      false);
        if (data[1] >> (n + 4) & 1)
            NetComm::SetAccountOfNode(10 + n, 1000u + static_cast<uint32_t>(n));
    }
    table.playerCount = 4;
    ServerVote& vote = server.GetVote();
    size_t at = 2;
    // Steps: a kind byte, then its bytes.
    while (at + 12 <= size) {
        const uint8_t kind = data[at];
        const int32_t sender = 8 + data[at + 1] % 8;
        if (kind % 3 == 0) {
            vote.HandleVote(data[at + 2], sender, data + at + 3, data[at + 11]);
        } else if (kind % 3 == 1) {
            vote.Update(server, static_cast<float>(data[at + 2]) * 0.25f);
        } else {
            const std::string line(reinterpret_cast<const char*>(data + at + 2), 10);
            vote.IsVoteCommand(line.c_str(), "D0");
        }
        at += 12;
        Check(vote.GetYes() + vote.GetNo() <= ServerVote::kMaxVoters);
        Check(vote.GetTimer() >= ServerVote::kCallableTimer && vote.GetTimer() <= ServerVote::kVoteSeconds);
        if (vote.GetIssue() == ServerVote::kIssueKickPlayer)
            Check(vote.GetTarget() >= 0 && vote.GetTarget() < 104);
    }
    for (int n = 0; n < 4; ++n)
        gDynMan.GetSlot(n).GetVehicle().SetController(kControllerNone, false);
    return 0;
}
