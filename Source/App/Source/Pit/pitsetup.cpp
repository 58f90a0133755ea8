// A car's pit record as the session loads the car: the local player's pit menu, the
// crew that "Pitcrew Detail" gives the car with the meshes of the wheels it carries, and
// the work items the game database switches off ("PitMods").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Pit/animationloader.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/VehicleData/carclass.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeTextReader.h"
#include "Framework/ConfigTree.h"
#include "Framework/PathUtil.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Slots from this index on are not cars of the field.
constexpr int32_t kFieldSlots = 104;
// "Pitcrew Detail" values.
constexpr int32_t kCrewForPlayer = 1;
constexpr int32_t kCrewsForEveryCar = 2;
// The longest folder and archive names the crew takes from the car's scene file.
constexpr int kSearchPathSize = 256;
constexpr int kArchiveNameSize = 64;

// Instance blocks deeper than this are passed over.
constexpr int kMaxInstanceDepth = 64;

// Reads to the closing line of the block being read, counting the instance blocks that
// open and close inside it.
void SkipInstanceBlock(cubeTextReader& file)
{
    int open = 1;
    for (;;) {
        const int32_t status = file.ReadLine();
        if (status == cubeTextReader::kEndOfData)
            return;
        if (status == cubeTextReader::kBlockEnd) {
            if (--open == 0)
                return;
        } else if (status == cubeTextReader::kContent && file.FindKey("INSTANCE")) {
            ++open;
        }
    }
}

bool IsZero(const float v[3]) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

bool PitsetupReadWholeFile(const char* path, std::string& text)
{
    KovUtility::SmartFile file;
    if (!file.OpenRead(path))
        return false;
    char buffer[4096];
    for (int got = file.Read(buffer, sizeof buffer); got > 0; got = file.Read(buffer, sizeof buffer))
        text.append(buffer, static_cast<size_t>(got));
    file.Close();
    return true;
}

} // namespace

void PitAction::Init(const char* sceneFile)
{
    activeCrew_ = nullptr;
    signal_ = nullptr;
    arrived_ = 0;
    requestedInLane_ = 0;
    driverRequest_ = 0;
    Reset();

    // The local player's car gets the pit menu, except in time trials and network-flagged
    // sessions; a menu that does not load leaves the plan to its automatic answers.
    if (Controller() == kControllerLocalPlayer && !menu_ && gPlayerFile.GetGameMode() != kModeTimeTrial &&
        !gGame.IsMode10OrNetFlagged()) {
        auto menu = std::make_unique<PitMenu>();
        menu->SetCar(owner_);
        // The player's presets are kept per class of car.
        if (owner_)
            menu->SetCarClass(CarClassManager::GetSlotVehicleClassText(*owner_, false));
        if (menu->Load()) {
            ownedMenu_ = std::move(menu);
            menu_ = ownedMenu_.get();
            PitMenuManager& manager = PitMenuManager::Instance();
            manager.menu = menu_;
            manager.menuActive = 1;
        }
    }
    if (slotIndex_ >= kFieldSlots || Controller() == kControllerRemote)
        return;
    if (gGame.GetState() != kStateRunning)
        TRACE(2, "Entered PitAction::Init");

    LoadCrews(sceneFile);

    for (uint8_t& enabled : itemEnabled_)
        enabled = 1;
    ApplyPitMods();
}

// ---- The crews ----

void PitAction::LoadCrews(const char* sceneFile)
{
    // "Pitcrew Detail": 0 no crews, 1 the local player's car only, 2 and up every car.
    const int32_t detail = gPlayerFile[pf::PitcrewDetail].Get();
    if (detail < kCrewsForEveryCar && !(detail >= kCrewForPlayer && Controller() == kControllerLocalPlayer))
        return;
    const std::string gameData = gConfig.GetGameDataFolder();
    cubeEngine::AddSearchPath(gameData.c_str(), 0);
    cubeMasArchive* crewArchive = nullptr;
    if (cubeEngine::OpenMASFile(&crewArchive, "CREW.ZRK", 0) != 0)
        crewArchive = nullptr;
    // The pit marshal who waves the player's car out of its garage follows the local
    // player's car only, so it is loaded with that car's pit record and not once per car.
    if (Controller() == kControllerLocalPlayer) {
        AnimationLoader loader;
        loader.Load(AnimationLoader::kPitMarshalFile);
    }
    const int32_t mode = gPlayerFile.GetGameMode();
    if (mode != kModeTimeTrial && mode != kModeDriverDuel && mode != kModeDrivingSchool)
        LoadNormalCrew(sceneFile, gameData);
    if (crewArchive)
        cubeEngine::CloseMASFile(crewArchive, 0);
    cubeEngine::RemoveSearchPath(gameData.c_str(), 0);
}

void PitAction::LoadNormalCrew(const char* sceneFile, const std::string& gameData)
{
    if (!owner_ || !sceneFile)
        return;
    WheelMeshLists wheels;
    LoadInstanceFile(sceneFile, wheels, 0.0f);

    // What is opened for the crew's files is closed again once the crew has loaded.
    std::vector<std::string> paths;
    std::vector<cubeMasArchive*> archives;
    const auto addPath = [&paths](const std::string& path) {
        if (path.empty())
            return;
        cubeEngine::AddSearchPath(path.c_str(), 0);
        paths.push_back(path);
    };
    const auto openArchive = [&archives](const char* name) {
        cubeMasArchive* archive = nullptr;
        if (cubeEngine::OpenMASFile(&archive, name, 0) == 0 && archive)
            archives.push_back(archive);
    };
    const auto closeAll = [&] {
        for (auto path = paths.rbegin(); path != paths.rend(); ++path)
            cubeEngine::RemoveSearchPath(path->c_str(), 0);
        for (auto archive = archives.rbegin(); archive != archives.rend(); ++archive)
            cubeEngine::CloseMASFile(*archive, 0);
        PitCrew::FreeWheelMeshRecords(wheels);
    };

    const VehicleInfo* vehicle = RaceSetup::GetVehicleAt(owner_->GetVehicleIndex());
    if (vehicle)
        addPath(GetDirectoryPart(vehicle->filePath));
    addPath(GetDirectoryPart(owner_->GetSkin()));
    openArchive(CrewTextureArchive(owner_->GetNumber()).c_str());
    openArchive("TEAM.ZRK");

    std::string text;
    if (!PitsetupReadWholeFile(sceneFile, text)) {
        TRACE(1, "Could not open %s", sceneFile);
        closeAll();
        return;
    }
    cubeTextReader reader;
    reader.data = text.data();
    reader.size = static_cast<int32_t>(text.size());
    reader.fileName = sceneFile;
    for (int32_t status = reader.ReadLine(); status != cubeTextReader::kEndOfData; status = reader.ReadLine()) {
        if (status != cubeTextReader::kContent)
            continue;
        // The car's scene file is content that users replace: its folders and archives
        // stay inside the game's folders.
        if (reader.FindKey("SEARCHPATH")) {
            char folder[kSearchPathSize + 1] = {};
            reader.GetQuoted("SEARCHPATH", folder);
            if (cubeFileLocator::IsContainedName(folder))
                addPath(folder);
            else
                TRACE(1, "Search path %s ignored: outside the game's folders", folder);
        }
        if (reader.FindKey("MASFILE")) {
            char name[kArchiveNameSize + 1] = {};
            reader.GetValues("MASFILE", name);
            if (cubeFileLocator::IsContainedName(name))
                openArchive(name);
            else
                TRACE(1, "Archive %s ignored: outside the game's folders", name);
        }
    }

    // The crew's motions for the pits' side and the car's fuel caps.
    const std::string list =
        CrewAnimationList(gameData, AIDatabase::HasLeftHandedPits(), vehicle && !IsZero(vehicle->fuelCapPositionL),
                          vehicle && !IsZero(vehicle->fuelCapPositionR));
    char crewName[32];
    std::snprintf(crewName, sizeof crewName, "PITCREWNORMAL%02d", slotIndex_);
    auto crew = std::make_unique<PitCrew>();
    if (crew->Init(owner_, list.c_str(), wheels, crewName, false) == 0) {
        ownedNormalCrew_ = std::move(crew);
        normalCrew_ = ownedNormalCrew_.get();
    }
    closeAll();
}

std::string PitAction::CrewTextureArchive(int32_t carNumber)
{
    char text[32];
    std::snprintf(text, sizeof text, carNumber < 10 ? "00%d_TEX.ZRK" : (carNumber < 100 ? "0%d_TEX.ZRK" : "%d_TEX.ZRK"),
                  carNumber);
    return text;
}

std::string PitAction::CrewAnimationList(const std::string& gameData, bool leftHandedPits, bool leftFuelCap,
                                         bool rightFuelCap)
{
    // The list lies in the game data folder.
    std::string list = gameData.empty() ? std::string() : gameData + "\\";
    list += "PITCREW";
    list += leftHandedPits ? "L" : "R";
    list += !leftFuelCap ? "R" : (!rightFuelCap ? "L" : "B");
    list += ".ANI";
    return list;
}

void PitAction::ApplyDriverBodyToCrews()
{
    if (!owner_ || (!normalCrew_ && !stopGoCrew_))
        return;
    const std::string gameData = gConfig.GetGameDataFolder();
    cubeEngine::AddSearchPath(gameData.c_str(), 0);
    for (PitCrew* crew : {normalCrew_, stopGoCrew_})
        if (crew)
            crew->SetupMembers();
    cubeEngine::RemoveSearchPath(gameData.c_str(), 0);
}

void PitAction::RestartCrews()
{
    for (PitCrew* crew : {normalCrew_, stopGoCrew_})
        if (crew)
            crew->PlaceAtStop();
}

void PitAction::UpdateCrews(float signalTimeStep, float crewTimeStep)
{
    for (PitCrew* crew : {normalCrew_, stopGoCrew_})
        if (crew)
            crew->Update(SessionClock::Seconds());
    if (signal_)
        signal_->UpdateSignal(signalTimeStep);
}

// ---- The crew's wheels in the car's scene file ----

bool PitAction::LoadInstanceFile(const char* path, WheelMeshLists& lists, float lod)
{
    std::string text;
    if (!path || !PitsetupReadWholeFile(path, text))
        return false;
    cubeTextReader reader;
    reader.data = text.data();
    reader.size = static_cast<int32_t>(text.size());
    reader.fileName = path;
    for (int32_t status = reader.ReadLine(); status != cubeTextReader::kEndOfData; status = reader.ReadLine()) {
        char name[cubeTextReader::kLineSize] = {};
        if (status == cubeTextReader::kContent && reader.GetValues("INSTANCE", name))
            ReadInstanceBlock(reader, name, lists, lod, 1);
    }
    return true;
}

void PitAction::ReadInstanceBlock(cubeTextReader& file, const char* name, WheelMeshLists& lists, float lod, int depth)
{
    // Blocks nested deeper than any scene takes are passed over whole, as the scene
    // reader does, so that a file cannot run the reader out of stack.
    if (depth > kMaxInstanceDepth) {
        TRACE(1, "Instance %s nested too deep in %s", name, file.fileName.c_str());
        SkipInstanceBlock(file);
        return;
    }
    static const char* const kWheelNames[WheelMeshLists::kWheels] = {"LFTIRE", "RFTIRE", "LRTIRE", "RRTIRE"};
    int wheel = -1;
    for (int w = 0; w < WheelMeshLists::kWheels; ++w)
        if (strcasecmp(name, kWheelNames[w]) == 0)
            wheel = w;
    for (;;) {
        const int32_t status = file.ReadLine();
        if (status == cubeTextReader::kEndOfData || status == cubeTextReader::kBlockEnd)
            return;
        if (status != cubeTextReader::kContent)
            continue;
        char word[cubeTextReader::kLineSize] = {};
        if (file.GetValues("INSTANCE", word)) {
            ReadInstanceBlock(file, word, lists, lod, depth + 1);
            continue;
        }
        if (wheel < 0 || !file.GetValues("MESHFILE", word))
            continue;
        float lodIn = -1.0f;
        float lodOut = -1.0f;
        file.GetFloats("LODIN", &lodIn);
        file.GetFloats("LODOUT", &lodOut);
        if (!(lodIn <= lod && lod < lodOut))
            continue;
        char shadow[cubeTextReader::kLineSize] = {};
        const bool shadowMesh = file.GetValues("SHADOWOBJECT", shadow) && strcasecmp(shadow, "TRUE") == 0;
        if (shadowMesh && gPlayerFile[pf::PitcrewDetail].Get() < kCrewsForEveryCar)
            continue;
        // Names longer than the entry holds are refused whole rather than cut to another
        // file's name.
        const size_t length = std::strlen(word);
        const bool hasExtension = strcasestr(word, ".YMK") != nullptr;
        if (length >= WheelMeshEntry::kNameSize || (!hasExtension && length + 4 >= WheelMeshEntry::kNameSize)) {
            TRACE(1, "Wheel mesh %s in %s ignored: the name is too long", word, file.fileName.c_str());
            continue;
        }
        std::string mesh = word;
        if (!hasExtension)
            mesh += ".YMK";
        lists.Push(wheel, mesh.c_str(), shadowMesh);
    }
}

// ---- The game database's switches ----

void PitAction::ApplyPitMods()
{
    const ConfigNode* mods = gGameDatabase.Find("PitMods");
    if (!mods)
        return;
    for (int i = 0; i < mods->CountChildren(); ++i) {
        const ConfigNode* child = mods->GetChild(i);
        // Only the item name's own length is compared: "Front Tires Soft" is the front tyres.
        for (int item = 0; item < kItemCount; ++item) {
            const std::string name = GetPitItemName(item);
            if (name.empty() || strncasecmp(child->GetName(), name.c_str(), name.size()) != 0)
                continue;
            itemEnabled_[item] = std::atoi(child->GetValue()) != 0 ? 1 : 0;
            break;
        }
    }
}

} // namespace tarn
