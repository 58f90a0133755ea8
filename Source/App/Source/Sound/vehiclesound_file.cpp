// A car's sound set from its files: the channel table, the shared default file read once
// per run, the car's own sound file over it, and the samples made and loaded from both.
//
// Sound files are text that players edit. Every line is read within the parser's 512
// bytes, every number is checked before it is stored (a value that is not finite, or one
// a later step would divide by when it is not positive, is refused with a trace line
// naming the file and line), and sample names are built without a fixed-size buffer.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "App/Source/Frame/config.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Sound/beep.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/Sound/vehiclesound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/slot.h"
#include "Framework/BlowFishFile.h"
#include "Framework/LineParser.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

using beepSoundSystem::beepSound;
using beepSoundSystem::beepStreamTrack;

constexpr int kChannels = VehicleSoundSet::kChannels;
// A sound file is a page of text; anything far larger is not one.
constexpr size_t kMaxSoundFileBytes = 1u << 20;

enum Rolloff : int { kEngine = 0, kShift = 1, kOther = 2 };

struct ChannelInfo {
    const char* key;
    uint8_t loop;
    uint8_t rolloff;
};

// The 73 channels in table order: the key after "VS_INSIDE_" or "VS_OUTSIDE_", whether
// the sample loops, and its roll-off group.
constexpr ChannelInfo kChannelTable[kChannels] = {
    {"COAST_ENGINE_1", 1, kEngine}, {"COAST_ENGINE_2", 1, kEngine}, {"COAST_ENGINE_3", 1, kEngine},
    {"COAST_ENGINE_4", 1, kEngine}, {"COAST_ENGINE_5", 1, kEngine}, {"POWER_ENGINE_1", 1, kEngine},
    {"POWER_ENGINE_2", 1, kEngine}, {"POWER_ENGINE_3", 1, kEngine}, {"POWER_ENGINE_4", 1, kEngine},
    {"POWER_ENGINE_5", 1, kEngine}, {"FREE_ENGINE_1", 1, kEngine},  {"FREE_ENGINE_2", 1, kEngine},
    {"FREE_ENGINE_3", 1, kEngine},  {"FREE_ENGINE_4", 1, kEngine},  {"FREE_ENGINE_5", 1, kEngine},
    {"COAST_TRANNY_1", 1, kShift},  {"COAST_TRANNY_2", 1, kShift},  {"POWER_TRANNY_1", 1, kShift},
    {"POWER_TRANNY_2", 1, kShift},  {"WIND_NOISE", 1, kOther},      {"BRAKES_LOW", 1, kOther},
    {"BRAKES_HIGH", 1, kOther},     {"RAIN_NOISE", 1, kOther},      {"ROADNOISE_DRY", 1, kOther},
    {"ROADNOISE_WET", 1, kOther},   {"ROADNOISE_GRASS", 1, kOther}, {"ROADNOISE_DIRT", 1, kOther},
    {"ROADNOISE_GRAVEL", 1, kOther}, {"ROADNOISE_RUMBLESTRIP", 1, kOther}, {"SHIFT_UP_1", 0, kShift},
    {"SHIFT_UP_2", 0, kShift},      {"SHIFT_UP_3", 0, kShift},      {"SHIFT_DOWN_1", 0, kShift},
    {"SHIFT_DOWN_2", 0, kShift},    {"SHIFT_DOWN_3", 0, kShift},    {"BACKFIRE_1", 0, kShift},
    {"BACKFIRE_2", 0, kShift},      {"BACKFIRE_3", 0, kShift},      {"SPLUTTER", 1, kShift},
    {"TIRE_SCRUB", 1, kOther},      {"SKID_DRY", 1, kOther},        {"SKID_WET", 1, kOther},
    {"SKID_GRASS", 1, kOther},      {"SKID_DIRT", 1, kOther},       {"SKID_GRAVEL", 1, kOther},
    {"SCRAPING", 1, kOther},        {"HIT_WALL_1", 0, kOther},      {"HIT_WALL_2", 0, kOther},
    {"HIT_WALL_3", 0, kOther},      {"HIT_WALL_4", 0, kOther},      {"HIT_WALL_5", 0, kOther},
    {"HIT_OTHERCAR_1", 0, kOther},  {"HIT_OTHERCAR_2", 0, kOther},  {"HIT_OTHERCAR_3", 0, kOther},
    {"HIT_OTHERCAR_4", 0, kOther},  {"HIT_OTHERCAR_5", 0, kOther},  {"HIT_CONE", 0, kOther},
    {"ENGINE_STARTER", 1, kShift},  {"ENGINE_STARTING", 0, kShift}, {"SPEED_LIMITER_TOGGLE", 0, kShift},
    {"LAUNCH_CONTROL_TOGGLE", 0, kShift}, {"ON_FIRE", 1, kOther},   {"HORN", 1, kEngine},
    {"TRACTION_CONTROL", 1, kShift}, {"DUSTCLOUD", 1, kOther},      {"SPRAYCLOUD", 1, kOther},
    {"STONECHIP_BODY", 0, kOther},  {"STONECHIP_WINDOW", 0, kOther}, {"STONECHIP_WINDOWCRACK", 0, kOther},
    {"REVLIMIT_MAX_1", 0, kOther},  {"REVLIMIT_MAX_2", 0, kOther},  {"REVLIMIT_MAX_3", 0, kOther},
    {"SPEEDLIMIT_MAX", 0, kOther},
};
// The power samples' older keys, which carry no volume suffix.
constexpr const char* kPowerAliases[5] = {"ENGINE_1", "ENGINE_2", "ENGINE_3", "ENGINE_4", "ENGINE_5"};
constexpr int kFirstPowerChannel = 5;

// Roll-off keys in group order: range, shape, ambient.
constexpr const char* kRolloffKeys[3][3] = {{"EngineRange", "EngineShape", "EngineAmbient"},
                                            {"ShiftRange", "ShiftShape", "ShiftAmbient"},
                                            {"OtherRange", "OtherShape", "OtherAmbient"}};
constexpr float kRolloffDefaults[3][3] = {{75.0f, 0.5f, 2.5f}, {70.0f, 0.5f, 2.5f}, {20.0f, 0.5f, 2.5f}};

// What the program holds once for every car: the default descriptor tables, whether the
// default file has been read, and the roll-off groups.
struct DefaultTables {
    beepStreamTrack tables[2][kChannels];
    bool read = false;
    float rolloff[3][3] = {{75.0f, 0.5f, 2.5f}, {70.0f, 0.5f, 2.5f}, {20.0f, 0.5f, 2.5f}};
};

DefaultTables& Defaults()
{
    static DefaultTables defaults;
    return defaults;
}

// Copies a descriptor with its volume, which the track's own copy leaves alone.
void CopyTrack(beepStreamTrack& to, const beepStreamTrack& from)
{
    to = from;
    to.volume = from.volume;
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Reads the next line into the parser, at most 511 bytes of it: the rest of a longer line
// is skipped, so it never reads as a line of its own. False at the end of the file.
bool NextLine(KovUtility::BlowFishFile& file, LineParser& parser, int& line)
{
    char* buffer = parser.GetLineBuffer();
    if (!file.ReadLine(buffer, LineParser::kLineSize))
        return false;
    ++line;
    size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n')
        return true;
    char rest[LineParser::kLineSize];
    while (length + 1 >= static_cast<size_t>(LineParser::kLineSize) && file.ReadLine(rest, sizeof rest)) {
        length = std::strlen(rest);
        if (length > 0 && rest[length - 1] == '\n')
            break;
    }
    return true;
}

// One float of a key, stored only when it is finite.
bool ReadFinite(LineParser& parser, const char* key, float& value, const char* where, int line)
{
    float read = 0.0f;
    if (!parser.ReadFloats(key, &read))
        return false;
    if (!std::isfinite(read)) {
        TRACE(1, "%s(%d): %s is not a finite number and keeps its value", where, line, key);
        return false;
    }
    value = read;
    return true;
}

// Two floats (a, b) of a key, both finite.
bool ReadFinitePair(LineParser& parser, const char* key, float& a, float& b, const char* where, int line)
{
    float x = 0.0f, y = 0.0f;
    if (!parser.ReadFloats(key, &x, &y))
        return false;
    if (!std::isfinite(x) || !std::isfinite(y)) {
        TRACE(1, "%s(%d): %s is not a finite pair and keeps its value", where, line, key);
        return false;
    }
    a = x;
    b = y;
    return true;
}

// A channel line's key and value: the channel, or -1 when no key matches.
int MatchChannel(const char* rest, const char** value, bool* alias)
{
    for (int c = 0; c < kChannels; ++c) {
        const size_t n = std::strlen(kChannelTable[c].key);
        if (std::strncmp(rest, kChannelTable[c].key, n) == 0 && rest[n] == '=') {
            *value = rest + n + 1;
            *alias = false;
            return c;
        }
        if (c >= kFirstPowerChannel && c < kFirstPowerChannel + 5) {
            const char* old = kPowerAliases[c - kFirstPowerChannel];
            const size_t m = std::strlen(old);
            if (std::strncmp(rest, old, m) == 0 && rest[m] == '=') {
                *value = rest + m + 1;
                *alias = true;
                return c;
            }
        }
    }
    return -1;
}

// "VS_INSIDE_KEY=value[:V=volume]" into the descriptor of that channel.
void ReadChannelLine(const char* rest, beepStreamTrack* table, const char* where, int line)
{
    const char* value = nullptr;
    bool alias = false;
    const int channel = MatchChannel(rest, &value, &alias);
    if (channel < 0)
        return;
    std::string name(value, std::strcspn(value, " \t"));
    // An empty value matches no key, as a value is required.
    if (name.empty())
        return;
    beepStreamTrack& track = table[channel];
    if (!alias) {
        const size_t marker = name.find(":V=");
        if (marker != std::string::npos) {
            const char* number = name.c_str() + marker + 3;
            char* end = nullptr;
            const float volume = std::strtof(number, &end);
            if (end != number) {
                if (std::isfinite(volume))
                    track.volume = volume;
                else
                    TRACE(1, "%s(%d): the volume of %s is not a finite number", where, line, kChannelTable[channel].key);
                name.erase(name.find(':'));
            }
        }
    }
    track.name.Assign(("GAMEDATA\\SOUNDS\\" + name).c_str());
}

// The text before '=' of the held line and the integer after it; false unless the
// value is a whole number.
bool HeaderKey(const char* text, std::string& key, int& n)
{
    const char* equals = std::strchr(text, '=');
    if (!equals)
        return false;
    key.assign(text, static_cast<size_t>(equals - text));
    char* end = nullptr;
    const long value = std::strtol(equals + 1, &end, 10);
    if (end == equals + 1 || *end != '\0')
        return false;
    n = value >= 0 && value < EngineSoundGroup::kSamples ? static_cast<int>(value) : -1;
    return true;
}

// A speed range and its inverse width, stored only when all three are finite.
void StoreRange(float low, float high, float& lowOut, float& highOut, float& inverseOut)
{
    const float inverse = 1.0f / (high - low);
    if (!std::isfinite(low) || !std::isfinite(high) || !std::isfinite(inverse) || !(inverse > 0.0f))
        return;
    lowOut = low;
    highOut = high;
    inverseOut = inverse;
}

} // namespace

void ResetVehicleSoundDefaults() { Defaults() = DefaultTables{}; }

// ================================ Set-up ================================

int VehicleSoundSet::Create()
{
    Reset();
    LoadSounds();
    for (uint8_t& flag : processing)
        flag = 1;
    for (EngineSoundSet* set : {&insideSet, &outsideSet})
        for (int g = 0; g < 3; ++g)
            set->groups[g].Prepare(set->sounds + g * EngineSoundGroup::kSamples);
    enabled = 1;
    return 0;
}

void VehicleSoundSet::Reset()
{
    insideSet.DeleteSounds();
    outsideSet.DeleteSounds();
    RestoreDefaults();
}

int VehicleSoundSet::LoadSounds()
{
    if (insideSet.soundsMade || outsideSet.soundsMade)
        return 1;
    // The arrays exist from here, empty on a node that only serves the session.
    insideSet.soundsMade = outsideSet.soundsMade = true;
    if (NetComm::IsServerNode())
        return 0;

    DefaultTables& defaults = Defaults();
    if (!defaults.read) {
        for (beepStreamTrack* table : defaults.tables)
            for (int c = 0; c < kChannels; ++c)
                table[c].Reset();
        const std::string name = gConfig.seasonDir + gConfig.vehiclesDir + "default.aud";
        defaults.read = ReadFile(name.c_str(), defaults.tables[0], defaults.tables[1]) == 0;
    }
    // Set-up only: the car's own tables start as the defaults and take its file over them.
    auto tables = std::make_unique<beepStreamTrack[]>(2 * kChannels);
    for (int v = 0; v < 2; ++v)
        for (int c = 0; c < kChannels; ++c)
            CopyTrack(tables[v * kChannels + c], defaults.tables[v][c]);
    const VehicleInfo* car = nullptr;
    if (owner) {
        car = RaceSetup::GetVehicle(owner->GetVehicleFile());
        if (!car)
            car = RaceSetup::GetVehicleAt(owner->GetVehicleIndex());
    }
    // Read also without a file: the reading leaves this car's engine volume and priority.
    ReadFile(car ? car->soundsFile.c_str() : nullptr, tables.get(), tables.get() + kChannels);

    beepSoundSystem::beepObject* system = Sound::GetSystem();
    if (!system)
        return 0;
    EngineSoundSet* sets[2] = {&insideSet, &outsideSet};
    for (int v = 0; v < 2; ++v) {
        for (int c = 0; c < kChannels; ++c) {
            const beepStreamTrack& track = tables[v * kChannels + c];
            if (track.name.CStr()[0] == '\0')
                continue;
            beepSound* sound = system->CreateSound(&track, kChannelTable[c].loop, 0);
            if (!sound)
                continue;
            const float* rolloff = defaults.rolloff[kChannelTable[c].rolloff];
            sound->SetRolloff(rolloff[0], rolloff[1], rolloff[2]);
            // A sample that does not load stays made and never plays.
            sound->Load();
            sets[v]->sounds[c] = sound;
        }
    }
    return 0;
}

int VehicleSoundSet::ReadFile(const char* fileName, beepStreamTrack* inside, beepStreamTrack* outside)
{
    EngineVolumeParameters volumes;
    KovUtility::BlowFishFile file;
    if (!fileName || !fileName[0] || !file.OpenReadSmall(fileName, true, kMaxSoundFileBytes)) {
        ChooseForDriver(volumes);
        return 1;
    }
    LineParser parser;
    int line = 0;
    while (NextLine(file, parser, line)) {
        if (parser.ClassifyLine() != LineParser::kLineContent)
            continue;
        const char* text = parser.GetLine();
        if (StartsWith(text, "VS_INSIDE_"))
            ReadChannelLine(text + std::strlen("VS_INSIDE_"), inside, fileName, line);
        else if (StartsWith(text, "VS_OUTSIDE_"))
            ReadChannelLine(text + std::strlen("VS_OUTSIDE_"), outside, fileName, line);
        else if (StartsWith(text, "ENGINERPM"))
            ReadEngineHeader(file, parser, fileName, line);
        else if (StartsWith(text, "TRANNY"))
            ReadTrannyKey(parser, fileName, line);
        else
            ReadLine(parser, volumes, fileName, line);
    }
    file.Close();
    ChooseForDriver(volumes);
    return 0;
}

void VehicleSoundSet::ReadEngineHeader(KovUtility::BlowFishFile& file, LineParser& parser, const char* where, int& line)
{
    struct Header {
        const char* key;
        uint8_t groups;   // bits: coast, power, free
        uint8_t variants; // bits: inside, outside
    };
    constexpr uint8_t kC = 1, kP = 2, kF = 4, kIn = 1, kOut = 2;
    static constexpr Header kHeaders[] = {
        {"ENGINERPM", kC | kP | kF, kIn | kOut},  {"ENGINERPMPOWER", kP, kIn | kOut},
        {"ENGINERPMSOUND", kP, kIn | kOut},       {"ENGINERPMPOWERINSIDE", kP, kIn},
        {"ENGINERPMSOUNDINSIDE", kP, kIn},        {"ENGINERPMPOWEROUTSIDE", kP, kOut},
        {"ENGINERPMSOUNDOUTSIDE", kP, kOut},      {"ENGINERPMCOAST", kC, kIn | kOut},
        {"ENGINERPMCOASTINSIDE", kC, kIn},        {"ENGINERPMCOASTOUTSIDE", kC, kOut},
        {"ENGINERPMFREE", kF, kIn | kOut},        {"ENGINERPMFREEINSIDE", kF, kIn},
        {"ENGINERPMFREEOUTSIDE", kF, kOut},       {"ENGINERPMINSIDE", kC | kP, kIn},
        {"ENGINERPMOUTSIDE", kC | kP, kOut},
    };
    std::string key;
    int n = -1;
    // A header with another key or index is skipped; its block then reads as plain lines.
    if (!HeaderKey(parser.GetLine(), key, n) || n < 0)
        return;
    const Header* header = nullptr;
    for (const Header& h : kHeaders)
        if (key == h.key) {
            header = &h;
            break;
        }
    if (!header)
        return;
    const long start = file.Tell();
    const int startLine = line;
    bool first = true;
    for (int v = 0; v < 2; ++v) {
        if (!(header->variants & (1 << v)))
            continue;
        EngineSoundSet& set = v == 0 ? insideSet : outsideSet;
        for (int g = 0; g < 3; ++g) {
            if (!(header->groups & (1 << g)))
                continue;
            if (!first) {
                file.Seek(start);
                line = startLine;
            }
            first = false;
            set.groups[g].ReadRpm(file, parser, n, where, line);
        }
    }
}

void EngineSoundGroup::ReadRpm(KovUtility::BlowFishFile& file, LineParser& parser, int n, const char* where, int& line)
{
    Entry& entry = entries[n];
    while (NextLine(file, parser, line)) {
        const int kind = parser.ClassifyLine();
        if (kind == LineParser::kLineBlockEnd)
            return;
        if (kind != LineParser::kLineContent)
            continue;
        float rpm = 0.0f;
        if (ReadFinite(parser, "MinimumRPM", rpm, where, line))
            entry.minimumSpeed = rpm * kRpmToRadians;
        if (ReadFinite(parser, "MaximumRPM", rpm, where, line))
            entry.maximumSpeed = rpm * kRpmToRadians;
        if (ReadFinite(parser, "NaturalRPM", rpm, where, line)) {
            const float factor = rpm > 0.0f ? 1.0f / (rpm * kRpmToRadians) : 0.0f;
            if (std::isfinite(factor))
                entry.pitchFactor = factor;
            else
                TRACE(1, "%s(%d): NaturalRPM is too small to pitch by", where, line);
        }
    }
}

void VehicleSoundSet::ReadTrannyKey(LineParser& parser, const char* where, int line)
{
    // Blends: coast inside, coast outside, power inside, power outside.
    static constexpr const char* kBlendKeys[4] = {"TrannyCoastBlendRPMInside", "TrannyCoastBlendRPMOutside",
                                                  "TrannyPowerBlendRPMInside", "TrannyPowerBlendRPMOutside"};
    // Channels 15-18, inside then outside.
    static constexpr const char* kTorqueKeys[2][4] = {
        {"TrannyCoast1RPMTorqueInside", "TrannyCoast2RPMTorqueInside", "TrannyPower1RPMTorqueInside",
         "TrannyPower2RPMTorqueInside"},
        {"TrannyCoast1RPMTorqueOutside", "TrannyCoast2RPMTorqueOutside", "TrannyPower1RPMTorqueOutside",
         "TrannyPower2RPMTorqueOutside"}};
    float a = 0.0f, b = 0.0f;
    for (int k = 0; k < 4; ++k) {
        if (!parser.FindKey(kBlendKeys[k]))
            continue;
        if (!ReadFinitePair(parser, kBlendKeys[k], a, b, where, line))
            return;
        // The blend divides by its width.
        if (!(b > a)) {
            TRACE(1, "%s(%d): %s needs its high speed above its low one", where, line, kBlendKeys[k]);
            return;
        }
        const float inverse = 1.0f / ((b - a) * kRpmToRadians);
        if (!std::isfinite(inverse) || !(inverse > 0.0f)) {
            TRACE(1, "%s(%d): %s is too narrow or too wide to blend over", where, line, kBlendKeys[k]);
            return;
        }
        EngineSoundSet& set = (k & 1) ? outsideSet : insideSet;
        const int which = k / 2;
        set.trannyBlendLow[which] = a * kRpmToRadians;
        set.trannyBlendHigh[which] = b * kRpmToRadians;
        set.trannyBlendInverse[which] = inverse;
        return;
    }
    for (int v = 0; v < 2; ++v) {
        for (int c = 0; c < 4; ++c) {
            if (!parser.FindKey(kTorqueKeys[v][c]))
                continue;
            if (!ReadFinitePair(parser, kTorqueKeys[v][c], a, b, where, line))
                return;
            const float pitch = 1.0f / (a * kRpmToRadians);
            const float volume = 1.0f / b;
            if (!(a > 0.0f) || !(b > 0.0f) || !std::isfinite(pitch) || !std::isfinite(volume)) {
                TRACE(1, "%s(%d): %s needs a natural speed and a torque above 0", where, line, kTorqueKeys[v][c]);
                return;
            }
            EngineSoundSet& set = v == 0 ? insideSet : outsideSet;
            set.trannyPitch[c] = pitch;
            set.trannyVolume[c] = volume;
            return;
        }
    }
    float ramp = 0.0f;
    if (ReadFinite(parser, "TrannyInitialRampRPM", ramp, where, line))
        transmissionVolumeScale = 1.0f / (std::max(ramp, 1.0f) * kRpmToRadians);
}

void VehicleSoundSet::ReadLine(LineParser& parser, EngineVolumeParameters& volumes, const char* where, int line)
{
    float a = 0.0f, b = 0.0f;
    static constexpr const char* kLoadBlendKeys[2] = {"EngineLoadBlendInside", "EngineLoadBlendOutside"};
    static constexpr const char* kPowerFreeKeys[2] = {"EnginePowerFreeBlendInside", "EnginePowerFreeBlendOutside"};
    for (int v = 0; v < 2; ++v) {
        EngineSoundSet& set = v == 0 ? insideSet : outsideSet;
        if (ReadFinitePair(parser, kLoadBlendKeys[v], a, b, where, line)) {
            if (b <= a) {
                const float middle = 0.5f * a + 0.5f * b;
                a = middle;
                b = middle + 0.001f;
            }
            // Far from 0 the added thousandth is lost, and a width beyond the floats none.
            const float inverse = 1.0f / (b - a);
            if (std::isfinite(inverse) && inverse > 0.0f) {
                set.loadBlendLow = a;
                set.loadBlendHigh = b;
                set.loadBlendInverse = inverse;
            } else {
                TRACE(1, "%s(%d): %s has no width to blend over", where, line, kLoadBlendKeys[v]);
            }
        }
        ReadFinite(parser, kPowerFreeKeys[v], set.powerFreeBlend, where, line);
    }
    static constexpr const char* kVolumeKeys[2][3] = {
        {"playerEngineVolumeMinimum", "playerEngineVolumeThrottleFraction", "playerEngineVolumeRevFraction"},
        {"non-playerEngineVolumeMinimum", "non-playerEngineVolumeThrottleFraction",
         "non-playerEngineVolumeRevFraction"}};
    for (int i = 0; i < 3; ++i) {
        ReadFinite(parser, kVolumeKeys[0][i], volumes.player[i], where, line);
        ReadFinite(parser, kVolumeKeys[1][i], volumes.other[i], where, line);
    }
    DefaultTables& defaults = Defaults();
    for (int g = 0; g < 3; ++g)
        for (int i = 0; i < 3; ++i)
            ReadFinite(parser, kRolloffKeys[g][i], defaults.rolloff[g][i], where, line);
    ReadFinite(parser, "SplutterAmount", splutterAmount, where, line);
    ReadFinite(parser, "BackfireAmount", backfireAmount, where, line);
    ReadFinite(parser, "RumbleVolume", rumbleVolume, where, line);
    float value = 0.0f;
    if (ReadFinite(parser, "BrakeRampSpeed", value, where, line))
        brakeRamp = value / 0.3f;
    if (ReadFinitePair(parser, "BrakeBlendSpeeds", a, b, where, line) && a < b)
        StoreRange(a / 0.3f, b / 0.3f, brakeBlendLow, brakeBlendHigh, brakeBlendInverse);
    if (ReadFinitePair(parser, "BrakeFadeSpeeds", a, b, where, line) && a < b)
        StoreRange(a / 0.3f, b / 0.3f, brakeFadeLow, brakeFadeHigh, brakeFadeInverse);
    if (ReadFinite(parser, "BrakePressure", value, where, line) && value > 0.0f && std::isfinite(1.0f / value))
        brakePressureFactor = 1.0f / value;
    ReadFinite(parser, "DustSoundVolumeMultiplier", dustMultiplier, where, line);
    ReadFinite(parser, "SpraySoundVolumeMultiplier", sprayMultiplier, where, line);
    ReadFinite(parser, "StoneChipMinVolume", stoneChipMinVolume, where, line);
    ReadFinite(parser, "StoneChipMaxVolume", stoneChipMaxVolume, where, line);
    ReadFinite(parser, "StoneChipPitchVariation", stoneChipPitchVariation, where, line);
    ReadFinite(parser, "RevLimitLength", revLimitLength, where, line);
    ReadFinite(parser, "SpeedLimitLength", speedLimitLength, where, line);
}

void VehicleSoundSet::ChooseForDriver(const EngineVolumeParameters& volumes)
{
    const float* chosen = volumes.other;
    if (owner && owner->IsLocalPlayer()) {
        priority = 3;
        volumeRatio = gPlayerFile[pf::PlayerVolumeRatio].Get();
        chosen = volumes.player;
    } else {
        priority = 2;
        volumeRatio = gPlayerFile[pf::OtherVolumeRatio].Get();
        if ((owner && owner->GetVehicle().GetController() == kControllerGhost) || HillClimbStart::IsEnabled())
            volumeRatio *= 0.5f;
    }
    volumeMinimum = chosen[0];
    throttleFraction = chosen[1];
    revFraction = chosen[2];
}

} // namespace tarn
