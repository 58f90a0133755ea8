// The results server's answers about players, with any account ids, statuses, values,
// flags and names, against any table of nodes, accounts and authentication statuses: an
// answer about an account that no node holds kicks nobody, a node is only ever kicked
// once, and a status only moves to 3, 4 or 5.
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Net/DedicatedServer.h"
#include "Net/NetCommAuthentication.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

// Plays one input as a whole authentication session. Reader hands out the bytes front to back; the
// entry point spends the first of them on a table of nodes, accounts and statuses, and the rest on
// a run of calls to the answer callbacks. Along the way it notes the known nodes, their first
// statuses and whether a shutdown is due, and at the end it holds the kicks, statuses and server
// state against those notes.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    // Past the end this yields zero, so a cut-off input still gives complete arguments.
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // Lowest byte first: the bytes 01 02 00 00 give 513.
    uint32_t Word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }
    std::string Text()
    {
        const size_t length = Byte() % 80;
        std::string text;
        for (size_t i = 0; i < length && More(); ++i)
            text += static_cast<char>(Byte());
        return text;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    // The checks at the end read process-wide state, so they only hold if nothing from the
    // previous input remains.
    NetComm::Reset();
    NetComm::SetMode(kNetDedicatedHost);
    Reader in{data, size};
    NetComm::Competition& competition = NetComm::EditCompetition();
    competition.mode = in.Byte() % 4;
    competition.serverId = static_cast<int32_t>(in.Word());

    NetPlayerTable& table = NetCommImpl::Table();
    const int nodes = in.Byte() % 9;
    std::vector<uint32_t> accounts;
    std::map<int32_t, int32_t> before;
    std::set<int32_t> known;
    for (int i = 0; i < nodes; ++i) {
        // Four bytes are consumed but the low 16 bits count, sign included: 0xFFFF becomes node
        // -1.
        const int32_t node = static_cast<int16_t>(in.Word());
        const uint32_t account = in.Word();
        const int32_t status = in.Byte() % 7;
        table.records[i].SetDriverName(in.Text());
        table.nodes[i].node = node;
        table.nodeToRecord[node] = i;
        NetComm::SetAccountOfNode(node, account);
        NetComm::SetNodeAuthenticationStatus(node, status);
        NetCommImpl::CompetitionTimers()[node] = 10.0f;
        accounts.push_back(account);
        // If a node number repeats, the map keeps the last status, matching the last one set
        // above.
        before[node] = status;
        known.insert(node);
    }
    table.playerCount = nodes;
    NetCommImpl::NetCommCompetitionAuthenticatorCallbacks& answers = NetCommImpl::CompetitionCallbacks();
    bool shutdown = false;
    while (in.More()) {
        const uint8_t op = in.Byte();
        // The high bit asks for an account from the table; otherwise any word serves, usually one
        // no node holds. The same byte picks the answer: 0x84 is 132, and 132 % 6 is 0, so a
        // status answer about a listed account.
        const uint32_t account = (op & 0x80) && !accounts.empty() ? accounts[in.Byte() % accounts.size()] : in.Word();
        switch (op % 6) {
        case 0: {
            // Read into locals one at a time, because C++ leaves the order of evaluating call
            // arguments open.
            const uint32_t competitionId = in.Word();
            const std::string name = in.Text();
            const uint8_t status = in.Byte();
            const uint32_t value = in.Word();
            const uint8_t flags = in.Byte();
            answers.OnUserStatus(account, competitionId, name, status, value, flags & 1, flags & 2);
            break;
        }
        case 1: answers.OnUserNotRegistered(account); break;
        case 2: answers.OnUserNotInCompetition(account, in.Word()); break;
        case 3: answers.OnServerError(account); break;
        case 4:
            answers.OnCompetitionNotFound(in.Word());
            shutdown = true;
            break;
        default:
            answers.OnEncryptionFailed();
            shutdown = true;
            break;
        }
    }
    std::set<int32_t> kicked;
    for (const NetKickRecord& kick : NetCommImpl::Kicks()) {
        Check(kick.node >= 0 && known.count(kick.node) != 0);
        // insert reports false for a node already in the set, which catches a second kick.
        Check(kicked.insert(kick.node).second);
    }
    for (const auto& [node, status] : before) {
        const int32_t now = NetComm::GetNodeAuthenticationStatus(node);
        Check(now == status || now == 3 || now == 4 || now == 5);
    }
    // Equality tests both directions: answers about single players must not request a shutdown.
    Check(DedicatedServer::Instance().IsShutdownPending() == shutdown);
    // The server instance outlives this call, so a pending shutdown would fail the next input's
    // check.
    if (shutdown)
        DedicatedServer::Instance().Reset();
    return 0;
}
