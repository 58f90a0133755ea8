// The vehicle list and the reader of the ".car" vehicle entry files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unordered_set>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/VehicleData/carclass_local.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehdata_internal.h"
#include "Framework/BlowFishFile.h"
#include "Framework/ConfigTree.h"
#include "Framework/ContentScan.h"
#include "Framework/LineParser.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// The list owns its entries through pointers, so a VehicleInfo* handed out by GetVehicleAt or the
// find methods survives appends and sorting. It dies when its entry is removed or the list is
// cleared.
std::vector<std::unique_ptr<VehicleInfo>> gVehicleList;
// An index, not a pointer, and it is not checked when set. GetCurrentVehicle goes through the
// range check of GetVehicleAt, so an index past the end yields null.
int gCurrentVehicle = 0;
// The model-id registry: ids handed out, and the model names that got one.
std::unordered_set<int> gModelIds;
// Names are compared with their case. Both sets outlive DestroyVehicleList and are emptied only by
// ResetVehicleList.
std::unordered_set<std::string> gModelNames;

// GetVehiclePath returns a reference, so the answer for a bad index needs a string that lives as
// long as the program.
const std::string kNoPath;

// Deepest nesting of INCLUDE lines below the entry's own file.
constexpr size_t kMaxIncludeDepth = 8;

// The order is the index into VehicleInfo::gauges. GaugeKeys builds its keys from these words, for
// example "HUD" + "OilTemp" + "Range", so moving a name sends its values to another gauge.
const char* const kGaugeNames[VehicleInfo::kGaugeCount] = {
    "Speedometer", "Tachometer", "WaterTemp", "OilTemp", "OilPressure", "FuelPressure", "FuelVolume",
};
// The order is the index into DashDisplay::fields, so "Speed" fills fields[1].
const char* const kFieldNames[4] = {"Fuel", "Speed", "Gear", "LapTime"};

std::string UpperCase(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can hold.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The folder part of a path, up to and including its last separator.
std::string VehloadFolderOf(const std::string& path)
{
    // Both separators count: "CARS\GT/A.CAR" gives "CARS\GT/". A bare file name gives an empty
    // folder, so folder + name still forms a usable path.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Splits a relative path into its parts, dropping "." parts and letting ".." remove the
// part before it. False when ".." would climb above the start.
bool NormaliseParts(const std::string& path, std::vector<std::string>& parts)
{
    size_t start = 0;
    // The loop ends because the last part sets end to the path's size and start to one beyond it.
    // "A/./B/../C" gives the parts A and C; doubled or trailing separators give empty parts, which
    // are dropped.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

// The result has forward slashes only, with none at either end, whatever separators the source
// path used.
std::string JoinParts(const std::vector<std::string>& parts)
{
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            joined += '/';
        joined += parts[i];
    }
    return joined;
}

// Comparing whole parts keeps "CARS2/X" from matching the prefix "CARS", as a plain text
// comparison would. Case is ignored, and a path equal to the prefix matches too.
bool StartsWithParts(const std::vector<std::string>& parts, const std::vector<std::string>& prefix)
{
    if (prefix.size() > parts.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (strcasecmp(parts[i].c_str(), prefix[i].c_str()) != 0)
            return false;
    return true;
}

} // namespace

// The car files read one another through INCLUDE; the value names a path relative to the
// including file. Only files inside the game-data folder or the car's own folder tree may
// be named, so that a vehicle entry cannot read other files of the machine.
bool ResolveInclude(const std::string& currentFolder, const char* value, const std::string& carFolder,
                    std::string& resolved)
{
    // A rooted path or a drive letter is refused before the value is appended to a folder, since
    // the joined text would hide it. value[1] is read only after value[0] proved to be a letter,
    // so an empty value is never read past its end.
    if (value[0] == '/' || value[0] == '\\' ||
        (std::isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':'))
        return false;
    std::vector<std::string> parts;
    // The ".." parts must be resolved before the prefix tests below. From "CARS/A/", the value
    // "../B/X.INC" becomes CARS, B, X.INC, and only that form shows which folder the file is
    // really in.
    if (!NormaliseParts(currentFolder + value, parts) || parts.empty())
        return false;
    std::vector<std::string> gameData, carTree;
    if (!NormaliseParts(gConfig.seasonDir, gameData) || !NormaliseParts(carFolder, carTree))
        return false;
    if (!StartsWithParts(parts, gameData) && !StartsWithParts(parts, carTree))
        return false;
    // The output is written only on success; a refused value leaves it as it was.
    resolved = JoinParts(parts);
    return true;
}

namespace {

// Cuts a text that is too long and still ends it with a null, as snprintf does for any size above
// zero.
void VehloadCopyText(char* destination, size_t size, const char* text)
{
    std::snprintf(destination, size, "%s", text);
}

// One read of a ".car" file with its includes.
class CarReader {
public:
    // The reader keeps a reference and writes each value straight into the entry, so the entry
    // must outlive it, and values read before a later problem stay set.
    explicit CarReader(VehicleInfo& info) : v(info) {}

    int Read();

private:
    // One level of the include stack. The last element is the file being read now, and those below
    // it wait at the line after their INCLUDE.
    struct OpenFile {
        std::unique_ptr<KovUtility::BlowFishFile> file;
        std::string path;   // upper-cased content path
        std::string folder; // its folder part
    };

    bool Has(const char* key) const { return FindTextNoCase(lp.GetLine(), key) != nullptr; }
    bool Q(const char* key, char* destination, size_t size)
    {
        return Has(key) && lp.ReadQuoted(key, destination, size);
    }
    // With inFolder, the text is joined to the folder of the file being read at that moment, so an
    // included file names its files relative to itself. The destination is untouched when the key
    // does not match.
    bool QS(const char* key, std::string& destination, bool inFolder)
    {
        char text[LineParser::kLineSize];
        if (!Has(key) || !lp.ReadQuoted(key, text, sizeof(text)))
            return false;
        destination = inFolder ? stack.back().folder + text : std::string(text);
        return true;
    }
    // Reads up to four consecutive floats. count must not exceed 4, the size of the pointer array;
    // the pointers beyond count are passed as null.
    bool F(const char* key, float* values, int count)
    {
        if (!Has(key))
            return false;
        float* p[4] = {};
        for (int i = 0; i < count; ++i)
            p[i] = values + i;
        return lp.ReadFloats(key, p[0], p[1], p[2], p[3]);
    }
    // The integer twin of F, with the same limit of four values. Storing int32_t pointers as int
    // pointers relies on the two being the same type.
    bool I(const char* key, int32_t* values, int count)
    {
        if (!Has(key))
            return false;
        int* p[4] = {};
        for (int i = 0; i < count; ++i)
            p[i] = values + i;
        return lp.ReadInts(key, p[0], p[1], p[2], p[3]);
    }
    bool B(const char* key, bool* value) { return Has(key) && lp.ReadBools(key, value); }

    bool Open(const std::string& path);
    void Include(const char* value);
    bool ReadLine();
    bool DisplayKeys();
    bool GaugeKeys();
    bool ModelId();
    void TrackLiveryLine();

    VehicleInfo& v;
    LineParser lp;
    std::vector<OpenFile> stack;
    // Set once from the entry's own file and kept through all includes, so a nested file is still
    // checked against the car's folder and not against that of its includer.
    std::string carFolder;
    // This flag and the next make line order irrelevant: an explicit CameraTarget or MirrorPos
    // wins over the value derived from Eyepoint, whether it comes before or after it.
    bool cameraTargetGiven = false;
    bool mirrorPosGiven = false;
};

// The file is pushed only once it is open, so every element of the stack can be read. On failure
// the stack is unchanged, and Read or Include decides what that means.
bool CarReader::Open(const std::string& path)
{
    auto file = std::make_unique<KovUtility::BlowFishFile>();
    if (!file->OpenRead(ContentFilePath(path).c_str(), true))
        return false;
    stack.push_back(OpenFile{std::move(file), path, VehloadFolderOf(path)});
    return true;
}

// Nothing is read here. Pushing the file makes the loop in Read take its lines next, and the
// including file goes on when it ends.
void CarReader::Include(const char* value)
{
    std::string path;
    if (!ResolveInclude(stack.back().folder, value, carFolder, path)) {
        TRACE(1, "Refused INCLUDE \"%s\" in \"%s\": outside the game data", value, stack.back().path.c_str());
        return;
    }
    // The stack holds upper-cased paths, so the comparison below can be exact.
    path = UpperCase(path);
    // The size counts the entry's own file as well: with 8 files open an include still goes ahead
    // and makes 9, with 9 open it is skipped.
    if (stack.size() > kMaxIncludeDepth) {
        TRACE(1, "Skipped INCLUDE \"%s\" in \"%s\": nested too deep", value, stack.back().path.c_str());
        return;
    }
    // Only files still open are compared. This stops a file from including itself directly or
    // through others, yet lets two lines include the same file one after the other.
    for (const OpenFile& open : stack) {
        if (open.path == path) {
            TRACE(1, "Skipped INCLUDE \"%s\" in \"%s\": already being read", value, stack.back().path.c_str());
            return;
        }
    }
    Open(path); // a file that cannot be opened is skipped
}

// Tries the line against the keys of all three panels and returns true once one has taken it. On
// false the line goes on to the later keys of ReadLine.
bool CarReader::DisplayKeys()
{
    char key[64];
    for (int panel = 0; panel < 3; ++panel) {
        DashDisplay& d = v.displays[panel];
        // K writes into the shared key buffer and returns it, so after Has(K(sub)) the variable
        // key holds that same name for the parser call that follows. Panel 0 with "ModesPos" gives
        // "Display1ModesPos". Calling K twice in one expression would overwrite the first name.
        auto K = [&](const char* sub) {
            std::snprintf(key, sizeof(key), "Display%d%s", panel + 1, sub);
            return key;
        };
        if (Q(K("Instance"), d.instance, sizeof(d.instance)) || I(K("RPMBars"), &d.rpmBars, 1) ||
            F(K("RPMBarsRange"), d.rpmBarsRange, 2) || I(K("RPMLights"), &d.rpmLights, 1) ||
            F(K("RPMLightsRange"), d.rpmLightsRange, 2))
            return true;
        for (int f = 0; f < 4; ++f) {
            DisplayField& field = d.fields[f];
            char sub[48];
            // Both words start empty, and the parse functions ignore words they do not know, so a
            // missing word leaves the field's setting as it was.
            char words[2][64] = {};
            std::snprintf(sub, sizeof(sub), "%sHeadingParams", kFieldNames[f]);
            if (Has(K(sub)) && lp.ReadStrings(key, words[0], sizeof(words[0]), words[1], sizeof(words[1]))) {
                ParseSizeWord(words[0], field.headingSize);
                ParseAlignmentWord(words[1], field.headingAlignment);
                return true;
            }
            std::snprintf(sub, sizeof(sub), "%sHeadingPos", kFieldNames[f]);
            if (Has(K(sub)) && lp.ReadInts(key, &field.headingX, &field.headingY)) {
                // Giving a position is what switches the heading on; size and alignment alone do
                // not. The value's position below works the same way.
                field.headingOn = 1;
                return true;
            }
            std::snprintf(sub, sizeof(sub), "%sParams", kFieldNames[f]);
            if (Has(K(sub)) && lp.ReadStrings(key, words[0], sizeof(words[0]), words[1], sizeof(words[1]))) {
                ParseSizeWord(words[0], field.valueSize);
                ParseAlignmentWord(words[1], field.valueAlignment);
                return true;
            }
            std::snprintf(sub, sizeof(sub), "%sPos", kFieldNames[f]);
            if (Has(K(sub)) && lp.ReadInts(key, &field.valueX, &field.valueY)) {
                field.valueOn = 1;
                return true;
            }
        }
        // Each session position adds its own bit, so practice and race together give 1 | 4 = 5,
        // and a panel with all three holds 7.
        if (I(K("SessionPractice"), d.practicePos, 2)) {
            d.sessionFlags |= 1;
            return true;
        }
        if (I(K("SessionWarmup"), d.warmupPos, 2)) {
            d.sessionFlags |= 2;
            return true;
        }
        if (I(K("SessionRace"), d.racePos, 2)) {
            d.sessionFlags |= 4;
            return true;
        }
        if (I(K("ModesPos"), d.modesPos, 2)) {
            d.modesOn = 1;
            return true;
        }
        if (F(K("ModesScale"), &d.modesScale, 1))
            return true;
    }
    return false;
}

bool CarReader::GaugeKeys()
{
    char key[48];
    // The plain keys are tried first, and "SpeedometerRange" is also found inside
    // "HUDSpeedometerRange". A HUD line reaches the second loop only because the parser refuses
    // the shorter key.
    for (int g = 0; g < VehicleInfo::kGaugeCount; ++g) {
        std::snprintf(key, sizeof(key), "%sRange", kGaugeNames[g]);
        if (F(key, v.gauges[g].range, 4))
            return true;
        std::snprintf(key, sizeof(key), "%sNeedle", kGaugeNames[g]);
        if (F(key, v.gauges[g].needle, 4))
            return true;
    }
    for (int g = 0; g < VehicleInfo::kGaugeCount; ++g) {
        GaugeSpec& gauge = v.gauges[g];
        std::snprintf(key, sizeof(key), "HUD%sRange", kGaugeNames[g]);
        // The four numbers go into two separate pairs, so F, which fills consecutive floats,
        // cannot be used here.
        if (Has(key) && lp.ReadFloats(key, &gauge.hudRange12[0], &gauge.hudRange12[1], &gauge.hudRange34[0],
                                      &gauge.hudRange34[1]))
            return true;
        std::snprintf(key, sizeof(key), "HUD%sNeedle", kGaugeNames[g]);
        if (F(key, gauge.hudNeedle, 2))
            return true;
    }
    return false;
}

bool CarReader::ModelId()
{
    // The id is tied to the model name, so a ModelID line counts only after a Model line has been
    // read. Once an entry has an id, later ModelID lines are left alone.
    if (v.modelId != -1 || v.model[0] == '\0')
        return false;
    char text[64];
    if (!Q("ModelID", text, sizeof(text)))
        return false;
    // Text that does not start with a number gives the id 0.
    const int id = std::atoi(text);
    if (gModelNames.count(v.model)) {
        v.modelId = id;
    } else {
        gModelNames.insert(v.model);
        // Two model names never share an id.
        if (gModelIds.insert(id).second)
            v.modelId = id;
    }
    // The line is used up even when no id was given: if 7 already belongs to another model, a new
    // name asking for 7 keeps -1.
    return true;
}

void CarReader::TrackLiveryLine()
{
    char text[LineParser::kLineSize];
    if (!lp.ReadQuoted("TrackLivery", text, sizeof(text)))
        return;
    const char* start = text;
    while (*start == ' ' || *start == '\t')
        ++start;
    // The first comma splits the text, and further ones stay in the livery: "Alpha , Blue,2" gives
    // the track "Alpha" and the livery "Blue,2".
    const char* comma = std::strchr(start, ',');
    if (!comma) {
        TRACE(1, "Format is: TrackLivery=\"<trackname>,<liveryname>\" in file \"%s\"", v.filePath.c_str());
        return;
    }
    std::string track(start, comma);
    while (!track.empty() && (track.back() == ' ' || track.back() == '\t' || track.back() == ','))
        track.pop_back();
    std::string livery(comma + 1);
    // A livery of blanks only finds no first character, so the whole text is erased and an entry
    // with an empty livery is stored.
    const size_t first = livery.find_first_not_of(" \t");
    livery.erase(0, first == std::string::npos ? livery.size() : first);
    while (!livery.empty() && (livery.back() == ' ' || livery.back() == '\t'))
        livery.pop_back();
    // Inserted at the front, so the list runs from the last line to the first.
    v.trackLiveries.insert(v.trackLiveries.begin(), TrackLivery{track, livery});
}

bool CarReader::ReadLine()
{
    // Every key needs its "=", so other lines cannot match.
    if (!std::strchr(lp.GetLine(), '='))
        return false;
    // Keys in matching order: the first that matches consumes the line.
    {
        char value[LineParser::kLineSize];
        if (Q("INCLUDE", value, sizeof(value))) {
            Include(value);
            return true;
        }
    }
    // These paths are relative to the file that holds the line, which may be an included one. Only
    // GenString is stored as written.
    if (QS("HDVehicle", v.physicsFile, true) || QS("HDVehicleArcade", v.arcadePhysicsFile, true) ||
        QS("HeadPhysics", v.headPhysicsFile, true) || QS("Sounds", v.soundsFile, true) ||
        QS("Graphics", v.graphicsFile, true) || Q("GenString", v.genString, sizeof(v.genString)))
        return true;
    {
        char text[LineParser::kLineSize];
        if (Q("CameraFile", text, sizeof(text))) {
            // An empty value uses up the line but keeps the earlier camera file; joining it would
            // have stored the bare folder.
            if (text[0])
                v.cameraFile = stack.back().folder + text;
            return true;
        }
    }
    // The difficulty-specific physics keys are consumed without effect: the physics file
    // is always the one "HDVehicle" names.
    {
        char text[LineParser::kLineSize];
        if (Q("ARC_HDVehicle", text, sizeof(text)) || Q("PRO_HDVehicle", text, sizeof(text)) ||
            Q("SIM_HDVehicle", text, sizeof(text)))
            return true;
    }
    if (B("ShowBodyInHoodView", &v.showBodyInHoodView))
        return true;
    // The eye point also supplies the camera target and the mirror position until the files give
    // their own. An eye point of (0, 1.0, 0.5) puts the mirror at about (0, 0.91, -0.45).
    if (F("Eyepoint", v.eyepoint, 3)) {
        if (!cameraTargetGiven)
            std::memcpy(v.cameraTarget, v.eyepoint, sizeof(v.eyepoint));
        if (!mirrorPosGiven) {
            v.mirrorPos[0] = v.eyepoint[0];
            v.mirrorPos[1] = static_cast<float>(static_cast<double>(v.eyepoint[1]) - static_cast<double>(0.09f));
            v.mirrorPos[2] = static_cast<float>(static_cast<double>(v.eyepoint[2]) - static_cast<double>(0.95f));
        }
        return true;
    }
    if (F("CameraTarget", v.cameraTarget, 3)) {
        cameraTargetGiven = true;
        return true;
    }
    if (F("MirrorPos", v.mirrorPos, 3)) {
        mirrorPosGiven = true;
        return true;
    }
    if (F("MirrorNorm", v.mirrorNorm, 3) || F("SteeringWheelAxis", v.steeringWheelAxis, 3) ||
        F("FlowCenter", v.flowCenter, 3) || B("FrontWheelsInCockpit", &v.frontWheelsInCockpit) ||
        F("MaxSeatFront", &v.maxSeatFront, 1) || F("MaxSeatRear", &v.maxSeatRear, 1) ||
        F("MaxSeatUp", &v.maxSeatUp, 1) || F("MaxSeatDown", &v.maxSeatDown, 1) || I("Exhausts", &v.exhausts, 1) ||
        F("ExhaustAmount", &v.exhaustAmount, 1))
        return true;
    char key[32];
    // Keys count from 1 and the array from 0, so "Exhaust1" fills exhaustPos[0].
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof(key), "Exhaust%d", i + 1);
        if (F(key, v.exhaustPos[i], 3))
            return true;
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof(key), "ExhaustVel%d", i + 1);
        if (F(key, v.exhaustVel[i], 3))
            return true;
    }
    if (Q("RimType", v.rimType, sizeof(v.rimType)) || Q("TyreType", v.tyreType, sizeof(v.tyreType)) ||
        I("DigitalDisplays", &v.digitalDisplays, 1))
        return true;
    // DisplayKeys builds dozens of names, so it runs only for lines that begin with the word. A
    // line that merely contains it, such as "DigitalDisplays", is not sent there.
    if (FindTextNoCase(lp.GetLine(), "DISPLAY") == lp.GetLine() && DisplayKeys())
        return true;
    if (GaugeKeys() || Q("Number", v.number, sizeof(v.number)))
        return true;
    if (Q("Team", v.team, sizeof(v.team))) {
        // The team name stands in for the pit group only while that is empty. A PitGroup line
        // before this one is kept, and one after it replaces the copy.
        if (v.pitGroup[0] == '\0')
            VehloadCopyText(v.pitGroup, sizeof(v.pitGroup), v.team);
        return true;
    }
    // "Driver" and "Driver1" fill the same first slot, so the later line wins. The chain stops at
    // the first key that takes the line; ModelId reads the model name that an earlier line stored.
    if (I("SteeringWheelType", &v.steeringWheelType, 1) || Q("PitGroup", v.pitGroup, sizeof(v.pitGroup)) ||
        Q("Driver", v.driver[0], sizeof(v.driver[0])) || Q("Driver1", v.driver[0], sizeof(v.driver[0])) ||
        Q("Driver2", v.driver[1], sizeof(v.driver[1])) || Q("Driver3", v.driver[2], sizeof(v.driver[2])) ||
        Q("Description", v.description, sizeof(v.description)) || Q("Engine", v.engine, sizeof(v.engine)) ||
        Q("Transmission", v.transmission, sizeof(v.transmission)) ||
        Q("Manufacturer", v.manufacturer, sizeof(v.manufacturer)) || Q("Classes", v.classes, sizeof(v.classes)) ||
        I("ClassID", &v.classId, 1) || Q("Make", v.make, sizeof(v.make)) || Q("Model", v.model, sizeof(v.model)) ||
        ModelId() || B("PlayerSelectable", &v.playerSelectable) || I("Horsepower", &v.horsepower, 1) ||
        I("HorsepowerRpm", &v.horsepowerRpm, 1) || I("Torque", &v.torque, 1) || I("TorqueRpm", &v.torqueRpm, 1) ||
        I("Weight", &v.weight, 1) || I("Valves", &v.valves, 1) || F("EngineVolume", &v.engineVolume, 1) ||
        I("Cylinders", &v.cylinders, 1) || F("WeightDistributionFront", &v.weightDistributionFront, 1) ||
        B("RearWheelDrive", &v.rearWheelDrive) || I("FactoryWeight", &v.factoryWeight, 1) ||
        I("AnimatedDriver", &v.animatedDriver, 1) || Q("FullTeamName", v.fullTeamName, sizeof(v.fullTeamName)) ||
        Q("TeamFounded", v.teamFounded, sizeof(v.teamFounded)) ||
        Q("TeamHeadquarters", v.teamHeadquarters, sizeof(v.teamHeadquarters)) ||
        Q("TeamStarts", v.teamStarts, sizeof(v.teamStarts)) || Q("TeamPoles", v.teamPoles, sizeof(v.teamPoles)) ||
        Q("TeamWins", v.teamWins, sizeof(v.teamWins)) ||
        Q("TeamWorldChampionships", v.teamWorldChampionships, sizeof(v.teamWorldChampionships)))
        return true;
    {
        int32_t rgb[3] = {};
        if (I("Color", rgb, 3)) {
            // Packs the colour as alpha, red, green, blue with alpha full: 255, 128, 0 gives
            // 0xFFFF8000. The parts must lie within 0 to 255, since a larger one would run into
            // its neighbour's bits.
            v.color = 0xFF000000u | static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 |
                      static_cast<uint32_t>(rgb[2]);
            return true;
        }
    }
    if (Q("FirstPersonSteeringAnimation", v.firstPersonSteeringAnimation, sizeof(v.firstPersonSteeringAnimation)) ||
        Q("FirstPersonShiftAnimation", v.firstPersonShiftAnimation, sizeof(v.firstPersonShiftAnimation)) ||
        Q("ExternalSteeringAnimation", v.externalSteeringAnimation, sizeof(v.externalSteeringAnimation)) ||
        Q("ExternalShiftAnimation", v.externalShiftAnimation, sizeof(v.externalShiftAnimation)) ||
        F("FirstPersonDriverPosition", v.firstPersonDriverPosition, 3) ||
        F("ExternalDriverPosition", v.externalDriverPosition, 3))
        return true;
    {
        // These keys hold integers in the file, so any value other than 0 counts as true.
        int32_t value = 0;
        if (I("LeftSideSteering", &value, 1)) {
            v.leftSideSteering = value != 0;
            return true;
        }
        if (I("LeftFootBrake", &value, 1)) {
            v.leftFootBrake = value != 0;
            return true;
        }
    }
    if (F("ShiftStickPosition", v.shiftStickPosition, 3) || B("PaddleShift", &v.paddleShift) ||
        F("ClutchPedalPosition", v.clutchPedalPosition, 3) || F("BrakePedalPosition", v.brakePedalPosition, 3) ||
        F("AcceleratorPedalPosition", v.acceleratorPedalPosition, 3) ||
        F("LeftLegBendAngle", &v.leftLegBendAngle, 1) || F("RightLegBendAngle", &v.rightLegBendAngle, 1) ||
        B("UseFeetAnimation", &v.useFeetAnimation) || B("UseExtSteerAnimation", &v.useExtSteerAnimation) ||
        F("FuelCapPositionL", v.fuelCapPositionL, 3) || F("FuelCapAngleL", &v.fuelCapAngleL, 1) ||
        F("FuelCapPositionR", v.fuelCapPositionR, 3) || F("FuelCapAngleR", &v.fuelCapAngleR, 1) ||
        I("FuelAnimations", &v.fuelAnimations, 1) || I("FuelRigType", &v.fuelRigType, 1))
        return true;
    {
        int32_t value = 0;
        if (I("ComparativeTime", &value, 1)) {
            // The file gives hundredths: 9050 becomes 90.5.
            v.comparativeTime = static_cast<float>(value) / 100.0f;
            return true;
        }
        // R replaces the whole tint, so it must come before G and B.
        if (I("BodyTintR", &value, 1)) {
            // The three lines build one value: 16, 32 and 48 give 0x102030. Unlike the colour
            // above, the top byte stays 0.
            v.bodyTint = static_cast<uint32_t>(value) << 16;
            return true;
        }
        if (I("BodyTintG", &value, 1)) {
            v.bodyTint |= static_cast<uint32_t>(value) << 8;
            return true;
        }
        if (I("BodyTintB", &value, 1)) {
            v.bodyTint |= static_cast<uint32_t>(value);
            return true;
        }
    }
    // From here on the texts are stored as written, without the folder in front.
    if (QS("ChangeCarAtRace", v.changeCarAtRace, false))
        return true;
    if (QS("2ndVEHFile", v.secondVehicleFile, false)) {
        v.secondVehicleFile = UpperCase(v.secondVehicleFile);
        return true;
    }
    if (QS("DefaultLivery", v.defaultLivery, false) || QS("DriverLivery", v.driverLivery, false) ||
        QS("PitcrewLivery", v.pitcrewLivery, false))
        return true;
    // The line is used up even when its value is malformed; TrackLiveryLine reports a missing
    // comma itself.
    if (Has("TrackLivery")) {
        TrackLiveryLine();
        return true;
    }
    return false;
}

// Returns 0, or -1 when the entry's own file cannot be opened. An include that fails is skipped
// and does not change the result.
int CarReader::Read()
{
    // Only the gauges and the rim and tyre types go back to their defaults, and this happens even
    // if the open fails. Every other field keeps what it holds unless a line sets it.
    for (GaugeSpec& gauge : v.gauges)
        gauge = GaugeSpec();
    v.rimType[0] = '\0';
    v.tyreType[0] = '\0';
    if (!Open(v.filePath))
        return -1;
    carFolder = stack.back().folder;
    // Runs the include stack depth first. If the second line of A includes B, the order is A1, A2,
    // all of B, then A3. A file that ends is popped, and the loop then resumes its includer; an
    // empty stack ends the read.
    while (!stack.empty()) {
        if (!stack.back().file->ReadLine(lp.GetLineBuffer(), LineParser::kLineSize)) {
            stack.back().file->Close();
            stack.pop_back();
            continue;
        }
        if (lp.ClassifyLine() == LineParser::kLineContent)
            ReadLine();
    }
    // Must wait until all files are read, as the number and team may come from any of them. Number
    // "7" and team "Red" give "#7 Red"; at most 4 characters of the number and 50 of the team are
    // used.
    if (v.description[0] == '\0')
        std::snprintf(v.description, sizeof(v.description), "#%.4s %.50s", v.number, v.team);
    return 0;
}

// Equal numbers take the entry of the second half first, as the list has always been
// ordered.
void MergeSortByNumber(std::vector<std::unique_ptr<VehicleInfo>>& list, size_t begin, size_t end,
                       std::vector<std::unique_ptr<VehicleInfo>>& scratch)
{
    // Sorts the entries from begin up to but not including end. scratch needs at least that many
    // slots and is filled from 0 at every level, which works because each inner call has moved its
    // entries back before the outer merge starts.
    const size_t n = end - begin;
    if (n < 2)
        return;
    const size_t mid = begin + n / 2;
    MergeSortByNumber(list, begin, mid, scratch);
    MergeSortByNumber(list, mid, end, scratch);
    // Compares by value, not as text: "007" equals "7", "10" comes after "9", and a number without
    // leading digits counts as 0.
    auto key = [](const VehicleInfo& info) { return std::strtol(info.number, nullptr, 10); };
    size_t a = begin, b = mid, out = 0;
    while (a < mid && b < end) {
        // The "<=" takes the second half on a tie, so a run of equal numbers ends up reversed: A7,
        // B7, C7 becomes C7, B7, A7. Changing it to "<" would reorder the list and alter which
        // entry the find methods meet first.
        if (key(*list[b]) <= key(*list[a]))
            scratch[out++] = std::move(list[b++]);
        else
            scratch[out++] = std::move(list[a++]);
    }
    while (a < mid)
        scratch[out++] = std::move(list[a++]);
    while (b < end)
        scratch[out++] = std::move(list[b++]);
    for (size_t i = 0; i < out; ++i)
        list[begin + i] = std::move(scratch[i]);
}

} // namespace

// Case is ignored. An unknown or empty word changes nothing, so the caller's default stays in
// force.
void ParseSizeWord(const char* word, int32_t& size)
{
    if (strcasecmp(word, "SMALL") == 0)
        size = 0;
    else if (strcasecmp(word, "MEDIUM") == 0)
        size = 1;
    else if (strcasecmp(word, "LARGE") == 0)
        size = 2;
}

// Follows the same rule for unknown words as ParseSizeWord. Note that the centre is 2, not the
// middle value.
void ParseAlignmentWord(const char* word, int32_t& alignment)
{
    if (strcasecmp(word, "LEFT") == 0)
        alignment = 0;
    else if (strcasecmp(word, "RIGHT") == 0)
        alignment = 1;
    else if (strcasecmp(word, "CENTER") == 0)
        alignment = 2;
}

VehicleInfo::VehicleInfo() = default;

// A new reader for each call starts with an empty stack and with the camera and mirror flags
// cleared.
int VehicleInfo::Read() { return CarReader(*this).Read(); }

// Looks up the first driver by name in the game database. A missing name, driver or "Nationality"
// value all end in "Custom", so the result is not null for them. The caller does not own the text.
const char* VehicleInfo::GetNationality() const
{
    const ConfigNode* node = driver[0][0] ? gGameDatabase.Find(driver[0]) : nullptr;
    const ConfigNode* nationality = node ? node->FindChild("Nationality") : nullptr;
    return nationality ? nationality->GetValue() : "Custom";
}

// Returns the category's position counted from 1. With three categories, a match on the second
// gives 2 and no match gives 4 with the texts "Default". Without a "Category" node it returns 0,
// with an empty name and "-" as value. Either buffer may be null.
int VehicleInfo::GetCategoryNames(char* name, int nameSize, char* value, int valueSize, bool comparative) const
{
    std::string text = classes;
    if (comparative) {
        if (const ConfigNode* comparatives = gGameDatabase.Find("ComparativeCategory")) {
            for (const ConfigNode* child = comparatives->GetChild(0); child; child = child->GetNext()) {
                if (FindTextNoCase(classes, child->GetName())) {
                    // The comparative category is added in front of the car's own classes, so both
                    // can match below. Which one wins depends on the order of the categories in
                    // the database, not on their order in this text.
                    text = std::string(child->GetValue()) + ", " + classes;
                    break;
                }
            }
        }
    }
    if (name && nameSize > 0)
        name[0] = '\0';
    if (value && valueSize > 0)
        VehloadCopyText(value, static_cast<size_t>(valueSize), "-");
    const ConfigNode* categories = gGameDatabase.Find("Category");
    if (!categories)
        return 0;
    int position = 0;
    for (const ConfigNode* child = categories->GetChild(0); child; child = child->GetNext()) {
        ++position;
        // The category name may be found anywhere in the text, so "GT" also matches a class "GT3";
        // a more specific category has to stand earlier in the database.
        if (FindTextNoCase(text.c_str(), child->GetName())) {
            if (name && nameSize > 0)
                VehloadCopyText(name, static_cast<size_t>(nameSize), child->GetName());
            if (value && valueSize > 0)
                VehloadCopyText(value, static_cast<size_t>(valueSize), child->GetValue());
            return position;
        }
    }
    if (name && nameSize > 0)
        VehloadCopyText(name, static_cast<size_t>(nameSize), "Default");
    if (value && valueSize > 0)
        VehloadCopyText(value, static_cast<size_t>(valueSize), "Default");
    return position + 1;
}

// The two settings are joined as they are; no separator is added between them.
std::string RaceSetup::GetVehicleFolder() { return gConfig.seasonDir + gConfig.vehiclesDir; }

// Replaces the whole list and returns its size. Entries whose file cannot be opened are left out.
// The current index is not touched, so it may point at another car afterwards.
int RaceSetup::LoadVehicleList()
{
    DestroyVehicleList();
    // The content listing is sorted, so "the first file of a name" is the same on every
    // machine.
    const std::vector<std::string> files =
        FindContentFiles(GetVehicleFolder(), ".car", true);
    std::unordered_set<std::string> seen;
    for (const std::string& path : files) {
        // Duplicates are judged by file name alone, ignoring folder and case: of "A/X.CAR" and
        // "B/x.car" only the first is used. The name counts as seen before the file is read, so a
        // failed read does not bring in the second.
        if (!seen.insert(UpperCase(GetFileNamePart(path.c_str()))).second)
            continue;
        auto info = std::make_unique<VehicleInfo>();
        // The path must be set before Read, which opens the file it names and takes the car's
        // folder from it.
        info->filePath = UpperCase(path);
        if (info->Read() == 0)
            gVehicleList.push_back(std::move(info));
    }
    std::vector<std::unique_ptr<VehicleInfo>> scratch(gVehicleList.size());
    MergeSortByNumber(gVehicleList, 0, gVehicleList.size(), scratch);
    return GetVehicleCount();
}

int RaceSetup::GetVehicleCount() { return static_cast<int>(gVehicleList.size()); }

VehicleInfo* RaceSetup::GetVehicleAt(int n)
{
    return n >= 0 && n < GetVehicleCount() ? gVehicleList[static_cast<size_t>(n)].get() : nullptr;
}

VehicleInfo* RaceSetup::GetCurrentVehicle() { return GetVehicleAt(gCurrentVehicle); }
void RaceSetup::SetCurrentVehicleIndex(int index) { gCurrentVehicle = index; }
int RaceSetup::GetCurrentVehicleIndex() { return gCurrentVehicle; }

// Compares the full path without regard to case. Returns -1 for null or an unknown path.
int RaceSetup::FindVehicleIndex(const char* path)
{
    if (!path)
        return -1;
    for (int i = 0; i < GetVehicleCount(); ++i)
        if (strcasecmp(gVehicleList[static_cast<size_t>(i)]->filePath.c_str(), path) == 0)
            return i;
    return -1;
}

// Also changes the selection. An unknown path leaves it alone and returns the current vehicle, so
// a result that is not null does not prove the path was found.
VehicleInfo* RaceSetup::FindVehicleByName(const char* path)
{
    const int index = FindVehicleIndex(path);
    if (index >= 0)
        gCurrentVehicle = index;
    return GetCurrentVehicle();
}

// Differs from FindVehicleByName only for a null path, which gives null here instead of the
// current vehicle. A known path becomes the selection here too.
VehicleInfo* RaceSetup::GetVehicle(const char* path) { return path ? FindVehicleByName(path) : nullptr; }

// Matches the start of the file name, not of the path. A null or empty prefix has length 0 and so
// matches the first entry, and a prefix that matches nothing selects index 0 as well.
void RaceSetup::SelectVehicleByPrefix(const char* prefix)
{
    const size_t length = prefix ? std::strlen(prefix) : 0;
    for (int i = 0; i < GetVehicleCount(); ++i) {
        if (strncasecmp(GetFileNamePart(gVehicleList[static_cast<size_t>(i)]->filePath.c_str()), prefix ? prefix : "",
                        length) == 0) {
            gCurrentVehicle = i;
            return;
        }
    }
    gCurrentVehicle = 0;
}

// Entries without an id hold -1, so asking for -1 finds the first of those.
VehicleInfo* RaceSetup::FindVehicleById(int id)
{
    for (const auto& info : gVehicleList)
        if (info->modelId == id)
            return info.get();
    return nullptr;
}

// The text may be any part of the path, a folder included, and the first hit in list order wins.
// Unlike FindVehicleByName, it leaves the selection alone.
VehicleInfo* RaceSetup::FindVehicleByFile(const char* text)
{
    if (!text)
        return nullptr;
    for (const auto& info : gVehicleList)
        if (FindTextNoCase(info->filePath.c_str(), text))
            return info.get();
    return nullptr;
}

// Takes ownership and returns a pointer that the list still owns. The entry goes to the end
// without sorting or a check for duplicates, so existing indices stay valid.
VehicleInfo* RaceSetup::AppendVehicle(std::unique_ptr<VehicleInfo> entry)
{
    if (!entry)
        return nullptr;
    gVehicleList.push_back(std::move(entry));
    return gVehicleList.back().get();
}

bool RaceSetup::RemoveVehicle(int n)
{
    if (n < 0 || n >= GetVehicleCount())
        return false;
    gVehicleList.erase(gVehicleList.begin() + n);
    // Keeps the same car selected while the entries behind n move down: with 3 selected, removing
    // 1 makes it 2. Removing the selected car itself selects index 0.
    if (gCurrentVehicle > n)
        --gCurrentVehicle;
    else if (gCurrentVehicle == n)
        gCurrentVehicle = 0;
    return true;
}

void RaceSetup::DestroyVehicleList()
{
    // The class tree is dropped first, while the vehicle entries still exist.
    DropClassTree();
    gVehicleList.clear();
}

// The reference is to the entry's own string and ends with the entry. An index out of range gives
// an empty path.
const std::string& RaceSetup::GetVehiclePath(int index)
{
    const VehicleInfo* info = GetVehicleAt(index);
    return info ? info->filePath : kNoPath;
}

// Goes further than DestroyVehicleList: the selection returns to 0 and the model registry is
// emptied, so the next load hands out ids from a clean start.
void ResetVehicleList()
{
    gVehicleList.clear();
    gCurrentVehicle = 0;
    gModelIds.clear();
    gModelNames.clear();
}

} // namespace tarn
