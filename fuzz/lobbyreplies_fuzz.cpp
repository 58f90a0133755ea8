// Any replies of a lobby server, one after another through the lobby client into the
// master server connection: users, rooms, games and chat lines are taken as they come
// and every game listed is waiting for its ping.
#include <cstdint>
#include <cstring>

#include "Framework/BitBuffer.h"
#include "NetCommon/MasterServerConnection.h"
#include "NetCommon/lobby.h"
#include "fuzz_check.h"

using fuzz_check::Check;

namespace {

tarn::LobbyUiCallbacks Callbacks()
{
    tarn::LobbyUiCallbacks ui;
    ui.onChatLine = [](const char* text) { Check(text != nullptr); };
    ui.onGameRow = [](uint32_t, const tarn::GameInfo* game, int32_t) { Check(game != nullptr); };
    return ui;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    tarn::Lobby lobby(Callbacks());
    tarn::MasterServerConnection& connection = *lobby.GetConnection();
    // Messages of one length byte and that many bytes each.
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        std::vector<uint32_t> words((length + 3) / 4 + 1, 0);
        std::memcpy(words.data(), data + at + 1, length);
        tarn::MemoryInBitBuffer message;
        message.Attach(words.data(), static_cast<uint32_t>(length * 8));
        connection.HandleLobbyMessageForTest(message);
        at += 1 + length;
    }
    // Every listed game waits for its ping: no row callback runs the ping step here.
    Check(connection.GetPendingPingCount() >= connection.GetGameCount());
    return 0;
}
