// The crew's loading: the script list and its scripts, the members' meshes and actors,
// the wheel objects, and the controllers and livery that fit the crew to its car.
#include "App/Source/Pit/pitcrew.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Engine/cubeTexture.h"
#include "Framework/LineParser.h"
#include "Framework/Trace.h"
#include "Platform/Animation/Motion.h"

namespace tarn {

namespace {

constexpr uint32_t kRootFlags = 0x10000004u;
constexpr uint32_t kMemberFlags = 16u;
// LoadMesh gives this distance to a new instance, and a LODOUT line read after the member's MESH
// line replaces it.
constexpr float kDefaultLodOut = 100.0f;
// Radians per degree. Scripts and the vehicle entry give angles in degrees and are converted as
// they are read, so the angles kept in members and steps are radians: ROTATION 90 is stored as
// about 1.571.
constexpr float kDegrees = 0.01745433f;
// Scripts count take, release and clear moments in motion frames, while steps keep seconds, so
// frame 45 becomes 1.5.
constexpr float kFramesPerSecond = 30.0f;

struct NamedCode {
    const char* name;
    int32_t code;
};

// The code column counts, not the position in the table: 35 has no name here and CHAIN is 36. Code
// that needs a task's number has to go through the lookup and must not index this table.
constexpr NamedCode kTaskNames[] = {
    {"SETUP", 0},
    {"WAIT_CAR", 1},
    {"DIRECT_CAR", 2},
    {"STOP_CAR", 3},
    {"WORK_START", 4},
    {"SEND_CAR", 5},
    {"OVERSHOOT_START", 6},
    {"OVERSHOOT_END", 7},
    {"CLEARUP", 8},
    {"FRONT_JACK_UP", 9},
    {"FRONT_JACK_DOWN", 10},
    {"REAR_JACK_UP", 11},
    {"REAR_JACK_DOWN", 12},
    {"PITBOARD_DOWN", 13},
    {"PITBOARD_UP", 14},
    {"FUEL_FILL", 15},
    {"FUEL_VENT", 16},
    {"NO_FUEL", 17},
    {"WHEEL_LEFT_BOTH", 18},
    {"WHEEL_LEFT_FRONT", 19},
    {"WHEEL_LEFT_REAR", 20},
    {"WHEEL_RIGHT_BOTH", 21},
    {"WHEEL_RIGHT_FRONT", 22},
    {"WHEEL_RIGHT_REAR", 23},
    {"10SEC_PITBOARD_DOWN", 24},
    {"10SEC_PITBOARD_UP", 25},
    {"10SEC_FMAN_FLEFT", 26},
    {"10SEC_NMAN", 27},
    {"10SEC_RMAN", 28},
    {"10SEC_RMAN2", 29},
    {"10SEC_SMAN", 30},
    {"10SEC_SMAN2", 31},
    {"10SEC_SMAN3", 32},
    {"10SEC_SMAN4", 33},
    {"10SEC_STARTERREAR", 34},
    {"CHAIN", 36},
};

constexpr NamedCode kTimerNames[] = {
    {"FRONT_RIGHT_DELAY", 1}, {"FRONT_LEFT_DELAY", 2}, {"REAR_RIGHT_DELAY", 3},
    {"REAR_LEFT_DELAY", 4},   {"FUEL_FILL_DELAY", 5},  {"FUEL_VENT_DELAY", 6},
};

// The wheel role has no name here because MakeWheel sets it. A name missing from the table, such
// as PB, gets kRoleOther.
constexpr NamedCode kRoleNames[] = {
    {"TE", 1}, {"WTL", 2}, {"WTR", 3}, {"FTL", 4}, {"FTR", 5}, {"FR", 6}, {"FHL", 7}, {"FHR", 8},
};

// The wheel objects by name: wheel index and whether it is the new wheel.
struct WheelName {
    const char* name;
    int wheel;
    bool isNew;
};
// The names are compared exactly with a member's name, which Unquoted has already put in capitals,
// so they must stay in capitals here. The wheel index also picks the mesh list in
// WheelMeshLists::heads, and both members of a wheel, old and new, are built from that same list.
constexpr WheelName kWheelNames[] = {
    {"WFLOFF", 0, false}, {"WFLON", 0, true}, {"WFROFF", 1, false}, {"WFRON", 1, true},
    {"WRLOFF", 2, false}, {"WRLON", 2, true}, {"WRROFF", 3, false}, {"WRRON", 3, true},
};

// Case is ignored and the first match wins. An unknown name is no error: the caller's fallback
// code comes back, so a misspelt word in a script still gives a usable value.
int32_t CodeOf(const NamedCode* table, size_t count, const char* name, int32_t otherwise)
{
    for (size_t i = 0; i < count; ++i)
        if (strcasecmp(table[i].name, name) == 0)
            return table[i].code;
    return otherwise;
}

// Removes quotes wherever they stand, not just at the ends, and puts the rest in capitals. Member
// names are later compared exactly, so a name has to pass through here both where it is defined
// and where it is referred to. The cast to unsigned char is needed because toupper is undefined
// for negative values.
std::string Unquoted(const char* text)
{
    std::string out;
    for (const char* c = text; *c; ++c)
        if (*c != '"')
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return out;
}

// Gives null for a null car, so callers keep a default for a crew without a vehicle entry.
const VehicleInfo* EntryOf(const Slot* car)
{
    return car ? RaceSetup::GetVehicleAt(car->GetVehicleIndex()) : nullptr;
}

cubeScene* TrackScene() { return gVidMan.GetTrackScene(); }

// Destroys an instance the crew made in the track scene, when that scene still holds it.
// When the program ends without the session's end, the engine takes its scenes, and
// every instance in them, down before the cars and their crews are let go; the crew's
// pointers then name freed instances, and a new scene or instance may stand at the same
// address. The scene's instance generation tells without touching either.
void DestroyCrewInstance(cubeInstance* instance, uint64_t generation)
{
    // The generation has to be tested before instance->scene is read, since reading that field of
    // a freed instance would already be an access to dead memory.
    if (!instance || !cubeScene::IsInstanceGenerationLive(generation))
        return;
    // The scene removes an instance it holds; one that belongs to no scene is told to destroy
    // itself.
    if (cubeScene* scene = instance->scene)
        scene->DestroyInstance(instance);
    else
        instance->Destroy();
}

void SetLodOut(cubeInstance* instance, float distance)
{
    if (!instance)
        return;
    for (int i = 0; i < instance->geometries.GetCount(); ++i)
        instance->geometries.GetAt(i)->lodOut = distance;
}

// Keeps the closing separator so that a file name can be appended directly, and accepts both kinds
// of slash: "Pit/crew.txt" gives "Pit/", while a bare file name or null gives an empty string.
std::string FolderOf(const char* path)
{
    const std::string p = path ? path : "";
    const size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

} // namespace

int32_t PitCrewTaskCode(const char* name) { return CodeOf(kTaskNames, std::size(kTaskNames), name, kTaskNone); }
int32_t PitCrewTimerKind(const char* name) { return CodeOf(kTimerNames, std::size(kTimerNames), name, kTimerNever); }
int32_t PitCrewRoleOf(const char* name) { return CodeOf(kRoleNames, std::size(kRoleNames), name, kRoleOther); }

// ---- The crew ----

PitCrew::PitCrew()
{
    std::fill(taskTimes, taskTimes + kTaskCount, kCrewNever);
}

PitCrew::~PitCrew() { Clear(); }

// Brings the crew back to its empty state and may be called repeatedly, as the pointers it
// releases are set to null. The car, the root's name and the fuel cap data are not touched; Init
// sets the car and the name afresh after calling this.
void PitCrew::Clear()
{
    // The members go before the root because their instances were attached to it as children.
    if (members)
        for (int i = 0; i < kMaxMembers; ++i)
            members[i].Clear();
    members.reset();
    memberCount = 0;
    lead = nullptr;
    // The generation must still be the one stored with the root at this point, so it is zeroed
    // after the call.
    DestroyCrewInstance(root, sceneGeneration);
    root = nullptr;
    sceneGeneration = 0;
    partner = kNoPartner;
    phase = 0;
    flags = 0;
    onDuty = false;
    ready = false;
    variant = 0;
    serviceStart = 0.0f;
    lastServiceTime = -1.0f;
    std::fill(taskTimes, taskTimes + kTaskCount, kCrewNever);
    std::fill(delays, delays + kTimerKinds, 0.0f);
    placed = false;
}

// Takes the caller's lists apart and leaves each head null, so a second call finds nothing to do.
// The next pointer is read before its entry is deleted. Init and the wheel loading take the lists
// as const and free nothing in them.
void PitCrew::FreeWheelMeshRecords(WheelMeshLists& lists)
{
    // One entry after the other: a scene file may name very many meshes.
    for (WheelMeshEntry*& head : lists.heads) {
        while (head) {
            WheelMeshEntry* next = head->next;
            delete head;
            head = next;
        }
    }
}

// Returns 0 once the script list has been read and -1 when the list or the root instance is not to
// be had. Single scripts, meshes or motions that fail to load do not make it fail. Clear runs
// first because it zeroes the flags and drops the old members, so the reduced flag must be set
// after it.
int PitCrew::Init(Slot* carSlot, const char* scriptList, const WheelMeshLists& wheels, const char* crewName,
                  bool reduced)
{
    Clear();
    car = carSlot;
    if (const VehicleInfo* entry = EntryOf(car)) {
        std::copy(entry->fuelCapPositionL, entry->fuelCapPositionL + 3, fuelCap[0]);
        std::copy(entry->fuelCapPositionR, entry->fuelCapPositionR + 3, fuelCap[1]);
        fuelCapAngle[0] = entry->fuelCapAngleL * kDegrees;
        fuelCapAngle[1] = entry->fuelCapAngleR * kDegrees;
    }
    const std::string folder = FolderOf(scriptList);
    // The list's folder is a search path just while the scripts are read. ReadScript's outcome is
    // kept in a variable so that the archive is closed and the path removed on failure too.
    if (!folder.empty())
        cubeEngine::AddSearchPath(folder.c_str(), 0);
    cubeMasArchive* archive = nullptr;
    // The archive is optional. The pointer is set to null when opening fails, so that the closing
    // below is skipped.
    if (cubeEngine::OpenMASFile(&archive, "PITANIMS.ZRK", 0) != 0)
        archive = nullptr;
    if (reduced)
        flags |= kReduced;
    else
        flags &= ~kReduced;
    rootName = crewName ? crewName : "";
    const bool read = ReadScript(scriptList, wheels);
    if (archive)
        cubeEngine::CloseMASFile(archive, 0);
    if (!folder.empty())
        cubeEngine::RemoveSearchPath(folder.c_str(), 0);
    return read ? 0 : -1;
}

bool PitCrew::ReadScript(const char* scriptList, const WheelMeshLists& wheels)
{
    // The three steps that follow depend on each other: the list is read, then the root is made,
    // then the member array. A failure in the first two returns before kLoaded is set and leaves
    // no members.
    cubeFileData* list = scriptList ? cubeEngine::OpenFile(scriptList) : nullptr;
    if (!list) {
        TRACE(2, "Pit crew %s: cannot open %s", rootName.c_str(), scriptList ? scriptList : "");
        return false;
    }
    const std::string listText(list->data.get(), static_cast<size_t>(list->size));
    cubeEngine::CloseFile(list);
    cubeScene* scene = TrackScene();
    if (!scene || scene->CreateEmptyInstance(&root, rootName.c_str(), kRootFlags) != 0 || !root) {
        TRACE(2, "Pit crew %s: no root instance", rootName.c_str());
        root = nullptr;
        return false;
    }
    // Stored together with the root, since DestroyCrewInstance later decides by this number
    // whether the pointer may still be used.
    sceneGeneration = scene->GetInstanceGeneration();
    // The array gets its full size at once and does not grow, because lead and the parser's
    // current member point into it and steps refer to members by their index.
    members = std::make_unique<PitCrewMember[]>(kMaxMembers);
    for (int i = 0; i < kMaxMembers; ++i)
        members[i].crew = this;

    const std::string folder = FolderOf(scriptList);
    LineParser parser;
    size_t at = 0;
    while (at < listText.size()) {
        size_t end = listText.find('\n', at);
        if (end == std::string::npos)
            end = listText.size();
        parser.SetLine(listText.substr(at, end - at).c_str());
        at = end + 1;
        if (parser.ClassifyLine() != LineParser::kLineContent)
            continue;
        // The list is content that users replace: the scripts it names stay inside the
        // game's folders.
        if (!cubeFileLocator::IsContainedName(Unquoted(parser.GetLine()).c_str())) {
            TRACE(1, "Pit crew script %s ignored: outside the game's folders", parser.GetLine());
            continue;
        }
        // A script is looked for beside the list first and then by its bare name through the
        // engine's search. One found in neither place is skipped and the crew loads from the
        // remaining ones.
        const std::string file = folder + Unquoted(parser.GetLine());
        cubeFileData* script = cubeEngine::OpenFile(file.c_str());
        if (!script)
            script = cubeEngine::OpenFile(Unquoted(parser.GetLine()).c_str());
        if (!script)
            continue;
        const std::string text(script->data.get(), static_cast<size_t>(script->size));
        cubeEngine::CloseFile(script);
        ReadScriptText(text, wheels);
        // A reduced crew is built from the first script that opens; entries that were refused or
        // not found before it do not count.
        if (flags & kReduced)
            break;
    }

    flags |= kLoaded;
    Park(false);
    for (int i = 0; i < memberCount; ++i)
        members[i].ApplyBasePose();
    // Chosen after the scripts are read, when members dropped for a failed mesh are gone from the
    // count. The first member with the lead role wins, and lead stays null when there is none.
    lead = nullptr;
    for (int i = 0; i < memberCount && !lead; ++i)
        if (members[i].role == kRoleLead)
            lead = &members[i];
    return true;
}

// The letter that replaces "$" in a mesh name. Rig types 0 and 1, and a car without an entry, give
// R; other types give F.
char PitCrew::FuelLetter() const
{
    const VehicleInfo* entry = EntryOf(car);
    const int32_t rig = entry ? entry->fuelRigType : 0;
    return rig == 0 || rig == 1 ? 'R' : 'F';
}

// The number that replaces "$" in a motion name. A non-zero value in the vehicle entry decides it
// outright. Otherwise the cap's position does: closer than 0.4 to the car's middle gives 4, else a
// height up to 0.59 gives 2 and a higher cap 1. A cap at x 0.8 and y 0.5 gives 2, and at y 0.7 it
// gives 1.
int PitCrew::FuelDigit(bool left) const
{
    if (const VehicleInfo* entry = EntryOf(car))
        if (entry->fuelAnimations != 0)
            return entry->fuelAnimations;
    const float* cap = fuelCap[left ? 0 : 1];
    if (std::fabs(cap[0]) < 0.4f)
        return 4;
    if (cap[1] <= 0.59f)
        return 2;
    return 1;
}

// Searches just the members in front of the given index. A carried object therefore has to be
// defined earlier in the scripts than the member that carries it, and a member cannot find itself.
PitCrewMember* PitCrew::FindMember(const std::string& memberName, int before)
{
    for (int i = 0; i < before && i < memberCount; ++i)
        if (members[i].name == memberName)
            return &members[i];
    return nullptr;
}

// Gives -1 for null and for a slot at or beyond memberCount, so the result can be stored as "no
// member" without a further test.
int PitCrew::IndexOf(const PitCrewMember* member) const
{
    if (!members || !member)
        return -1;
    const std::ptrdiff_t i = member - members.get();
    return i >= 0 && i < memberCount ? static_cast<int>(i) : -1;
}

// Works line by line with one current member. An ACTOR line opens it, a closing brace or a failed
// mesh ends it, and lines without a current member are skipped. MESH should come before LODOUT,
// ALWAYSON and MOVE lines, since these act on the instance or actor it creates. Members are added
// to those of earlier scripts.
void PitCrew::ReadScriptText(const std::string& text, const WheelMeshLists& wheels)
{
    LineParser parser;
    PitCrewMember* member = nullptr;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string raw = text.substr(at, end - at);
        at = end + 1;
        parser.SetLine(raw.c_str());
        const int kind = parser.ClassifyLine();
        const std::string line = parser.GetLine();
        // A line that ends in "}" closes the member just as a lone brace does, and nothing else on
        // that line is read.
        if (kind == LineParser::kLineBlockEnd || (!line.empty() && line.back() == '}')) {
            member = nullptr;
            continue;
        }
        if (kind != LineParser::kLineContent)
            continue;

        const size_t actorAt = line.find("ACTOR ");
        // A MOVE line carries options such as ROTATION and POSITION that are also lines of their
        // own. That is why the branches for the other lines first make sure that the line holds no
        // MOVE.
        if (actorAt != std::string::npos && line.find("MOVE") == std::string::npos) {
            // The array holds twenty members: a further one is refused whole.
            if (memberCount >= kMaxMembers) {
                TRACE(1, "Pit crew: more than %d members; %s ignored", kMaxMembers, line.c_str());
                member = nullptr;
                continue;
            }
            // Skips extra blanks after the keyword and takes the text up to the next one, so ACTOR
            // "te" { gives TE.
            std::string word = line.substr(actorAt + 6);
            word.erase(0, word.find_first_not_of(' '));
            word = Unquoted(word.substr(0, word.find(' ')).c_str());
            // The slot is counted before its mesh is known to load, because IndexOf needs it
            // inside the count; a failed mesh gives it back below. Clear also wipes what an
            // earlier, dropped member left in the slot, and the name and role must be set after
            // it.
            member = &members[memberCount++];
            member->Clear();
            member->crew = this;
            member->name = word;
            member->role = PitCrewRoleOf(word.c_str());
            member->leadOrBoard = word == "TE" || word == "PB";
            continue;
        }
        if (!member)
            continue;
        char first[LineParser::kLineSize] = {};
        char second[LineParser::kLineSize] = {};

        if (line.find("MOVE") == std::string::npos && parser.ReadStrings("MESH", first, sizeof first, second, sizeof second)) {
            std::string mesh = Unquoted(first);
            const std::string actor = Unquoted(second);
            const size_t dollar = mesh.find('$');
            // A single "$" is filled in. For rig type 1, CAP$ becomes CAPR.
            if (dollar != std::string::npos)
                mesh[dollar] = FuelLetter();
            const int index = IndexOf(member);
            bool loaded = false;
            bool isWheel = false;
            for (const WheelName& w : kWheelNames) {
                if (member->name == w.name) {
                    isWheel = true;
                    loaded = member->MakeWheel(wheels.heads[w.wheel], w.wheel, w.isNew);
                }
            }
            // A wheel takes its meshes from the car's lists and ignores the names on the MESH
            // line, so just the other members' names are checked. An empty actor name is allowed
            // and means a mesh without a skeleton.
            if (!isWheel && (!cubeFileLocator::IsContainedName(mesh.c_str()) ||
                             (!actor.empty() && !cubeFileLocator::IsContainedName(actor.c_str())))) {
                TRACE(1, "Pit-crew mesh %s ignored: outside the game's folders", mesh.c_str());
            } else if (!isWheel) {
                WheelMeshEntry entry;
                std::snprintf(entry.meshFile, sizeof entry.meshFile, "%s", mesh.c_str());
                loaded = member->LoadMesh(entry, actor.empty() ? nullptr : actor.c_str());
            }
            if (!loaded) {
                // The rest of the crew loads without it.
                member->Clear();
                // Giving the slot back lets the next ACTOR line reuse it. The lines left in this
                // block are skipped because member is now null.
                if (index == memberCount - 1)
                    --memberCount;
                member = nullptr;
            }
            continue;
        }
        float lodOut = 0.0f;
        if (line.find("MOVE") == std::string::npos && parser.ReadFloats("LODOUT", &lodOut)) {
            SetLodOut(member->instance, lodOut);
            continue;
        }
        if (line.find("MOVE") == std::string::npos) {
            if (line.find("OFFSET") != std::string::npos) {
                // Numbers missing from the end of the line keep their former values, which are 0
                // after Clear. The same holds for POSITION below.
                std::sscanf(line.c_str() + line.find("OFFSET"), "OFFSET %f %f %f", &member->offset[0], &member->offset[1],
                            &member->offset[2]);
            } else if (line.find("ROTATION") != std::string::npos) {
                float degrees = 0.0f;
                if (std::sscanf(line.c_str() + line.find("ROTATION"), "ROTATION %f", &degrees) == 1)
                    member->baseAngles[1] = degrees * kDegrees;
            } else if (line.find("POSITION") != std::string::npos) {
                std::sscanf(line.c_str() + line.find("POSITION"), "POSITION %f %f %f", &member->basePosition[0],
                            &member->basePosition[1], &member->basePosition[2]);
            } else if (line.find("ALWAYSON") != std::string::npos) {
                member->alwaysOn = true;
                if (member->instance)
                    member->instance->Show();
            }
            continue;
        }
        if (!parser.ReadStrings("MOVE", first, sizeof first, second, sizeof second))
            continue;

        PitCrewStep step;
        std::string motion = Unquoted(first);
        // Every "#" becomes R, whereas "$" is replaced once. With a cap that gives 2, FUEL$_L has
        // its L two places after the "$", so the left cap is asked and the file is FUEL2_L.FXM.
        for (char& c : motion)
            if (c == '#')
                c = 'R';
        const size_t dollar = motion.find('$');
        if (dollar != std::string::npos) {
            // The side is the letter two places after the "$"; a name too short for it
            // takes the right side.
            const bool left = dollar + 2 < motion.size() && motion[dollar + 2] == 'L';
            motion.replace(dollar, 1, std::to_string(FuelDigit(left)));
        }
        step.motionFile = motion + ".FXM";
        // A missing task word and an unknown one both end as kTaskNone.
        step.task = second[0] ? PitCrewTaskCode(second) : kTaskNone;

        int value = 0;
        float number = 0.0f;
        char word[LineParser::kLineSize] = {};
        char frame[LineParser::kLineSize] = {};
        // From here on, an option that is absent from the line leaves the step's own default
        // alone, so value and number are used just after a read that succeeded.
        if (parser.ReadInts("DEBUG", &value))
            step.debug = value;
        if (parser.ReadFloats("BLENDIN", &number))
            step.blendIn = number;
        if (parser.ReadFloats("BLENDOUT", &number))
            step.blendOut = number;
        if (parser.ReadInts("LOOP", &value))
            step.loops = value;
        if (parser.ReadStrings("TIMER", word, sizeof word))
            step.timer = PitCrewTimerKind(word);
        if (parser.ReadInts("RESETPOS", &value))
            step.resetPosition = value;
        if (parser.ReadFloats("ROTATION", &number))
            step.rotation = number * kDegrees;
        if (parser.ReadInts("POSITION", &value))
            step.positionMode = value;
        if (parser.ReadInts("REPOSITION", &value))
            step.repositioning = value != 0 ? 1 : 0;
        if (parser.ReadInts("SCALEZTRANS", &value))
            step.scaleWalk = value;
        // Slot 0 is written ATTACH1 and DETACH1 in the script. ATTACH1 with a member name and 45
        // stores that member's index and 1.5 seconds. An object not defined earlier leaves the
        // slot's carried index and take time at their defaults, though its DETACH time is still
        // read.
        for (int k = 0; k < PitCrewStep::kCarried; ++k) {
            char key[16];
            std::snprintf(key, sizeof key, "ATTACH%d", k + 1);
            // Cleared for each slot so that a missing frame number reads as 0 and not as the
            // previous slot's text.
            word[0] = frame[0] = 0;
            if (parser.ReadStrings(key, word, sizeof word, frame, sizeof frame)) {
                if (PitCrewMember* object = FindMember(Unquoted(word), IndexOf(member))) {
                    step.carried[k] = IndexOf(object);
                    step.takeTime[k] = static_cast<float>(std::atof(frame)) / kFramesPerSecond;
                }
            }
            std::snprintf(key, sizeof key, "DETACH%d", k + 1);
            word[0] = 0;
            if (parser.ReadStrings(key, word, sizeof word))
                step.releaseTime[k] = static_cast<float>(std::atof(word)) / kFramesPerSecond;
        }
        if (parser.ReadInts("NODETACHUPDATE", &value))
            step.keepReleased = value != 0 ? 1 : 0;
        if (parser.ReadInts("IK", &value))
            step.ikMode = value;
        {
            float kind = 0.0f, yaw = 0.0f;
            // The second half of the test accepts the line when a non-zero kind was filled in
            // although the read reported failure; the yaw then keeps what was read or 0.
            if (parser.ReadFloats("WALK", &kind, &yaw) || kind != 0.0f) {
                step.walkKind = static_cast<int32_t>(kind);
                step.walkEndYaw = yaw * kDegrees;
            }
        }
        if (parser.ReadStrings("BLOCK", word, sizeof word))
            step.blockingTask = PitCrewTaskCode(word);
        if (parser.ReadInts("NOFORCEDUPDATE", &value))
            step.noForcedUpdate = value;
        if (parser.ReadInts("PARAM", &value))
            step.parameter = value;
        if (parser.ReadStrings("CLEAR", word, sizeof word))
            step.finishTime = static_cast<float>(std::atof(word)) / kFramesPerSecond;

        // A step enters the list just when its motion loads. A missing file costs the member this
        // one step and the others keep their order.
        step.motion = AnimationManager::LoadMotion(step.motionFile.c_str());
        if (!step.motion) {
            TRACE(1, "Error loading animation file %s", step.motionFile.c_str());
            continue;
        }
        if (step.resetPosition && member->actor)
            member->actor->CenterMotionOnRoot(step.motion);
        member->steps.push_back(step);
    }
}

// ---- Members: loading ----

PitCrewMember::PitCrewMember() = default;
PitCrewMember::~PitCrewMember() { Clear(); }

// Returns the slot to the state of an unused member and can be repeated without harm. The back
// pointer to the crew stays as it is. ReadScriptText relies on this to undo a half-finished mesh
// load.
void PitCrewMember::Clear()
{
    role = kRoleOther;
    active = alwaysOn = leadOrBoard = attached = putDown = finished = false;
    newWheel = true;
    name.clear();
    steps.clear();
    currentStep = kNoStep;
    instanceOfStep = nullptr;
    timerInstance = nullptr;
    wheel = -1;
    // The actor is released before the instance it was connected to is destroyed.
    if (actor)
        AnimationManager::ReleaseActor(actor);
    actor = nullptr;
    DestroyCrewInstance(instance, sceneGeneration);
    instance = nullptr;
    sceneGeneration = 0;
    // Setup's controllers were built on the actor released above, so these pointers must not
    // outlive it.
    controllers = PitCrewControllers{};
    walk = PitCrewWalk{};
    std::fill(carried, carried + kCarrySlots, -1);
    std::fill(attachNodes, attachNodes + kCarrySlots, nullptr);
    std::fill(std::begin(basePosition), std::end(basePosition), 0.0f);
    std::fill(std::begin(baseAngles), std::end(baseAngles), 0.0f);
    std::fill(std::begin(offset), std::end(offset), 0.0f);
    std::fill(std::begin(target), std::end(target), 0.0f);
    targetYaw = 0.0f;
    groundOffset = 0.0f;
    discGlow[0] = discGlow[1] = nullptr;
    discGlow_ = 0.0f;
    signal = kSignalOff;
    signalTimer = 0.0f;
}

// On failure an instance or actor made so far is left in the member, and the caller has to call
// Clear, as ReadScriptText does. Name and role must be set beforehand: the name goes to the
// instance, and the role decides on shadows and attach nodes.
bool PitCrewMember::LoadMesh(const WheelMeshEntry& mesh, const char* actorFile)
{
    cubeScene* scene = TrackScene();
    if (!scene || scene->CreateInstance(&instance, name.c_str(), mesh.meshFile, kMemberFlags) != 0 || !instance) {
        TRACE(2, "Pit-crew mesh error: %s", cubeErrorTrack::GetText());
        instance = nullptr;
        return false;
    }
    sceneGeneration = scene->GetInstanceGeneration();
    // The remaining files of the list are read into the same instance, so a wheel made of several
    // meshes moves as one object.
    for (const WheelMeshEntry* more = mesh.next; more; more = more->next)
        instance->ReadMeshFile(more->meshFile);
    if (crew && crew->root)
        crew->root->AttachChild(instance);
    SetLodOut(instance, kDefaultLodOut);
    if (role == kRoleWheel && mesh.shadow)
        for (int i = 0; i < instance->geometries.GetCount(); ++i)
            instance->CreateShadowObject(instance->geometries.GetAt(i), crew ? crew->root : nullptr, 64, 64, 0);
    if (!actorFile)
        return true;
    actor = AnimationManager::LoadActor(actorFile, true);
    if (!actor) {
        TRACE(2, "Failed to load %s", actorFile);
        return false;
    }
    if (!actor->ConnectToInstance(instance)) {
        TRACE(2, "Failed to connect %s with YMK mesh", actorFile);
        return false;
    }
    static const char* const kNodes[][3] = {
        {"WT_wheelAttachNode", "WT_wheelAttachNode02", nullptr},
        {"TE_RIGHTAttachNode", "TE_LEFTAttachNode", nullptr},
        {"WT_wheelAttachNode", "WT_wheelAttachNode02", "Bip01 L Hand"},
        {"WT_wheelAttachNode", "WT_wheelAttachNode02", "Bip01 R Hand"},
        {"FU_Cap_LOCK", nullptr, nullptr},
        {"FU_Cap_LOCK", nullptr, nullptr},
    };
    // The role's code is used directly as the row, so the rows must stay in the order of the
    // codes. Roles outside the range take row 0. A null name or a node the actor lacks leaves its
    // slot null.
    const int row = role >= kRoleLead && role <= kRoleFuelRight ? role : 0;
    for (int k = 0; k < kCarrySlots; ++k)
        attachNodes[k] = kNodes[row][k] ? actor->FindNodeNoCase(kNodes[row][k]) : nullptr;
    return true;
}

bool PitCrewMember::MakeWheel(const WheelMeshEntry* mesh, int wheelIndex, bool isNew)
{
    newWheel = isNew;
    wheel = wheelIndex;
    // Set before LoadMesh, which makes shadows for this role alone.
    role = kRoleWheel;
    if (!mesh || !LoadMesh(*mesh, nullptr))
        return false;
    if (isNew)
        instance->Show();
    else
        instance->Hide();
    // The wheel turns about its own centre.
    float box[2][3] = {};
    // The bounds are measured before any vertex moves. Shifting the instance by the centre and the
    // vertices back by it cancel out: with a box from 0.6 to 1.0 in x the centre is 0.8, and a
    // vertex at 0.9 goes to 0.1 in an instance moved by 0.8.
    GetInstanceBounds(instance, box[0], box[1]);
    float centre[3];
    for (int i = 0; i < 3; ++i)
        centre[i] = 0.5f * (box[0][i] + box[1][i]);
    instance->Translate(centre[0], centre[1], centre[2]);
    int glow = 0;
    for (int gi = 0; gi < instance->geometries.GetCount(); ++gi) {
        cubeGeometry* g = instance->geometries.GetAt(gi);
        for (int v = 0; v < g->GetVertexCount(); ++v) {
            float x, y, z;
            g->GetVertexPosition(v, &x, &y, &z);
            g->SetVertexPosition(v, x - centre[0], y - centre[1], z - centre[2]);
        }
        const char* geometryName = g->GetName();
        // A DISCGLOW geometry passes this test as well, so it gets the flag and is also kept in
        // discGlow, which has room for two.
        if (geometryName && std::strstr(geometryName, "DISC"))
            g->flags |= 0x1000000u;
        if (geometryName && std::strstr(geometryName, "DISCGLOW") && glow < 2)
            discGlow[glow++] = g;
    }
    // Half the height, which is how far the centre stands above the wheel's lowest point: a box
    // from 0 to 0.66 in y gives 0.33.
    groundOffset = 0.5f * (box[1][1] - box[0][1]);
    return true;
}

// Instance and actor each hold a pose and are set alike here. The actor takes just the turn about
// the vertical axis, which is the one angle a script can set.
void PitCrewMember::ApplyBasePose()
{
    if (instance)
        instance->SetPose(basePosition[0], basePosition[1], basePosition[2], baseAngles[0], baseAngles[1],
                          baseAngles[2]);
    if (actor && actor->GetActor()) {
        actor->GetActor()->SetPosition(plat::anim::Vec3(basePosition[0], basePosition[1], basePosition[2]));
        actor->GetActor()->SetRotation(
            plat::anim::Quat::FromAxisAngle(plat::anim::Vec3(0.0f, 1.0f, 0.0f), baseAngles[1]));
    }
}

// ---- Fitting the crew to the car ----

void PitCrew::SetupMembers()
{
    // The team's livery: the body texture "BODY<suffix>" of the driver's figure.
    std::string suffix;
    // Each link from the car to its texture name may be absent. A miss leaves the suffix empty,
    // and the members then get null and keep the texture they were loaded with.
    cubeInstance* carRoot = car ? car->GetVehicle().GetGraphics().root : nullptr;
    cubeScene* scene = TrackScene();
    cubeInstance* body = scene && carRoot ? scene->FindInstance("EXTDRIVERBODY", carRoot) : nullptr;
    if (body && body->geometries.GetCount() == 1) {
        cubeGeometry* g = body->geometries.GetAt(0);
        cubeMaterial* material = g && g->groupCount > 0 ? g->groups[0].material : nullptr;
        const cubeMaterialStage* stage = material ? material->GetStage(0) : nullptr;
        const char* texture = stage ? stage->textureName.CStr() : nullptr;
        // BODY07 yields 07, which Setup turns into PITCREW07. The prefix is matched without regard
        // to case; the suffix keeps its own.
        if (texture && strncasecmp(texture, "BODY", 4) == 0)
            suffix = texture + 4;
    }
    for (int i = 0; i < memberCount; ++i)
        members[i].Setup(suffix.empty() ? nullptr : suffix.c_str());
}

// Runs on loaded members, since it needs the steps' motions, the attach nodes and the instance. A
// member without an actor skips the controllers but can still reach the livery part.
void PitCrewMember::Setup(const char* teamSuffix)
{
    if (actor && actor->GetActor()) {
        plat::anim::Actor& kit = *actor->GetActor();
        // Walks stretched to the car's axle distance.
        float axle = 0.0f;
        if (crew && crew->car) {
            const Vehicle& v = crew->car->GetVehicle();
            // The distance along the car between wheels 0 and 2: 1.5 and -1.3 give 2.8. Without a
            // car it stays 0.
            axle = std::fabs(v.GetWheel(0).localPosition.z - v.GetWheel(2).localPosition.z);
        }
        for (PitCrewStep& step : steps)
            if (step.scaleWalk && step.motion)
                StretchWalk(*step.motion, step.scaleWalk, axle, step.releaseTime[0], step.releaseTime[1]);

        if (role == kRoleFuelLeft || role == kRoleFuelRight) {
            static const char* const kArms[2][3] = {{"Bip01 L UpperArm", "Bip01 L Forearm", "Bip01 L Hand"},
                                                    {"Bip01 R UpperArm", "Bip01 R Forearm", "Bip01 R Hand"}};
            static const char* const kGoals[2] = {"FU_HandTarg_L", "FU_HandTarg_R"};
            const plat::anim::Node* nozzle = attachNodes[0];
            // Created before the arms because each solver keeps a pointer to it, and given to the
            // actor after them. A missing nozzle node is passed as index -1.
            auto* fuel = new FuelController(&kit, this, nozzle ? nozzle->index : -1);
            fuel->SetEnabled(false);
            // The two arms bend opposite ways, and the right-hand role mirrors the left: arm 0
            // gets +1 and arm 1 gets -1 for the right, the reverse for the left.
            const float bend = role == kRoleFuelRight ? 1.0f : -1.0f;
            for (int arm = 0; arm < 2; ++arm) {
                plat::anim::Node* a = kit.FindNode(kArms[arm][0]);
                plat::anim::Node* b = kit.FindNode(kArms[arm][1]);
                plat::anim::Node* c = kit.FindNode(kArms[arm][2]);
                // An arm that lacks one of its three bones gets no solver, and the other arm is
                // still set up.
                if (!a || !b || !c)
                    continue;
                auto* solver = new ModifiedTwoLinkIKSolver(&kit, a->index, b->index, c->index);
                if (plat::anim::Node* goal = kit.FindNode(kGoals[arm]))
                    solver->SetGoalNode(goal->index);
                solver->SetBendDirection(plat::anim::Vec3(0.0f, 0.0f, arm == 0 ? bend : -bend));
                solver->fuel = fuel;
                solver->SetEnabled(false);
                kit.AddController(solver);
                controllers.arms[arm] = solver;
                fuel->arms[arm] = solver;
            }
            kit.AddController(fuel);
            controllers.fuel = fuel;
        }
        if (role == kRoleHoseLeft || role == kRoleHoseRight) {
            std::vector<int32_t> chain;
            // The chain runs from Bone01 to the first number that is missing. With Bone01 to
            // Bone05 and Bone07 it holds five bones, because the gap ends the search.
            for (int n = 1;; ++n) {
                char boneName[16];
                std::snprintf(boneName, sizeof boneName, "Bone%02d", n);
                const plat::anim::Node* bone = kit.FindNode(boneName);
                if (!bone)
                    break;
                chain.push_back(bone->index);
            }
            // A curve needs at least four bones to be laid along.
            if (static_cast<int>(chain.size()) >= HoseController::kMinBones) {
                auto* hose = new HoseController(&kit, std::move(chain));
                kit.AddController(hose);
                controllers.hose = hose;
            }
        }
        if (role >= kRoleLead && role <= kRoleFuelRight) {
            // A controller is made for each slot even where its node is null.
            for (int k = 0; k < kCarrySlots; ++k) {
                auto* attach = new AttachController(&kit, this, attachNodes[k]);
                kit.AddController(attach);
                controllers.attach[k] = attach;
            }
        }
    }
    // The team's livery on the crew's overalls, once per material.
    if (teamSuffix && role >= kRoleLead && role <= kRoleFuelRight && instance && instance->geometries.GetCount() > 0) {
        cubeGeometry* g = instance->geometries.GetAt(0);
        cubeMaterial* material = g && g->groupCount > 0 ? g->groups[0].material : nullptr;
        // The new name marks a material as done. Members that share it find the prefix and leave
        // it alone, so the texture is loaded once. The car's id is part of the name: id 7 gives
        // _PITCREW_007.
        if (material && std::strncmp(material->GetName(), "_PITCREW_", 9) != 0) {
            const std::string texture = std::string("PITCREW") + teamSuffix;
            material->SetStageTextureFromFile(0, texture.c_str());
            char materialName[32];
            std::snprintf(materialName, sizeof materialName, "_PITCREW_%03d", crew && crew->car ? crew->car->GetId() : 0);
            material->SetName(materialName);
        }
    }
}

} // namespace tarn
