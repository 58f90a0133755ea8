/*
 * Gives the lobby a small set of static calls onto the network, the session clock, the dictionary
 * and the menus, most of which pass straight through. The larger job is SendStandings, which sends
 * a table to one player as separate messages: the header line if there is one, then a line for
 * each record. The shared state is a status gizmo and a game-list flag, and Reset clears both.
 */
#include "App/Source/Menu/lobbyglue.h"

#include <algorithm>
#include <cstring>

#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "Framework/Dictionary.h"
#include "Framework/LittleEndian.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

struct LobbyGlueState {
    // Not owned. Whoever set it must set null, or call Reset, before the gizmo goes away, since
    // ShowConnectionStatus writes through it.
    Options_BaseGizmo* statusGizmo = nullptr;
    bool gameList = false;
};
LobbyGlueState gLobbyGlue;

// One standings line as the message carries it: three int32 values, the text cut to 63
// characters and closed, and the marker byte.
bool SendStandingsLine(int32_t node, const StandingsLine& line, int32_t first, int32_t second, int32_t third)
{
    NetMessage record;
    if (!record.Init(LobbyGlue::kStandingsFamily, LobbyGlue::kStandingsType, LobbyGlue::kStandingsPayload,
                     NetMessage::kNoSlot, SessionClock::Seconds(), LobbyGlue::kStandingsClass))
        return false;
    uint8_t* payload = record.Payload();
    // Zeroing first closes the text and leaves no stale bytes behind it. The three integers fill
    // bytes 0 to 11, the text starts at 12, and the marker sits at 76.
    std::memset(payload, 0, LobbyGlue::kStandingsPayload);
    le::PutInt32(payload + 0, first);
    le::PutInt32(payload + 4, second);
    le::PutInt32(payload + 8, third);
    // The line's text need not be closed within its field.
    const size_t length = strnlen(line.text, sizeof line.text);
    std::memcpy(payload + 12, line.text, std::min<size_t>(length, LobbyGlue::kStandingsTextSize - 1));
    payload[76] = line.marker;
    return NetComm::SendMessage(record, 1, node, -1);
}

} // namespace

int32_t LobbyGlue::GetPlayerCount()
{
    // Every node but the server adds one to NetComm's count: a count of 5 stays 5 on the server
    // and becomes 6 on a client.
    return NetComm::GetPlayerCount() + (NetComm::IsServerNode() ? 0 : 1);
}

// Not clamped, so it turns negative once the phase end has passed.
float LobbyGlue::GetSessionTimeLeft() { return Steward::GetPhaseEnd() - SessionClock::Seconds(); }

const char* LobbyGlue::Translate(const char* id) { return Dictionary::Translate(id); }

void LobbyGlue::ShowConnectionStatus(const char* text)
{
    if (gLobbyGlue.statusGizmo)
        gLobbyGlue.statusGizmo->SetCaption1Text(text ? text : "");
}

void LobbyGlue::SetConnectionStatusGizmo(Options_BaseGizmo* gizmo) { gLobbyGlue.statusGizmo = gizmo; }
Options_BaseGizmo* LobbyGlue::GetConnectionStatusGizmo() { return gLobbyGlue.statusGizmo; }

void LobbyGlue::OnLobbyLost()
{
    if (!NetComm::IsServerNode())
        Options::ReturnToMainMenu();
}

bool LobbyGlue::IsServerNode() { return NetComm::IsServerNode(); }
bool LobbyGlue::HasLobbyGameList() { return gLobbyGlue.gameList; }
void LobbyGlue::SetLobbyGameList(bool exists) { gLobbyGlue.gameList = exists; }

int32_t LobbyGlue::SendStandings(const StandingsTable& table, uint32_t playerKey)
{
    // An account without a node gets nothing and gives -1, which differs from the 0 of a table
    // without records.
    const int32_t node = NetComm::FindNodeOfAccount(playerKey);
    if (node == NetComm::kNoNode)
        return -1;
    // The header goes out only with a non-zero second value. Its third integer is 1 and a record's
    // is 0, which tells the two apart.
    if (table.headerSecondValue != 0)
        SendStandingsLine(node, table.header, table.header.value, table.headerSecondValue, 1);
    // Only the records the table says it holds, and none without records.
    const int32_t count = table.records ? std::max(table.recordCount, 0) : 0;
    // Records carry their position from 1 as the second integer. The result counts the records
    // handled, without the header and whether or not a send succeeded.
    for (int32_t i = 0; i < count; ++i)
        SendStandingsLine(node, table.records[i], table.records[i].value, i + 1, 0);
    return count;
}

void LobbyGlue::Reset() { gLobbyGlue = LobbyGlueState{}; }

} // namespace tarn
