// The car as drawn: the object's life cycle (construction, loading the car's scene into the
// track scene, release), its pose, and the expansion of the car's graphics template into
// the scene file it loads.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/VehicleData/customskin.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeFileLocator.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeScene.h"
#include "Framework/BlowFishFile.h"
#include "Framework/SmartFile.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Template lines are read in pieces of at most this many bytes.
constexpr int kTemplateLineSize = 512;
// The user value that carries the slot id on the root, and the first mesh's flag that the
// root clears.
constexpr uint32_t kSlotValueSelector = 0x800;
constexpr uint32_t kRootMeshClearedFlag = 0x200000;
// What a tag that switches a line off writes: the scene reader takes the rest as comment.
constexpr const char* kCommentOut = "//";

// Whether the line holds nothing but a comment (blanks, then "//").
bool IsCommentLine(const char* line)
{
    while (*line == ' ' || *line == '\t')
        ++line;
    return line[0] == '/' && line[1] == '/';
}

// The folder part of a path: up to and including its last separator ("" without one).
std::string FolderOf(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

struct TemplateContext {
    int32_t slotId = 0;
    int32_t level = 1;
    bool playerCar = true;
    const VehicleInfo* entry = nullptr;
};

// What a tag of the template writes in its place.
std::string TagOutput(const std::string& tag, const TemplateContext& context)
{
    const char* name = tag.c_str();
    auto is = [name](const char* candidate) { return strcasecmp(name, candidate) == 0; };
    if (is("ID")) {
        char text[16];
        std::snprintf(text, sizeof text, "%03d", context.slotId);
        return text;
    }
    if (is("VEHDIR"))
        return gConfig.seasonDir + gConfig.vehiclesDir;
    if (is("TEAMDIR"))
        return FolderOf(context.entry->filePath);
    if (is("NOTSPIN"))
        return "";
    if (is("SPIN"))
        return context.level != 0 ? kCommentOut : "";
    static const char* const kLevels[] = {"LOW", "MED", "HIGH", "MAX", "EXPO"};
    for (int i = 0; i < 5; ++i)
        if (is(kLevels[i]))
            return context.level != i + 1 ? kCommentOut : "";
    if (is("DASHLOW"))
        return context.playerCar ? kCommentOut : "";
    if (is("DASHHIGH"))
        return context.playerCar ? "" : kCommentOut;
    if (is("RIMTYPE"))
        return context.entry->rimType;
    if (is("TYRETYPE"))
        return context.entry->tyreType;
    return tag;
}

// A set-file line naming a mesh that the preview leaves out.
bool IsPreviewOmittedMesh(const char* line)
{
    if (!strcasestr(line, "MeshFile="))
        return false;
    for (const char* word : {"driver", "helmet", "wiper", "3rdp_", "discglow", "_shadow"})
        if (strcasestr(line, word))
            return true;
    return false;
}

bool TracesLoadProblems() { return gGame.GetState() != kStateRunning; }

// While a car loads, its textures are looked up under its own name first ("<car>_x.dds"
// before "x.dds") and its materials are entered under names of their own
// ("PAINT_<car>_<checksum>"), so that two cars with a texture or material of the same
// name never share it. A car of a custom team also gets its textures replaced.
void BeginCarNames(const VehicleInfo* entry)
{
    if (!entry)
        return;
    // A vehicle entry is one team's car: the team names it.
    const std::string carName = entry->team;
    GetFileLocator().SetNamePrefix((carName + "_").c_str());
    const char* checksum = ChecksumText(entry->description, std::strlen(entry->description));
    cubeMaterialLib::Get().SetNameSuffix(("_" + carName + "_" + (checksum ? checksum : "")).c_str());
    if (CustomSkinManager::BeginVehicle(*entry)) {
        CustomSkinManager::substituting = true;
        cubeEngine::SetTextureNameHook(&CustomSkinManager::SubstituteTexture);
    }
}

void EndCarNames()
{
    GetFileLocator().SetNamePrefix(nullptr);
    cubeMaterialLib::Get().SetNameSuffix(nullptr);
    CustomSkinManager::substituting = false;
    cubeEngine::SetTextureNameHook(nullptr);
}

} // namespace

VehGraphics::VehGraphics()
{
    graphicsReady = true;
    Release();
}

void VehGraphics::SetPose(const float newPosition[3], const float newAngles[3], const float newOrientation[3][3])
{
    for (int i = 0; i < 3; ++i) {
        position[i] = newPosition[i];
        angles[i] = newAngles[i];
        for (int j = 0; j < 3; ++j)
            orientation[i][j] = newOrientation[i][j];
    }
    for (int i = 0; i < 3; ++i)
        worldRefPoint[i] = position[i] + orientation[i][0] * refOffset[0] + orientation[i][1] * refOffset[1] +
                           orientation[i][2] * refOffset[2];
}

void VehGraphics::ApplyRootPose()
{
    if (root)
        root->SetPose(worldRefPoint[0], worldRefPoint[1], worldRefPoint[2], angles[0], angles[1], angles[2]);
}

void VehGraphics::Init(const char* sceneFile, bool mergeMaterials, int32_t, bool ghost)
{
    // 1. The car's entry.
    const int32_t index = slot ? slot->GetVehicleIndex() : -1;
    const VehicleInfo* entry =
        index >= 0 && index < RaceSetup::GetVehicleCount() ? RaceSetup::GetVehicleAt(index) : nullptr;
    if (entry)
        SetLoadingText(entry->description);
    if (TracesLoadProblems())
        TRACE(2, "Entered VehGraphics::Init(%s)", entry ? entry->graphicsFile.c_str() : "");

    // 2. The car's scene into the track scene.
    isGhost = ghost;
    cubeScene* scene = gVidMan.GetTrackScene();
    if (!NetComm::IsServerNode() && scene && sceneFile) {
        const int32_t shadows = static_cast<int32_t>(gPlayerFile[pf::Shadows].Get());
        const uint32_t savedFlags = scene->flags;
        // A ghost's materials are copies of its own, so that drawing it see-through leaves
        // those of the other cars alone.
        if (ghost)
            scene->flags |= kScenePrivateCopies;
        BeginCarNames(entry);
        if (scene->Load(sceneFile, VidMan::ShadowLoadFlags(shadows), 0) != 0)
            TRACE(1, "Unable to read %s: %s", sceneFile, cubeErrorTrack::GetText());
        EndCarNames();
        if (ghost && !(savedFlags & kScenePrivateCopies))
            scene->flags &= ~kScenePrivateCopies;
        // The car's own shadows came with the load, so the switch is applied after it.
        if (VidMan::MarkedShadowsOff(shadows))
            scene->SetMarkedShadowsOff(true);
        if (mergeMaterials)
            SpecialFX::AssignMaterials();
    }

    // 3. The root "SLOT%03d".
    const int32_t slotId = slot ? slot->GetId() : 0;
    char rootName[16];
    std::snprintf(rootName, sizeof rootName, "SLOT%03d", slotId);
    root = scene ? scene->FindInstance(rootName) : nullptr;
    if (!root) {
        TRACE(1, "Could not find instance \"%s\"", rootName);
        return;
    }
    rootScene_ = scene;
    name = rootName;
    root->SetVisibility(1, 1, 0);
    root->SetSpecialValue(slotId, kSlotValueSelector);
    GetInstanceBounds(root, rootBoundsMin, rootBoundsMax);
    if (cubeGeometry* first = root->geometries.GetAt(0))
        first->flags &= ~kRootMeshClearedFlag;
    ApplyRootPose();
}

void VehGraphics::Release()
{
    // A scene that was unloaded before the slot took its instances along.
    if (root && rootScene_ && rootScene_ == gVidMan.GetTrackScene())
        root->Destroy();
    slot = nullptr;
    root = nullptr;
    rootScene_ = nullptr;
    for (int i = 0; i < 3; ++i) {
        worldRefPoint[i] = angles[i] = refOffset[i] = position[i] = 0.0f;
        rootBoundsMin[i] = rootBoundsMax[i] = 0.0f;
        for (int j = 0; j < 3; ++j)
            orientation[i][j] = 0.0f;
    }
    name.clear();
    graphicsReady = false;
    isGhost = false;
}

void VehGraphics::BuildSceneFile(const char* outName, int32_t vehicleIndex, int32_t slotId, const char* setFile)
{
    const VehicleInfo* entry = vehicleIndex >= 0 && vehicleIndex < RaceSetup::GetVehicleCount()
                                   ? RaceSetup::GetVehicleAt(vehicleIndex)
                                   : nullptr;
    const char* templateName = entry ? entry->graphicsFile.c_str() : "";
    KovUtility::BlowFishFile in;
    if (!entry || !in.OpenRead(templateName, true)) {
        TRACE(1, "Could not open %s", templateName);
        return;
    }
    KovUtility::SmartFile out;
    if (!outName || !out.OpenWrite(outName, KovUtility::SmartFile::kPlain, true)) {
        if (TracesLoadProblems())
            TRACE(1, "Could not open %s", outName ? outName : "");
        in.Close();
        return;
    }

    TemplateContext context;
    context.slotId = slotId;
    context.entry = entry;
    if (setFile) {
        const char* base = std::strrchr(setFile, '\\');
        const char* slash = std::strrchr(setFile, '/');
        if (!base || (slash && slash > base))
            base = slash;
        base = base ? base + 1 : setFile;
        context.level = strcasecmp(base, "EXPO.SET") == 0 ? 5 : 0;
        context.playerCar = false;
    } else {
        const Slot* owner = slotId >= 0 && slotId < Slot::kSlotCount ? &gDynMan.GetSlot(slotId) : nullptr;
        const int32_t controller = owner ? owner->GetVehicle().GetController() : kControllerLocalPlayer;
        context.playerCar = !(controller == kControllerComputer || controller == kControllerRemote);
        const int detail = static_cast<int>(context.playerCar ? gPlayerFile[pf::PlayerDetail].Get()
                                                              : gPlayerFile[pf::OpponentDetail].Get());
        context.level = (detail >= 0 && detail <= 3 ? detail : 0) + 1;
    }

    char buffer[kTemplateLineSize];
    std::string line;
    while (in.ReadLine(buffer, sizeof buffer)) {
        if (IsCommentLine(buffer) || (setFile && IsPreviewOmittedMesh(buffer)))
            continue;
        std::string input(buffer);
        while (!input.empty() && (input.back() == '\n' || input.back() == '\r'))
            input.pop_back();
        line.clear();
        size_t at = 0;
        while (at < input.size()) {
            const size_t open = input.find('<', at);
            if (open == std::string::npos) {
                line.append(input, at, std::string::npos);
                break;
            }
            line.append(input, at, open - at);
            const size_t close = input.find('>', open + 1);
            if (close == std::string::npos) {
                if (TracesLoadProblems())
                    TRACE(1, "< does not have matching > in %s", outName);
                line.append(input, open, std::string::npos);
                break;
            }
            line += TagOutput(input.substr(open + 1, close - open - 1), context);
            at = close + 1;
        }
        line += '\n';
        out.Write(line.data(), static_cast<int>(line.size()));
    }
    out.Write("\n", 1);
    out.Close();
    in.Close();
    // The preview's set file is appended by the preview itself, which comes with the menus.
}

} // namespace tarn
