// A LAN search's answer from any machine, stored as the receiver stores it and read as
// the multiplayer pages read it: every read stays within the bytes that came, texts end
// within their fields, and the record's limits hold.
#include <cstdint>
#include <cstring>

#include "Net/NetSessionSettings.h"
#include "Net/netcomm.h"
#include "NetCommon/landiscovery.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using tarn::LanDiscovery;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 2048)
        return 0;
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data, size);
    LanDiscovery& list = tarn::NetComm::GetLanSearchList();
    list.ClearServers();
    int row = -1;
    if (!list.AddAnswer(bytes.data(), static_cast<int>(bytes.size()), "10.1.2.3", &row))
        return 0;
    Check(row == 0 && list.GetServerCount() == 1);
    Check(list.GetRow(0).size() <= static_cast<size_t>(LanDiscovery::kAnswerBytes));
    for (int key = 0; key < 256; ++key) {
        list.GetInt(0, key, 0);
        int length = -1;
        const std::string text = list.GetText(0, key, "", &length);
        Check(text.size() <= static_cast<size_t>(length < 0 ? 0 : length));
        std::vector<uint8_t> block;
        if (list.GetBlock(0, key, block))
            Check(block.size() == static_cast<size_t>(length));
    }
    tarn::NetSessionSettings settings;
    char track[12];
    std::memset(track, 'x', sizeof track);
    bool notPlaying = false;
    if (tarn::NetComm::ReadLanGame(0, settings, track, 8, &notPlaying)) {
        Check(!settings.GetGameName().empty());
        Check(settings.GetGameName().size() < static_cast<size_t>(tarn::NetSessionSettings::kGameNameSize));
    }
    if (track[0] != 'x')
        Check(std::memchr(track, 0, 8) != nullptr && track[8] == 'x');
    return 0;
}
