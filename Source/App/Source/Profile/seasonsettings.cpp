// The race settings a season fixes for all its events: taken from the player file when
// the championship is created, and written back (each clamped into its field's range)
// at the start of every event, together with the season's grid.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

// Copies settings between a Season and the global player file in both directions. One list of
// field and value pairs serves both ways, and the function handed to it decides which side is
// written. Gearbox mode and race length stay outside that list, because each has to be translated
// rather than copied. Capturing has to come first, since applying writes back whatever the season
// holds at that moment.
constexpr int kChampionship = kModeChampionship;
// The values of raceDistanceType, which decides whether raceDistanceValue is a lap count, a race
// time or a track distance.
constexpr int kDistanceLaps = 0;
constexpr int kDistanceTime = 1;
constexpr int kDistanceTrack = 2;
// What "Shift Mode" holds for an automatic gearbox, and for the manual one.
constexpr int32_t kShiftAutomatic = 3;
constexpr int32_t kShiftManual = 0;
constexpr const char* kCustomSeasonPrefix = "CUSTOMIZE";

// The cast goes to the season's own type, so a fraction is lost where that type is integral.
template <class T, class V>
void Take(const PFData<T>& field, V& value)
{
    value = static_cast<V>(field.GetNumber());
}

template <class T, class V>
void Put(PFData<T>& field, const V& value)
{
    field.Set(static_cast<typename PFData<T>::Number>(value));
}

// Each season value beside the player-file field it comes from and goes back to.
template <class Fn>
void ForEachSetting(Season& season, PlayerFile& file, Fn fn)
{
    // A setting added here is both captured and written back. The order of the two arguments
    // matters, as the callers' lambdas take the field first and the value second.
    fn(file.Mode(pf::RunPractice1, kChampionship), season.runPractice1);
    fn(file.Mode(pf::RunPractice2, kChampionship), season.runPractice2);
    fn(file.Mode(pf::RunQualify, kChampionship), season.runQualify);
    fn(file.Mode(pf::RunWarmup, kChampionship), season.runWarmup);
    fn(file.Mode(pf::RunSecondRace, kChampionship), season.twoRaceFormat);
    fn(file.Mode(pf::Opponents, kChampionship), season.numOpponents);
    fn(file[pf::AIDriverStrength], season.opponentSkill);
    fn(file.Mode(pf::StartMode, kChampionship), season.startMode);
    fn(file.Mode(pf::FailureRate, kChampionship), season.mechanicalFailure);
    fn(file.Mode(pf::TireWearMultiplier, kChampionship), season.tireWear);
    fn(file.Mode(pf::FuelConsumptionMultiplier, kChampionship), season.fuelUse);
    fn(file.Mode(pf::DamageMultiplier, kChampionship), season.damageSensitivity);
    fn(file.Mode(pf::WeightPenalty, kChampionship), season.weightPenalties);
    fn(file[pf::AutoClutch], season.autoClutch);
    fn(file.Mode(pf::Weather, kChampionship), season.weather);
    fn(file.Mode(pf::AntilockBrakes, kChampionship), season.abs);
    fn(file.Mode(pf::ThrottleControl, kChampionship), season.tractionControl);
    fn(file.Mode(pf::StabilityControl, kChampionship), season.stabilityHelp);
    fn(file.Mode(pf::FlagRules, kChampionship), season.flagRules);
    fn(file.Mode(pf::ForcePitStop, kChampionship), season.forcedPitStop);
    fn(file.Mode(pf::SuperPole, kChampionship), season.superPole);
}

} // namespace

void Season::CaptureSettings()
{
    PlayerFile& file = gPlayerFile;
    difficultyMode = file.GetCurrentModeBlock();
    ForEachSetting(*this, file, [](const auto& field, auto& value) { Take(field, value); });
    // Any value but 0 counts as automatic, so a stored 1 or 2 comes back from ApplySettings as 3.
    autoGear = file[pf::ShiftMode].Get() != kShiftManual;

    // This test must precede the laps test: ApplyRaceLength sets RaceDistanceInLaps for a track
    // distance too, which would otherwise be read back as a lap count.
    if (file[pf::CHAMPUseDistance].Get()) {
        raceDistanceType = kDistanceTrack;
        raceDistanceValue = file[pf::CHAMPTrackDistance].Get();
    } else if (file[pf::RaceDistanceInLaps].Get()) {
        raceDistanceType = kDistanceLaps;
        raceDistanceValue = file.Mode(pf::RaceLaps, kChampionship).Get();
    } else {
        raceDistanceType = kDistanceTime;
        raceDistanceValue = file.Mode(pf::RaceTime, kChampionship).Get();
    }
}

void Season::ApplySettings()
{
    // When the race lookup fails, the player file, the event flags and the grid all stay as they
    // were.
    if (!LookUpRace(currentRaceIndex))
        return;
    PlayerFile& file = gPlayerFile;

    // The special events of the race are not carried into the event's settings.
    currentRace.continueFlag = currentRace.noPoints = currentRace.discardDamaged = false;
    currentRace.lapsAdded = currentRace.doublePoints = currentRace.endurance = false;
    std::fill(std::begin(eventFlags), std::end(eventFlags), false);
    file[pf::EnduranceEvent].Set(file[pf::EnduranceEvent].GetMin());

    file.SetDifficulty(difficultyMode);
    // Written after the difficulty, so the season's values win in any field that both of them set.
    ForEachSetting(*this, file, [](auto& field, const auto& value) { Put(field, value); });
    file[pf::ShiftMode].Set(autoGear ? kShiftAutomatic : kShiftManual);

    ApplyRaceLength();

    const char* seasonFile = GetFileNamePart(file[pf::LastSeasonFile].Get());
    // Only the first nine characters count, and case matters: CUSTOMIZE2 matches, Customize does
    // not.
    file[pf::CustomChampionship].Set(std::strncmp(seasonFile, kCustomSeasonPrefix, std::strlen(kCustomSeasonPrefix)) == 0);

    // Comes last, when the file already holds this event's settings.
    PlaceField();
}

void Season::ApplyRaceLength() const
{
    PlayerFile& file = gPlayerFile;
    switch (raceDistanceType) {
    case kDistanceTrack:
        file.Mode(pf::RaceLengthType, kChampionship).Set(0);
        file[pf::RaceDistanceInLaps].Set(true);
        file[pf::CHAMPUseDistance].Set(1);
        file[pf::CHAMPTrackDistance].Set(raceDistanceValue);
        break;
    case kDistanceLaps:
        // Cleared because a flag left at 1 would make the next capture take the track distance
        // instead of the laps.
        file[pf::CHAMPUseDistance].Set(0);
        file.Mode(pf::RaceLengthType, kChampionship).Set(0);
        file[pf::RaceDistanceInLaps].Set(true);
        file.Mode(pf::RaceLaps, kChampionship).Set(raceDistanceValue);
        break;
    // Takes kDistanceTime and also any unknown type, so a value such as 7 runs as a timed race.
    default:
        file[pf::CHAMPUseDistance].Set(0);
        file.Mode(pf::RaceLengthType, kChampionship).Set(1);
        file[pf::RaceDistanceInLaps].Set(file[pf::RaceDistanceInLaps].GetMin());
        file.Mode(pf::RaceTime, kChampionship).Set(raceDistanceValue);
        break;
    }
}

} // namespace tarn
