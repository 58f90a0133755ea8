// Authentication pieces as peers may send them: type-59 answer pieces that a joining node
// sends to a competition server's identity check of it, and type-58 request pieces that a
// server sends to a joining machine, in any number, length, offset and order. The check
// keeps its clock and its state sound, and the joining machine answers only whole
// requests, in pieces that fit their transfer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Source/Replay/NetMessage.h"
#include "Net/NetCommAuthentication.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "Platform/Content/Identity.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

constexpr int kAnswerType = 59;

// One identity for both sides, in a folder of the run's own.
Steam3ServerConnectionAuthenticatorManager& Manager()
{
    static Steam3ServerConnectionAuthenticatorManager* manager = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "vorante-serverauth-fuzz-XXXXXX").string();
        if (!mkdtemp(folder.data()))
            std::abort();
        plat::content::SetIdentityTraceSink([](const char*) {});
        plat::content::SetIdentityUserFolder(folder);
        auto* made = new Steam3ServerConnectionAuthenticatorManager(kSteamApplicationId, 0);
        Check(made->Start());
        made->RunCallbacks();
        return made;
    }();
    return *manager;
}

// Each piece: total and offset (int16 each), a size byte, then that many bytes; the
// payload as it arrives is the four header bytes and the piece's bytes.
template <class Each>
void ForEachPiece(const uint8_t* data, size_t size, Each each)
{
    size_t at = 0;
    while (at + 5 <= size) {
        const size_t length = std::min<size_t>(data[at + 4], size - at - 5);
        std::vector<uint8_t> wire(4 + length);
        std::memcpy(wire.data(), data + at, 4);
        std::memcpy(wire.data() + 4, data + at + 5, length);
        each(wire);
        at += 5 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    Steam3ServerConnectionAuthenticatorManager& manager = Manager();
    if ((data[0] & 1) == 0) {
        NetCommImpl::ServerAuthenticationTask task(manager, 7, 0x7F000001u);
        ForEachPiece(data + 1, size - 1, [&](std::vector<uint8_t>& wire) {
            task.AddAnswerPiece(wire.data(), static_cast<int>(wire.size()));
        });
        manager.RunCallbacks();
        Check(!(task.IsDone() && task.IsFinished()));
        Check(task.GetTimeLeft() == (task.IsAnswerReceived() ? 60.0f : 30.0f));
        task.Update(100.0f);
        Check(task.IsDone() || task.IsFinished());
        Check(manager.GetAuthenticatorCount() == 1);
        return 0;
    }
    static int runs = 0;
    if (++runs % 256 == 0)
        NetComm::Reset(); // the records kept without a connection, and the authenticator
    NetCommImpl::AuthPieces().clear();
    NetComm::EditLobbyFlags().sessionActive = true;
    const size_t sentBefore = NetComm::GetSentRecords().size();
    ForEachPiece(data + 1, size - 1, [&](std::vector<uint8_t>& wire) {
        NetCommImpl::ReadAuthRequestPiece(wire.data(), static_cast<int>(wire.size()));
    });
    for (const NetAuthPiece& piece : NetCommImpl::AuthPieces())
        Check(IsSoundAuthPiece(piece.total, piece.offset, static_cast<int>(piece.bytes.size())));
    Check(NetCommImpl::UpdateAuthentication(0.0f));
    const std::vector<NetComm::SentRecord>& sent = NetComm::GetSentRecords();
    for (size_t i = sentBefore; i < sent.size(); ++i) {
        NetMessage record;
        Check(sent[i].bytes.size() <= NetMessage::kSize);
        std::memcpy(record.Bytes(), sent[i].bytes.data(), sent[i].bytes.size());
        Check(record.GetType() == kAnswerType);
        int16_t total = 0, offset = 0;
        std::memcpy(&total, record.Payload(), 2);
        std::memcpy(&offset, record.Payload() + 2, 2);
        Check(IsSoundAuthPiece(total, offset, record.GetPayloadLength() - 4));
    }
    // An answer goes out only for a whole request, which is then forgotten.
    Check(sent.size() == sentBefore || NetCommImpl::AuthPieces().empty());
    return 0;
}
