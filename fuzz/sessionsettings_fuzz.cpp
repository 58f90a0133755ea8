// Received bytes as a host's session settings, applied to a profile as a joining machine
// applies them: every text read stays within its field and every option the settings
// reach keeps to its range, whatever the host sent.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "App/Source/Profile/plrfile.h"
#include "Net/NetSessionSettings.h"
#include "Net/netcomm.h"
#include "fuzz_check.h"

using fuzz_check::Check;
using namespace tarn;

namespace {

// Both bounds are inclusive, so a value equal to its minimum or maximum passes. The test is
// written with operator< alone, so it works for every field type that has that operator.
template <class F>
void CheckInRange(const F& field)
{
    Check(!(field.Get() < field.GetMin()) && !(field.GetMax() < field.Get()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    // The size limit above keeps the later cast to int exact.
    const std::vector<uint8_t> bytes = fuzz_check::Copy(data, size);
    NetSessionSettings settings;
    // No result is looked at, so the checks below must hold for input that is empty or cut short
    // too.
    settings.ReadReceived(bytes.data(), static_cast<int>(size));
    // A text as long as its field fails, because one byte has to remain for the terminator.
    Check(settings.GetGameName().size() < NetSessionSettings::kGameNameSize);
    Check(settings.GetTrack().size() < NetSessionSettings::kTrackSize);
    Check(settings.GetGameDatabase().size() < NetSessionSettings::kGameDatabaseSize);

    PlayerFile& file = gPlayerFile;
    // The profile is a global that outlives this call. Without the reset, a value left by an
    // earlier input could be the one examined, and a failure would not repeat from its input
    // alone.
    file.Reset();
    NetComm::ApplySessionSettings(settings);
    // Options kept once per game mode are read through Mode() with this index, the others directly
    // from the profile.
    const int mp = kModeMultiplayer;
    CheckInRange(file.Mode(pf::Opponents, mp));
    CheckInRange(file[pf::MaxMPPlayers]);
    CheckInRange(file.Mode(pf::FuelConsumptionMultiplier, mp));
    CheckInRange(file.Mode(pf::TireWearMultiplier, mp));
    CheckInRange(file.Mode(pf::DamageMultiplier, mp));
    CheckInRange(file.Mode(pf::FailureRate, mp));
    CheckInRange(file[pf::NetDataRateMax]);
    CheckInRange(file.Mode(pf::Weather, mp));
    CheckInRange(file.Mode(pf::FlagRules, mp));
    CheckInRange(file.Mode(pf::RaceLength, mp));
    CheckInRange(file[pf::ClassFilterIndex]);
    CheckInRange(file[pf::ForceCockpitView]);
    CheckInRange(file[pf::CollisionThreshold]);
    CheckInRange(file[pf::ReconPitOpen]);
    CheckInRange(file[pf::ReconPitClosed]);
    CheckInRange(file.Mode(pf::StartMode, mp));
    CheckInRange(file.Mode(pf::GridWalkthrough, mp));
    CheckInRange(file.Mode(pf::Reconnaissance, mp));
    CheckInRange(file[pf::KestroSetting]);
    NetComm::Reset();
    return 0;
}
