/*
 * Reads a track's effects file into a table of surfaces and a list of particle reactions, then
 * runs the grip, wheel, engine, skid mark, groove, tree and marble effects that draw on them.
 * ReadTecFile goes through the file twice, because the tables get their size before pointers into
 * them are handed out. Engine materials, surface triangles and the special reaction pointers all
 * borrow from these tables, so Post unties them before the tables go. In each frame Update takes a
 * new snapshot of the cars first, runs the reactions on it and hands the summed smoke and spray to
 * the viewed car.
 */
#include "App/Source/Presentation/trackeffects.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "App/Source/Frame/tweakvariable.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/kovcam.h"
#include "App/Source/Presentation/lensflare.h"
#include "App/Source/Presentation/weather.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/waypoint.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Presentation/effectrandom.h"
#include "Framework/Random.h"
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

enum class Section { kNone, kTrackVariables, kFeedback, kLoose, kArcade, kLensFlare, kScreen, kTerrainDifficulty };

// The windscreen's sections.
const char* const kScreenSections[] = {
    "[RAINSCREEN]",  "[HELMET_RAINSCREEN]",  "[DIRTSCREEN]", "[HELMET_DIRTSCREEN]",
    "[SPRAYSCREEN]", "[HELMET_SPRAYSCREEN]", "[STONECHIPS]", "[HELMET_STONECHIPS]",
};

// A section starts at any line that holds its bracketed name, whatever follows it.
Section SectionOf(const char* line)
{
    if (std::strstr(line, "[TRACKVARS]"))
        return Section::kTrackVariables;
    if (std::strstr(line, "[FEEDBACK]"))
        return Section::kFeedback;
    if (std::strstr(line, "[LOOSE]"))
        return Section::kLoose;
    if (std::strstr(line, "[ARCADE_EFFECTS_MULTIPLIERS]"))
        return Section::kArcade;
    if (std::strstr(line, "[LENSFLARE]"))
        return Section::kLensFlare;
    // The opening bracket is part of each name, so "[RAINSCREEN]" is not found inside
    // "[HELMET_RAINSCREEN]". Both give the same section here; ReadScreenSection passes the header
    // line on so that the reader can tell them apart.
    for (const char* name : kScreenSections)
        if (std::strstr(line, name))
            return Section::kScreen;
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
    // A copy would close the same file a second time in its destructor.
    TecReader(const TecReader&) = delete;
    TecReader& operator=(const TecReader&) = delete;

    bool IsOpen() const { return open_; }
    LineParser& Parser() { return parser_; }
    bool Rewind() { return file_.Rewind(); }

    // The next line, normalised and classified; false at the end of the file.
    bool Next()
    {
        // The line is read straight into the parser's own buffer, so whatever the parser held
        // before is gone after this call. At the end of the file the buffer is emptied but kind_
        // keeps its old value, so callers must test the result before they ask IsKeyLine.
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
        // The line that ends the body is consumed with it. Nothing else ends a body, so a section
        // header needs a blank line before it; without one it is read as a further line of the
        // section above.
        while (Next()) {
            if (kind_ == LineParser::kLineContent)
                return true;
            if (kind_ == LineParser::kLineBlank || kind_ == LineParser::kLineNoToken)
                return false;
        }
        return false;
    }
    // Moves past a body nobody wants, so that the caller's outer loop does not look for section
    // names in its lines.
    void SkipBody()
    {
        while (NextBodyLine()) {
        }
    }

private:
    // Must stay declared before open_: members are initialised in this order, and open_ gets its
    // value from a call on file_.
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
    // The track name may stand anywhere in the first word, so a list word "OVALSHORT" also names
    // the track "OVAL". The present flag tells a missing key from a list that does not name the
    // track; the include test in ScanFeedback needs that difference.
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
    // A line that is too long is dropped whole, since a cut one could define a shortened name or
    // number.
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
    // Blanks before the equals sign go, so "GRIP = 1.5" defines "GRIP"; strtof skips the blanks
    // after the sign by itself.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    char* end = nullptr;
    const float value = std::strtof(equals + 1, &end);
    // When strtof finds no number it sets end back to where it started, which tells "NAME=abc"
    // from "NAME=0".
    if (name.empty() || end == equals + 1) {
        TRACE(1, "%s: \"%s\" is no track variable of a name and a number", where, line);
        return;
    }
    TrackVariable variable;
    std::snprintf(variable.name, sizeof variable.name, "%s", name.c_str());
    variable.value = value;
    char season[TrackVariable::kLineLimit] = {};
    // A result of 0 means the season race has an entry of this name. If its text does not start
    // with a number, the file's own value stays.
    if (RaceSetup::GetSeasonRaceString(season, sizeof season, variable.name, nullptr) == 0) {
        const float seasonValue = std::strtof(season, &end);
        if (end != season)
            variable.value = seasonValue;
    }
    variables.push_back(variable);
}

// Runs in the first pass, because TerrainMaterial::Read scales its grips by these multipliers in
// the second. The section may therefore stand anywhere in the file, even after the surfaces it
// applies to.
void ReadTerrainDifficulty(TecReader& reader)
{
    static const char* const kKeys[SpecialFX::kGripMultipliers] = {"DryGripMultiplier", "WetGripMultiplier",
                                                                    "ResistanceMultiplier"};
    while (reader.NextBodyLine())
        for (int i = 0; i < SpecialFX::kGripMultipliers; ++i)
            reader.Parser().ReadFloats(kKeys[i], &SpecialFX::gripMultipliers[i]);
}

// A screen section: a record from its defaults and its keys, handed to the windscreen.
void ReadScreenSection(TecReader& reader)
{
    // Begin has to see the header while the parser still holds it, as the next body line
    // overwrites it. If it refuses the header, the body is still consumed.
    ScreenSectionReader screen(SpecialFX::stoneChips);
    if (!screen.Begin(reader.Parser().GetLine()))
        return reader.SkipBody();
    while (reader.NextBodyLine())
        screen.ReadLine(reader.Parser());
    screen.Finish();
}

void ReadArcadeMultipliers(TecReader& reader)
{
    // A key's place in this list is the index its value is stored under, so the list and the users
    // of arcadeMultipliers must keep the same order.
    static const char* const kKeys[SpecialFX::kArcadeMultipliers] = {
        "BackfireMultiplier",    "DetachDamageMultiplier", "VertexDamageMultiplier", "WheelDamageMultiplier",
        "PhysicsDamageMultiplier", "DebrisMultiplier",     "EngineWhiteSmokeStart",  "EngineBlackSmokeStart",
        "EngineFlamesStart",     "SkidSmokeMultiplier",    "SkidmarksMultiplier",    "SparksMultiplier"};
    while (reader.NextBodyLine())
        for (int i = 0; i < SpecialFX::kArcadeMultipliers; ++i)
            reader.Parser().ReadFloats(kKeys[i], &SpecialFX::arcadeMultipliers[i]);
}

// The reactions as the second pass reads them: a line that looks like an earlier one
// stands for it, so a surface list may share a reaction with others.
class ReactionTable {
public:
    // Replaces the shared list with one empty reaction for each line the first pass counted. Every
    // reaction has its own allocation, so the pointers given to surfaces stay good when the vector
    // later shrinks.
    ReactionTable(size_t capacity, const char* path) : path_(path)
    {
        SpecialFX::reactions.clear();
        SpecialFX::reactions.reserve(capacity);
        for (size_t i = 0; i < capacity; ++i)
            SpecialFX::reactions.push_back(std::make_unique<Reaction>());
    }
    // The held line read into the next free slot; the earlier equal reaction or the new
    // one. Null when the first pass counted fewer lines.
    Reaction* Read(LineParser& parser)
    {
        // The line is read into the free slot first and compared afterwards. With the lines A, B,
        // A the third goes into slot 2, equals slot 0 and returns that one; used_ stays at 2, so
        // the next line is read over the same slot.
        auto& all = SpecialFX::reactions;
        if (used_ >= all.size())
            return nullptr;
        Reaction& fresh = *all[used_];
        fresh.Read(parser, AIDatabase::GetWaypointCount(), path_);
        for (size_t i = 0; i < used_; ++i)
            if (all[i]->Equals(fresh))
                return all[i].get();
        return all[used_++].get();
    }
    // The slots no line filled go.
    void Finish()
    {
        // Shrinking destroys just the spare slots behind used_, to which Read has given out no
        // pointer. The index can be set only now that the list has its final length.
        SpecialFX::reactions.resize(used_);
        for (size_t i = 0; i < used_; ++i)
            SpecialFX::reactions[i]->index = static_cast<int32_t>(i);
    }

private:
    const char* path_;
    size_t used_ = 0;
};

// What the first pass learns of the "[FEEDBACK]" sections: how many there are, and
// whether each one kept is included for this track.
struct FeedbackPlan {
    // Counts every section found, while included stops growing at kMaxFeedbackSections. IsIncluded
    // answers false for the sections beyond it.
    size_t sections = 0;
    size_t reactionLines = 0;
    std::vector<bool> included;

    bool IsIncluded(size_t section) const { return section < included.size() && included[section]; }
    size_t MaterialCount() const { return static_cast<size_t>(std::count(included.begin(), included.end(), true)); }
};

// Decides whether one section applies to this track and adds its reaction lines to the plan. A
// section without lists is included. The flag only ever turns to false, so with several
// INCLUDETRACKS lines each one must name the track, and an EXCLUDETRACKS line that names it wins
// over them.
void ScanFeedback(TecReader& reader, const char* path, const std::string& trackName, FeedbackPlan& plan)
{
    bool include = true;
    int reactionLines = 0;
    while (reader.NextBodyLine()) {
        LineParser& parser = reader.Parser();
        bool present = false;
        // The call has to stand on the left of the &&, because it sets the flag that the right
        // side reads.
        if (!ListNamesTrack(parser, "INCLUDETRACKS", trackName, present) && present)
            include = false;
        if (ListNamesTrack(parser, "EXCLUDETRACKS", trackName, present))
            include = false;
        if (parser.FindKey("REACTION"))
            ++reactionLines;
    }
    const size_t section = ++plan.sections;
    if (section > static_cast<size_t>(SpecialFX::kMaxFeedbackSections)) {
        // Just the first section over the limit is reported; the later ones are dropped without a
        // message.
        if (section == static_cast<size_t>(SpecialFX::kMaxFeedbackSections) + 1)
            TRACE(1, "%s: more than %d [FEEDBACK] sections; the sections after the %dth are ignored", path,
                  SpecialFX::kMaxFeedbackSections, SpecialFX::kMaxFeedbackSections);
        return;
    }
    // Lines beyond kMaxReactions are counted as well, since ReadMaterial passes them through the
    // table too and each may need a slot.
    if (include)
        plan.reactionLines += static_cast<size_t>(reactionLines);
    if (reactionLines > TerrainMaterial::kMaxReactions)
        TRACE(1, "%s: [FEEDBACK] section %zu has %d REACTION lines; those after the %dth are ignored", path, section,
              reactionLines, TerrainMaterial::kMaxReactions);
    // Excluded sections get an entry too, so that an index into included equals the section's
    // place in the file.
    plan.included.push_back(include);
}

// Fills one surface from the section's body. A REACTION line always goes through the table, even
// when the surface is full, which matches the count of the first pass. The same line is then
// offered to the surface as well, so other keys may share it.
void ReadMaterial(TecReader& reader, const char* path, size_t section, const TrackVariables& variables,
                  ReactionTable& table, TerrainMaterial& material)
{
    char where[LineParser::kLineSize + 64];
    std::snprintf(where, sizeof where, "%s, [FEEDBACK] section %zu", path, section);
    while (reader.NextBodyLine()) {
        LineParser& parser = reader.Parser();
        if (parser.FindKey("REACTION"))
            if (Reaction* reaction = table.Read(parser))
                if (material.reactionCount < TerrainMaterial::kMaxReactions)
                    material.reactions[material.reactionCount++] = reaction;
        material.Read(parser, variables, where);
    }
}

// "[LOOSE]": reactions of no surface, for the special emitters, and the particle files'
// folder.
size_t CountLooseReactions(TecReader& reader)
{
    // Must use the same test as ReadLoose, which asks the table for a slot for each line counted
    // here.
    size_t lines = 0;
    while (reader.NextBodyLine())
        if (reader.Parser().FindKey("REACTION"))
            ++lines;
    return lines;
}

// The reactions read here are tied to no surface, so the table's answer is dropped;
// PointSpecialKinds and FirstOfKind find them later by their kind. With several SEARCHPATH lines
// the last one that is not empty stays.
void ReadLoose(TecReader& reader, ReactionTable& table)
{
    while (reader.NextBodyLine()) {
        LineParser& parser = reader.Parser();
        if (parser.FindKey("REACTION"))
            table.Read(parser);
        char folder[LineParser::kLineSize] = {};
        if (parser.ReadStrings("SEARCHPATH", folder, sizeof folder) && folder[0])
            SpecialFX::reactionSearchPath = folder;
    }
}

// Compares with regard to case. The result points into the vector and would not survive another
// push_back; this holds because variables are added in the first pass and looked up in the second.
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
// A BUMPAMP of 0.04 in the file becomes an amplitude of 0.01.
constexpr float kBumpAmplitudeScale = 0.25f;

float RoadDryGrip()
{
    static TweakVariable tunable(TerrainMaterial::kRoadDryGripName, TerrainMaterial::kDefaultRoadDryGrip);
    return static_cast<float>(tunable.Get());
}

} // namespace

// ================================ Surfaces ================================

TerrainMaterial::TerrainMaterial()
{
    // These are starting values: SPARKS, SCRAPING and WALLSKIDS keys read afterwards can still
    // turn them off. The mode is asked when the surface is built, so it must be settled before
    // ReadTecFile sizes the table.
    if (gGame.IsMode10OrNetFlagged() && gGame.IsFeatureEnabled(Game::kArcadeFeature))
        sparks = scraping = wallSkids = true;
}

// Brings a list into the form MatchesName expects: upper case, no blanks, single commas. A comma
// stays only if another character than a comma follows, so "road, , grass," becomes "ROAD,GRASS".
// Blanks inside a name go too, and a leading comma stays, which MatchesName passes over. Null
// gives an empty list.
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

// Reads a key whose value is either a number or the name of a track variable. The first character
// decides: a digit, minus, point or opening bracket means a number, anything else is looked up as
// a name. If the key is missing or the name unknown, the destination keeps its value.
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

// Called for every body line of the section and takes whatever keys the line holds. Keys may share
// a line or stand on their own, and a key that comes again replaces the earlier value.
void TerrainMaterial::Read(LineParser& parser, const TrackVariables& variables, const char* where)
{
    char text[LineParser::kLineSize] = {};
    if (parser.ReadQuoted("MATERIALS", text, sizeof text)) {
        const size_t length = std::strlen(text);
        if (length >= kNameListLimit) {
            TRACE(1, "%s: MATERIALS text of %zu characters refused (at most %zu)", where, length, kNameListLimit - 1);
            // A list that is too long names nothing. Cutting it could leave a shortened last
            // prefix, which would match more materials than the full one.
            namePrefixes.clear();
        } else {
            namePrefixes = CleanNameList(text);
        }
    }

    const float* multiplier = SpecialFX::gripMultipliers;
    float value = 0.0f;
    // "DRY" first: a "WET" on the same line counts against the new dry grip.
    if (ReadValue(parser, "DRY", &value, variables)) {
        // Until a WET is read, the loss equals the whole dry grip and the fully wet grip is 0. A
        // DRY on a later line than the WET therefore discards that WET.
        dryGrip = value * multiplier[SpecialFX::kDryGripMultiplier];
        wetLoss = dryGrip;
    }
    // Kept as the loss against dry, not as the wet grip itself. With multipliers of 1, DRY 1.0 and
    // WET 0.8 store a loss of 0.2, which GetGrip turns back into 0.8.
    if (ReadValue(parser, "WET", &value, variables))
        wetLoss = dryGrip - value * multiplier[SpecialFX::kWetGripMultiplier];
    if (ReadValue(parser, "RESISTANCE", &value, variables))
        resistance = value * multiplier[SpecialFX::kResistanceMultiplier];
    if (ReadValue(parser, "BUMPAMP", &value, variables))
        bumpAmplitude = value * kBumpAmplitudeScale;
    // The file gives a wavelength, the field holds radians per metre: 2 m gives about 3.14. The
    // floor also keeps a wavelength of 0 from dividing by zero; it gives 2π / 0.4, about 15.7.
    if (ReadValue(parser, "BUMPWAVELEN", &value, variables))
        bumpWaveNumber = 2.0f * std::numbers::pi_v<float> / std::max(value, kShortestBumpWavelength);
    // These values go into their fields without a scale or a limit, and a missing key leaves the
    // field as it was.
    ReadValue(parser, "SPRING", &spring, variables);
    ReadValue(parser, "DAMPER", &damper, variables);
    ReadValue(parser, "COLLFRICT", &collisionFriction, variables);
    if (ReadValue(parser, "SPARKS", &value, variables))
        sparks = value != 0.0f;
    if (ReadValue(parser, "SCRAPING", &value, variables))
        scraping = value != 0.0f;
    if (ReadValue(parser, "WALLSKIDS", &value, variables))
        wallSkids = value != 0.0f;
    // A name that is not in the table changes nothing, so the surface keeps the channels it had.
    if (parser.ReadStrings("SOUND", text, sizeof text))
        for (const SoundKinds& sound : kSoundKinds)
            if (std::strcmp(text, sound.name) == 0)
                std::copy(std::begin(sound.kinds), std::end(sound.kinds), soundKinds);
    if (parser.ReadStrings("LEGAL", text, sizeof text)) {
        AsciiUpperInPlace(text);
        // Any other word, "YES" or "1" included, makes the surface not legal.
        legal = std::strcmp(text, "TRUE") == 0;
    }
    ReadValue(parser, "SINK", &sink, variables);
    ReadValue(parser, "STONECHIPFACTOR", &stoneChipFactor, variables);
}

// Blends in a straight line between the dry grip at wetness 0 and the wet grip at 1: with 1.0 dry,
// 0.8 wet and a wetness of 0.25 the result is 0.95. The wetness is not limited here, so callers
// must keep it between 0 and 1.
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
    // The tunable replaces the whole dry grip, player factor included, while the wet end computed
    // above stays. The road is recognised by its rolling sound channel, not by its name.
    if (gGame.IsMode10OrNetFlagged() && soundKinds[0] == kRoadSound)
        dry = RoadDryGrip();
    return dry - (dry - wet) * wetness;
}

// True when the name starts with one of the listed prefixes: "ROAD" matches "ROAD_A" but not
// "OFFROAD". The comparison minds case, so the caller has to pass an upper-case name, as
// FindMaterialIndex does.
bool TerrainMaterial::MatchesName(const char* engineMaterialName) const
{
    if (!engineMaterialName)
        return false;
    const size_t nameLength = std::strlen(engineMaterialName);
    size_t start = 0;
    // For "ROAD,GRASS" the pieces start at 0 and 5. After the last piece start is 11, one past the
    // size of 10, and the loop ends.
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

// ================================ The surface table ================================

std::vector<TerrainMaterial> SpecialFX::materials;
// Points into materials, so it is good only until that table is cleared or sized anew.
TerrainMaterial* SpecialFX::gridMaterial = nullptr;
// Owns the reactions. The surfaces and the pointers below borrow from it and must be dropped when
// it is cleared.
std::vector<std::unique_ptr<Reaction>> SpecialFX::reactions;
Reaction* SpecialFX::spark = nullptr;
Reaction* SpecialFX::rain = nullptr;
Reaction* SpecialFX::whiteSmoke = nullptr;
Reaction* SpecialFX::blackSmoke = nullptr;
Reaction* SpecialFX::flames = nullptr;
Reaction* SpecialFX::exhaust = nullptr;
Reaction* SpecialFX::wallSkid = nullptr;
Reaction* SpecialFX::shardSmoke = nullptr;
Reaction* SpecialFX::shards1 = nullptr;
Reaction* SpecialFX::shards2 = nullptr;
std::string SpecialFX::reactionSearchPath;
std::vector<SwayingTree> SpecialFX::trees;
// Only the first nearbyCount entries hold a car of this frame, sorted by key once RebuildNearby is
// done.
FxVehicle SpecialFX::nearby[SpecialFX::kMaxNearby];
int SpecialFX::nearbyCount = 0;
float SpecialFX::aiDryGrip = 1.0f;
float SpecialFX::aiWetGrip = 0.8f;
float SpecialFX::aiTireWear = 1.0f;
float SpecialFX::aiFuelFactor = 1.0f;
float SpecialFX::playerTireWear = 1.0f;
float SpecialFX::playerFuelFactor = 1.0f;
int32_t SpecialFX::fileChecksum = 0;
float SpecialFX::gripMultipliers[SpecialFX::kGripMultipliers] = {};

// Takes the -1 of FindMaterialIndex directly and answers null for it. The pointer lasts until the
// table is cleared or sized anew.
TerrainMaterial* SpecialFX::GetMaterial(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= materials.size())
        return nullptr;
    return &materials[static_cast<size_t>(index)];
}

// The first surface in file order wins. A section for "ROADSIDE" must therefore stand before one
// for "ROAD", whose prefix matches the same names.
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
    // A step per material: the library's GetAt walks its list from the head each time.
    cubeMaterialLib::Get().materials.ForEach([tie](cubeMaterial* material) {
        // A material that no surface names gets null as well, so nothing from an earlier track's
        // table is left on it.
        material->terrainMaterial = tie ? GetMaterial(FindMaterialIndex(material->GetName())) : nullptr;
    });
}

// ================================ The effects file ================================

bool SpecialFX::GetTecFilePath(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    const char* trackFile = gPlayerFile[pf::TrackFile].Get();
    const std::string folder = GetDirectoryPart(trackFile ? trackFile : "");
    // Folder and file name are joined without a separator, so the directory part has to end in its
    // own. snprintf returns the length the full text needs, which is how a cut path shows.
    const int written = std::snprintf(buffer, size, "%s%s", folder.c_str(), kTecFileName);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        // A cut path would name another file.
        TRACE(1, "Effects file not read: the track folder \"%s\" is too long", folder.c_str());
        buffer[0] = '\0';
        return false;
    }
    return true;
}

// Returns false only if the file cannot be opened. The first pass reads what stands alone and
// counts surfaces and reactions; the second fills tables of exactly the size planned.
bool SpecialFX::ReadTecFile(const char* path)
{
    // The tables are emptied before anything can fail, so that a failed read leaves no surfaces of
    // the track before.
    materials.clear();
    reactions.clear();
    gridMaterial = nullptr;
    ComputeDataFileChecksum(path, kChecksumCycle, kChecksumWeight, &fileChecksum);
    TecReader reader(path);
    if (!reader.IsOpen())
        return false;

    // First pass: track variables, the multipliers, and which surfaces this track has.
    const std::string trackName = CurrentTrackName();
    TrackVariables variables;
    FeedbackPlan plan;
    // Each section's reader consumes its own body, so this loop gets to see just headers and lines
    // that belong to no section.
    while (reader.Next()) {
        if (!reader.IsKeyLine())
            continue;
        switch (SectionOf(reader.Parser().GetLine())) {
        case Section::kTrackVariables:
            while (reader.NextBodyLine())
                ReadTrackVariable(path, reader.Parser().GetLine(), variables);
            break;
        case Section::kFeedback: ScanFeedback(reader, path, trackName, plan); break;
        case Section::kLoose: plan.reactionLines += CountLooseReactions(reader); break;
        case Section::kArcade: ReadArcadeMultipliers(reader); break;
        case Section::kLensFlare:
            while (reader.NextBodyLine())
                LensFlare::AddElement(reader.Parser());
            break;
        case Section::kScreen: ReadScreenSection(reader); break;
        case Section::kTerrainDifficulty: ReadTerrainDifficulty(reader); break;
        case Section::kNone: break;
        }
    }

    // Second pass: the surfaces of the included sections, in file order.
    materials.resize(plan.MaterialCount());
    if (!reader.Rewind()) {
        TRACE(1, "%s: cannot be read a second time", path);
        // The file did open, so the answer is still true, and Init goes on without surfaces or
        // reactions.
        materials.clear();
        return true;
    }
    ReactionTable table(plan.reactionLines, path);
    // One counter runs over every feedback section, the other over the surfaces filled. Both
    // passes meet the sections in the same order, which is why the index here fits the plan made
    // by ScanFeedback.
    size_t section = 0;
    size_t material = 0;
    while (reader.Next()) {
        if (!reader.IsKeyLine())
            continue;
        const Section kind = SectionOf(reader.Parser().GetLine());
        if (kind == Section::kFeedback) {
            const size_t index = section++;
            if (plan.IsIncluded(index) && material < materials.size())
                ReadMaterial(reader, path, index + 1, variables, table, materials[material++]);
            else
                reader.SkipBody();
        } else if (kind == Section::kLoose) {
            ReadLoose(reader, table);
        } else if (kind != Section::kNone) {
            // These sections were dealt with in the first pass. Reading them again would, for one,
            // add the lens flare's elements a second time.
            reader.SkipBody();
        }
    }
    // Has to wait for the last section. Lines equal to earlier ones leave spare slots, which later
    // loops over the list would take for real reactions.
    table.Finish();
    return true;
}

// ================================ The manager ================================

void SpecialFX::Enter() { TRACE(2, "Entered SpecialFX::Enter()"); }
void SpecialFX::Setup() { TRACE(2, "Entered SpecialFX::Setup()"); }

namespace {

// Init sets it even when the effects file cannot be read, so it tells that the manager runs and
// not that there are surfaces. Post and Reset clear it.
bool gSpecialFXExists = false;

// The kinds of each pass of the particle systems' creation, which is their drawing order:
// marks first (the driven-on ones shrink with the detail, the groove and wall marks do
// not), then fire, plain particles, sparks and rain, then everything else.
bool IsDetailedMark(int32_t kind)
{
    return kind == kReactionSkid || kind == kReactionSoftSkid || kind == kReactionWetSkid;
}
bool IsFixedMark(int32_t kind)
{
    return kind == kReactionGroove || kind == kReactionWetGroove || kind == kReactionWallSkid;
}
bool IsSecondPass(int32_t kind)
{
    return kind == kReactionFlames || kind == kReactionParticle || kind == kReactionSpark || kind == kReactionRain;
}

} // namespace

// Walks the list three times with tests that do not overlap, so each reaction is created once. A
// new kind lands in the last walk unless it is added to one of the tests above.
void SpecialFX::CreateParticleSystems()
{
    auto& all = SpecialFX::reactions;
    for (auto& r : all)
        if (IsDetailedMark(r->kind) || IsFixedMark(r->kind))
            r->CreateParticleSystem(IsDetailedMark(r->kind));
    for (auto& r : all)
        if (IsSecondPass(r->kind))
            r->CreateParticleSystem(true);
    for (auto& r : all)
        if (!IsDetailedMark(r->kind) && !IsFixedMark(r->kind) && !IsSecondPass(r->kind))
            r->CreateParticleSystem(true);
}

// Links each special kind to a reaction of the list. Later reactions overwrite earlier ones, so
// the last of a kind is kept here, while FirstOfKind returns the first.
void SpecialFX::PointSpecialKinds()
{
    struct KindSlot {
        int32_t kind;
        Reaction** pointer;
    };
    const KindSlot slots[] = {{kReactionSpark, &SpecialFX::spark},           {kReactionRain, &SpecialFX::rain},
                          {kReactionWhiteSmoke, &SpecialFX::whiteSmoke}, {kReactionBlackSmoke, &SpecialFX::blackSmoke},
                          {kReactionFlames, &SpecialFX::flames},         {kReactionExhaust, &SpecialFX::exhaust},
                          {kReactionWallSkid, &SpecialFX::wallSkid},     {kReactionShardSmoke, &SpecialFX::shardSmoke},
                          {kReactionShards1, &SpecialFX::shards1},       {kReactionShards2, &SpecialFX::shards2}};
    // Cleared before the search, so that a kind this track lacks is null and not a leftover.
    for (const KindSlot& slot : slots)
        *slot.pointer = nullptr;
    for (auto& r : SpecialFX::reactions)
        for (const KindSlot& slot : slots)
            if (r->kind == slot.kind)
                *slot.pointer = r.get();
}

namespace {

// Belongs to every clearing of the reactions at shutdown, since these pointers do not own what
// they point to.
void ClearSpecialKinds()
{
    SpecialFX::spark = SpecialFX::rain = SpecialFX::whiteSmoke = SpecialFX::blackSmoke = SpecialFX::flames = nullptr;
    SpecialFX::exhaust = SpecialFX::wallSkid = SpecialFX::shardSmoke = SpecialFX::shards1 = SpecialFX::shards2 =
        nullptr;
}

// Null when the track has no reaction of the kind; the callers treat that as nothing to do.
Reaction* FirstOfKind(int32_t kind)
{
    for (auto& r : SpecialFX::reactions)
        if (r->kind == kind)
            return r.get();
    return nullptr;
}

// The limits matter to the callers: the result indexes the five detail factors in EmitShatter, and
// EmitWheelEffects takes a remainder by (5 - detail) * 10, which must not be 0.
int ParticleDetailSetting() { return std::clamp(static_cast<int>(gPlayerFile[pf::ParticleDetail].Get()), 0, 4); }

// Low detail: at most this particle detail outside a replay, where the emitter runs only
// on every 20th dynamics tick.
bool LowDetail(int atMost)
{
    // True means that the caller should emit nothing this time. With an argument of 2, the
    // settings 3 and 4 are never held back, while 0 to 2 emit only when the tick phase is a
    // multiple of 20.
    if (EffectClock::ReplayViewed() || ParticleDetailSetting() > atMost)
        return false;
    return gDynMan.GetTickPhase() % 20 != 0;
}

// Who a particle collides with, from the two settings that apply to its kind.
int32_t OwnerFor(bool ownCar, int32_t slot)
{
    // Both settings together give kOwnerEveryCar, either one alone gives the slot, and neither
    // gives -1.
    const bool others = gEffectSettings.collideWithCars;
    if (others && ownCar)
        return kOwnerEveryCar;
    if (others || ownCar)
        return slot;
    return -1;
}

float HorizontalDistanceSquared(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

float TrackeffectsS() { return EffectRandom().NextSigned(); }

const int32_t kViewedNone = -1;
// An index into nearby, found after the sort. It is worth nothing once the list is rebuilt.
int32_t gViewedEntry = kViewedNone;

} // namespace

bool SpecialFX::Exists() { return gSpecialFXExists; }

// Loads the file, then sets up what depends on it. The particle systems are created while the
// texture archive and the search path are open. The height tree must be built before the grid
// surface is looked up in it.
void SpecialFX::Init()
{
    TRACE(2, "Entered SpecialFX::Init()");
    gSpecialFXExists = true;
    char path[LineParser::kLineSize];
    // Without a usable file the tables are left empty, and Update stops early because there are no
    // reactions.
    if (!GetTecFilePath(path, sizeof path) || !ReadTecFile(path)) {
        materials.clear();
        reactions.clear();
        return;
    }

    // The particle textures of the session's time of day come from their own archive.
    cubeMasArchive* archive = nullptr;
    const float startTime = Steward::GetSessionStartTime(false);
    if (startTime != -1.0f) {
        char scene[64] = {};
        RaceSetup::GetTimeOfDayScene(startTime, scene, sizeof scene);
        const std::string name = std::string("STEX") + scene + ".ZRK";
        // A result other than 0 is a failure. The pointer goes back to null so that the end of
        // Init does not close an archive that never opened.
        if (cubeEngine::OpenMASFile(&archive, name.c_str(), 0) != 0)
            archive = nullptr;
    }
    std::string searchPath = reactionSearchPath;
    if (searchPath.empty()) {
        const char* trackFile = gPlayerFile[pf::TrackFile].Get();
        searchPath = GetDirectoryPart(trackFile ? trackFile : "");
    }
    // The folder is on the engine's search list just while the particle systems are created. The
    // same text must go to both calls for the entry to be taken off again.
    cubeEngine::AddSearchPath(searchPath.c_str(), 0);
    CreateParticleSystems();
    cubeEngine::RemoveSearchPath(searchPath.c_str(), 0);
    AssignMaterials();
    PointSpecialKinds();
    HatTree::Build();
    LayRacingLine();
    SetGridMaterialAndFactors();
    FindTreesAndMarbles();
    if (archive)
        cubeEngine::CloseMASFile(archive, 0);
}

// Takes the computer cars' dry and wet grip from the ground under the first grid place. If no
// surface is found there, both keep the values they had. Numbers from the season race are read
// last and replace either result.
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
    // Ground up to this height above the grid point counts as well; EmitBodySpray leaves the limit
    // at its default instead.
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
        // Only text without a leading number is refused, so "0.9x" still counts as 0.9.
        const float value = std::strtof(text, &end);
        if (end == text)
            TRACE(1, "Season race value \"%s\" of %s is no number; kept %g", text, entry.key, entry.value[0]);
        else
            *entry.value = value;
    }
}

// Collects the swaying trees from both instance lists of the scene, then the marbles by name.
// Instances with a parent are passed over, and a tree needs both the flag and the name prefix.
void SpecialFX::FindTreesAndMarbles()
{
    trees.clear();
    if (cubeScene* scene = gVidMan.GetTrackScene()) {
        const size_t prefix = std::strlen(SwayingTree::kNamePrefix);
        for (PtrList<cubeInstance>* list : {&scene->moveableInstances, &scene->staticInstances})
            for (int i = 0; i < list->GetCount(); ++i) {
                cubeInstance* instance = list->GetAt(i);
                if (instance && !instance->parent && (instance->flags & SwayingTree::kSwayFlag) &&
                    std::strncmp(instance->GetName(), SwayingTree::kNamePrefix, prefix) == 0) {
                    // Init works on the entry already in the vector. A tree without usable
                    // geometry stays in the list with no vertices, and its Update returns at once.
                    trees.emplace_back();
                    trees.back().Init(instance);
                }
            }
        // The names count from "MARBLES00" in two digits. Restart tests each pointer before it
        // uses it, so a number the scene lacks does no harm.
        for (int i = 0; i < kMarbleInstances; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "MARBLES%02d", i);
            marbleInstances[i] = scene->FindInstance(name);
        }
    }
    marblesMaterial = cubeMaterialLib::Get().FindMaterial("MARBLES", nullptr, false);
}

namespace {

// The marbles' first stage when it animates at all.
cubeMaterialStage* MarbleStage()
{
    // Null for a missing material and for a single frame alike, so Restart and SetPaused have one
    // test for both.
    cubeMaterialStage* stage = SpecialFX::marblesMaterial ? SpecialFX::marblesMaterial->GetStage(0) : nullptr;
    return stage && stage->frameCount > 1 ? stage : nullptr;
}

} // namespace

void SpecialFX::Restart()
{
    TRACE(2, "Entered SpecialFX::Restart()");
    LayRacingLine();
    if (cubeMaterialStage* stage = MarbleStage()) {
        // On a private test day the rubber stays as it was; otherwise it builds up again.
        const bool hold = gPlayerFile[pf::PrivateTestDay].Get() != 0;
        stage->animationType = hold ? kMarblesHold : kMarblesRun;
        stage->framePeriod = kMarblesRate;
        // Type and period belong to the stage that the instances share, but the frame belongs to
        // each instance. Every one is therefore set to frame 0 and resumed by itself.
        for (cubeInstance* instance : marbleInstances)
            if (instance) {
                instance->SetTextureFrame(0, marblesMaterial, 0);
                instance->ResumeTextureAnimation(marblesMaterial, 0);
            }
    }
}

void SpecialFX::Post()
{
    TRACE(2, "Entered SpecialFX::Post()");
    gSpecialFXExists = false;
    // Triangles of the tree point at surfaces, so the tree goes before the table does.
    HatTree::Clear();
    // The engine's materials must not keep pointers into the table that goes now.
    TieEngineMaterials(false);
    materials.clear();
    reactions.clear();
    ClearSpecialKinds();
    trees.clear();
    // The marble material and instances belong to the engine; they are forgotten here, not
    // deleted.
    marblesMaterial = nullptr;
    std::fill(std::begin(marbleInstances), std::end(marbleInstances), nullptr);
    gridMaterial = nullptr;
    nearbyCount = 0;
    gViewedEntry = kViewedNone;
}

void SpecialFX::Exit()
{
    TRACE(2, "Entered SpecialFX::Exit()");
    HatTree::Clear();
}

// ---- The frame ----

Slot* SpecialFX::FindSlot(int32_t slot)
{
    // Answers null for a slot number out of range and for an inactive slot, so callers need a
    // single test.
    if (slot < 0 || slot >= kMaxNearby)
        return nullptr;
    Slot& s = gDynMan.GetSlot(slot);
    return s.IsActive() ? &s : nullptr;
}

// Copies the pose, bounds and velocity of every active car into one list that the frame's effects
// share. It also sets each car's smoke back to 0; Update later gives the viewed car its new
// amount.
void SpecialFX::RebuildNearby()
{
    nearbyCount = 0;
    gViewedEntry = kViewedNone;
    const Slot* viewed = gDynMan.GetViewedSlot();
    for (int n = 0; n < kMaxNearby; ++n) {
        Slot* slot = gDynMan.GetListEntry(n);
        if (!slot || !slot->IsActive())
            continue;
        Vehicle& car = slot->GetVehicle();
        car.smokeAmount = 0.0f;
        const VehGraphics& g = car.GetGraphics();
        FxVehicle& entry = nearby[nearbyCount++];
        entry.vehicle = &car;
        entry.slot = slot->GetId();
        entry.orientation = Matrix33(g.orientation[0][0], g.orientation[0][1], g.orientation[0][2], g.orientation[1][0],
                                     g.orientation[1][1], g.orientation[1][2], g.orientation[2][0], g.orientation[2][1],
                                     g.orientation[2][2]);
        entry.position = Vec3(g.worldRefPoint[0], g.worldRefPoint[1], g.worldRefPoint[2]);
        entry.boxMin = Vec3(g.rootBoundsMin[0], g.rootBoundsMin[1], g.rootBoundsMin[2]);
        entry.boxMax = Vec3(g.rootBoundsMax[0], g.rootBoundsMax[1], g.rootBoundsMax[2]);
        // The middle of the bounding box is known in the car's own axes, so it is turned and moved
        // into the world first.
        entry.centre = entry.orientation.TransformPoint(entry.position, (entry.boxMin + entry.boxMax) * 0.5f);
        entry.velocity = car.GetVelocity();
        // One number to sort by. Cars close together have keys close together, but not the other
        // way round: (10, -10) and (0, 0) in x and z both have key 0. Whoever searches by key must
        // still check the real distance.
        entry.key = entry.centre.x + entry.centre.z;
        if (nearbyCount >= kMaxNearby)
            break;
    }
    // The viewed car's index can only be looked up after this, as sorting moves the entries.
    std::sort(nearby, nearby + nearbyCount, [](const FxVehicle& a, const FxVehicle& b) { return a.key < b.key; });
    for (int i = 0; i < nearbyCount; ++i)
        if (viewed && nearby[i].slot == viewed->GetId())
            gViewedEntry = i;
}

// Null when the viewed car is not in the list. The pointer goes into nearby, so it must not be
// kept beyond the frame.
const FxVehicle* SpecialFX::ViewedVehicle() { return gViewedEntry >= 0 ? &nearby[gViewedEntry] : nullptr; }

const FxVehicle* SpecialFX::NearbyOfSlot(int32_t slot)
{
    for (int i = 0; i < nearbyCount; ++i)
        if (nearby[i].slot == slot)
            return &nearby[i];
    return nullptr;
}

// Finds the run of cars whose key lies around the given one and returns its length, with its start
// in first. It relies on the order RebuildNearby leaves. The run may hold one car too many at its
// start, so callers test each car themselves.
int SpecialFX::FindVehiclesNear(float key, float half, int& first)
{
    first = 0;
    const float low = key - half;
    int lo = 0;
    int hi = nearbyCount;
    int probe = -1;
    // Keys 0, 10, 20, 30 with key 20 and half 5 look for the first above 15. The probes are 2,
    // then 1, and lo ends at 2. The window starts at probe 1, so it covers keys 10 and 20 and the
    // count is 2.
    while (lo < hi) {
        probe = (lo + hi) / 2;
        if (nearby[probe].key > low)
            hi = probe;
        else
            lo = probe + 1;
    }
    if (lo >= nearbyCount)
        return 0;
    // The window starts at the last probe: the entry found or the one before it.
    first = probe >= 0 ? probe : lo;
    int count = 0;
    while (first + count < nearbyCount && nearby[first + count].key < key + half)
        ++count;
    return count;
}

// Runs once a frame. The car list is rebuilt even without reactions, since others may ask for it.
// The clock is taken before any emitter runs, as the stone chips and trees move by its step.
void SpecialFX::Update()
{
    RebuildNearby();
    if (reactions.empty())
        return;
    EffectClock::Take();
    const bool viewing = EffectClock::ReplayViewed();
    float smoke = 0.0f;
    float spray = 0.0f;
    if (!gGame.IsPaused() || viewing) {
        if (rain && Weather::GetRain() > 0.0f) {
            Vec3 eye, velocity;
            const kovCam::kovBaseCam* camera = CamMan::GetCurrentCamera();
            if (!camera)
                return;
            // The camera keeps its position negated. Rain is centred where the camera will be in a
            // quarter of a second, 20 m ahead at 80 m/s, so that a fast car does not outrun it.
            eye = -camera->position;
            velocity = camera->velocity;
            rain->EmitRain(eye + velocity * 0.25f, Weather::GetRain());
        }
        for (auto& r : reactions) {
            const float amount = r->Update();
            if (r->kind == kReactionDust)
                smoke += amount;
            else if (r->kind == kReactionSpray || r->kind == kReactionSpray2)
                spray += amount;
        }
    } else {
        // Paused: the kinds that draw from their birth place keep being placed; marks,
        // sparks and rain stand still.
        for (auto& r : reactions) {
            switch (r->kind) {
            case kReactionDust: smoke += r->Update(); break;
            case kReactionSpray:
            case kReactionSpray2: spray += r->Update(); break;
            case kReactionWhiteSmoke:
            case kReactionTyreSmoke:
            case kReactionBlackSmoke:
            case kReactionFlames:
            case kReactionExhaust:
            case kReactionShardSmoke:
            case kReactionShards1:
            case kReactionShards2: r->Update(); break;
            default: break;
            }
        }
    }
    if (const FxVehicle* viewed = ViewedVehicle(); viewed && !viewing) {
        // Just the viewed car receives the sums, and never in a replay; they drive its smoke, its
        // spray and the drops on its windscreen.
        viewed->vehicle->smokeAmount = smoke;
        viewed->vehicle->sprayAmount = spray;
        if (Windscreen* screen = viewed->vehicle->GetGraphics().windscreen.get())
            screen->SetSprayAmount(spray);
        StoneChips::Test(stoneChips, *viewed, nearby, nearbyCount, EffectClock::step);
    }
    if (gPlayerFile[pf::SwayingTrees].Get() && !trees.empty()) {
        const kovCam::kovBaseCam* camera = CamMan::GetCurrentCamera();
        if (!camera)
            return;
        // A fast camera passes the trees before their sway could be seen.
        const float distance = std::max(0.0f, 430.0f - 4.0f * camera->velocity.Length());
        // At 50 m/s the range is 430 - 200 = 230 m. From 107.5 m/s on it is 0, and a tree moves
        // only if its own radius reaches the camera.
        for (SwayingTree& tree : trees)
            tree.Update(EffectClock::step, -camera->position, distance);
    }
}

// Changes the shared stage alone and leaves the instances' frames as they are, unlike Restart,
// which sets them back to the first.
void SpecialFX::SetPaused(bool paused)
{
    if (cubeMaterialStage* stage = MarbleStage()) {
        stage->animationType = paused ? kMarblesHold : kMarblesRun;
        stage->framePeriod = kMarblesRate;
    }
}

// Reaches the first reaction of the kind, the same one EmitRibbonByKind lays into, so that what
// one has laid the other can remove.
void SpecialFX::KillGroupInstances(int32_t kind)
{
    if (Reaction* r = FirstOfKind(kind))
        r->KillAll();
}

void SpecialFX::KillAllParticles()
{
    for (auto& r : reactions)
        r->KillAll();
}

void SpecialFX::EmitRibbonByKind(int32_t kind, const SkidEdge& older, const SkidEdge& newer)
{
    if (Reaction* r = FirstOfKind(kind))
        r->EmitRibbonSegment(older, newer);
}

// Lays the groove as a chain of ribbon segments between neighbouring waypoints. The old groove is
// removed first, so calling it again at a restart does not lay a second one on top.
void SpecialFX::LayRacingLine()
{
    KillGroupInstances(kReactionGroove);
    KillGroupInstances(kReactionWetGroove);
    const int count = AIDatabase::GetWaypointCount();
    if (count < 2 || !FirstOfKind(kReactionGroove))
        return;
    // The groove is as wide as a car's track: the rubber lies where the tyres run.
    constexpr float kGrooveHalfWidth = 0.9f;
    // Session and weather are read once for the whole line. A change of rain during the session
    // does not alter the groove until it is laid again.
    const int32_t session = gGame.GetSessionType();
    const float weather = Weather::GetRain();
    auto edgeOf = [&](const Waypoint& w, SkidEdge& edge) {
        // A line point at the origin counts as not set, and the waypoint's own position stands in
        // for it.
        const Vec3 centre = w.linePoint.LengthSquared() > 0.0f ? w.linePoint : w.position;
        edge.centre[0] = centre.x;
        edge.centre[1] = centre.y;
        edge.centre[2] = centre.z;
        edge.half[0] = w.perpendicular.x * kGrooveHalfWidth;
        edge.half[1] = w.perpendicular.y * kGrooveHalfWidth;
        edge.half[2] = w.perpendicular.z * kGrooveHalfWidth;
        const float shade = AIDatabase::WaypointPathShade(w.colourValue, session, weather);
        // White, with the shade as alpha in the top byte: 0.5 gives 127, so the colour is
        // 0x7FFFFFFF. The clamp keeps the shift within its eight bits.
        edge.colour = 0x00FFFFFFu | static_cast<uint32_t>(std::lround(std::clamp(shade, 0.0f, 1.0f) * 254.0f)) << 24;
    };
    const Waypoint* first = AIDatabase::GetWaypoint(0);
    const Waypoint* at = first;
    // Follows the next pointers from waypoint 0. The step limit ends the walk even if the chain
    // runs in a circle that never comes back to the first.
    for (int step = 0; at && at->next && step < count; ++step) {
        SkidEdge older, newer;
        edgeOf(*at, older);
        edgeOf(*at->next, newer);
        // A segment is left out only if both its ends are invisible; one visible end lets the line
        // fade in or out.
        if ((older.colour >> 24) != 0 || (newer.colour >> 24) != 0)
            EmitRibbonByKind(kReactionGroove, older, newer);
        at = at->next;
        // Tested after the segment is laid, so on a closed track the piece from the last waypoint
        // to the first is there.
        if (at == first)
            break;
    }
}

// ================================ Emitters ================================

void TerrainMaterial::EmitWheelEffects(WheelFxState& state, float time, const Vec3& point, const Vec3& velocity,
                                       const HatTriangle* hint, int32_t slot, int wheel) const
{
    // Goes through the surface's reactions and lets each kind decide, from the wheel state the
    // caller keeps, whether it is time for another puff. The surface itself is not changed, so
    // many wheels can share it.
    if (!ReplayManager::AllowsNewEffects() || reactionCount == 0)
        return;
    // A one-at-a-time session shows only the local player's car's effects.
    if (HillClimbStart::IsEnabled() && !gEffectSettings.hillClimbAllEmit && slot != gDynMan.GetPlayerIndex())
        return;
    const bool viewing = EffectClock::ReplayViewed();
    const int detail = ParticleDetailSetting();
    for (int i = 0; i < reactionCount; ++i) {
        Reaction* r = reactions[i];
        switch (r->kind) {
        case kReactionDust:
            if (state.dust == 0.0f || LowDetail(2))
                break;
            // Either 0.15 seconds or more than 1 m over the ground calls for a new puff. The
            // absolute difference also answers when a replay jumps back in time.
            if (std::fabs(time - state.lastTime) > 0.15f || HorizontalDistanceSquared(point, state.lastPoint) > 1.0f) {
                state.lastPoint = point;
                state.lastTime = time;
                const Vec3 at = point + Vec3(0.25f * TrackeffectsS(), 0.0f, 0.25f * TrackeffectsS());
                r->Emit(time, at, velocity * 0.1f, state.dust, hint, true,
                        OwnerFor(gEffectSettings.dustHitsOwnCar, slot));
            }
            break;
        case kReactionTyreSmoke:
            if (!(state.tyreSmoke > 0.175f))
                break;
            // The higher the detail, the more often smoke is allowed: on every 10th tick at 4, on
            // every 50th at 0. A replay being viewed is not held back.
            if (!viewing && gDynMan.GetTickPhase() % ((5 - detail) * 10) != 0)
                break;
            if (HorizontalDistanceSquared(point, state.lastPoint) > 0.05f * 0.05f ||
                std::fabs(time - state.lastTime) > 0.04f) {
                state.lastPoint = point;
                state.lastTime = time;
                r->EmitTyreSmoke(time, wheel, state.tyreSmoke, slot);
            }
            break;
        case kReactionSpray:
            if (state.spray == 0.0f || LowDetail(1))
                break;
            r->EmitSpray(time, point + Vec3(0.25f * TrackeffectsS(), 0.0f, 0.25f * TrackeffectsS()), velocity, state.spray, hint, slot);
            break;
        case kReactionSpray2: {
            Slot* owner = SpecialFX::FindSlot(slot);
            if (state.spray == 0.0f || !owner || LowDetail(1))
                break;
            // The trail belongs to the car and not to the wheel, so all wheels that report spray
            // carry on the same one.
            SprayTrail& trail = owner->GetVehicle().sprayTrail;
            const float d = r->particleSpacing;
            // A spacing of 0 or less would lay puffs without end.
            if (trail.suppressed || point == trail.lastPoint || !(d > 0.0f) || !std::isfinite(d))
                break;
            const Vec3 path = point - trail.lastPoint;
            const float length = path.Length();
            Vec3 start = point;
            float remaining = 0.0f;
            // With nothing carried, the trail starts at the current point: one puff is laid there,
            // carried becomes -d, and lastPoint lies one step further on. Later calls start from
            // that stored point.
            if (trail.carried != 0.0f) {
                start = trail.lastPoint;
                remaining = length + trail.carried;
            }
            // The path scaled to one spacing. Equal points were turned away above, as a length of
            // 0 cannot be divided by.
            const Vec3 step = path * (d / length);
            do {
                r->EmitSpray(time, start + Vec3(0.8f * TrackeffectsS(), 0.1f, 0.8f * TrackeffectsS()), velocity, state.spray, hint, slot);
                start = start + step;
                remaining -= d;
            } while (d < remaining);
            trail.carried = remaining;
            trail.lastPoint = start;
            break;
        }
        default: break;
        }
    }
}

// Extends the marks of one wheel from the edge kept in state to the new one. Hard, soft and wet
// skids each have their own last colour, so one can fade while another goes on.
void TerrainMaterial::EmitSkidMarks(SkidState& state, const float newEdge[3], const float normal[3]) const
{
    if (!ReplayManager::AllowsNewEffects())
        return;
    const Vec3 c(newEdge[0], newEdge[1], newEdge[2]);
    const Vec3 previous(state.previous.centre[0], state.previous.centre[1], state.previous.centre[2]);
    const Vec3 d = c - previous;
    const float moved = d.LengthSquared();
    // Below 10 cm nothing is stored either, so small movements add up until a segment is worth
    // laying.
    if (!(moved > 0.01f))
        return;
    Vec3 side;
    // Direction of travel crossed with the surface normal points across the mark. For a unit
    // normal at right angles to the travel, the product is as long as the movement, and dividing
    // by that leaves half the mark's width.
    side.Cross(d, Vec3(normal[0], normal[1], normal[2]));
    side = side * (state.halfWidth / std::sqrt(moved));
    SkidEdge edge;
    edge.centre[0] = c.x;
    edge.centre[1] = c.y;
    edge.centre[2] = c.z;
    edge.half[0] = side.x;
    edge.half[1] = side.y;
    edge.half[2] = side.z;
    edge.colour = 0x00FFFFFFu;
    // Alpha 0 for all three. A kind this surface lacks is stored as invisible, so its mark fades
    // in when the wheel reaches a surface that has it.
    uint32_t colours[3] = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};
    const auto white = [](float alpha) {
        return 0x00FFFFFFu | static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0f, 255.0f))) << 24;
    };
    // A jump of 20 m or more (a car put back on the track) lays nothing across the gap.
    const bool near = moved < 400.0f;
    for (int i = 0; i < reactionCount; ++i) {
        Reaction* r = reactions[i];
        int which = -1;
        uint32_t colour = 0;
        if (r->kind == kReactionSkid) {
            which = 0;
            colour = white(254.0f * state.skid);
        } else if (r->kind == kReactionSoftSkid) {
            which = 1;
            colour = white(254.0f * state.softSkid);
        } else if (r->kind == kReactionWetSkid) {
            which = 2;
            colour = white(63.5f * state.wetSkid);
        } else {
            continue;
        }
        colours[which] = colour;
        // After a jump the colour above and the edge below are still stored, so the mark goes on
        // from the new place.
        if (!near)
            continue;
        SkidEdge older = state.previous;
        older.colour = state.lastColour[which];
        SkidEdge newer = edge;
        newer.colour = colour;
        if (older.colour != 0x00FFFFFFu || newer.colour != 0x00FFFFFFu)
            r->EmitRibbonSegment(older, newer);
    }
    state.previous = edge;
    std::copy(std::begin(colours), std::end(colours), state.lastColour);
}

bool SpecialFX::HasEngineEffects(const EngineFxState& state)
{
    return state.whiteSmoke.amount != 0.0f || state.blackSmoke.amount != 0.0f || state.flames.amount != 0.0f;
}

// Emits white smoke, black smoke and flames at the engine. Each group keeps its own last time and
// place, so one does not hold back another, while the detail test stops all three at once.
void SpecialFX::EmitEngineDamage(EngineFxState& state, float time, const Vec3& point, const Vec3& velocity,
                                 int32_t slot)
{
    const int32_t owner = OwnerFor(gEffectSettings.engineSmokeHitsOwnCar, slot);
    if (LowDetail(2))
        return;
    const Vec3 rising = velocity * 0.1f + Vec3(0.0f, 0.25f, 0.0f);
    auto smoke = [&](Reaction* r, EngineFxState::Group& group) {
        if (!r || group.amount == 0.0f)
            return;
        if (std::fabs(time - group.lastTime) > 0.15f || HorizontalDistanceSquared(point, group.lastPoint) > 1.0f) {
            group.lastPoint = point;
            group.lastTime = time;
            r->Emit(time, point + Vec3(0.25f * TrackeffectsS(), 0.0f, 0.25f * TrackeffectsS()), rising, group.amount, nullptr, false, owner);
        }
    };
    smoke(whiteSmoke, state.whiteSmoke);
    smoke(blackSmoke, state.blackSmoke);
    // Flames come more often than smoke: after 0.06 seconds or 0.4 m. The extra flame is dated
    // 12.5 ms back and set where the engine was then, 1 m behind at 80 m/s.
    EngineFxState::Group& fire = state.flames;
    if (flames && fire.amount != 0.0f &&
        (std::fabs(time - fire.lastTime) > 0.06f || HorizontalDistanceSquared(point, fire.lastPoint) > 0.16f)) {
        fire.lastPoint = point;
        fire.lastTime = time;
        flames->Emit(time, point + Vec3(0.15f * TrackeffectsS(), 0.0f, 0.15f * TrackeffectsS()), rising, fire.amount, nullptr, false, owner);
        // At high detail a second flame fills the gap a fast car leaves between frames.
        if (ParticleDetailSetting() >= 3)
            flames->Emit(time - 0.0125f, point - velocity * 0.0125f + Vec3(0.15f * TrackeffectsS(), 0.0f, 0.15f * TrackeffectsS()), rising,
                         fire.amount, nullptr, false, owner);
    }
}

void SpecialFX::EmitExhaust(ExhaustFxState& state, float time, const Vec3& position, const Matrix33& orientation,
                            const Vec3& velocity, int32_t slot)
{
    if (!exhaust || state.strength == 0.0f || state.outletCount < 1 || state.intensity == 0.0f || LowDetail(2))
        return;
    if (!(std::fabs(time - state.lastTime) > 0.05f) && !(HorizontalDistanceSquared(position, state.lastPoint) > 0.09f))
        return;
    // No setting for the own car applies here, so OwnerFor is not used: the slot when cars are hit
    // at all, otherwise -1.
    const int32_t owner = gEffectSettings.collideWithCars ? slot : -1;
    const int outlets = std::min(state.outletCount, ExhaustFxState::kMaxOutlets);
    for (int i = 0; i < outlets; ++i) {
        const Vec3 start = orientation.TransformPoint(position, state.outletStart[i]);
        // A direction is turned but not moved. It is not brought to unit length, so a longer
        // outlet vector blows the exhaust out faster.
        const Vec3 direction = orientation.Transform(state.outletEnd[i] - state.outletStart[i]);
        exhaust->Emit(time, start + Vec3(0.1f * TrackeffectsS(), 0.0f, 0.1f * TrackeffectsS()), direction + velocity * 0.1f,
                      state.intensity * state.strength, nullptr, false, owner);
    }
    // Stored after the loop, so that one time and distance test serves all the outlets together.
    state.lastPoint = position;
    state.lastTime = time;
}

void SpecialFX::EmitShatter(const Vec3& position, const Vec3& velocity, float time, float impact, uint32_t colour)
{
    // The impact may come from a collision of any size; no size has no shards (and the
    // square root of a negative one has no value).
    if (!(impact > 0.0f) || !std::isfinite(impact))
        return;
    // The root keeps large impacts from flooding the scene. An impact of 4 gives 16 smoke puffs
    // and 48 shards of each kind at detail 4; at detail 0 it gives 6 and 19.
    const float e = std::sqrt(impact);
    static const float kDetailFactor[5] = {0.4f, 0.5f, 0.6f, 0.8f, 1.0f};
    const float f = e * kDetailFactor[ParticleDetailSetting()];
    if (shardSmoke)
        shardSmoke->EmitMany(time, position, velocity, 0.1f, nullptr, static_cast<int>(8.0f * f), true);
    if (shards1)
        shards1->EmitShards(time, position, velocity, 1.5f * e, static_cast<int>(24.0f * f), colour);
    if (shards2)
        shards2->EmitShards(time, position, velocity, e, static_cast<int>(24.0f * f), colour);
}

// Emits the plain spray of the surface a triangle belongs to. Level and wetness are each limited
// to 0 to 1 and multiplied, so 0.5 and 0.5 give a quarter of the full strength.
void SpecialFX::EmitSurfaceParticles(const HatTriangle* ground, const Vec3& point, const Vec3& velocity, float level,
                                     float wetness, int32_t slot)
{
    // A race that shows nothing has no particles to make, and a replay mode that shows
    // only what was recorded takes none either.
    if (!ground || !ground->material || gGame.ShowsNothing() || !ReplayManager::AllowsNewEffects())
        return;
    const float strength = std::clamp(level, 0.0f, 1.0f) * std::clamp(wetness, 0.0f, 1.0f);
    if (!(strength > 0.0f) || LowDetail(1))
        return;
    const TerrainMaterial& material = *ground->material;
    for (int i = 0; i < material.reactionCount; ++i) {
        Reaction* r = material.reactions[i];
        if (r->kind == kReactionSpray)
            r->EmitSpray(EffectClock::now, point + Vec3(0.25f * TrackeffectsS(), 0.0f, 0.25f * TrackeffectsS()), velocity, strength, ground,
                         slot);
    }
}

// Breaks off shards at one fixed impact, so their number depends on the detail setting alone. The
// two tests stand here because EmitShatter makes none of its own.
void SpecialFX::EmitDebris(const Vec3& point, const Vec3& velocity, float time, uint32_t colour)
{
    if (gGame.ShowsNothing() || !ReplayManager::AllowsNewEffects())
        return;
    EmitShatter(point, velocity, time, kDebrisImpact, colour);
}

// Finds the ground below the car and leaves the rest to EmitSurfaceParticles, which also deals
// with no ground being found. The level is 1, so the wetness alone sets the strength.
void SpecialFX::EmitBodySpray(const Vec3& point, float wetness, int32_t slotId)
{
    if (gGame.ShowsNothing() || !(wetness > 0.0f))
        return;
    const Slot* slot = FindSlot(slotId);
    if (!slot)
        return;
    // The surface under the car's centre: the body stands above it, so only surfaces at
    // or below the centre count.
    HatQuery query;
    query.x = point.x;
    query.y = point.y;
    query.z = point.z;
    const HatTriangle* ground = HatTree::FindSurface(query);
    EmitSurfaceParticles(ground, point, slot->GetVehicle().GetVelocity(), 1.0f, wetness, slotId);
}

StoneChipSettings SpecialFX::stoneChips;
// Every multiplier needs its own 1: an entry left out of this list would start at 0 and switch its
// effect off.
float SpecialFX::arcadeMultipliers[SpecialFX::kArcadeMultipliers] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
float SpecialFX::looseSettleTime = 1.0f;
float SpecialFX::detachedPartLifetime = 1.0f;
float SpecialFX::hitPostLifetime = 1.0f;

// Puts the state back to its starting values, which must agree with the definitions above. It
// neither unties the engine's materials nor clears the height tree, so Post has to come first when
// these still point at surfaces.
void SpecialFX::Reset()
{
    stoppedGroups = 0;
    gSpecialFXExists = false;
    std::fill(std::begin(arcadeMultipliers), std::end(arcadeMultipliers), 1.0f);
    // No finite value lies above infinity, so nothing passes this threshold until another one is
    // set.
    engineOverheatThreshold = std::numeric_limits<float>::infinity();
    looseSettleTime = 1.0f;
    detachedPartLifetime = 1.0f;
    hitPostLifetime = 1.0f;
    materials.clear();
    reactions.clear();
    ClearSpecialKinds();
    reactionSearchPath.clear();
    trees.clear();
    marblesMaterial = nullptr;
    std::fill(std::begin(marbleInstances), std::end(marbleInstances), nullptr);
    nearbyCount = 0;
    gViewedEntry = kViewedNone;
    gridMaterial = nullptr;
    aiDryGrip = 1.0f;
    aiWetGrip = 0.8f;
    aiTireWear = aiFuelFactor = playerTireWear = playerFuelFactor = 1.0f;
    fileChecksum = 0;
    std::fill(std::begin(gripMultipliers), std::end(gripMultipliers), 0.0f);
    gEffectSettings = EffectSettings{};
}

} // namespace tarn
