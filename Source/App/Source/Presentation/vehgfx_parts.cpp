// The pieces that come off a car and go back on (wheels, wings, the twelve body parts),
// the part states that the car's messages and saved games carry, the graphics snapshot of
// a saved car and the packed graphics state of its messages.
//
// A piece that comes off leaves the car's instance tree for the scene's own lists, where
// the loose-object manager flies it; one that goes back returns under the root at the pose
// it had when the car was loaded. Instances are only destroyed with the root, after
// AttachAll has brought every piece home.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/World/looseobj.h"
#include "Engine/cubeInstance.h"
#include "Framework/LittleEndian.h"
#include "Framework/Trace.h"

namespace tarn {

namespace {

constexpr int kFirstWingState = VehGraphics::kWheels;
constexpr int kFirstPartState = VehGraphics::kWheels + 2;
// Lamps: which of the four lamp materials each lamp-carrying body part has.
constexpr int kHeadlightParts = 2;  // parts 0 and 1: head lamps
constexpr int kRearLampParts = 4;   // parts 2 and 3: head, brake, rain and reverse lamps
constexpr int kReverseLampPart = 4; // its head-lamp material follows the reverse lamp

// q(v): the integer part of v x 15 + 0.5, held to a nibble.
uint32_t Nibble(float v)
{
    const float q = v * 15.0f + 0.5f;
    if (!(q > 0.0f))
        return 0;
    return q >= 15.0f ? 15u : static_cast<uint32_t>(q);
}

// The integer part of v x 3 (+ 0.5 when rounded), held to two bits.
uint32_t TwoBits(float v, bool rounded)
{
    const float q = v * 3.0f + (rounded ? 0.5f : 0.0f);
    if (!(q > 0.0f))
        return 0;
    return q >= 3.0f ? 3u : static_cast<uint32_t>(q);
}

// A contact vector component in 1/64 m: saturated beyond +-511.98, else rounded to the
// nearest integer with halves to even.
int16_t SixtyFourths(float v)
{
    if (v > 511.98f)
        return 32767;
    if (v < -511.98f)
        return -32767;
    if (!std::isfinite(v))
        return 0;
    const float scaled = v * 64.0f;
    return static_cast<int16_t>(std::nearbyint(scaled));
}

bool SameName(const cubeInstance* instance, const char* name)
{
    return instance && name && name[0] && strcasecmp(instance->GetName(), name) == 0;
}

} // namespace

// ---- Attaching and detaching ----

void VehGraphics::AttachPart(PartRecord& record)
{
    if (!record.instance || record.attached)
        return;
    if (root)
        root->AttachChild(record.instance);
    record.Apply();
    record.attached = true;
    SetViewMode(viewMode, true);
    LooseObjectManager::RemovePartEntry(record.instance);
}

int VehGraphics::DetachPart(PartRecord& record, bool hide)
{
    if (!record.instance || !record.attached)
        return 0;
    cubeInstance* instance = record.instance;
    if (root)
        root->DetachChild(instance);
    record.attached = false;
    instance->SetVisibility(1, 1, 1);
    // Out of sight far below the track until the loose-object manager places it.
    float p[3] = {};
    instance->GetPosition(&p[0], &p[1], &p[2]);
    instance->SetPosition(p[0], p[1] + kLowestFloat, p[2]);
    const int result = SetViewMode(viewMode, true);
    if (hide)
        instance->Hide();
    return result;
}

void VehGraphics::AttachWheel(int wheel)
{
    WheelGraphics& w = wheels[wheel & 3];
    // A wheel drawn without meshes is followed by its flag alone.
    if (!w.tyre.instance)
        w.tyre.attached = true;
    AttachPart(w.tyre);
    AttachPart(w.spindle);
    if (w.spindle.instance)
        w.spindle.instance->SetVisibility(1, 1, 0);
    SetViewMode(viewMode, true);
}

void VehGraphics::DetachWheel(int wheel, bool hide)
{
    WheelGraphics& w = wheels[wheel & 3];
    if (!w.tyre.instance)
        w.tyre.attached = false;
    DetachPart(w.tyre, hide);
    SetWheelSpin(wheel & 3, 0.0f);
    DetachPart(w.spindle, hide);
    if (w.spindle.instance)
        w.spindle.instance->Hide();
    SetViewMode(viewMode, true);
}

void VehGraphics::AttachBodyPart(int part)
{
    if (part < 0 || part >= kBodyPartCount)
        return;
    AttachPart(bodyParts[part]);
    const bool head = headlightsOn;
    if (part < kHeadlightParts) {
        SetPartLamps(part, head, false, false, false);
        UpdateHeadlightBeams();
    } else if (part < kRearLampParts) {
        SetPartLamps(part, head, brakeLampOn != 0, rainLampOn != 0, reverseLampOn != 0);
    } else if (part == kReverseLampPart) {
        SetPartLamps(part, reverseLampOn != 0, false, false, false);
    }
}

void VehGraphics::DetachBodyPart(int part, bool hide)
{
    if (part < 0 || part >= kBodyPartCount)
        return;
    // A lamp on a piece lying on the track does not shine.
    if (part <= kReverseLampPart)
        SetPartLamps(part, false, false, false, false);
    DetachPart(bodyParts[part], hide);
    if (part < kHeadlightParts)
        UpdateHeadlightBeams();
}

void VehGraphics::AttachAll()
{
    AttachPart(frontWing);
    AttachPart(rearWing);
    for (WheelGraphics& w : wheels) {
        if (!w.tyre.instance)
            w.tyre.attached = true;
        AttachPart(w.tyre);
        AttachPart(w.spindle);
    }
    for (int part = 0; part < kBodyPartCount; ++part)
        AttachBodyPart(part);
}

void VehGraphics::SetPartLamps(int part, bool head, bool brake, bool rain, bool reverse)
{
    if (part < 0 || part >= kPartLights)
        return;
    const bool lamps[4] = {head, brake, rain, reverse};
    for (int kind = 0; kind < 4; ++kind) {
        partLampsOn[part][kind] = lamps[kind];
        partLights[part].Switch(lamps[kind], kind);
    }
}

// ---- Part states ----

bool VehGraphics::IsPartStateOn(int index) const
{
    if (index >= 0 && index < kWheels)
        return wheels[index].tyre.attached;
    if (index >= kFirstWingState && index < kFirstPartState)
        return Wing(index - kFirstWingState).IsOn();
    const int part = index - kFirstPartState;
    return part >= 0 && part < kBodyPartCount && bodyParts[part].IsOn();
}

bool VehGraphics::GetPartState(int index)
{
    bool detached = false;
    if (index >= 0 && index < kWheels) {
        // By the tyre's flag: a car drawn without meshes still has its wheels.
        detached = !wheels[index].tyre.attached;
    } else if (index >= kFirstWingState && index < kFirstPartState) {
        const PartRecord& wing = Wing(index - kFirstWingState);
        detached = wing.instance && !wing.attached;
    } else if (index >= kFirstPartState && index < kPartStates) {
        const PartRecord& part = bodyParts[index - kFirstPartState];
        detached = part.instance && !part.attached;
    } else {
        return false;
    }
    partStates[index] = detached ? 1 : 0;
    return detached;
}

void VehGraphics::StorePartStates()
{
    for (int i = 0; i < kPartStates; ++i)
        GetPartState(i);
}

void VehGraphics::SetPartState(int index, bool detached)
{
    if (index < 0 || index >= kPartStates)
        return;
    if (index < kWheels) {
        const PartRecord& tyre = wheels[index].tyre;
        if (detached && tyre.attached)
            DetachWheel(index, false);
        else if (!detached && !tyre.attached)
            AttachWheel(index);
        return;
    }
    if (index < kFirstPartState) {
        PartRecord& wing = Wing(index - kFirstWingState);
        if (detached && wing.IsOn())
            DetachPart(wing, false);
        else if (!detached && wing.instance && !wing.attached)
            AttachPart(wing);
        return;
    }
    const int part = index - kFirstPartState;
    PartRecord& record = bodyParts[part];
    if (detached && record.IsOn())
        DetachBodyPart(part, false);
    else if (!detached && record.instance && !record.attached)
        AttachBodyPart(part);
}

void VehGraphics::ApplyPartStates()
{
    for (int i = 0; i < kPartStates; ++i)
        SetPartState(i, partStates[i] != 0);
}

// ---- Snapshot ----

void VehGraphics::SaveSnapshot(uint8_t out[kSnapshotSize])
{
    StorePartStates();
    uint8_t* at = out;
    for (int32_t state : partStates) {
        le::PutInt32(at, state);
        at += 4;
    }
    for (const DamageSet& set : damageSets) {
        set.Save(at);
        at += DamageSet::kBlockSize;
    }
    *at = headlightsOn ? 1 : 0;
}

void VehGraphics::RestoreSnapshot(const uint8_t in[kSnapshotSize])
{
    const uint8_t* at = in;
    for (int32_t& state : partStates) {
        state = le::GetInt32(at) != 0 ? 1 : 0;
        at += 4;
    }
    for (int i = 0; i < kPartStates; ++i)
        SetPartState(i, partStates[i] != 0);
    // The saved dents are shown again at once: every event happened "now".
    const float now = static_cast<float>(SessionClock::Seconds());
    for (DamageSet& set : damageSets) {
        set.Restore(at, now);
        at += DamageSet::kBlockSize;
    }
    headlightsOn = *at != 0;
}

// ---- The packed state ----

const uint8_t* VehGraphics::PackState()
{
    uint32_t display = 0;
    uint32_t glow = 0;
    for (int w = 0; w < kWheels; ++w) {
        const WheelGraphics& wheel = wheels[w];
        const uint32_t byte = Nibble(wheel.vehicleValues[0]) << 4 | Nibble(wheel.vehicleValues[1]);
        display |= byte << (8 * (3 - w));
        glow |= Nibble(wheel.glowLevel) << (4 * (3 - w));
    }
    le::PutUInt32(packedState, display);
    le::PutInt16(packedState + 4, static_cast<int16_t>(glow));
    const uint32_t body = 64 * TwoBits(bodyValues[3], false) + 16 * TwoBits(bodyValues[2], true) +
                          4 * TwoBits(bodyValues[1], true) + TwoBits(bodyValues[0], true);
    packedState[6] = static_cast<uint8_t>(body & 0xffu);

    uint32_t mask = 0;
    const ContactPoint* last = nullptr;
    for (int n = 0; n < kContactPoints; ++n)
        if (contactPoints[n].kind != 0) {
            mask |= 1u << n;
            last = &contactPoints[n];
        }
    packedState[7] = last ? static_cast<uint8_t>(std::min<int>(last->kind, 15) << 4 | std::min<int>(last->strength, 15))
                          : uint8_t{0};
    le::PutUInt32(packedState + 8, mask);
    for (int c = 0; c < 3; ++c)
        le::PutInt16(packedState + 12 + 2 * c, last ? SixtyFourths(last->vector[c]) : int16_t{0});
    return packedState;
}

// ---- Names from the damage file ----

void VehGraphics::SetRadiatorCover(const char* coverName)
{
    radiatorCover = nullptr;
    for (PartRecord& part : bodyParts)
        if (SameName(part.instance, coverName)) {
            radiatorCover = &part.attached;
            return;
        }
}

void VehGraphics::FindActivationInstances(const char* deactivateName, const char* activateName)
{
    deactivateInstance = activateInstance = nullptr;
    for (int c = 0; root && c < root->children.GetCount(); ++c) {
        cubeInstance* child = root->children.GetAt(c);
        if (SameName(child, deactivateName))
            deactivateInstance = child;
        if (SameName(child, activateName))
            activateInstance = child;
    }
}

} // namespace tarn
