// Authentication records from the other side of the network: a server's request read by
// the joining player's CreateAuthData, or a player's data read by the server's
// ValidateAuthData. The first input byte chooses the side; the rest is the record. Each
// side must refuse a record whose lengths run past it or past the 1024-byte buffers, and
// an accepted record of the player must end in exactly one verdict.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Framework/BitBuffer.h"
#include "NetCommon/ConnectionAuthenticators.h"
#include "fuzz_check.h"

namespace content = plat::content;

namespace {

void Quiet(const char*) {}

std::string MakeFolder()
{
    char pattern[] = "/tmp/vorante-authdata-fuzz-XXXXXX";
    fuzz_check::Check(mkdtemp(pattern) != nullptr);
    return pattern;
}

struct Verdicts : tarn::ServerConnectionAuthenticatorCallbacks {
    int count = 0;
    void OnApproved(uint32_t) override { ++count; }
    void OnDenied(uint32_t, const char*) override { ++count; }
    void OnKicked(uint32_t) override { ++count; }
};

struct Sides {
    std::string client = MakeFolder();
    std::string server = MakeFolder();
    tarn::Steam3ServerConnectionAuthenticatorManager manager{tarn::kSteamApplicationId, 0};
    tarn::Steam3ClientConnectionAuthenticator player{tarn::kSteamApplicationId, 0};
    Sides()
    {
        content::SetIdentityTraceSink(&Quiet);
        content::SetIdentityUserFolder(server);
        fuzz_check::Check(manager.Start());
        content::SetIdentityUserFolder(client);
        fuzz_check::Check(player.Start(nullptr));
        manager.RunCallbacks();
        player.RunCallbacks();
    }
    ~Sides()
    {
        std::error_code ignored;
        std::filesystem::remove_all(client, ignored);
        std::filesystem::remove_all(server, ignored);
    }
};

// Whether the record's length-prefixed strings (count of them after skipBits) fit the
// message and the buffers.
bool RecordFits(const uint8_t* bytes, size_t size, uint32_t skipBits, int strings)
{
    size_t bit = skipBits;
    const size_t bits = size * 8;
    for (int i = 0; i < strings; ++i) {
        if (bit + 16 > bits)
            return false;
        const size_t at = bit / 8; // strings start on byte boundaries here
        const size_t length = size_t(bytes[at]) << 8 | bytes[at + 1];
        bit += 16;
        if (length > tarn::kMaxAuthRecordBytes || bit + length * 8 > bits)
            return false;
        bit += length * 8;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Sides sides;
    if (size < 1 || size > 4096)
        return 0;
    const bool serverSide = (data[0] & 1) != 0;
    ++data;
    --size;
    std::vector<uint32_t> words((size + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data, size);
    tarn::MemoryInBitBuffer in;
    in.Attach(words.data(), uint32_t(size * 8));
    if (!serverSide) {
        tarn::MemoryOutBitBuffer answer;
        answer.Allocate(8 * 4096);
        const bool made = sides.player.CreateAuthData(in, answer);
        if (!RecordFits(data, size, 64, 1))
            fuzz_check::Check(!made);
        return 0;
    }
    Verdicts verdicts;
    tarn::ServerConnectionAuthenticator* authenticator = sides.manager.CreateAuthenticator(&verdicts);
    const bool taken = authenticator->ValidateAuthData(0x7F000001u, in);
    if (!RecordFits(data, size, 0, 2))
        fuzz_check::Check(!taken);
    sides.manager.RunCallbacks();
    fuzz_check::Check(verdicts.count == (taken ? 1 : 0));
    sides.manager.DestroyAuthenticator(authenticator);
    return 0;
}
