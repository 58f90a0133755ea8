// The weekend's forecast: invented from the track's climate, written to the player's
// weather file, and each session's block read back from it (the player may have edited
// it in between).

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Framework/ConfigTree.h"
#include "Framework/Random.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Entries of the word tables below. Each table is searched from the front, ignoring case, and the
// number beside the word is already in the unit the parser returns, so it is not divided by 100 or
// clamped afterwards.
struct Word {
    const char* text;
    float value;
};

// Conditions and wetness need tables of their own because a word may differ between them:
// "Monsoon" is 0.97 as a condition but 1.0 as a wetness.
constexpr Word kConditionWords[] = {{"Best", 0.02f},   {"Nice", 0.2f}, {"Clear", 0.6f},
                                    {"Drizzle", 0.73f}, {"Rain", 0.85f}, {"Monsoon", 0.97f}};
constexpr Word kWetnessWords[] = {{"Dry", 0.0f}, {"Damp", 0.25f}, {"Wet", 0.5f}, {"Soaked", 0.75f}, {"Monsoon", 1.0f}};
constexpr Word kTemperatureWords[] = {
    {"Hot", 32.5f}, {"Warm", 26.25f}, {"Medium", 20.0f}, {"Cool", 13.75f}, {"Cold", 7.5f}};

// The start of each session in the weekend: day and hour.
constexpr float kSessionDay[Weather::kSessionTypes] = {1, 2, 2, 3, 3, 4, 4, 4, 4};
// Read together with the day: session 0 starts at 1 * 86400 + 12 * 3600 = 129600 s, and 9.5 means
// half past nine. The starts must not decrease from one session to the next, because
// WriteForecastFile runs its clock forward only.
constexpr float kSessionHour[Weather::kSessionTypes] = {12, 11, 13, 13, 13, 9.5f, 15, 16, 16.45f};

// Seconds, used for "Lap" points when the track's own lap time is outside the accepted range.
constexpr float kDefaultLapTime = 92.0f;

// On a miss the value is left as it was, so callers must go by the result. The array size is
// deduced from the table, so a word can be added without changing anything here.
template <size_t N>
bool LookUp(const Word (&words)[N], const char* text, float& value)
{
    for (const Word& word : words)
        if (strcasecmp(word.text, text) == 0) {
            value = word.value;
            return true;
        }
    return false;
}

// A number of the file (0 when the text is none; "nan" and "inf" read as such, for the
// callers to refuse).
float Number(const char* text)
{
    // strtof stops at the first character that does not fit, so "85%" reads as 85. An end pointer
    // that has not moved means there was no number at all.
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    return end == text ? 0.0f : value;
}

// The season keys, the block names written to the file and the lookup on reading all go through
// this one name, which keeps writer and reader in agreement.
const char* SessionId(int session) { return GetSessionName(session, false, true); }

// The fallback covers three cases: the key is not found (a result other than 0), its text has no
// number, or the number is not finite. Callers can therefore clamp the result without a check of
// their own.
float SeasonRaceFloat(const char* key, float fallback)
{
    char buffer[64] = {};
    if (RaceSetup::GetSeasonRaceString(buffer, sizeof buffer, key, nullptr) != 0)
        return fallback;
    char* end = nullptr;
    const float value = std::strtof(buffer, &end);
    return end == buffer || !std::isfinite(value) ? fallback : value;
}

// The session's length in minutes, by the track's season entry, else the default scoring.
float SessionMinutes(int session)
{
    // The Time form is tried before the Duration form. The fallback of -1 marks an absent key, so
    // a negative length in the season entry also counts as absent, while 0 is accepted.
    for (const char* form : {"%sTime", "%sDuration"}) {
        char key[64];
        std::snprintf(key, sizeof key, form, SessionId(session));
        const float minutes = SeasonRaceFloat(key, -1.0f);
        if (minutes >= 0.0f)
            return minutes;
    }
    if (const ConfigNode* scoring = gGameDatabase.Find("DefaultScoring"))
        for (const char* form : {"%sTime", "%sDuration"}) {
            char key[64];
            std::snprintf(key, sizeof key, form, SessionId(session));
            if (const ConfigNode* node = scoring->FindChild(key)) {
                const float minutes = Number(node->GetValue());
                if (std::isfinite(minutes))
                    return minutes;
            }
        }
    return 180.0f;
}

// A value of the player's file must be a number to be taken.
bool Finite(const char* key, float value)
{
    if (std::isfinite(value))
        return true;
    TRACE(1, "Weather file: %s value ignored, not a number", key);
    return false;
}

// The candidate blocks of each session, in order.
const std::vector<int>& Candidates(int session)
{
    // The row is the session type. Its own block comes first, then the blocks that may stand in
    // for it: the third row tries the second practice, the first practice, qualifying and then the
    // race.
    static const std::vector<int> kCandidates[Weather::kSessionTypes] = {
        {kSessionPractice1, kSessionQualify, kSessionRace1},
        {kSessionPractice1, kSessionQualify, kSessionRace1},
        {kSessionPractice2, kSessionPractice1, kSessionQualify, kSessionRace1},
        {kSessionQualify, kSessionPractice1, kSessionRace1},
        {kSessionQualify2, kSessionPractice1, kSessionRace1},
        {kSessionWarmup, kSessionRace1, kSessionQualify, kSessionRace1},
        {kSessionRace1, kSessionQualify, kSessionRace1},
        {kSessionRace2, kSessionQualify, kSessionRace1},
        {kSessionEventResults, kSessionQualify, kSessionRace1},
    };
    return kCandidates[std::clamp(session, 0, Weather::kSessionTypes - 1)];
}

// The negated comparisons also catch "nan", which fails every comparison. A number that is refused
// counts as 100, the full-length block. With belowOne, values under 1 are refused too: 0.5 stays
// 0.5 without it and becomes 100 with it.
float BlockNumber(const ConfigNode* block, bool belowOne)
{
    const float n = Number(block->GetValue());
    if (belowOne ? !(n >= 1.0f) : !(n > 0.0f))
        return 100.0f;
    return n;
}

// A level from 0 to 1: a word of the table, else a percentage held to that range ("nan"
// and "inf" stay as read, for the callers to refuse).
template <size_t N>
float WordOrPercentage(const Word (&words)[N], const char* text)
{
    // Words are tried first, so "Rain" gives 0.85 from the table. "85" gives the same through the
    // percentage, and "150" is held to 1.
    float value = 0.0f;
    if (LookUp(words, text, value))
        return value;
    const float n = Number(text) / 100.0f;
    return std::isfinite(n) ? std::clamp(n, 0.0f, 1.0f) : n;
}

// The track's lap time for "Lap" points.
float LapTime()
{
    // A lap time outside 16 to 1024 s, or one that is not a number, gives way to the default, so
    // "Lap" points keep a usable spacing.
    const float lap = AIDatabase::GetReferenceLapTime();
    return lap >= 16.0f && lap <= 1024.0f ? lap : kDefaultLapTime;
}

} // namespace

float Weather::ParseConditions(const char* text) { return WordOrPercentage(kConditionWords, text); }

float Weather::ParseWetness(const char* text) { return WordOrPercentage(kWetnessWords, text); }

// Unlike the other two scales there is no range here, and "nan" or "inf" passes through. Callers
// must test the result before storing it.
float Weather::ParseTemperature(const char* text)
{
    float value = 0.0f;
    if (LookUp(kTemperatureWords, text, value))
        return value;
    return Number(text);
}

std::string Weather::GetForecastFilePath() { return gConfig.GetUserPath(4) + "weather.txt"; }

// Two random deviations, T for temperature and r for conditions, each with a speed (vT, vr), drift
// from point to point around the climate's averages. Every value is clamped after its update, so
// no run of extreme draws can leave the ranges.
void Weather::GenerateForecast(float start, float end)
{
    // currentPoint indexes the forecast, so it goes back to 0 together with the points it referred
    // to.
    forecast.clear();
    currentPoint = 0;
    const float dayTemperature = std::clamp(SeasonRaceFloat("Average Day Temp", 25.0f), 0.0f, 50.0f);
    const float averageRain = std::clamp(SeasonRaceFloat("Average Rain", 0.2f), 0.0f, 1.0f);
    RandomSource& random = gRandomSource;
    // Drawn once and kept for the whole forecast, this shifts the spacing of all points.
    float offset = std::clamp(random.NextGaussian() * 360.0f, -900.0f, 900.0f);
    float r = std::clamp(random.NextGaussian() * 0.4f, -1.0f, 1.0f);
    float vr = std::clamp(r * 0.005625f, -0.1f, 0.1f);
    float T = std::clamp(random.NextGaussian() * 5.0f, -12.5f, 12.5f);
    float vT = std::clamp(T * 0.0025f, -2.0f, 2.0f);
    float conditions = std::clamp(r + averageRain, 0.0f, 1.0f);
    constexpr float kPi = 3.14159265358979f;
    for (float time = 0.0f;;) {
        const float s = std::fmod(time + start, 86400.0f);
        // The day's curve is lowest at midnight and highest at noon, and cloud cools it. With a
        // day temperature of 25 and conditions of 0.2, noon gives 25 - 10 + 10 + 1.5 = 26.5 and
        // midnight 16.5. The conditions here are still those of the previous point.
        const float base = dayTemperature - 10.0f + 10.0f * std::sin(kPi * s / 86400.0f) - (conditions - 0.5f) * 5.0f;
        // The speed gets a random push and a pull back toward zero deviation in proportion to T,
        // then loses a tenth. Without the pull the temperature would wander off to its limits and
        // linger there. The conditions below follow the same scheme with their own constants.
        vT = random.NextGaussian() * 0.19f + vT - T * 0.0025f;
        vT = std::clamp(vT - vT * 0.1f, -2.0f, 2.0f);
        T = std::clamp(T + vT, -12.5f, 12.5f);
        vr = random.NextGaussian() * 0.013f + vr - r * 0.005625f;
        vr = std::clamp(vr - vr * 0.15f, -0.1f, 0.1f);
        r = std::clamp(r + vr, -1.0f, 1.0f);
        conditions = std::clamp(r + averageRain, 0.0f, 1.0f);
        // Conditions just above clear would show a sky only a little clouded: a forecast
        // is clear or clouded.
        if (conditions > 0.6f && conditions < 0.65f)
            conditions = conditions < 0.625f ? 0.6f : 0.65f;
        // Added before the end is tested, so the last point lies beyond the end and the final
        // stretch still has a point to move toward.
        forecast.push_back({time, base + T, conditions});
        if (time > end)
            break;
        // From 8:00 to 16:00 the points lie closer together. The bound is smaller than the length
        // in both cases, so time always advances and the loop ends.
        const bool daytime = s >= 28800.0f && s <= 57600.0f;
        const float length = daytime ? 400.0f : 1200.0f;
        const float bound = daytime ? 280.0f : 900.0f;
        // The narrower daytime limit stays in the offset afterwards. An offset of 360 gives steps
        // of 1560 s at night, is cut to 280 for steps of 680 s by day, and then gives 1480 s the
        // next night.
        offset = std::clamp(offset, -bound, bound);
        time += length + offset;
    }
}

// Plays the weekend through Step and notes the state at each session's start. This works on the
// shared weather state, beginning from whatever it holds on entry, so a caller that needs the
// earlier state must keep it.
int Weather::WriteForecastFile(const std::string& path)
{
    KovUtility::SmartFile file;
    if (!file.OpenWrite(path.c_str(), KovUtility::SmartFile::kPlain, false)) {
        TRACE(1, "Could not write to file %s", path.c_str());
        return -1;
    }
    bool written = file.Printf("Weather\n") && file.Printf("{\n");
    // Declared outside the loop because the clock runs on from session to session: the wetness and
    // temperatures at a start result from all the weather before it.
    float t = 0.0f;
    for (int session = 0; session < kSessionTypes; ++session) {
        const float duration = SessionMinutes(session);
        const float start = kSessionDay[session] * 86400.0f + kSessionHour[session] * 3600.0f;
        currentPoint = 0;
        for (; t < start; t += 10.0f)
            Step(10.0f, t, 0);
        // The conditions at the session's start, between the points around it.
        float conditions = forecast.empty() ? 0.2f : forecast[std::min(currentPoint, forecast.size() - 1)].conditions;
        // With points at 100 s (0.2) and 500 s (0.6), a start at 200 s gives 0.2 + 0.4 * 0.25 =
        // 0.3. Two points at the same time would divide by zero, hence the test on the times.
        if (currentPoint + 1 < forecast.size()) {
            const ForecastPoint& a = forecast[currentPoint];
            const ForecastPoint& b = forecast[currentPoint + 1];
            if (b.time > a.time)
                conditions = a.conditions + (b.conditions - a.conditions) * std::clamp((start - a.time) / (b.time - a.time), 0.0f, 1.0f);
        }
        // Levels are written as percentages and temperatures in degrees, as the parsers expect
        // them. After the first failed write the && chain skips all further ones.
        written = written && file.Printf(" %s\n", SessionId(session)) && file.Printf(" {\n") &&
                  file.Printf("  Conditions=%.2f\n", conditions * 100.0f) &&
                  file.Printf("  OnPathWetness=%.2f\n", onPathWetness * 100.0f) &&
                  file.Printf("  OffPathWetness=%.2f\n", offPathWetness * 100.0f) &&
                  file.Printf("  AmbientTemp=%.2f\n", ambientTemperature) &&
                  file.Printf("  TrackTemp=%.2f\n", trackTemperature);
        for (size_t i = currentPoint + 1; written && i < forecast.size(); ++i) {
            // Minutes count from the session's start: a point at 130200 s for a start at 129600 s
            // becomes Minute 10. The points are in order of time, so the first one past the
            // session's length ends the list.
            const float minute = (forecast[i].time - start) / 60.0f;
            if (minute > duration)
                break;
            written = file.Printf("  Minute=%.2f\n", minute) && file.Printf("  {\n") &&
                      file.Printf("   Conditions=%.2f\n", forecast[i].conditions * 100.0f) &&
                      file.Printf("   AmbientTemp=%.2f\n", forecast[i].ambientTemperature) && file.Printf("  }\n");
        }
        written = written && file.Printf(" }\n");
    }
    written = written && file.Printf("}\n");
    // Close comes first in the condition so that the file is closed even when a write has failed,
    // and a failure to close counts as a failed write.
    if (!file.Close() || !written) {
        TRACE(1, "Could not write to file %s", path.c_str());
        return -1;
    }
    return 0;
}

// The tree lives only for this call, which is enough because ReadSessionWeather copies the values
// and keeps no node.
int Weather::ReadForecastFile(const std::string& path)
{
    ConfigTree tree;
    if (!tree.LoadFile(path.c_str(), nullptr))
        return -1;
    const ConfigNode* top = tree.Find("Weather");
    if (!top)
        return -1;
    return ReadSessionWeather(top);
}

// Both the choice of the block and the -1 return come before any state is touched, so a failed
// read leaves the weather and the forecast as they were.
int Weather::ReadSessionWeather(const ConfigNode* top)
{
    const int session = std::clamp(static_cast<int>(gGame.GetSessionType()), 0, kSessionTypes - 1);
    const char* name = nullptr;
    for (const int candidate : Candidates(session))
        if (top->FindChild(SessionId(candidate))) {
            name = SessionId(candidate);
            break;
        }
    if (!name)
        return -1;

    // A long session plays the forecast faster: blocks numbered for shorter sessions
    // stand in for it.
    const float scale = Steward::GetWeatherFactor();
    // A factor of 4 gives a threshold of 25. Rounding lets a factor of 3 accept a block numbered
    // 33. A factor that is not finite and positive counts as 1, which gives 100.
    const float threshold = std::round(100.0f / (std::isfinite(scale) && scale > 0.0f ? scale : 1.0f));
    const ConfigNode* chosen = nullptr;
    float chosenNumber = 0.0f;
    for (int i = 0; const ConfigNode* block = top->GetChild(i); ++i) {
        if (strcasecmp(block->GetName(), name) != 0)
            continue;
        // The first block of the name is taken whatever its number, so there is always one to read
        // once the name was found.
        if (!chosen) {
            chosen = block;
            chosenNumber = BlockNumber(block, false);
            continue;
        }
        const float number = BlockNumber(block, true);
        // The smallest number that still reaches the threshold wins. With a threshold of 25 and
        // blocks 100, 50, 25 and 10, the choice moves from 100 to 50 to 25, and 10 is refused.
        if (number >= threshold && number < chosenNumber) {
            chosen = block;
            chosenNumber = number;
        }
    }

    // Keys missing from the block must give these defaults and not the values left from the
    // previous session.
    cloud = rain = onPathWetness = offPathWetness = dryLine = 0.0f;
    ambientTemperature = 20.0f;
    trackTemperature = 22.0f;
    float conditions = 0.2f;
    const ConfigNode* firstPoint = nullptr;
    // Keys take effect in the order of the file, so a later one overrides an earlier one.
    for (int i = 0; const ConfigNode* key = chosen->GetChild(i); ++i) {
        const char* keyName = key->GetName();
        const char* value = key->GetValue();
        if (strcasecmp(keyName, "Conditions") == 0) {
            const float c = ParseConditions(value);
            if (Finite(keyName, c)) {
                conditions = c;
                SetConditions(c);
            }
        } else if (strcasecmp(keyName, "TrackWetness") == 0) {
            const float w = ParseWetness(value);
            if (Finite(keyName, w))
                onPathWetness = offPathWetness = w;
        } else if (strcasecmp(keyName, "OnPathWetness") == 0) {
            const float w = ParseWetness(value);
            if (Finite(keyName, w))
                onPathWetness = w;
        } else if (strcasecmp(keyName, "OffPathWetness") == 0) {
            const float w = ParseWetness(value);
            if (Finite(keyName, w))
                offPathWetness = w;
        } else if (strcasecmp(keyName, "AmbientTemp") == 0) {
            const float a = ParseTemperature(value);
            if (Finite(keyName, a)) {
                ambientTemperature = a;
                // A block with only an air temperature gets a track 2 degrees warmer. TrackTemp
                // must follow AmbientTemp to count, which is the order WriteForecastFile uses.
                trackTemperature = a + 2.0f;
            }
        } else if (strcasecmp(keyName, "TrackTemp") == 0) {
            const float a = ParseTemperature(value);
            if (Finite(keyName, a))
                trackTemperature = a;
        } else if (!firstPoint && (strcasecmp(keyName, "Minute") == 0 || strcasecmp(keyName, "Lap") == 0)) {
            // Only the first point is remembered here; the points are read later, when the
            // starting values they inherit are final.
            firstPoint = key;
        }
    }
    // The rest of the track is never drier than the racing line: a block with only
    // OnPathWetness=50 ends with 0.5 for both.
    offPathWetness = std::max(offPathWetness, onPathWetness);

    // The session's forecast replaces the weekend's, and its times count from the session's start.
    // This first point also guarantees that there is a last point to copy from below.
    forecast.assign(1, ForecastPoint{0.0f, ambientTemperature, conditions});
    currentPoint = 0;
    const float lapTime = LapTime();
    // The points must follow one another directly: the first key that is neither Minute nor Lap
    // ends the list.
    for (const ConfigNode* node = firstPoint; node; node = node->GetNext()) {
        const bool minute = strcasecmp(node->GetName(), "Minute") == 0;
        if (!minute && strcasecmp(node->GetName(), "Lap") != 0)
            break;
        const float value = Number(node->GetValue());
        if (!Finite(node->GetName(), value))
            continue;
        // Starting from a copy of the previous point, a point that names only one of the two
        // values, or gives one that is not a number, carries the other on unchanged.
        ForecastPoint point = forecast.back();
        // Minute 10 becomes 600 s; Lap 5 at the default lap time becomes 460 s.
        point.time = value * (minute ? 60.0f : lapTime);
        if (const ConfigNode* c = node->FindChild("Conditions")) {
            const float v = ParseConditions(c->GetValue());
            if (Finite("Conditions", v))
                point.conditions = v;
        }
        if (const ConfigNode* a = node->FindChild("AmbientTemp")) {
            const float v = ParseTemperature(a->GetValue());
            if (Finite("AmbientTemp", v))
                point.ambientTemperature = v;
        }
        forecast.push_back(point);
    }
    return 0;
}

} // namespace tarn
