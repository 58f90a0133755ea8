// Time trial online over loopback: how long a lap file of 100 KB takes to upload to the
// project's server, one 1024-byte chunk per acknowledgement, and to download again in
// the server's chunks, with the client and the server polled in turn as the menus poll.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "Framework/ResourceManager.h"
#include "Net/Win32SocketManager.h"
#include "NetCommon/ClientConnection.h"
#include "NetCommon/TimeTrialProtocolClient.h"
#include "OnlineServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The client reports through this object, and main's wait loops watch acknowledged and complete.
// The replies that this run does not wait for are ignored.
struct Replies : tarn::TimeTrialProtocolClientCallbacks {
    int acknowledged = 0;
    std::vector<uint8_t> downloaded;
    bool complete = false;
    void OnTable(std::vector<std::unique_ptr<tarn::TimeTrialEntry>>&, bool) override {}
    void OnDownloadComplete(uint32_t size, const uint8_t* bytes) override
    {
        // The bytes are copied so that they can be compared after the callback has returned. The
        // flag is set last, once the copy is in place.
        downloaded.assign(bytes, bytes + size);
        complete = true;
    }
    void OnTopPositionAnswer(int, uint32_t, uint32_t) override {}
    void OnChunkAcknowledged() override { ++acknowledged; }
    void OnNotFound() override {}
    void OnReply14() override {}
    void OnDownloadProgress(float) override {}
    void OnDownloadFailed() override {}
};

} // namespace

int main()
{
    tarn::ResourceManager::Instance().RegisterFactory(tarn::network::Win32SocketManager::kTypeName,
                                                      &tarn::network::CreateWin32SocketManager);
    onlineserver::OnlineServer server{onlineserver::OnlineServerOptions()};
    if (!server.Start(0)) {
        std::printf("time trial: no loopback server\n");
        return 0;
    }
    Replies replies;
    tarn::TimeTrialProtocolClient client;
    // The client keeps a pointer to replies and the connection one to the client. Declaring them
    // in this order destroys the connection first and replies last.
    client.SetCallbacks(&replies);
    tarn::ClientConnection connection(&client, 0, tarn::ClientConnection::kMaxPacketSize);
    connection.Connect("127.0.0.1:" + std::to_string(server.GetPort()));
    // One limit of 30 seconds covers connecting, upload and download together, so a slow upload
    // leaves less time for the download.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Both ends run on this one thread, so nothing moves unless pump is called. The connection is
    // told that 0.016 s passed on each call, whatever the real time.
    auto pump = [&] {
        server.Poll();
        connection.Update(0.016f);
    };
    while (!connection.IsConnected() && Clock::now() < deadline)
        pump();
    if (!connection.IsConnected()) {
        std::printf("time trial: no connection\n");
        return 0;
    }

    constexpr size_t kSize = 100 * 1024;
    std::vector<uint8_t> lap(kSize);
    for (size_t i = 0; i < kSize; ++i)
        lap[i] = static_cast<uint8_t>(i * 13 + 5);
    tarn::TimeTrialEntry entry;
    entry.driverName = "Bench";
    entry.carClass = "GT";
    entry.difficulty = 2;
    entry.lapTime = 80.0f;

    const auto uploadStart = Clock::now();
    // The lap's details and its total size go ahead of the chunks.
    client.SendUploadInfo(entry, "Circuit", static_cast<uint32_t>(kSize));
    long updates = 0;
    for (size_t at = 0; at < kSize && Clock::now() < deadline; at += 1024) {
        // The count is taken before the chunk is sent, so its acknowledgement cannot be missed.
        // Only one chunk is ever under way: 102,400 bytes make 100 chunks, and the min would
        // shorten the last one if the size were not a multiple of 1,024. After the deadline both
        // loops end and the stored check shows the result.
        const int before = replies.acknowledged;
        const auto count = static_cast<uint32_t>(std::min<size_t>(1024, kSize - at));
        client.SendRequest4(lap.data() + at, count);
        while (replies.acknowledged == before && Clock::now() < deadline) {
            pump();
            ++updates;
        }
    }
    const double uploadMs = std::chrono::duration<double, std::milli>(Clock::now() - uploadStart).count();
    const auto& laps = server.GetTimeTrial().GetLaps();
    // Compares the server's last lap with the bytes sent. The key of that same lap is used for the
    // download request, so without a stored lap the run ends here.
    const bool stored = !laps.empty() && laps.rbegin()->second.file == lap;
    std::printf("upload of %zu bytes: %.2f ms, %d acknowledgements, %ld updates (%s)\n", kSize, uploadMs,
                replies.acknowledged, updates, stored ? "stored whole" : "NOT STORED");
    if (!stored)
        return 0;

    const auto downloadStart = Clock::now();
    client.RequestDownload(laps.rbegin()->first);
    updates = 0;
    while (!replies.complete && Clock::now() < deadline) {
        pump();
        ++updates;
    }
    const double downloadMs = std::chrono::duration<double, std::milli>(Clock::now() - downloadStart).count();
    std::printf("download of %zu bytes: %.2f ms, %ld updates (%s)\n", kSize, downloadMs, updates,
                replies.complete && replies.downloaded == lap ? "complete" : "INCOMPLETE");
    return 0;
}
