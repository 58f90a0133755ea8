/*
 * Reads a text file of animated track objects and builds them in the track scene. Load walks the
 * top level line by line and hands a MOTIONS or OBJECT line to a block reader, which takes lines
 * from the same shared reader up to the block's end, so control comes back at the line after the
 * block. Motion lists are kept by name while the file is read, and an object looks its list up
 * when its own block ends, so a list has to stand before the objects that use it. Each object
 * becomes a scene instance first, then an animation object made for that instance, and is placed
 * and turned last.
 */
#include "App/Source/Pit/animationloader.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/animationobject.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileData.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// A list's value, and an object key's value, with their terminators.
constexpr size_t kListValueSize = 1024;
constexpr size_t kObjectValueSize = 256;

bool AnimationloaderTraceAllowed() { return gGame.GetState() != kStateRunning; }

// Spectators are scenery the player may do without: none with "Track Animations" off, at
// the lowest track detail, or on a host that only serves the race.
bool SpectatorsWanted()
{
    if (!gPlayerFile[pf::TrackAnimations].Get() || gPlayerFile[pf::TrackDetail].Get() == 0)
        return false;
    // All three must hold to drop the spectators: a networked host that is not a server node still
    // gets them.
    return !(NetComm::IsNetworked() && NetComm::IsServerNode() && NetComm::IsHost());
}

bool AllFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

} // namespace

AnimationLoader::AnimationLoader() { cubeEngine::AddSearchPath(kObjectFolder, 0); }

// The folder added at construction goes with the loader, so that loaders made session
// after session do not pile up search paths.
AnimationLoader::~AnimationLoader() { cubeEngine::RemoveSearchPath(kObjectFolder, 0); }

// True means the file was opened and read to its end, not that its objects were made: the results
// of ReadObject are dropped, so one failed object does not stop the rest.
bool AnimationLoader::Load(const char* fileName)
{
    const char* name = fileName ? fileName : "";
    // The switch spares the pit marshal file, whose name is compared without regard to case.
    if (gPlayerFile[pf::DisableAllCharacterAnims].Get() && strcasecmp(name, kPitMarshalFile) != 0) {
        if (AnimationloaderTraceAllowed())
            TRACE(2, "Animations disabled");
        return false;
    }
    cubeFileData* file = cubeEngine::OpenFile(name);
    if (!file) {
        if (AnimationloaderTraceAllowed())
            TRACE(2, "Could not open %s", name);
        return false;
    }
    // Added only once both early returns are passed, so this call is matched by the removal after
    // the loop.
    cubeEngine::AddSearchPath(kObjectFolder, 0);
    reader_ = cubeTextReader();
    reader_.data = file->data.get();
    reader_.size = file->size;
    reader_.fileName = name;
    while (reader_.ReadLine() != cubeTextReader::kEndOfData) {
        if (reader_.status != cubeTextReader::kContent)
            continue;
        char value[kListValueSize] = {};
        if (reader_.FindKey("MOTIONS")) {
            reader_.GetValues("MOTIONS", value);
            ReadMotionList(value);
        } else if (reader_.FindKey("OBJECT")) {
            reader_.GetValues("OBJECT", value);
            ReadObject(value);
        }
    }
    cubeEngine::RemoveSearchPath(kObjectFolder, 0);
    cubeEngine::CloseFile(file);
    // The reader was given a plain pointer into the file's data, so it is reset here rather than
    // left pointing at a closed file.
    reader_ = cubeTextReader();
    // Lists last for one load; a later file cannot refer to them by name.
    motionLists_.clear();
    return true;
}

void AnimationLoader::ReadMotionList(const char* name)
{
    auto list = std::make_unique<MotionList>();
    list->name = name ? name : "";
    while (reader_.ReadLine() != cubeTextReader::kEndOfData && reader_.status != cubeTextReader::kBlockEnd) {
        char files[kListValueSize] = {};
        if (reader_.status != cubeTextReader::kContent || !reader_.GetValues("FILES", files))
            continue;
        // Runs of "|" count as one separator; empty names are dropped.
        const char* at = files;
        // With "run|walk||idle" the lengths are 3, 4, 0 and 4, which gives three names. Each pass
        // consumes a name, a separator or both, so the loop must end.
        while (*at) {
            const size_t length = std::strcspn(at, "|");
            if (length > 0)
                list->files.emplace_back(at, length);
            at += length;
            if (*at == '|')
                ++at;
        }
    }
    motionLists_.push_back(std::move(list));
}

void AnimationLoader::SkipBlock()
{
    while (reader_.ReadLine() != cubeTextReader::kEndOfData && reader_.status != cubeTextReader::kBlockEnd) {
    }
}

// The match is exact, case included, and the first of two lists with the same name wins.
const AnimationLoader::MotionList* AnimationLoader::FindMotionList(const std::string& name) const
{
    for (const auto& list : motionLists_)
        if (list->name == name)
            return list.get();
    return nullptr;
}

bool AnimationLoader::ReadObject(const char* type)
{
    const char* typeName = type ? type : "";
    if (strcasecmp(typeName, "SPECTATOR") == 0 && !SpectatorsWanted()) {
        // The block's lines are passed over, so that none of them is read as a line of
        // the file's top level.
        SkipBlock();
        return false;
    }

    char motions[kObjectValueSize] = {};
    char meshFile[kObjectValueSize] = {};
    char actorFile[kObjectValueSize] = {};
    char onGround[kObjectValueSize] = {};
    char autoRotate[kObjectValueSize] = {};
    bool hasMotions = false;
    bool hasPosition = false;
    bool hasYaw = false;
    float position[3] = {};
    float yaw = 0.0f;
    while (reader_.ReadLine() != cubeTextReader::kEndOfData && reader_.status != cubeTextReader::kBlockEnd) {
        if (reader_.status != cubeTextReader::kContent)
            continue;
        if (reader_.GetValues("MOTIONS", motions))
            hasMotions = true;
        reader_.GetValues("MESHFILE", meshFile);
        reader_.GetValues("ACTORFILE", actorFile);
        reader_.GetValues("ONGROUND", onGround);
        reader_.GetValues("AUTOROTATE", autoRotate);
        float read[3] = {};
        if (reader_.GetFloats("POS", &read[0], &read[1], &read[2])) {
            // A point that is not a number would put the object nowhere and start the
            // ground query from there: such a value counts as not given.
            hasPosition = AllFinite(read, 3);
            // The last POS line decides: a bad one after a good one clears hasPosition, and the
            // older numbers left in position are then not used.
            if (hasPosition)
                std::memcpy(position, read, sizeof position);
            else
                TRACE(2, "%s: POS of %s is not a number; it is left out", reader_.fileName.c_str(), typeName);
        }
        float angle = 0.0f;
        if (reader_.GetFloats("ROT", &angle)) {
            hasYaw = std::isfinite(angle);
            if (hasYaw)
                yaw = angle;
            else
                TRACE(2, "%s: ROT of %s is not a number; it is left out", reader_.fileName.c_str(), typeName);
        }
    }
    // An object without both files is passed over and does not count as a failure.
    if (!*actorFile || !*meshFile)
        return true;

    // An unknown list name leaves this empty, and the object is still created, without motion
    // files.
    std::vector<std::string> motionFiles;
    if (hasMotions)
        if (const MotionList* list = FindMotionList(motions))
            motionFiles = list->files;

    cubeScene* scene = gVidMan.GetTrackScene();
    cubeInstance* instance = nullptr;
    // The null test on the scene comes first and also picks the message below, since without a
    // scene there is no engine error to report.
    if (!scene || scene->CreateInstance(&instance, typeName, meshFile, kInstanceMoveable) != 0 || !instance) {
        TRACE(2, "%s", scene ? cubeErrorTrack::GetText() : "No track scene for the animated objects");
        return false;
    }
    scene->PrepareInstance(instance);
    if (hasPosition) {
        instance->SetPosition(position[0], position[1], position[2]);
    }
    AnimationObject* object = AnimationManager::CreateObject(typeName, actorFile, instance, motionFiles);
    if (!object)
        return false;

    // Whichever of the two is missing is taken from the object as it stands: ROT alone turns it
    // where it is. With neither given, ONGROUND has no effect.
    if (hasPosition || hasYaw) {
        const Vec3 at = hasPosition ? Vec3(position[0], position[1], position[2]) : object->GetPosition();
        const float turn = hasYaw ? yaw : object->GetYaw();
        if (strcasecmp(onGround, "TRUE") == 0)
            object->PlaceOnGround(at, turn);
        else
            object->SetTransform(at, turn);
    }
    // Comes after the placing, so the object is already at its final position when it is turned to
    // the track. Other values, or none, leave the turn alone.
    if (strcasecmp(autoRotate, "ALONG") == 0)
        object->FaceTrackAlong();
    else if (strcasecmp(autoRotate, "TOWARDS") == 0)
        object->FaceTrackTowards();
    return true;
}

} // namespace tarn
