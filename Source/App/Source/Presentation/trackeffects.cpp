#include "App/Source/Presentation/trackeffects.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "App/Source/Dynamics/hdtunable.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/hattree.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeMaterial.h"
#include "Framework/BlowFishFile.h"
#include "Framework/LineParser.h"
#include "Framework/PathUtil.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"

namespace tarn {

namespace {

// ---- The file's sections ----

enum class Section { kNone, kTrackVariables, kFeedback, kPassedOver, kTerrainDifficulty };

// Sections whose contents belong to the particle effects, the lens flare and the screen
// effects; the surfaces skip their bodies.
const char* const kPassedOverSections[] = {
    "[LOOSE]",        "[LENSFLARE]",          "[RAINSCREEN]",  "[HELMET_RAINSCREEN]",
    "[DIRTSCREEN]",   "[HELMET_DIRTSCREEN]",  "[SPRAYSCREEN]", "[HELMET_SPRAYSCREEN]",
    "[STONECHIPS]",   "[HELMET_STONECHIPS]",  "[ARCADE_EFFECTS_MULTIPLIERS]",
};

// A section starts at any line that holds its bracketed name, whatever follows it.
Section SectionOf(const char* line)
{
    if (std::strstr(line, "[TRACKVARS]"))
        return Section::kTrackVariables;
    if (std::strstr(line, "[FEEDBACK]"))
        return Section::kFeedback;
    for (const char* name : kPassedOverSections)
        if (std::strstr(line, name))
            return Section::kPassedOver;
    if (std::strstr(line, "[TERRAIN_DIFFICULTY_SETTINGS]"))
        return Section::kTerrainDifficulty;
    return Section::kNone;
}

// The effects file read line by line, each line normalised by the parser.
class TecReader {
public:
    explicit TecReader(const char* path) : open_(file_.OpenRead(path, true)) {}
    ~TecReader()
    {
        if (open_)
            file_.Close();
    }
    TecReader(const TecReader&) = delete;
    TecReader& operator=(const TecReader&) = delete;

    bool IsOpen() const { return open_; }
    LineParser& Parser() { return parser_; }
    bool Rewind() { return file_.Rewind(); }

    // The next line, normalised and classified; false at the end of the file.
    bool Next()
    {
        char* buffer = parser_.GetLineBuffer();
        if (!file_.ReadLine(buffer, LineParser::kLineSize)) {
            buffer[0] = '\0';
            return false;
        }
        kind_ = parser_.ClassifyLine();
        return true;
    }
    bool IsKeyLine() const { return kind_ == LineParser::kLineContent; }

    // The next key line of the current section's body. A blank line (or one without a
    // word) ends the body; comment lines do not.
    bool NextBodyLine()
    {
        while (Next()) {
            if (kind_ == LineParser::kLineContent)
                return true;
            if (kind_ == LineParser::kLineBlank || kind_ == LineParser::kLineNoToken)
                return false;
        }
        return false;
    }
    void SkipBody()
    {
        while (NextBodyLine()) {
        }
    }

private:
    KovUtility::BlowFishFile file_;
    bool open_;
    LineParser parser_;
    int kind_ = LineParser::kLineBlank;
};

// The name that keys the current track's season race: sections include and exclude
// tracks by it.
std::string CurrentTrackName()
{
    const TrackInfo* track = RaceSetup::GetCurrentTrack();
    std::string name = track ? track->raceId : "";
    AsciiUpperInPlace(name);
    return name;
}

// The first word of an include or exclude list (up to a blank or comma) holds the track
// name, compared without regard to case.
bool ListNamesTrack(LineParser& parser, const char* key, const std::string& trackName, bool& present)
{
    char first[LineParser::kLineSize] = {};
    present = parser.ReadStrings(key, first, sizeof first);
    if (!present)
        return false;
    AsciiUpperInPlace(first);
    return std::strstr(first, trackName.c_str()) != nullptr;
}

// A "[TRACKVARS]" line "NAME=number"; the season race may give the name another value.
void ReadTrackVariable(const char* where, const char* line, TrackVariables& variables)
{
    const size_t length = std::strlen(line);
    if (length >= TrackVariable::kLineLimit) {
        TRACE(1, "%s: track variable line of %zu characters ignored (at most %zu)", where, length,
              TrackVariable::kLineLimit - 1);
        return;
    }
    const char* equals = std::strchr(line, '=');
    if (!equals)
        return;
    std::string name(line, static_cast<size_t>(equals - line));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    char* end = nullptr;
    const float value = std::strtof(equals + 1, &end);
    if (name.empty() || end == equals + 1) {
        TRACE(1, "%s: \"%s\" is no track variable of a name and a number", where, line);
        return;
    }
    TrackVariable variable;
    std::snprintf(variable.name, sizeof variable.name, "%s", name.c_str());
    variable.value = value;
    char season[TrackVariable::kLineLimit] = {};
    if (RaceSetup::GetSeasonRaceString(season, sizeof season, variable.name, nullptr) == 0) {
        const float seasonValue = std::strtof(season, &end);
        if (end != season)
            variable.value = seasonValue;
    }
    variables.push_back(variable);
}

void ReadTerrainDifficulty(TecReader& reader)
{
    static const char* const kKeys[SpecialFX::kGripMultipliers] = {"DryGripMultiplier", "WetGripMultiplier",
                                                                    "ResistanceMultiplier"};
    while (reader.NextBodyLine())
        for (int i = 0; i < SpecialFX::kGripMultipliers; ++i)
            reader.Parser().ReadFloats(kKeys[i], &SpecialFX::gripMultipliers[i]);
}

// What the first pass learns of the "[FEEDBACK]" sections: how many there are, and
// whether each one kept is included for this track.
struct FeedbackPlan {
    size_t sections = 0;
    std::vector<bool> included;

    bool IsIncluded(size_t section) const { return section < included.size() && included[section]; }
    size_t MaterialCount() const { return static_cast<size_t>(std::count(included.begin(), included.end(), true)); }
};

void ScanFeedback(TecReader& reader, const char* path, const std::string& trackName, FeedbackPlan& plan)
{
    bool include = true;
    int reactionLines = 0;
    while (reader.NextBodyLine()) {
        LineParser& parser = reader.Parser();
        bool present = false;
        if (!ListNamesTrack(parser, "INCLUDETRACKS", trackName, present) && present)
            include = false;
        if (ListNamesTrack(parser, "EXCLUDETRACKS", trackName, present))
            include = false;
        if (parser.FindKey("REACTION"))
            ++reactionLines;
    }
    const size_t section = ++plan.sections;
    if (section > static_cast<size_t>(SpecialFX::kMaxFeedbackSections)) {
        if (section == static_cast<size_t>(SpecialFX::kMaxFeedbackSections) + 1)
            TRACE(1, "%s: more than %d [FEEDBACK] sections; the sections after the %dth are ignored", path,
                  SpecialFX::kMaxFeedbackSections, SpecialFX::kMaxFeedbackSections);
        return;
    }
    // The reactions come with the particle effects; until then their lines are only
    // counted, and a surface's reaction list stays empty.
    if (reactionLines > TerrainMaterial::kMaxReactions)
        TRACE(1, "%s: [FEEDBACK] section %zu has %d REACTION lines; those after the %dth are ignored", path, section,
              reactionLines, TerrainMaterial::kMaxReactions);
    plan.included.push_back(include);
}

void ReadMaterial(TecReader& reader, const char* path, size_t section, const TrackVariables& variables,
                  TerrainMaterial& material)
{
    char where[LineParser::kLineSize + 64];
    std::snprintf(where, sizeof where, "%s, [FEEDBACK] section %zu", path, section);
    while (reader.NextBodyLine())
        material.Read(reader.Parser(), variables, where);
}

const TrackVariable* FindTrackVariable(const TrackVariables& variables, const char* name)
{
    // The newest definition of a name wins.
    for (auto it = variables.rbegin(); it != variables.rend(); ++it)
        if (std::strcmp(it->name, name) == 0)
            return &*it;
    return nullptr;
}

struct SoundKinds {
    const char* name;
    int32_t kinds[3];
};
// The vehicle sound set's rolling, skid and impact channels of each surface sound.
const SoundKinds kSoundKinds[] = {
    {"DRY", {23, 40, 46}},       {"WET", {24, 41, 46}},       {"GRASS", {25, 42, 51}},
    {"DIRT", {26, 43, 51}},      {"GRAVEL", {27, 44, 51}},    {"RUMBLE", {28, 40, 46}},
    {"TIREWALL", {51, 51, 51}},  {"SOLIDWALL", {46, 46, 46}}, {"GUARDRAIL", {46, 46, 46}},
};

// Shorter bump wavelengths than this are taken as this (metres).
constexpr float kShortestBumpWavelength = 0.4f;
constexpr float kBumpAmplitudeScale = 0.25f;

float RoadDryGrip()
{
    static HDTunable tunable(TerrainMaterial::kRoadDryGripName, TerrainMaterial::kDefaultRoadDryGrip);
    return static_cast<float>(tunable.Get());
}

// The reactions and their particles come with the effects; until then the kills are
// only counted.
int gKillAllCount = 0;

} // namespace

// ================================ Surfaces ================================

TerrainMaterial::TerrainMaterial()
{
    if (gGame.IsMode10OrNetFlagged() && gGame.IsFeatureEnabled("RCADE"))
        sparks = scraping = wallSkids = true;
}

std::string TerrainMaterial::CleanNameList(const char* text)
{
    std::string joined;
    for (const char* at = text ? text : ""; *at; ++at)
        if (*at != ' ' && *at != '\t')
            joined += AsciiUpper(*at);
    std::string cleaned;
    for (size_t i = 0; i < joined.size(); ++i)
        if (joined[i] != ',' || (i + 1 < joined.size() && joined[i + 1] != ','))
            cleaned += joined[i];
    return cleaned;
}

bool TerrainMaterial::ReadValue(LineParser& parser, const char* key, float* destination,
                                const TrackVariables& variables)
{
    if (!parser.FindKey(key))
        return false;
    const char* token = parser.GetValueToken();
    const char first = token ? token[0] : '\0';
    if ((first >= '0' && first <= '9') || first == '-' || first == '.' || first == '(')
        return parser.ReadFloats(key, destination);
    const char* name = token ? token : "";
    const TrackVariable* variable = FindTrackVariable(variables, name);
    if (!variable) {
        TRACE(1, "Could not find track variable \"%s\" referenced with keyword \"%s\" in terrain.ini", name, key);
        return false;
    }
    *destination = variable->value;
    return true;
}

void TerrainMaterial::Read(LineParser& parser, const TrackVariables& variables, const char* where)
{
    char text[LineParser::kLineSize] = {};
    if (parser.ReadQuoted("MATERIALS", text, sizeof text)) {
        const size_t length = std::strlen(text);
        if (length >= kNameListLimit) {
            TRACE(1, "%s: MATERIALS text of %zu characters refused (at most %zu)", where, length, kNameListLimit - 1);
            namePrefixes.clear();
        } else {
            namePrefixes = CleanNameList(text);
        }
    }

    const float* multiplier = SpecialFX::gripMultipliers;
    float value = 0.0f;
    // "DRY" first: a "WET" on the same line counts against the new dry grip.
    if (ReadValue(parser, "DRY", &value, variables)) {
        dryGrip = value * multiplier[SpecialFX::kDryGripMultiplier];
        wetLoss = dryGrip;
    }
    if (ReadValue(parser, "WET", &value, variables))
        wetLoss = dryGrip - value * multiplier[SpecialFX::kWetGripMultiplier];
    if (ReadValue(parser, "RESISTANCE", &value, variables))
        resistance = value * multiplier[SpecialFX::kResistanceMultiplier];
    if (ReadValue(parser, "BUMPAMP", &value, variables))
        bumpAmplitude = value * kBumpAmplitudeScale;
    if (ReadValue(parser, "BUMPWAVELEN", &value, variables))
        bumpWaveNumber = 2.0f * std::numbers::pi_v<float> / std::max(value, kShortestBumpWavelength);
    ReadValue(parser, "SPRING", &spring, variables);
    ReadValue(parser, "DAMPER", &damper, variables);
    ReadValue(parser, "COLLFRICT", &collisionFriction, variables);
    if (ReadValue(parser, "SPARKS", &value, variables))
        sparks = value != 0.0f;
    if (ReadValue(parser, "SCRAPING", &value, variables))
        scraping = value != 0.0f;
    if (ReadValue(parser, "WALLSKIDS", &value, variables))
        wallSkids = value != 0.0f;
    if (parser.ReadStrings("SOUND", text, sizeof text))
        for (const SoundKinds& sound : kSoundKinds)
            if (std::strcmp(text, sound.name) == 0)
                std::copy(std::begin(sound.kinds), std::end(sound.kinds), soundKinds);
    if (parser.ReadStrings("LEGAL", text, sizeof text)) {
        AsciiUpperInPlace(text);
        legal = std::strcmp(text, "TRUE") == 0;
    }
    ReadValue(parser, "SINK", &sink, variables);
    ReadValue(parser, "STONECHIPFACTOR", &stoneChipFactor, variables);
}

float TerrainMaterial::GetGrip(float wetness) const
{
    // The local player car's surface-grip factors apply to every car that asks.
    float dryFactor = 1.0f;
    float wetFactor = 1.0f;
    const Slot* player = gDynMan.GetPlayerSlot();
    if (gDynMan.IsLocalPlayerPresent() && player && player->IsActive()) {
        dryFactor = player->GetVehicle().GetCompoundWeatherFactor(VehicleParams::kRoadDryGrip);
        wetFactor = player->GetVehicle().GetCompoundWeatherFactor(VehicleParams::kRoadWetGrip);
    }
    const float wet = (dryGrip - wetLoss) * wetFactor;
    float dry = dryGrip * dryFactor;
    if (gGame.IsMode10OrNetFlagged() && soundKinds[0] == kRoadSound)
        dry = RoadDryGrip();
    return dry - (dry - wet) * wetness;
}

bool TerrainMaterial::MatchesName(const char* engineMaterialName) const
{
    if (!engineMaterialName)
        return false;
    const size_t nameLength = std::strlen(engineMaterialName);
    size_t start = 0;
    while (start <= namePrefixes.size()) {
        size_t end = namePrefixes.find(',', start);
        if (end == std::string::npos)
            end = namePrefixes.size();
        const size_t length = end - start;
        // An empty piece (a leading comma, or no list at all) names nothing.
        if (length > 0 && length <= nameLength &&
            std::memcmp(engineMaterialName, namePrefixes.data() + start, length) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void TerrainMaterial::EmitSkidMarks(SkidState& state, const float newEdge[3], const float normal[3]) const
{
    for (int k = 0; k < 3; ++k) {
        state.edge[k] = newEdge[k];
        state.normal[k] = normal[k];
    }
    ++state.edges;
}

// ================================ The surface table ================================

std::vector<TerrainMaterial> SpecialFX::materials;
TerrainMaterial* SpecialFX::gridMaterial = nullptr;
Reaction* SpecialFX::rain = nullptr;
float SpecialFX::aiDryGrip = 1.0f;
float SpecialFX::aiWetGrip = 0.8f;
float SpecialFX::aiTireWear = 1.0f;
float SpecialFX::aiFuelFactor = 1.0f;
float SpecialFX::playerTireWear = 1.0f;
float SpecialFX::playerFuelFactor = 1.0f;
int32_t SpecialFX::fileChecksum = 0;
float SpecialFX::gripMultipliers[SpecialFX::kGripMultipliers] = {};

TerrainMaterial* SpecialFX::GetMaterial(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= materials.size())
        return nullptr;
    return &materials[static_cast<size_t>(index)];
}

int SpecialFX::FindMaterialIndex(const char* engineMaterialName)
{
    if (!engineMaterialName)
        return -1;
    std::string upper(engineMaterialName);
    AsciiUpperInPlace(upper);
    for (size_t i = 0; i < materials.size(); ++i)
        if (materials[i].MatchesName(upper.c_str()))
            return static_cast<int>(i);
    return -1;
}

void SpecialFX::AssignMaterials() { TieEngineMaterials(true); }

void SpecialFX::TieEngineMaterials(bool tie)
{
    cubeMaterialLib& library = cubeMaterialLib::Get();
    for (int n = 0; n < library.GetMaterialCount(); ++n)
        if (cubeMaterial* material = library.GetMaterialAt(n))
            material->terrainMaterial = tie ? GetMaterial(FindMaterialIndex(material->GetName())) : nullptr;
}

// ================================ The effects file ================================

bool SpecialFX::GetTecFilePath(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    const char* trackFile = gPlayerFile[pf::TrackFile].Get();
    const std::string folder = GetDirectoryPart(trackFile ? trackFile : "");
    const int written = std::snprintf(buffer, size, "%s%s", folder.c_str(), kTecFileName);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        // A cut path would name another file.
        TRACE(1, "Effects file not read: the track folder \"%s\" is too long", folder.c_str());
        buffer[0] = '\0';
        return false;
    }
    return true;
}

bool SpecialFX::ReadTecFile(const char* path)
{
    materials.clear();
    gridMaterial = nullptr;
    ComputeDataFileChecksum(path, kChecksumCycle, kChecksumWeight, &fileChecksum);
    TecReader reader(path);
    if (!reader.IsOpen())
        return false;

    // First pass: track variables, the multipliers, and which surfaces this track has.
    const std::string trackName = CurrentTrackName();
    TrackVariables variables;
    FeedbackPlan plan;
    while (reader.Next()) {
        if (!reader.IsKeyLine())
            continue;
        switch (SectionOf(reader.Parser().GetLine())) {
        case Section::kTrackVariables:
            while (reader.NextBodyLine())
                ReadTrackVariable(path, reader.Parser().GetLine(), variables);
            break;
        case Section::kFeedback: ScanFeedback(reader, path, trackName, plan); break;
        case Section::kPassedOver: reader.SkipBody(); break;
        case Section::kTerrainDifficulty: ReadTerrainDifficulty(reader); break;
        case Section::kNone: break;
        }
    }

    // Second pass: the surfaces of the included sections, in file order.
    materials.resize(plan.MaterialCount());
    if (!reader.Rewind()) {
        TRACE(1, "%s: cannot be read a second time", path);
        materials.clear();
        return true;
    }
    size_t section = 0;
    size_t material = 0;
    while (reader.Next()) {
        if (!reader.IsKeyLine())
            continue;
        const Section kind = SectionOf(reader.Parser().GetLine());
        if (kind == Section::kFeedback) {
            const size_t index = section++;
            if (plan.IsIncluded(index) && material < materials.size())
                ReadMaterial(reader, path, index + 1, variables, materials[material++]);
            else
                reader.SkipBody();
        } else if (kind != Section::kNone) {
            reader.SkipBody();
        }
    }
    return true;
}

// ================================ The manager ================================

void SpecialFX::Enter() { TRACE(2, "Entered SpecialFX::Enter()"); }
void SpecialFX::Setup() { TRACE(2, "Entered SpecialFX::Setup()"); }

namespace {
bool gSpecialFXExists = false;
}

bool SpecialFX::Exists() { return gSpecialFXExists; }

void SpecialFX::EmitBurst(const float point[3], const float direction[3], float strength, uint32_t colour,
                          int32_t flags)
{
    ++emitterLog.effectBursts;
    for (int i = 0; i < 3; ++i) {
        emitterLog.effectBurstPoint[i] = point[i];
        emitterLog.effectBurstDirection[i] = direction[i];
    }
    emitterLog.effectBurstStrength = strength;
    emitterLog.effectBurstColour = colour;
    emitterLog.effectBurstFlags = flags;
}

void SpecialFX::Init()
{
    TRACE(2, "Entered SpecialFX::Init()");
    gSpecialFXExists = true;
    char path[LineParser::kLineSize];
    if (!GetTecFilePath(path, sizeof path) || !ReadTecFile(path)) {
        materials.clear();
        return;
    }
    AssignMaterials();
    HatTree::Build();
    AIDatabase::DrawWaypointPath();
    SetGridMaterialAndFactors();
}

void SpecialFX::SetGridMaterialAndFactors()
{
    // The grid's first place stands on the surface the computer cars' grip follows.
    constexpr double kGridSearchRise = 10.0;
    Vec3 position, orientation;
    AIDatabase::GetGridSpot(0, position, orientation);
    HatQuery query;
    query.x = position.x;
    query.y = position.y;
    query.z = position.z;
    query.maxRise = kGridSearchRise;
    query.bestDistance = HatQuery::kFarDistance;
    const HatTriangle* ground = HatTree::FindSurface(query);
    gridMaterial = ground ? ground->material : nullptr;
    if (gridMaterial) {
        aiDryGrip = gridMaterial->GetGrip(0.0f);
        aiWetGrip = gridMaterial->GetGrip(1.0f);
    }
    aiTireWear = aiFuelFactor = playerTireWear = playerFuelFactor = 1.0f;

    const struct {
        const char* key;
        float* value;
    } overrides[] = {{"AIDryGrip", &aiDryGrip},   {"AIWetGrip", &aiWetGrip},
                     {"AITireWear", &aiTireWear}, {"AIFuelMult", &aiFuelFactor},
                     {"PlayerTireWear", &playerTireWear}, {"PlayerFuelMult", &playerFuelFactor}};
    for (const auto& entry : overrides) {
        char text[TrackVariable::kLineLimit] = {};
        if (RaceSetup::GetSeasonRaceString(text, sizeof text, entry.key, nullptr) != 0)
            continue;
        char* end = nullptr;
        const float value = std::strtof(text, &end);
        if (end == text)
            TRACE(1, "Season race value \"%s\" of %s is no number; kept %g", text, entry.key, entry.value[0]);
        else
            *entry.value = value;
    }
}

void SpecialFX::Restart()
{
    TRACE(2, "Entered SpecialFX::Restart()");
    AIDatabase::DrawWaypointPath();
}

void SpecialFX::Post()
{
    TRACE(2, "Entered SpecialFX::Post()");
    gSpecialFXExists = false;
    HatTree::Clear();
    // The engine's materials must not keep pointers into the table that goes now.
    TieEngineMaterials(false);
    materials.clear();
    gridMaterial = nullptr;
    rain = nullptr;
}

void SpecialFX::Exit()
{
    TRACE(2, "Entered SpecialFX::Exit()");
    HatTree::Clear();
}

void SpecialFX::Update() {}
void SpecialFX::SetPaused(bool) {}
void SpecialFX::KillAllParticles() { ++gKillAllCount; }
int SpecialFX::GetKillAllCount() { return gKillAllCount; }

void Reaction::FollowCamera(const float previousEye[3], const float newEye[3])
{
    for (int axis = 0; axis < 3; ++axis)
        followedJump[axis] = newEye[axis] - previousEye[axis];
    ++followCount;
}

void Reaction::EmitSparks(const float point[3], int32_t count, const float velocity[3], int32_t, int32_t)
{
    std::copy(point, point + 3, lastSparkPoint);
    std::copy(velocity, velocity + 3, lastSparkVelocity);
    sparkCount += count;
}

// ================================ Emitters ================================

SpecialFX::EmitterLog SpecialFX::emitterLog;
float SpecialFX::smokeThresholds[3] = {1.0f, 1.0f, 1.0f};
float SpecialFX::backfireRate = 1.0f;
float SpecialFX::looseSettleTime = 1.0f;
float SpecialFX::detachedPartLifetime = 1.0f;
float SpecialFX::hitPostLifetime = 1.0f;

void SpecialFX::EmitContactBurst(const Vec3& point, const Vec3& velocity, const Vec3&, float, float strength,
                                 uint32_t colour)
{
    ++emitterLog.contactBursts;
    emitterLog.burstPoint[0] = point.x;
    emitterLog.burstPoint[1] = point.y;
    emitterLog.burstPoint[2] = point.z;
    emitterLog.burstVelocity[0] = velocity.x;
    emitterLog.burstVelocity[1] = velocity.y;
    emitterLog.burstVelocity[2] = velocity.z;
    emitterLog.burstStrength = strength;
    emitterLog.burstColour = colour;
}

void SpecialFX::EmitSurfaceParticles(const HatTriangle*, const Vec3& point, const Vec3&, float level, float)
{
    ++emitterLog.surfaceEmissions;
    emitterLog.surfaceLevel = level;
    emitterLog.surfacePoint[0] = point.x;
    emitterLog.surfacePoint[1] = point.y;
    emitterLog.surfacePoint[2] = point.z;
}

void SpecialFX::EmitExhaust(const Vec3&, float level, int32_t)
{
    ++emitterLog.exhausts;
    emitterLog.exhaustLevel = level;
}

void SpecialFX::EmitDebris(const Vec3&) { ++emitterLog.debris; }

void SpecialFX::EmitBodySpray(const Vec3& point, float, int32_t)
{
    ++emitterLog.bodySprays;
    emitterLog.sprayPoint[0] = point.x;
    emitterLog.sprayPoint[1] = point.y;
    emitterLog.sprayPoint[2] = point.z;
}

void SpecialFX::EmitWheelTrail(const float levels[3], float, const Vec3& position, const Vec3&, int32_t)
{
    ++emitterLog.wheelTrails;
    for (int i = 0; i < 3; ++i)
        emitterLog.trailLevels[i] = levels[i];
    emitterLog.trailPosition[0] = position.x;
    emitterLog.trailPosition[1] = position.y;
    emitterLog.trailPosition[2] = position.z;
}

void SpecialFX::Reset()
{
    stoppedGroups = 0;
    gSpecialFXExists = false;
    gKillAllCount = 0;
    emitterLog = EmitterLog{};
    for (float& t : smokeThresholds)
        t = 1.0f;
    backfireRate = 1.0f;
    engineOverheatThreshold = std::numeric_limits<float>::infinity();
    sparkReaction = nullptr;
    looseSettleTime = 1.0f;
    detachedPartLifetime = 1.0f;
    hitPostLifetime = 1.0f;
    materials.clear();
    gridMaterial = nullptr;
    rain = nullptr;
    aiDryGrip = 1.0f;
    aiWetGrip = 0.8f;
    aiTireWear = aiFuelFactor = playerTireWear = playerFuelFactor = 1.0f;
    fileChecksum = 0;
    std::fill(std::begin(gripMultipliers), std::end(gripMultipliers), 0.0f);
}

} // namespace tarn
