/*
 * Turns a list of forecast points into cloud, rain, track wetness and temperatures, kept in static
 * fields that the methods here share. Where the weather is run, Restart sets up the forecast,
 * rehearses a day of it to schedule lightning and thunder, and puts the live values back; Update
 * then calls Step about once a second and sends the packed result. Other nodes skip the stepping
 * and take their values from ReceiveState, while Update still fades the shown cloud and the
 * lighting for them. The forecast cursor only moves forward, so whatever rewinds the weather must
 * set it back to zero. SaveState and LoadState carry the remaining forecast and the live values
 * across a saved game.
 */
#include "App/Source/Presentation/weather.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "Framework/LittleEndian.h"
#include "Framework/Random.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

float Weather::timeScale = 1.0f;
// Session seconds left until the next Step. On a node that follows received weather it only times
// the fade of shownCloud.
float Weather::stepCountdown = 0.0f;
// The cloud amount after smoothing: Update moves it towards cloud between steps, so the sky does
// not jump once a second.
float Weather::shownCloud = 0.0f;
float Weather::lightLevel = 0.0f;
bool Weather::hasBeenWet = false;
float Weather::flash = 0.0f;
int32_t Weather::nightLightsState = -1;
float Weather::nightLightsChangeTime = -64.0f;
// SetConditions and ReceiveState keep cloud and rain between 0 and 1, and the two wetness values
// share that scale.
float Weather::cloud = 0.0f;
float Weather::rain = 0.0f;
float Weather::onPathWetness = 0.0f;
float Weather::offPathWetness = 0.0f;
float Weather::ambientTemperature = 20.0f;
float Weather::trackTemperature = 20.0f;
size_t Weather::currentPoint = 0;
std::vector<ForecastPoint> Weather::forecast;
bool Weather::skyNamesPending = false;
// The most negative float makes the first state due at once, whatever the session clock reads.
float Weather::lastSendTime = -FLT_MAX;
int16_t Weather::lastSent[6] = {0, -1, -1, 0, 32767, -32768};
std::vector<WeatherEvent> Weather::events;
float Weather::wetnessTable[Weather::kWetnessTableSize] = {};
float Weather::projectionBias = 0.0f;
float Weather::dryLine = 0.0f;
float Weather::fuelMultiplier = 1.0f;
float Weather::wearMultiplier = 1.0f;
float Weather::effectMultiplier = 1.0f;

namespace {

// How far across the track each wetness sample lies between the line's and the off-line
// wetness: the rubbered line itself dries first, the edges last.
constexpr float kProfileShares[Weather::kWetnessTableSize] = {0.05f, 0.03f, 0.01f, 0.0f, 0.01f, 0.06f,
                                                              0.14f, 0.25f, 0.37f, 0.5f,  0.63f, 0.75f,
                                                              0.86f, 0.94f, 0.99f, 1.0f};
constexpr float kSecondsPerDay = 86400.0f;
constexpr float kStateSendInterval = 2.5f;
// As fractions this reads cloud 0 with rain 1, a pair SetConditions cannot produce since it gives
// rain only under full cloud. The first state compared with it therefore counts as changed and is
// sent.
constexpr int16_t kRestartPackedState[6] = {0, -1, -1, 0, 32767, -32768};
// 2880 steps of 30 seconds make 86400 seconds, the same day that PreSimulate fills with storm
// events.
constexpr int kPreSimulationSteps = 2880;

// A node that runs the session makes its own weather; it follows records only while a
// replay is viewed without playing.
bool FollowsReceivedWeather(bool networkedOnly)
{
    // With networkedOnly set, an authority that is not networked does not count as running the
    // session, so the answer for it is true.
    const bool runsSession = NetComm::IsAuthority() && (!networkedOnly || NetComm::IsNetworked());
    const bool viewingStill = ReplayManager::IsPlaybackState() && !ReplayManager::IsPlaying();
    return !runsSession || viewingStill;
}

bool RunsWeather() { return NetComm::IsAuthority() && !ReplayManager::IsPlaybackState(); }

int CarCount() { return gDynMan.GetActiveCount(); }

// The weather's draws read the shared uniform table at a place of their own: drawn from
// its cursor, they would move every later draw of the race (wear, failures, the drivers'
// refreshes), and a dry race would run otherwise than before the weather came in.
int64_t weatherDraws = 0;
// Each call uses up one place in the table, so adding, dropping or reordering a draw changes the
// results of those after it.
float WeatherDraw() { return gRandomSource.UniformAt(weatherDraws++); }

// A mode that has been applied takes precedence over the profile's setting.
int WeatherOption()
{
    if (Weather::modeApplied)
        return Weather::appliedMode;
    return static_cast<int>(gPlayerFile.OfCurrentMode(pf::Weather).Get());
}

// Maps 0..1 to 0..65535, cutting off the fraction: 0.5 gives 32767. The negated test also sends
// NaN to 0, which a plain comparison with zero would let through to the cast.
uint16_t PackAmount(float value)
{
    const float scaled = value * 65535.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 65535.0f ? 65535 : static_cast<uint16_t>(scaled);
}

// Stores 1/128 degree steps, so 20 degrees becomes 2560 and the range is -256 to just under 256.
// Out-of-range values are clamped before the cast, and NaN takes the lowest value.
int16_t PackTemperature(float value)
{
    const float scaled = std::round(value * 128.0f);
    if (!(scaled > -32768.0f))
        return -32768;
    return scaled >= 32767.0f ? 32767 : static_cast<int16_t>(scaled);
}

// The conditions of the forecast at weather time t: the current point's before its time,
// the next point's after the next point's time, linear between.
float ConditionsAt(float t)
{
    const auto& points = Weather::forecast;
    // The forecast must not be empty: size() - 1 would wrap around and the index below would read
    // past the end.
    const size_t i = std::min(Weather::currentPoint, points.size() - 1);
    if (i + 1 >= points.size() || t <= points[i].time)
        return points[i].conditions;
    const ForecastPoint& a = points[i];
    const ForecastPoint& b = points[i + 1];
    if (t >= b.time)
        return b.conditions;
    // The two early returns leave a.time < t < b.time, so the divisor is positive even in a
    // forecast with duplicate times.
    return a.conditions + (b.conditions - a.conditions) * (t - a.time) / (b.time - a.time);
}

// By the scale of SetConditions, icon 2 begins with cloud at about a third and icon 3 with rain at
// 0.7.
int IconOf(float conditions)
{
    if (conditions < 0.6165f)
        return 1;
    return conditions < 0.91f ? 2 : 3;
}

// The weather seconds per game second of this session.
float SessionTimeScale()
{
    if (!gPlayerFile.OfCurrentMode(pf::TimeScaledWeather).Get())
        return 1.0f;
    const float scale = Steward::GetWeatherFactor();
    // A scale that is no positive number would stop or reverse the weather.
    return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
}

// Conditions of a session that has no forecast file, by the Weather option.
float ConditionsWithoutFile(int option)
{
    if (option == 2) {
        const int settingsType = static_cast<int>(gPlayerFile[pf::SettingsType].Get());
        if (settingsType == 4 || settingsType == 9)
            return 0.85f;
        // This is the inverse of the rain slope in SetConditions, so the rain equals the option:
        // an amount of 0.5 gives conditions 0.85 and rain 0.5.
        return 0.7f + 0.3f * static_cast<float>(gPlayerFile[pf::RainAmount].Get());
    }
    return option == 3 ? 0.97f : 0.2f;
}

// Queues a one-byte message with the strength scaled to 0..255, so 0.85 travels as 216. If Init
// refuses the message, the payload is left untouched.
void SendStrength(int family, int type, float strength)
{
    NetMessage& message = OutgoingMessages().Acquire();
    if (!message.Init(family, type, 1, NetMessage::kNoSlot, SessionClock::Seconds(), kClassNormal))
        return;
    message.Payload()[0] = static_cast<uint8_t>(std::clamp(strength, 0.0f, 1.0f) * 255.0f);
}

} // namespace

void Weather::Reset()
{
    clockTime = 43200.0f;
    appliedMode = 1;
    modeApplied = false;
    timeScale = 1.0f;
    stepCountdown = 0.0f;
    shownCloud = 0.0f;
    lightLevel = 0.0f;
    hasBeenWet = false;
    flash = 0.0f;
    nightLightsState = -1;
    nightLightsChangeTime = -64.0f;
    cloud = 0.0f;
    rain = 0.0f;
    onPathWetness = 0.0f;
    offPathWetness = 0.0f;
    ambientTemperature = 20.0f;
    trackTemperature = 20.0f;
    forecast.clear();
    currentPoint = 0;
    events.clear();
    skyNamesPending = false;
    lastSendTime = -FLT_MAX;
    std::copy(std::begin(kRestartPackedState), std::end(kRestartPackedState), lastSent);
    projectionBias = 0.0f;
    // The draws start again from the first place in the table, so the weather after a reset reads
    // the same places as before.
    weatherDraws = 0;
    dryLine = 0.0f;
    fuelMultiplier = 1.0f;
    wearMultiplier = 1.0f;
    effectMultiplier = 1.0f;
    for (std::string& name : skyNames)
        name.clear();
    skySet.clear();
    skyDay.clear();
    skySessionType = -1;
    skyApplyCount = 0;
    for (auto& listing : skyListing)
        listing.clear();
    ComputeSunPath(30.0f, 0.0f, 0.5f);
    ReadLightingKeys();
    // Has to follow the clearing of both wetness values, from which the table is computed.
    ComputeWetnessProfile();
}

// ---- State ----

void Weather::SetConditions(float c)
{
    if (c <= 0.6f) {
        cloud = 0.0f;
        rain = 0.0f;
    } else if (c <= 0.65f) {
        cloud = (c - 0.6f) / (0.65f - 0.6f);
        rain = 0.0f;
    } else {
        cloud = 1.0f;
        rain = c <= 0.7f ? 0.0f : c <= 1.0f ? (c - 0.7f) / 0.3f : 1.0f;
    }
}

// Advances the weather by dt weather seconds to weather time t. With no forecast it falls back to
// dry conditions and 20 degrees.
void Weather::Step(float dt, float t, int cars)
{
    float conditions = 0.2f;
    float temperature = 20.0f;
    if (!forecast.empty()) {
        currentPoint = std::min(currentPoint, forecast.size() - 1);
        // Moves past each point whose time has come, so of several points with the same time the
        // last one counts. The cursor never goes back here; a caller that restarts time must zero
        // it first.
        while (currentPoint + 1 < forecast.size() && forecast[currentPoint + 1].time <= t)
            ++currentPoint;
        const ForecastPoint& a = forecast[currentPoint];
        conditions = a.conditions;
        temperature = a.ambientTemperature;
        if (currentPoint + 1 < forecast.size()) {
            const ForecastPoint& b = forecast[currentPoint + 1];
            const float span = b.time - a.time;
            const float f = span > 0.0f ? std::clamp((t - a.time) / span, 0.0f, 1.0f) : 0.0f;
            conditions = a.conditions + (b.conditions - a.conditions) * f;
            temperature = a.ambientTemperature + (b.ambientTemperature - a.ambientTemperature) * f;
        }
    }
    SetConditions(conditions);
    ambientTemperature = temperature;

    // Wetness lost per second, from the track temperature of the previous step. At 20 degrees it
    // is 3/86400, so a soaked track takes 8 hours to dry. Twenty cars add 40/86400 on the path,
    // which cuts that to about 33 minutes.
    const float drying = (0.1f * std::max(trackTemperature, 0.0f) + 1.0f) / kSecondsPerDay;
    const float traffic = static_cast<float>(cars) * 2.0f / kSecondsPerDay;
    // Rain above the present wetness soaks the track at once, while drying is gradual and stops at
    // the rain level. The dry line grows only while the path is drying, by the traffic share
    // alone.
    if (rain > onPathWetness) {
        onPathWetness = rain;
    } else if (onPathWetness > 0.0f) {
        dryLine = std::clamp(dryLine + dt * traffic, 0.0f, 1.0f);
        onPathWetness = std::max(onPathWetness - dt * (drying + traffic), rain);
    }
    if (rain > offPathWetness)
        offPathWetness = rain;
    else if (offPathWetness > 0.0f)
        offPathWetness = std::max(offPathWetness - dt * drying, rain);
    ComputeWetnessProfile();

    // Clear skies and cars warm the track and water cools it. At 20 degrees ambient, conditions
    // 0.2, a dry track and 20 cars, the target is 20 + 5.6 + 2 + 2 = 29.6.
    const float target = ambientTemperature + 7.0f * (1.0f - conditions) + 2.0f -
                         3.0f * 0.5f * (onPathWetness + offPathWetness) + 0.1f * static_cast<float>(cars);
    // The approach covers dt/500 of the gap. From 500 seconds on that factor would reach 1 and
    // then overshoot, so long steps, as with a large time scale, take the target directly.
    if (dt < 500.0f)
        trackTemperature += (target - trackTemperature) * dt * 0.002f;
    else
        trackTemperature = target;
}

// Must run again whenever either wetness changes, because GetWetnessAt reads only the table. With
// 0.2 on the path and 1.0 off it, the sample with share 0.5 holds 0.6.
void Weather::ComputeWetnessProfile()
{
    for (int i = 0; i < kWetnessTableSize; ++i)
        wetnessTable[i] = onPathWetness + kProfileShares[i] * (offPathWetness - onPathWetness);
}

float Weather::GetWetnessAt(float distance)
{
    // Negative and NaN distances read the first sample.
    if (!(distance > 0.0f))
        return wetnessTable[0];
    if (distance >= 3.75f)
        return wetnessTable[kWetnessTableSize - 1];
    const float position = distance / kWetnessTableStep;
    // Capping the index at the last but one sample keeps the read of i + 1 inside the table.
    const int i = std::min(static_cast<int>(position), kWetnessTableSize - 2);
    const float f = position - static_cast<float>(i);
    return wetnessTable[i] + (wetnessTable[i + 1] - wetnessTable[i]) * f;
}

float Weather::GetOffLineFactor(float distance)
{
    if (distance < 2.5f)
        return 0.6f;
    return distance < 5.0f ? 0.8f : 1.0f;
}

// Goes by the mean of both wetness values: a dry path with 0.12 beside it averages 0.06 and
// already selects 20.
int Weather::GetSurfaceSoundKind() { return (onPathWetness + offPathWetness) * 0.5f > 0.05f ? 20 : 27; }

// The order and scales must match ReceiveState. Fractions above one half come out negative as
// signed 16-bit values, full cloud as -1, and the receiver casts them back to unsigned before
// scaling.
void Weather::PackState(uint8_t out[kPackedStateSize])
{
    le::PutInt16(out, static_cast<int16_t>(PackAmount(cloud)));
    le::PutInt16(out + 2, static_cast<int16_t>(PackAmount(rain)));
    le::PutInt16(out + 4, static_cast<int16_t>(PackAmount(onPathWetness)));
    le::PutInt16(out + 6, static_cast<int16_t>(PackAmount(offPathWetness)));
    le::PutInt16(out + 8, PackTemperature(ambientTemperature));
    le::PutInt16(out + 10, PackTemperature(trackTemperature));
}

// ---- Forecast icons ----

int Weather::GetForecastIcon()
{
    if (!forecast.empty())
        return IconOf(ConditionsAt(timeScale * SessionClock::Seconds()));
    // Without a forecast, as on a node that only receives the state, the icon comes from the live
    // cloud and rain.
    if (cloud == 0.0f)
        return 1;
    return rain < 0.6f ? 2 : 3;
}

int Weather::GetProjectedIcon()
{
    if (forecast.empty()) {
        if (cloud == 0.0f)
            return 1;
        return rain < 0.6f ? 2 : 3;
    }
    const float now = timeScale * SessionClock::Seconds();
    const int32_t session = gGame.GetSessionType();
    const float ahead = session == kSessionRace1 || session == kSessionRace2 ? 5400.0f : 3000.0f;
    float least = FLT_MAX;
    float greatest = -FLT_MAX;
    for (size_t i = std::min(currentPoint, forecast.size() - 1); i < forecast.size(); ++i) {
        least = std::min(least, forecast[i].conditions);
        greatest = std::max(greatest, forecast[i].conditions);
        // The point that passes the horizon is counted before the loop ends, since the weather
        // inside the horizon is already heading towards it.
        if (forecast[i].time > now + ahead)
            break;
    }
    // Takes the middle of the extremes, not a mean over time. Conditions from 0.2 to 1.0 give 0.6
    // and icon 1, but a bias of 0.03 lifts that to 0.63 and icon 2.
    const float f = (least + greatest) * 0.5f + projectionBias;
    if (f < 0.0f)
        return 1;
    return IconOf(std::min(f, 1.0f));
}

// ---- Life cycle ----

void Weather::Init()
{
    forecast.clear();
    currentPoint = 0;
    // For option 0 the forecast is generated and written out here; Restart later reads it back
    // from the same path.
    if (WeatherOption() == 0) {
        GenerateForecast(0.0f, 535680.0f);
        WriteForecastFile(GetForecastFilePath());
    }
    InitSky();
}

// Empties the forecast, the events and the sky and night light data. Unlike Reset, it does not set
// the live values or the draw position back.
void Weather::Post()
{
    forecast.clear();
    currentPoint = 0;
    events.clear();
    nightLights.clear();
    for (std::string& name : skyNames)
        name.clear();
    skySet.clear();
    skyDay.clear();
    skySessionType = -1;
    for (auto& listing : skyListing)
        listing.clear();
    ForgetSceneObjects();
}

// One point means conditions that never change. Wetness starts at the rain level, so option 3,
// with conditions 0.97 and rain 0.9, begins on a track already wet to 0.9.
void Weather::StartSinglePoint(int option)
{
    forecast.assign(1, ForecastPoint{0.0f, 20.0f, ConditionsWithoutFile(option)});
    currentPoint = 0;
    SetConditions(forecast[0].conditions);
    onPathWetness = rain;
    offPathWetness = rain;
    ambientTemperature = 20.0f;
    trackTemperature = 20.0f;
}

void Weather::Restart(bool keepForecast)
{
    if (!keepForecast)
        forecast.clear();
    flash = 0.0f;
    lightRefreshCounter = 0;
    RestartSky();
    // A node that does not run the weather stops here and waits for received states. It makes no
    // forecast, events or draws.
    if (!RunsWeather()) {
        hasBeenWet = false;
        return;
    }
    // Must be set before the pre-simulation, which scales its steps by it.
    timeScale = SessionTimeScale();
    if (!keepForecast) {
        const int option = WeatherOption();
        // For option 0 a forecast file that cannot be read falls back to a single dry point.
        if (option != 0 || ReadForecastFile(GetForecastFilePath()) != 0)
            StartSinglePoint(option);
        PreSimulateKeepingState();
    }
    FinishRestart(!keepForecast);
}

// The rehearsal runs on the live fields themselves, so the six values are set aside and put back;
// only the events are meant to remain. It also moves the cursor and the dry line, which
// FinishRestart clears afterwards.
void Weather::PreSimulateKeepingState()
{
    const float kept[6] = {cloud, rain, onPathWetness, offPathWetness, ambientTemperature, trackTemperature};
    events.clear();
    PreSimulate();
    cloud = kept[0];
    rain = kept[1];
    onPathWetness = kept[2];
    offPathWetness = kept[3];
    ambientTemperature = kept[4];
    trackTemperature = kept[5];
}

void Weather::FinishRestart(bool full)
{
    currentPoint = 0;
    dryLine = 0.0f;
    stepCountdown = 0.0f;
    skyNamesPending = true;
    // Starts the shown cloud at the real value, so the session does not open with a fade from the
    // old sky.
    shownCloud = cloud;
    lastSendTime = -FLT_MAX;
    std::copy(std::begin(kRestartPackedState), std::end(kRestartPackedState), lastSent);
    hasBeenWet = offPathWetness > 0.0f;
    projectionBias = WeatherDraw() * 0.05f;
    if (full) {
        ComputeWetnessProfile();
        const char* day = Steward::GetDay();
        const std::string dayName = day ? std::string(day).substr(0, 11) : std::string();
        // The sky textures are applied again only when the day name, cut to 11 characters, differs
        // from the one last applied.
        if (RunsWeather() && dayName != skyDay) {
            skyDay = dayName;
            ApplySkyTextures(true);
        }
    }
    nightLightsChangeTime = -64.0f;
    nightLightsState = -1;
}

// Runs the forecast through a day to learn whether it rains hard, then schedules lightning and
// thunder. It overwrites the live weather, so callers must restore or reload it. An empty forecast
// returns before any draw is made.
void Weather::PreSimulate()
{
    if (forecast.empty())
        return;
    SetConditions(forecast[0].conditions);
    currentPoint = 0;
    stepCountdown = 0.0f;
    const float threshold = WeatherDraw() * 0.125f + 0.475f;
    const int cars = CarCount();
    bool heavyRain = false;
    for (int i = 0; i < kPreSimulationSteps; ++i) {
        Step(30.0f * timeScale, (30.0f * static_cast<float>(i) + 30.0f) * timeScale, cars);
        heavyRain = heavyRain || rain > threshold;
    }
    const int option = WeatherOption();
    // Storms need rain above the drawn threshold at some step. Option 1 rules them out, as does
    // option 2 with a rain amount below 0.8.
    if (option == 1 || (option == 2 && gPlayerFile[pf::RainAmount].Get() < 0.8f) || !heavyRain)
        return;
    // A setting below 0.0125 turns negative here, so no draw of zero or more can fall under it and
    // that kind of event is switched off.
    const float lightning = static_cast<float>(gPlayerFile[pf::LightningProbability].Get()) - 0.0125f;
    const float thunder = static_cast<float>(gPlayerFile[pf::ThunderProbability].Get()) - 0.0125f;
    for (float t = 0.0f; t < kSecondsPerDay;) {
        if (WeatherDraw() < 0.1185f) {
            // The cap gives the smallest draws full strength: a draw of 0.1 would give 1.0075 and
            // becomes 1, while 0.5 gives 0.8675.
            const float strength = std::min(1.0f, 1.0425f - 0.35f * WeatherDraw());
            if (strength > 0.0f) {
                // Event times are session seconds, not scaled by timeScale, because Update
                // compares them with the unscaled time. Lightning and thunder are drawn
                // separately, so either can come without the other.
                if (WeatherDraw() < lightning)
                    events.push_back({t, WeatherEvent::kLightning, strength});
                if (WeatherDraw() < thunder)
                    events.push_back(
                        {t + 0.25f + 1.025f * WeatherDraw(), WeatherEvent::kThunder, strength});
            }
        }
        t += 2.0f + 2.0f * WeatherDraw();
    }
    // Update looks only at the front of the list, so the events must be in time order.
    std::stable_sort(events.begin(), events.end(),
                     [](const WeatherEvent& a, const WeatherEvent& b) { return a.time < b.time; });
}

// Runs on each kind of node: only one that runs the weather steps, sends and fires events, while
// the cloud fade and the lighting follow for all. In a replay the time and the step come from the
// replay and not the session clock.
void Weather::Update()
{
    const bool replay = ReplayManager::IsPlaybackState();
    const float time = replay ? ReplayManager::GetTime() : SessionClock::Seconds();
    const float step = replay ? ReplayManager::GetTime() - ReplayManager::GetPreviousTime()
                              : static_cast<float>(SessionClock::FrameStep());
    const float weatherTime = timeScale * time;
    stepCountdown -= step;
    if (RunsWeather()) {
        if (stepCountdown < 0.0f) {
            if (skyNamesPending) {
                skyNamesPending = false;
                SendSkyTextures();
                // Forces a full state to go out after the sky names, even if its values have not
                // changed.
                lastSendTime = -FLT_MAX;
            }
            // The countdown started at 1 and has dropped below zero, so 1 minus it is the time
            // really passed: at -0.02 the step covers 1.02 seconds. Frame overshoot is thus not
            // lost.
            Step((1.0f - stepCountdown) * timeScale, weatherTime, CarCount());
            stepCountdown = 1.0f;
            SendStateIfDue(time);
        }
        // At most one event is sent per frame; others that are due wait for the following frames.
        if (!events.empty() && events.front().time < time) {
            const WeatherEvent event = events.front();
            events.erase(events.begin());
            if (event.kind == WeatherEvent::kLightning)
                SendStrength(kFamilyVehicleEvent, 6, event.strength);
            else
                SendStrength(kFamilySoundEvent, 2, event.strength);
        }
    }
    if (stepCountdown <= 0.0f) {
        shownCloud = cloud;
    } else {
        // Covers this frame's share of the time that was left. With a step of 0.1 and 0.4
        // remaining, k is 0.2, so the fade is even and arrives as the countdown ends.
        const float k = std::fabs(step) / (std::fabs(step) + stepCountdown);
        shownCloud = k * cloud + (1.0f - k) * shownCloud;
    }
    UpdateLighting(Steward::GetTimeOfDaySeconds(), step, time);
}

bool Weather::SendStateIfDue(float time)
{
    uint8_t packed[kPackedStateSize];
    PackState(packed);
    int16_t values[6];
    for (int i = 0; i < 6; ++i)
        values[i] = le::GetInt16(packed + 2 * i);
    // Comparing packed values ignores changes too small to be sent. Any visible change goes out at
    // once, and an unchanged state is repeated after the interval.
    const bool changed = !std::equal(std::begin(values), std::end(values), lastSent);
    // The difference is taken in double: the restart's most negative time must not
    // overflow to infinity and back.
    if (!(static_cast<double>(time) - lastSendTime > kStateSendInterval) && !changed)
        return false;
    NetMessage& message = OutgoingMessages().Acquire();
    if (message.Init(kFamilyVehicleEvent, 4, kPackedStateSize, NetMessage::kNoSlot, time, kClassNormal))
        std::memcpy(message.Payload(), packed, kPackedStateSize);
    lastSendTime = time;
    std::copy(std::begin(values), std::end(values), lastSent);
    if (offPathWetness > 0.0f)
        hasBeenWet = true;
    return true;
}

// ---- Network ----

void Weather::ReceiveState(const NetMessage& message)
{
    // A node running its own session ignores the message, which would otherwise overwrite the
    // weather it has just stepped.
    if (!FollowsReceivedWeather(false))
        return;
    const uint8_t* p = message.Payload();
    constexpr float kFraction = 1.0f / 65535.0f;
    constexpr float kDegrees = 1.0f / 128.0f;
    cloud = static_cast<float>(static_cast<uint16_t>(le::GetInt16(p))) * kFraction;
    rain = static_cast<float>(static_cast<uint16_t>(le::GetInt16(p + 2))) * kFraction;
    onPathWetness = static_cast<float>(static_cast<uint16_t>(le::GetInt16(p + 4))) * kFraction;
    offPathWetness = static_cast<float>(static_cast<uint16_t>(le::GetInt16(p + 6))) * kFraction;
    ambientTemperature = static_cast<float>(le::GetInt16(p + 8)) * kDegrees;
    trackTemperature = static_cast<float>(le::GetInt16(p + 10)) * kDegrees;
    if (offPathWetness > 0.0f)
        hasBeenWet = true;
    // A cloud jump of more than 0.5 is shown at the next Update; smaller ones fade in over two
    // seconds.
    stepCountdown = std::fabs(shownCloud - cloud) > 0.5f ? 0.0f : 2.0f;
    ComputeWetnessProfile();
}

// ---- Saved games ----

void Weather::SaveState(uint8_t* block)
{
    std::memset(block, 0, kSaveBlockSize);
    const float now = timeScale * SessionClock::Seconds();
    int count = 0;
    if (!forecast.empty())
        for (size_t i = std::min(currentPoint, forecast.size() - 1); i < forecast.size() && count < kMaxSavedPoints;
             ++i, ++count) {
            uint8_t* at = block + 4 + 12 * count;
            // Times are stored relative to now because the clock may read differently on loading:
            // a point 600 seconds ahead is again 600 seconds ahead.
            le::PutFloat(at, forecast[i].time - now);
            le::PutFloat(at + 4, forecast[i].ambientTemperature);
            le::PutFloat(at + 8, forecast[i].conditions);
        }
    le::PutInt32(block, count);
    uint8_t* values = block + 4 + 12 * kMaxSavedPoints;
    const float state[6] = {cloud, rain, onPathWetness, offPathWetness, ambientTemperature, trackTemperature};
    for (int i = 0; i < 6; ++i)
        le::PutFloat(values + 4 * i, state[i]);
}

bool Weather::LoadState(const uint8_t* block)
{
    const int32_t count = le::GetInt32(block);
    const uint8_t* values = block + 4 + 12 * kMaxSavedPoints;
    // The count is checked first, and each loop tests the flag, so a bad count cannot lead the
    // reads out of the point slots.
    bool sound = count >= 0 && count <= kMaxSavedPoints;
    for (int i = 0; sound && i < 3 * count; ++i)
        sound = std::isfinite(le::GetFloat(block + 4 + 4 * i));
    for (int i = 0; sound && i < 6; ++i)
        sound = std::isfinite(le::GetFloat(values + 4 * i));
    events.clear();
    if (!sound) {
        TRACE(1, "Weather::LoadState: saved weather refused (%d points or a value that is no number)",
              static_cast<int>(count));
        StartSinglePoint(WeatherOption());
        PreSimulateKeepingState();
        FinishRestart(false);
        // FinishRestart fills the wetness table only on a full restart, so it has to be done here.
        ComputeWetnessProfile();
        return false;
    }
    const float now = timeScale * SessionClock::Seconds();
    forecast.clear();
    for (int i = 0; i < count; ++i) {
        const uint8_t* at = block + 4 + 12 * i;
        forecast.push_back({le::GetFloat(at) + now, le::GetFloat(at + 4), le::GetFloat(at + 8)});
    }
    // Must come before the saved values are read, since the rehearsal overwrites them. Its lasting
    // product is the event list, rebuilt here because the block holds no events.
    PreSimulate();
    currentPoint = 0;
    cloud = le::GetFloat(values);
    rain = le::GetFloat(values + 4);
    onPathWetness = le::GetFloat(values + 8);
    offPathWetness = le::GetFloat(values + 12);
    ambientTemperature = le::GetFloat(values + 16);
    trackTemperature = le::GetFloat(values + 20);
    ComputeWetnessProfile();
    return true;
}

} // namespace tarn
