// Values that reach the settings summaries from outside: the first byte chooses
//   0: a lobby entry as the master server sends it, shown by every online rules text;
//   1: a host's multiplayer settings stored into the player file's multiplayer copies
//      (through the fields' clamping setters), shown by every summary text;
//   2: a session's "%sDay" and "%sStart" values of the game database (the rest split at
//      the first zero byte), turned into the session start text.
// Besides not crashing: every text is a short terminated string, and the start text keeps
// its " - " between a day of at most 31 characters and the time.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Menu/settingsummary.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/BitBuffer.h"
#include "NetCommon/GameRecords.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

constexpr int32_t kFirstSummary = 961, kLastSummary = 983;
constexpr int32_t kFirstRule = 987, kLastRule = 1003;

void CheckValue(const Options_MPSettingsDisplay& gizmo)
{
    const char* text = gizmo.GetValueText();
    Check(text != nullptr);
    Check(std::strlen(text) < 64);
}

int32_t Int(const uint8_t* data, size_t size, size_t at)
{
    int32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = static_cast<int32_t>(static_cast<uint32_t>(value) << 8 | (at + i < size ? data[at + i] : 0));
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    const std::vector<uint8_t> input = fuzz_check::Copy(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const size_t padded = (input.size() + 7) / 8 * 8;
        std::vector<uint32_t> words(padded / 4 + 1, 0);
        if (!input.empty())
            std::memcpy(words.data(), input.data(), input.size());
        MemoryInBitBuffer in;
        in.Attach(words.data(), static_cast<uint32_t>(padded * 8));
        GameInfo game;
        game.Read(in);
        for (int32_t type = kFirstRule; type <= kLastRule; ++type) {
            Options_OnlineRules rules(type);
            rules.Show(game);
            CheckValue(rules);
        }
        break;
    }
    case 1: {
        gPlayerFile.Reset();
        gPlayerFile[pf::SettingsType].SetClamped(5);
        gPlayerFile[pf::MultiAllowedAids].SetClamped(Int(input.data(), input.size(), 0));
        gPlayerFile[pf::NetDataRateMax].SetClamped(Int(input.data(), input.size(), 4));
        gPlayerFile.Mode(pf::DamageMultiplier, kModeMultiplayer).SetClamped(Int(input.data(), input.size(), 8));
        gPlayerFile.Mode(pf::FlagRules, kModeMultiplayer).SetClamped(Int(input.data(), input.size(), 12));
        gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeMultiplayer).SetClamped(Int(input.data(), input.size(), 16));
        gPlayerFile.Mode(pf::TireWearMultiplier, kModeMultiplayer).SetClamped(Int(input.data(), input.size(), 20));
        gPlayerFile.Mode(pf::FailureRate, kModeMultiplayer).SetClamped(Int(input.data(), input.size(), 24));
        gPlayerFile.Mode(pf::Opponents, kModeMultiplayer).SetClamped(Int(input.data(), input.size(), 28));
        gPlayerFile.Mode(pf::Weather, kModeMultiplayer).SetClamped(Int(input.data(), input.size(), 32));
        float length = 0.0f;
        const int32_t bits = Int(input.data(), input.size(), 36);
        std::memcpy(&length, &bits, sizeof length);
        gPlayerFile.Mode(pf::RaceLength, kModeMultiplayer).SetClamped(length);
        for (int32_t type = kFirstSummary; type <= kLastSummary; ++type) {
            Options_MultiplayerSettings summary(type);
            summary.Update();
            CheckValue(summary);
        }
        break;
    }
    default: {
        const std::string text(input.begin(), input.end());
        const size_t split = text.find('\0');
        const std::string day = text.substr(0, split);
        const std::string start = split == std::string::npos ? std::string() : text.substr(split + 1);
        const std::string shown = Options_TextValueSessionInfo::FormatStart(day.c_str(), start.c_str());
        const size_t dash = shown.find(" - ");
        Check(dash != std::string::npos && dash <= 31);
        Check(shown.size() < 31 + 3 + 32);
        break;
    }
    }
    return 0;
}
