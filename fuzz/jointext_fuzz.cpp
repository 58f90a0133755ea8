// A joiner's join text against a server's track rotation, both arbitrary, and the text a
// refused joiner is shown for an arbitrary code and host message: the check never reads
// past the text, refuses only with a track of the list, puts the rotation's cursor back,
// and the shown text holds no control character of the host's.
#include <cstdint>
#include <string>
#include <vector>

#include "Net/DedicatedServer.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 4096)
        return 0;
    // Byte 0: the number of tracks (0..15); then per track an id of two bytes and a name of
    // one length byte and its bytes; byte 1 the failure code; the rest the joiner's text,
    // which is also the host's message.
    const int tracks = data[0] % 16;
    const int32_t code = static_cast<int8_t>(data[1]);
    size_t at = 2;
    std::vector<DedicatedServer::Track> list;
    for (int i = 0; i < tracks && at + 3 <= size; ++i) {
        DedicatedServer::Track track;
        track.igaId = static_cast<int16_t>(data[at] | (data[at + 1] << 8));
        const size_t length = std::min<size_t>(data[at + 2] % 32, size - at - 3);
        track.name.assign(reinterpret_cast<const char*>(data + at + 3), length);
        list.push_back(track);
        at += 3 + length;
    }
    const std::vector<uint8_t> rest = fuzz_check::Copy(data + at, size - at);
    const std::string text(rest.begin(), rest.end());

    DedicatedServer& server = DedicatedServer::Instance();
    server.SetTracks(list);
    server.SetTrackCursor(data[0] >> 4);
    std::string message;
    const bool passed = NetCommImpl::CheckJoinText(text, message);
    Check(server.GetTrackCursor() == data[0] >> 4);
    if (!passed) {
        bool named = false;
        for (const DedicatedServer::Track& track : list)
            named = named || message == "Client is missing track: " + track.name;
        Check(named);
    }
    for (const int id : NetCommImpl::ReadJoinTextIds(text))
        Check(id >= 0 && id <= 0xFFF);

    std::string hostMessage(text.c_str());
    if (hostMessage.size() > 79)
        hostMessage.resize(79);
    for (const bool timedOut : {false, true}) {
        const std::string shown = NetCommImpl::MakeJoinFailureText(code, hostMessage.c_str(), timedOut);
        Check(!shown.empty());
        for (const char c : shown)
            Check(static_cast<unsigned char>(c) >= 32);
    }
    server.Reset();
    return 0;
}
