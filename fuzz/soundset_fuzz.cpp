// Arbitrary bytes as a car's sound file. Whatever it says, every name stays within the
// table, and no value that reaches a pitch or a level is infinite or not a number.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "App/Source/Sound/beep.h"
#include "App/Source/Sound/vehiclesound.h"
#include "fuzz_files.h"

namespace {

bool Finite(float value) { return std::isfinite(value); }

// Once a value fails, ok stays false through the remaining loops, because each step combines it
// with the earlier result. The single test at the end therefore covers the blends, both pairs, the
// four transmission values and every entry of every group.
void CheckSet(const tarn::EngineSoundSet& set)
{
    bool ok = Finite(set.loadBlendLow) && Finite(set.loadBlendHigh) && Finite(set.loadBlendInverse) &&
              Finite(set.powerFreeBlend);
    for (int k = 0; k < 2; ++k)
        ok = ok && Finite(set.trannyBlendLow[k]) && Finite(set.trannyBlendHigh[k]) && Finite(set.trannyBlendInverse[k]);
    for (int c = 0; c < 4; ++c)
        ok = ok && Finite(set.trannyPitch[c]) && Finite(set.trannyVolume[c]);
    for (const tarn::EngineSoundGroup& group : set.groups)
        for (const tarn::EngineSoundGroup::Entry& entry : group.entries)
            ok = ok && Finite(entry.minimumSpeed) && Finite(entry.maximumSpeed) && Finite(entry.pitchFactor);
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz_files::ScratchFile("soundset-fuzz", ".aud");
    // A scratch file that cannot be written ends this input quietly and does not count as a
    // failure.
    if (!fuzz_files::Write(path, data, size))
        return 0;
    // The set is built anew for each input, so nothing read from one file can show up in the
    // checks of the next.
    tarn::VehicleSoundSet set;
    // ReadFile gets these as bare pointers without a length, so each must hold kChannels tracks.
    std::vector<beepSoundSystem::beepStreamTrack> inside(tarn::VehicleSoundSet::kChannels);
    std::vector<beepSoundSystem::beepStreamTrack> outside(tarn::VehicleSoundSet::kChannels);
    set.ReadFile(path.c_str(), inside.data(), outside.data());
    CheckSet(set.insideSet);
    CheckSet(set.outsideSet);
    // These fields are listed by hand, so a new one in the set is checked only once it is added
    // here.
    const float values[] = {set.transmissionVolumeScale, set.brakeRamp,         set.brakeBlendLow,
                            set.brakeBlendHigh,          set.brakeBlendInverse, set.brakeFadeLow,
                            set.brakeFadeHigh,           set.brakeFadeInverse,  set.brakePressureFactor,
                            set.volumeMinimum,           set.throttleFraction,  set.revFraction,
                            set.splutterAmount,          set.backfireAmount,    set.dustMultiplier,
                            set.sprayMultiplier,         set.revLimitLength,    set.speedLimitLength};
    for (float v : values)
        if (!Finite(v))
            std::abort();
    // Every channel is checked, including those the file does not mention.
    for (int c = 0; c < tarn::VehicleSoundSet::kChannels; ++c)
        if (!Finite(inside[c].volume) || !Finite(outside[c].volume))
            std::abort();
    // An abort above skips the removal, so the scratch file of a failing input stays on disk.
    std::remove(path.c_str());
    return 0;
}
