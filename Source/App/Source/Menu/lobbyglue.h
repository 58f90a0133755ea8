#pragma once
// Services the menus give the online lobby connection: the player count and time left
// that the lobby announces, translations, the connection status line, the lost lobby, and
// the competition standings sent to one player.
#include <cstdint>

namespace tarn {

class Options_BaseGizmo;

// A line of a standings table: its text, value and marker byte.
struct StandingsLine {
    static constexpr int kTextSize = 32;
    char text[kTextSize] = {};
    int32_t value = 0;
    uint8_t marker = 0;
};

// The header line (whose second value says whether it is sent) and the records.
struct StandingsTable {
    StandingsLine header;
    int32_t headerSecondValue = 0;
    const StandingsLine* records = nullptr;
    int32_t recordCount = 0;
};

class LobbyGlue {
public:
    // The standings message: family 4, type 61, guaranteed, 77 bytes of payload.
    static constexpr int kStandingsFamily = 4;
    static constexpr int kStandingsType = 61;
    static constexpr int kStandingsClass = 3;
    static constexpr int kStandingsPayload = 77;
    static constexpr int kStandingsTextSize = 64;

    // The session's players, the local one counted unless this machine is the server.
    static int32_t GetPlayerCount();
    // Seconds until the session ends.
    static float GetSessionTimeLeft();
    static const char* Translate(const char* id);
    // Shows the text on the connection status line, when a page holding one is open.
    static void ShowConnectionStatus(const char* text);
    // The status line registers itself whenever its page is entered (null: none).
    static void SetConnectionStatusGizmo(Options_BaseGizmo* gizmo);
    static Options_BaseGizmo* GetConnectionStatusGizmo();
    // Outside the server, a lost lobby takes the player back to the main menu.
    static void OnLobbyLost();
    static bool IsServerNode();
    static bool HasLobbyGameList();
    static void SetLobbyGameList(bool exists);
    // Sends the table to the node of the player's account: the header when its second
    // value is not 0, then each record. The record count, or -1 when the account has no
    // node.
    static int32_t SendStandings(const StandingsTable& table, uint32_t playerKey);
    static void Reset();
};

} // namespace tarn
