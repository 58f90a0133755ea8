// The animation manager: the animated objects, actors and motions it owns, loading actor
// and motion files by name, and its part in the session's life cycle.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/animationloader.h"
#include "App/Source/Pit/animationobject.h"
#include "App/Source/Pit/flagmarshal.h"
#include "App/Source/Pit/pitmarshal.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Pit/crowdmember.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Framework/BlowFishFile.h"
#include "Framework/Trace.h"
#include "Framework/Vfs.h"
#include "Platform/Animation/Importer.h"

namespace tarn {

namespace {

namespace anim = plat::anim;

// The folders an animation name is tried in, in order; the first is the name as given.
const char* const kSearchFolders[] = {"", "GameData/Animations/", "GameData/Animations/Objects/",
                                      "GameData/Animations/Driver/", "GameData/Animations/Pit/"};

// No actor or motion file comes near this; a larger file is not read into memory.
constexpr long kLargestFile = 256L * 1024 * 1024;

// Made on first use; Post empties them, so that every session starts clean.
struct Lists {
    // A program that leaves without ending its session (Game::Exit with the track still
    // loaded) empties them at exit: in the order Clear keeps, not in the reverse order of
    // the members, as an object's destructor hands its actor back to these lists.
    ~Lists() { Clear(); }

    void Clear()
    {
        // Objects hold actors and motions; they go first.
        objects.clear();
        // Actors next: their motion instances name the motions.
        actors.clear();
        motions.clear();
    }

    std::vector<std::unique_ptr<AnimationObject>> objects;
    std::vector<std::unique_ptr<AnimationActor>> actors;
    std::vector<std::unique_ptr<anim::Motion>> motions;
};

Lists& TheLists()
{
    static Lists lists;
    return lists;
}

bool AnimationloadingTraceAllowed() { return gGame.GetState() != kStateRunning; }

// The whole file, plain or enciphered; false when it cannot be read.
bool AnimationloadingReadWholeFile(const std::string& path, std::string& bytes)
{
    KovUtility::BlowFishFile file;
    if (!file.OpenRead(path.c_str()))
        return false;
    long size = -1;
    if (file.SeekEnd())
        size = file.Tell();
    file.Rewind();
    if (size < 0 || size > kLargestFile) {
        file.Close();
        return false;
    }
    bytes.assign(static_cast<size_t>(size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const int n = file.Read(bytes.data() + got, static_cast<int>(bytes.size() - got));
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    file.Close();
    return true;
}

// Names come from list files, crew scripts and vehicle definitions: one that leaves the
// game's folders is refused.
bool NameAccepted(const char* name)
{
    if (!name || !*name)
        return false;
    if (cubeFileLocator::IsContainedName(name))
        return true;
    if (AnimationloadingTraceAllowed())
        TRACE(1, "Animation file name %s refused: it leaves the game's folders", name);
    return false;
}

void TraceLoadReport(const std::string& name, const anim::LoadReport& report)
{
    if (!AnimationloadingTraceAllowed())
        return;
    if (!report.damage.empty())
        TRACE(2, "Animation file %s is damaged (%s); what comes before it is used", name.c_str(), report.damage.c_str());
    for (const std::string& node : report.brokenCycles)
        TRACE(2, "Node %s of %s is its own ancestor; it becomes a root node", node.c_str(), name.c_str());
}

// Reads name through the search folders and the locator with read(bytes, name); the
// first object it gives wins.
template <typename Object, typename Read>
std::unique_ptr<Object> Find(const char* name, Read read)
{
    std::string bytes;
    anim::LoadReport report;
    for (const char* folder : kSearchFolders) {
        const std::string path = std::string(folder) + name;
        if (!AnimationloadingReadWholeFile(path, bytes))
            continue;
        if (std::unique_ptr<Object> object = read(bytes, name, &report)) {
            TraceLoadReport(path, report);
            return object;
        }
    }
    char fullPath[cubeFileLocator::kPathSize] = {};
    char foundName[cubeFileLocator::kPathSize] = {};
    if (!GetFileLocator().Locate(1, name, fullPath, foundName) || !AnimationloadingReadWholeFile(fullPath, bytes))
        return nullptr;
    std::unique_ptr<Object> object = read(bytes, foundName, &report);
    if (object)
        TraceLoadReport(fullPath, report);
    return object;
}

} // namespace

AnimationActor* AnimationManager::LoadActor(const char* name, bool rootMotion)
{
    if (!NameAccepted(name))
        return nullptr;
    std::unique_ptr<anim::Actor> kitActor =
        Find<anim::Actor>(name, [](const std::string& bytes, const char* actorName, anim::LoadReport* report) {
            return anim::LoadActor(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), actorName, report);
        });
    if (!kitActor)
        return nullptr;
    auto actor = std::make_unique<AnimationActor>(std::move(kitActor));
    if (rootMotion)
        actor->SetRootMotion(true);
    TheLists().actors.push_back(std::move(actor));
    return TheLists().actors.back().get();
}

anim::Motion* AnimationManager::LoadMotion(const char* name)
{
    if (!NameAccepted(name))
        return nullptr;
    std::unique_ptr<anim::Motion> motion =
        Find<anim::Motion>(name, [](const std::string& bytes, const char* motionName, anim::LoadReport* report) {
            return anim::LoadMotion(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), motionName, report);
        });
    if (!motion)
        return nullptr;
    TheLists().motions.push_back(std::move(motion));
    return TheLists().motions.back().get();
}

void AnimationManager::ReleaseActor(AnimationActor*& actor)
{
    auto& actors = TheLists().actors;
    const auto held = std::find_if(actors.begin(), actors.end(), [&](const auto& entry) { return entry.get() == actor; });
    if (held != actors.end())
        actors.erase(held);
    actor = nullptr;
}

void AnimationManager::ReleaseMotion(anim::Motion*& motion)
{
    // An actor still playing the motion stops it first: its instances must not outlive it.
    for (const auto& actor : TheLists().actors)
        actor->GetActor()->GetMotionSystem().StopMotionsOf(motion);
    auto& motions = TheLists().motions;
    const auto held =
        std::find_if(motions.begin(), motions.end(), [&](const auto& entry) { return entry.get() == motion; });
    if (held != motions.end())
        motions.erase(held);
    motion = nullptr;
}

bool AnimationManager::AnimationFileExists(const char* name)
{
    if (!NameAccepted(name))
        return false;
    for (const char* folder : kSearchFolders) {
        if (VfsFileExists((std::string(folder) + name).c_str()))
            return true;
    }
    return GetFileLocator().Locate(1, name, nullptr, nullptr);
}

bool AnimationManager::IsActorLoaded(const AnimationActor* actor)
{
    const auto& actors = TheLists().actors;
    return actor && std::any_of(actors.begin(), actors.end(), [&](const auto& entry) { return entry.get() == actor; });
}

int AnimationManager::GetActorCount() { return static_cast<int>(TheLists().actors.size()); }
int AnimationManager::GetMotionCount() { return static_cast<int>(TheLists().motions.size()); }

void AnimationManager::ReleaseActorsAndMotions() { TheLists().Clear(); }

// ---- Animated objects and the life cycle ----

AnimationObject* AnimationManager::CreateObject(const char* typeName, const char* actorFile, cubeInstance* instance,
                                                const std::vector<std::string>& motionFiles)
{
    const char* type = typeName ? typeName : "";
    std::unique_ptr<AnimationObject> object;
    if (!*type)
        object = std::make_unique<AnimationObject>();
    else if (strcasecmp(type, "SPECTATOR") == 0)
        object = std::make_unique<CrowdMember>();
    else if (strcasecmp(type, "FLAGMARSHAL") == 0)
        object = std::make_unique<FlagMarshal>();
    else if (strcasecmp(type, "PITMARSHAL") == 0)
        object = std::make_unique<PitMarshal>();
    if (!object || !object->Load(actorFile, instance, motionFiles))
        return nullptr;
    TheLists().objects.push_back(std::move(object));
    return TheLists().objects.back().get();
}

int AnimationManager::GetObjectCount() { return static_cast<int>(TheLists().objects.size()); }

AnimationObject* AnimationManager::GetObject(int n)
{
    const auto& objects = TheLists().objects;
    return n >= 0 && n < static_cast<int>(objects.size()) ? objects[static_cast<size_t>(n)].get() : nullptr;
}

void AnimationManager::Init()
{
    const int mode = gPlayerFile.GetGameMode();
    if (mode == kModeTimeTrial || mode == kModeDriverDuel || mode == kModeDrivingSchool)
        return;
    if (const TrackInfo* track = RaceSetup::GetCurrentTrack()) {
        // The list file stands beside the track's scene file.
        const std::string scene = track->scenePath;
        const size_t cut = scene.find_last_of("\\/");
        const std::string folder = cut == std::string::npos ? std::string() : scene.substr(0, cut);
        if (!folder.empty())
            cubeEngine::AddSearchPath(folder.c_str(), 0);
        {
            AnimationLoader loader;
            loader.Load((std::string(track->raceId) + ".ani").c_str());
        }
        if (!folder.empty())
            cubeEngine::RemoveSearchPath(folder.c_str(), 0);
    }
    Update(0.0f, false);
}

void AnimationManager::Restart()
{
    for (const auto& object : TheLists().objects)
        object->Restart();
    Update(0.0f, false);
}

void AnimationManager::Update(float dt, bool force)
{
    // The crowd, the marshals and the crews only show: a race with nothing to show (a host
    // that only serves it, a race run for its results) leaves them standing.
    if (gGame.ShowsNothing())
        return;
    for (const auto& object : TheLists().objects)
        object->Update(dt);
    for (const auto& actor : TheLists().actors)
        actor->Update(dt, force);
}

void AnimationManager::Post() { ReleaseActorsAndMotions(); }

} // namespace tarn
