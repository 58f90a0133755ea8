// The car's dents as drawn: loading its damage sets and handing them impacts, repairs and
// the time of the picture.
#include "App/Source/Presentation/vehgfx.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Presentation/trackeffects.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/vehparams.h"
#include "App/Source/VehicleData/vehsetup.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Trace.h"
#include "Framework/Vec3.h"

namespace tarn {

namespace {

bool Finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

} // namespace

// A null or empty name gives an empty string even in low detail, so the suffix never stands alone
// as a file name. Otherwise the text from the last dot on is replaced: "body.dmg" becomes
// "body_LOW.DMG", and a name without a dot just gains the suffix.
std::string VehGraphics::DamageFileName(const char* given, bool lowDetail)
{
    std::string name = given ? given : "";
    if (!lowDetail || name.empty())
        return name;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name + "_LOW.DMG";
}

void VehGraphics::LoadDamage()
{
    // Clearing comes before the root test, so a car without a root ends with no sets rather than
    // the ones of an earlier load.
    for (DamageSet& set : damageSets)
        set = DamageSet{};
    damageSetCount = 0;
    damageBody.Clear();
    if (!root)
        return;

    // 1. The damage file the car's physics file names.
    std::string path;
    // Stays -1 without a slot; the range test below then yields no entry and the path remains
    // empty.
    const int32_t index = slot ? slot->GetVehicleIndex() : -1;
    if (const VehicleInfo* entry =
            index >= 0 && index < RaceSetup::GetVehicleCount() ? RaceSetup::GetVehicleAt(index) : nullptr) {
        VehicleParams params;
        VehicleSetup setup;
        // Only the damage file's name is taken from the parameters; params and setup are dropped
        // at the end of this block.
        params.LoadFile(entry->GetHDVehicleFile(), setup, VehicleLoadKind::NoSubFiles);
        path = DamageFileName(params.damageFilePath.CStr(), gPlayerFile[pf::LowDamageFile].Get());
    }
    // 2. Its limits and spheres; arcade sessions bend by their own measure.
    const float scale =
        gGame.IsMode10OrNetFlagged() ? SpecialFX::arcadeMultipliers[SpecialFX::kVertexDamage] : 1.0f;
    DamageFileSettings settings;
    settings.Read(path.c_str(), scale);
    LoadDamage(settings);
}

void VehGraphics::LoadDamage(const DamageFileSettings& settings)
{
    for (DamageSet& set : damageSets)
        set = DamageSet{};
    damageSetCount = 0;
    if (!root)
        return;
    // 3. The body, then the wings and the body parts that are on the car and drawn.
    damageBody.Clear();
    // The body has no record of its own, so one is made around the root. After Clear its pose is
    // zero and partRelative is false, which leaves its damage coordinates in the car's frame.
    damageBody.instance = root;
    damageBody.attached = damageBody.initiallyRendered = true;
    damageSets[damageSetCount++].Build(&damageBody, settings);
    PartRecord* pieces[2 + kBodyPartCount] = {&frontWing, &rearWing};
    for (int i = 0; i < kBodyPartCount; ++i)
        pieces[2 + i] = &bodyParts[i];
    // Sets are packed without gaps: if the front wing is missing, the rear wing gets set 1 instead
    // of 2. A set's number therefore names no fixed piece, except 0 for the body. The body, 2
    // wings and 12 parts make 15, exactly kDamageSets.
    for (PartRecord* piece : pieces)
        if (piece->IsShownOn() && damageSetCount < kDamageSets)
            damageSets[damageSetCount++].Build(piece, settings);
}

void VehGraphics::ApplyImpact(float t, const float position[3], const float force[3])
{
    if (isGhost)
        return;
    // An infinite force would carry every vertex it reaches to NaN.
    if (!std::isfinite(t) || !Finite3(position) || !Finite3(force)) {
        TRACE(1, "VehGraphics::ApplyImpact: ignored an impact with a value that is not finite");
        return;
    }
    // Moves the point from the physics position to the graphics reference point: with a refOffset
    // of 0.5 along an axis, 2.0 becomes 1.5. The force is a direction with a size, so it is not
    // shifted.
    const float local[3] = {position[0] - refOffset[0], position[1] - refOffset[1], position[2] - refOffset[2]};
    HoldDamageLooks();
    // The count is a public field, so the clamp keeps the loop inside the array whatever it holds.
    for (int i = 0; i < std::clamp(damageSetCount, 0, kDamageSets); ++i)
        damageSets[i].AddImpact(t, local, force);
}

void VehGraphics::RepairPartly(float t)
{
    DamageEvent repair;
    repair.kind = DamageEvent::kPartialRepair;
    repair.time = t;
    HoldDamageLooks();
    // A set without events has no dent to pull back, so it gets no repair event. The repair joins
    // the list with its time instead of erasing earlier events.
    for (int i = 0; i < std::clamp(damageSetCount, 0, kDamageSets); ++i)
        if (damageSets[i].eventCount > 0)
            damageSets[i].AddEvent(repair);
}

bool VehGraphics::RepairSet(int n, float t)
{
    if (n < 0 || n >= std::clamp(damageSetCount, 0, kDamageSets))
        return false;
    // An undamaged set is left alone but still answers true: the result says that the set exists,
    // not that something was repaired.
    if (damageSets[n].eventCount > 0) {
        HoldDamageLooks();
        DamageEvent repair;
        repair.kind = DamageEvent::kFullRepair;
        repair.time = t;
        damageSets[n].AddEvent(repair);
    }
    return true;
}

void VehGraphics::RepairAll(float t)
{
    for (int i = 0; i < std::clamp(damageSetCount, 0, kDamageSets); ++i)
        RepairSet(i, t);
}

void VehGraphics::AdvanceDamage(float t)
{
    HoldDamageLooks();
    // Covers the whole array, not just damageSetCount; slots beyond the count hold the default
    // sets LoadDamage put there.
    for (DamageSet& set : damageSets)
        set.Advance(t, -1);
}

void VehGraphics::RewindDamage()
{
    HoldDamageLooks();
    for (DamageSet& set : damageSets)
        set.Rewind();
}

void VehGraphics::HoldDamageLooks()
{
    // Asked anew on each call, so a switch between a shown and an unshown race takes effect with
    // the next impact, repair, advance or rewind.
    const bool hold = gGame.ShowsNothing();
    for (DamageSet& set : damageSets)
        set.holdLook = hold;
}

void VehGraphics::ShowDamageLooks()
{
    // Leaves holdLook as it is, so later changes are still held until the next call here.
    for (DamageSet& set : damageSets)
        set.ShowLook();
}

bool VehGraphics::ForwardContact(const float point[3], const float contact[3], const float normal[3], float t,
                                 int32_t contactKind)
{
    // LoadDamage leaves the count at 0 for a car without a root, so such a car emits no effect.
    if (damageSetCount > 0 && slot)
        LooseObjectManager::EmitVehicleContactEffect(&slot->GetVehicle(), Vec3(point[0], point[1], point[2]),
                                                     Vec3(contact[0], contact[1], contact[2]),
                                                     Vec3(normal[0], normal[1], normal[2]), t, contactKind);
    return false;
}

} // namespace tarn
