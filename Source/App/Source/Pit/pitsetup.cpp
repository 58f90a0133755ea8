// A car's pit record as the session loads the car: the local player's pit menu, and the
// work items the game database switches off ("PitMods").
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Pit/animationloader.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/ConfigTree.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

// Slots from this index on are not cars of the field.
constexpr int32_t kFieldSlots = 104;

} // namespace

void PitAction::Init(const char* sceneFile)
{
    (void)sceneFile; // the crew's wheel meshes come from it with the crews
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

    // The pit marshal who waves the player's car out of its garage. It follows the local
    // player's car only, so it is loaded with that car's pit record and not once per car.
    const int32_t crewDetail = gPlayerFile[pf::PitcrewDetail].Get();
    if (Controller() == kControllerLocalPlayer && (crewDetail == 2 || crewDetail == 1)) {
        AnimationLoader loader;
        loader.Load(AnimationLoader::kPitMarshalFile);
    }

    for (uint8_t& enabled : itemEnabled_)
        enabled = 1;
    ApplyPitMods();
}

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
