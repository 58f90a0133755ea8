// The crew's records: one crew record and one record per active member each live frame,
// which drive the crew in replays, and the snapshot a saved game keeps of it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitcrew.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Framework/LittleEndian.h"
#include "Framework/Quaternion.h"
#include "Framework/Trace.h"
#include "Platform/Animation/Motion.h"

namespace tarn {

namespace {

namespace anim = plat::anim;

// On-duty flag of the crew record. It has the same value as the visible bit below, but the two
// belong to different records: this one goes into the word of WriteStateRecord, the next two into
// the word of each member's WriteRecord.
constexpr uint32_t kOnDutyBit = 1u << 31;
constexpr uint32_t kVisibleBit = 1u << 31;
// Stored inverted: a clear bit means the member is active, which is how ApplyRecord reads it back.
constexpr uint32_t kInactiveBit = 1u << 30;

// Guards the Apply functions below, so that records change the crew during a replay or while a
// session is viewed, and leave a live crew alone.
bool IsPlayback() { return ReplayManager::IsPlaying() || ReplayManager::IsViewingSession(); }

// Sequential little-endian fields of a snapshot.
class Writer {
public:
    // No bounds are checked: the buffer must hold everything the caller writes, which for one
    // member is PitCrewMemberSnapshot::kSize bytes.
    explicit Writer(uint8_t* at) : at_(at) {}
    void Byte(uint8_t v) { *at_++ = v; }
    void Int(int32_t v)
    {
        le::PutInt32(at_, v);
        at_ += 4;
    }
    void Float(float v)
    {
        le::PutFloat(at_, v);
        at_ += 4;
    }
    void Floats(const float* v, int n)
    {
        for (int i = 0; i < n; ++i)
            Float(v[i]);
    }
    // The next free byte, where a caller can go on writing by pointer, as SaveState does for the
    // member blocks.
    uint8_t* At() const { return at_; }

private:
    uint8_t* at_;
};

// The mirror of Writer. Fields carry no tags, so they must be read with the same types and in the
// same order as they were written.
class Reader {
public:
    explicit Reader(const uint8_t* at) : at_(at) {}
    uint8_t Byte() { return *at_++; }
    int32_t Int()
    {
        const int32_t v = le::GetInt32(at_);
        at_ += 4;
        return v;
    }
    // A stored time or position that is not a number reads as 0.
    float Float()
    {
        const float v = le::GetFloat(at_);
        at_ += 4;
        // The position has already moved on, so a bad value costs this one field and the fields
        // after it stay aligned.
        return std::isfinite(v) ? v : 0.0f;
    }
    void Floats(float* v, int n)
    {
        for (int i = 0; i < n; ++i)
            v[i] = Float();
    }
    const uint8_t* At() const { return at_; }

private:
    const uint8_t* at_;
};

// An index read from a saved game: outside [0, limit) it is taken as `none`, traced.
int32_t Checked(int32_t value, int32_t limit, int32_t none, const char* what)
{
    // The `none` value passes silently even though it lies outside the range: with 10 steps, 99
    // (kNoStep) comes back untraced, while 12 is traced and turned into 99.
    if (value == none || (value >= 0 && value < limit))
        return value;
    TRACE(1, "Pit crew snapshot: %s %d out of range, taken as none", what, value);
    return none;
}

} // namespace

// ---- Poses ----

void PitCrewMember::GetPose(float position[3], float rotation[4]) const
{
    // Starts from the identity pose, which the caller gets when the member has neither actor nor
    // instance, or when the hose's first bone is not found.
    position[0] = position[1] = position[2] = 0.0f;
    rotation[0] = 1.0f;
    rotation[1] = rotation[2] = rotation[3] = 0.0f;
    // A hose is described by its first bone, not by its actor. SetPose tests the same condition,
    // so a pose read here goes back to the same place.
    if (controllers.hose && actor && actor->GetActor() && !controllers.hose->bones.empty()) {
        const anim::Node* first = actor->GetActor()->GetNode(controllers.hose->bones[0]);
        if (first) {
            position[0] = first->position.x;
            position[1] = first->position.y;
            position[2] = first->position.z;
            rotation[0] = first->rotation.w;
            rotation[1] = first->rotation.x;
            rotation[2] = first->rotation.y;
            rotation[3] = first->rotation.z;
        }
        return;
    }
    // The actor takes precedence over the instance: where both exist, the instance's own pose is
    // not read.
    if (actor && actor->GetActor()) {
        const anim::Vec3 p = actor->GetActor()->GetPosition();
        const anim::Quat q = actor->GetActor()->GetRotation();
        position[0] = p.x;
        position[1] = p.y;
        position[2] = p.z;
        rotation[0] = q.w;
        rotation[1] = q.x;
        rotation[2] = q.y;
        rotation[3] = q.z;
        return;
    }
    if (instance) {
        float angles[3];
        instance->GetPose(position, angles);
        // The instance keeps three angles, about x, y and z. They are combined in that order, and
        // changing the order would give another rotation whenever more than one angle is non-zero.
        const anim::Quat q = anim::Then(anim::Then(anim::Quat::FromAxisAngle(anim::Vec3(1, 0, 0), angles[0]),
                                                   anim::Quat::FromAxisAngle(anim::Vec3(0, 1, 0), angles[1])),
                                        anim::Quat::FromAxisAngle(anim::Vec3(0, 0, 1), angles[2]));
        rotation[0] = q.w;
        rotation[1] = q.x;
        rotation[2] = q.y;
        rotation[3] = q.z;
    }
}

void PitCrewMember::SetPose(const float position[3], const float rotation[4])
{
    // The array holds w first, while this constructor takes x, y, z, w, hence the shifted indices.
    const anim::Quat q(rotation[1], rotation[2], rotation[3], rotation[0]);
    if (controllers.hose && actor && actor->GetActor() && !controllers.hose->bones.empty()) {
        if (anim::Node* first = actor->GetActor()->GetNode(controllers.hose->bones[0])) {
            first->position = anim::Vec3(position[0], position[1], position[2]);
            first->rotation = q;
            // The local matrix is rebuilt from the values just set, so that the bone's matrix
            // agrees with its position and rotation.
            first->localMatrix = actor->GetActor()->BuildLocalMatrix(first->position, first->rotation, first->scale);
        }
        return;
    }
    if (instance) {
        // Yaw, pitch and roll of the rotation, as the instance keeps its pose.
        const anim::Vec3 fwd = anim::Rotate(q, anim::Vec3(0, 0, 1));
        // The heading comes from where the rotation sends the forward axis z: a forward of (0, 0,
        // 1) gives 0, and (1, 0, 0) gives a quarter turn, about 1.571.
        const float yaw = std::atan2(fwd.x, fwd.z);
        instance->SetPose(position[0], position[1], position[2], 0.0f, yaw, 0.0f);
        instance->MarkDirty();
    }
    // The actor is placed as well as the instance, and it takes the full quaternion.
    if (actor && actor->GetActor()) {
        actor->GetActor()->SetPosition(anim::Vec3(position[0], position[1], position[2]));
        actor->GetActor()->SetRotation(q);
    }
}

// ---- Per-frame records ----

void PitCrewMember::WriteRecord(int index, uint8_t payload[16]) const
{
    // Layout of the 16 bytes: a flag word at 0, the packed pose at 4 and the motion time at 12.
    std::memset(payload, 0, 16);
    // Steps are stored plus one so that 0 can mean "no step"; kNoStep (99) becomes 0 for a member
    // with fewer steps than that.
    const int step = currentStep >= 0 && currentStep < static_cast<int32_t>(steps.size()) ? currentStep + 1 : 0;
    // Bits 0-4 hold the member index and bits 5-10 the step number, so the last step that fits is
    // index 62. Member 3 at step index 4 gives 3 + (5 << 5) = 163, or 0xa3; when visible, the word
    // is 0x800000a3.
    uint32_t word = (static_cast<uint32_t>(index) & 0x1fu) | ((static_cast<uint32_t>(step) & 0x3fu) << 5);
    if (!active)
        word |= kInactiveBit;
    if (IsVisible())
        word |= kVisibleBit;
    le::PutUInt32(payload, word);
    float p[3], r[4];
    GetPose(p, r);
    StateCodec::PackPose(payload + 4, Vec3(p[0], p[1], p[2]), Quaternion(r[0], r[1], r[2], r[3]));
    float time = 0.0f;
    // A motion that has ended or was not started is recorded at time 0; the play check comes
    // before the instance is asked for its time.
    if (instanceOfStep && actor && actor->GetActor() && actor->GetActor()->GetMotionSystem().IsPlaying(instanceOfStep))
        time = instanceOfStep->GetCurrentTime();
    le::PutFloat(payload + 12, time);
}

void PitCrewMember::ApplyRecord(const uint8_t payload[16])
{
    const uint32_t word = le::GetUInt32(payload);
    active = (word & kInactiveBit) == 0;
    // For an inactive member the record changes the active flag alone: visibility, pose and motion
    // stay as they were.
    if (!active)
        return;
    if (instance) {
        if (word & kVisibleBit)
            instance->Show();
        else
            instance->Hide();
    }
    Vec3 position;
    Quaternion rotation;
    StateCodec::UnpackPose(payload + 4, position, rotation);
    const float p[3] = {position.x, position.y, position.z};
    const float r[4] = {rotation.w, rotation.x, rotation.y, rotation.z};
    SetPose(p, r);
    if (!actor || !actor->GetActor())
        return;
    anim::MotionSystem& motions = actor->GetActor()->GetMotionSystem();
    // Each record starts its motion afresh, so whatever the previous record started is stopped
    // first and motions don't pile up frame by frame.
    motions.StopAllMotions();
    const int step = static_cast<int>((word >> 5) & 0x3fu);
    // A step that this member does not have starts nothing.
    if (step == 0 || step > static_cast<int>(steps.size()) || !steps[static_cast<size_t>(step - 1)].motion) {
        // The motion this pointer referred to was just stopped, so it is dropped.
        instanceOfStep = nullptr;
        return;
    }
    // This float is read directly and not through Reader, so it needs its own test for a value
    // that is not a number.
    float time = le::GetFloat(payload + 12);
    if (!std::isfinite(time))
        time = 0.0f;
    // Without blending, the pose at the recorded time shows at once. Root motion is off because
    // the record itself already gives the member's position.
    anim::PlayBackInfo info;
    info.blendInTime = 0.0f;
    info.blendOutTime = 0.0f;
    info.playSpeed = 1.0f;
    info.numLoops = -1;
    info.rootMotion = false;
    instanceOfStep = motions.PlayMotion(steps[static_cast<size_t>(step - 1)].motion, &info);
    // The step counts as current only if its motion really started; the record's number is turned
    // back into an index.
    currentStep = instanceOfStep ? step - 1 : kNoStep;
    if (instanceOfStep)
        instanceOfStep->SetCurrentTime(time);
}

void PitCrew::WriteStateRecord(float now) const
{
    // The tests come before Acquire, so a frame that is not recorded takes no outgoing message.
    if (!car || !IsLiveFrame() || ReplayManager::IsRecordingHeld())
        return;
    NetMessage& message = OutgoingMessages().Acquire();
    message.Init(kFamilyPitStop, 6, kCrewMessageSize, car->GetId(), now, kClassNormal);
    uint8_t* p = message.Payload();
    std::memset(p, 0, kCrewMessageSize);
    uint32_t word = onDuty ? kOnDutyBit : 0u;
    // Bit 0 carries the car's pit display, the one part of this word that ApplyStateRecord uses.
    if (car->GetVehicle().GetGraphics().pitDisplay)
        word |= 1u;
    le::PutUInt32(p, word);
}

// The index is not checked here: the caller must pass one below memberCount, with the members
// loaded. The message number 7 tells a member record from the crew record's 6.
void PitCrew::WriteMemberRecord(int index, float now) const
{
    if (!car || ReplayManager::IsRecordingHeld())
        return;
    NetMessage& message = OutgoingMessages().Acquire();
    message.Init(kFamilyPitStop, 7, kCrewMessageSize, car->GetId(), now, kClassNormal);
    members[index].WriteRecord(index, message.Payload());
}

void PitCrew::ApplyStateRecord(const uint8_t payload[kCrewMessageSize])
{
    if (!IsPlayback() || !car)
        return;
    car->GetVehicle().GetGraphics().SetPitDisplay((le::GetUInt32(payload) & 1u) != 0);
}

void PitCrew::ApplyMemberRecord(const uint8_t payload[kCrewMessageSize])
{
    if (!IsPlayback() || !members)
        return;
    // Five bits can name members 0 to 31, while a crew has at most 20, so an index this crew does
    // not have is ignored.
    const int index = static_cast<int>(le::GetUInt32(payload) & 0x1fu);
    if (index < memberCount)
        members[index].ApplyRecord(payload);
}

PitCrew* PitCrew::ForSlot(int32_t slotId)
{
    // Slot numbers outside the table give null instead of indexing past it. Callers must also
    // expect null for a valid slot without an active crew.
    if (slotId < 0 || slotId >= Slot::kSlotCount)
        return nullptr;
    return gDynMan.GetSlot(slotId).GetVehicle().GetPitAction().GetActiveCrew();
}

// ---- Saved games ----

void PitCrewMemberSnapshot::Write(uint8_t* out) const
{
    // Writes exactly kSize bytes, 745 with the present fields. A field added, removed or moved
    // here needs the same change in Read and in kSize, or each member block after the first is
    // misread.
    Writer w(out);
    for (uint8_t flag : {active, visible, attached, putDown, finished})
        w.Byte(flag);
    w.Floats(basePosition, 3);
    w.Floats(baseAngles, 3);
    w.Floats(target, 3);
    w.Float(targetYaw);
    w.Floats(posePosition, 3);
    w.Floats(poseRotation, 4);
    for (int32_t c : carried)
        w.Int(c);
    w.Byte(walk.walking ? 1 : 0);
    w.Float(walk.length);
    w.Float(walk.walked);
    w.Floats(walk.lastRoot, 3);
    w.Int(walk.piece);
    w.Int(walk.pieceCount);
    // All four pieces are written whatever pieceCount says, which keeps the block's size fixed;
    // the queue below is treated the same way.
    for (const PitCrewWalk::Piece& piece : walk.pieces) {
        w.Float(piece.start);
        w.Float(piece.length);
        w.Floats(piece.p0, 3);
        w.Floats(piece.t0, 3);
        w.Floats(piece.p1, 3);
        w.Floats(piece.t1, 3);
    }
    w.Float(walk.endYaw);
    w.Float(discGlow);
    w.Int(fuelState);
    w.Int(fuelStep);
    w.Floats(fuelCap, 3);
    w.Float(fuelCapAngle);
    w.Byte(armEnabled[0]);
    w.Byte(armEnabled[1]);
    w.Int(step);
    for (float v : {currentTime, previousTime, playSpeed, blendOut})
        w.Float(v);
    w.Int(loopsDone);
    w.Int(loops);
    w.Byte(rootMotion);
    // Stored with its sign flipped; Read flips it back, so the two must change together.
    w.Float(-kitTiming);
    w.Int(queueCount);
    for (const Queued& q : queue) {
        w.Int(q.step);
        w.Float(q.playSpeed);
        w.Float(q.blendIn);
        w.Float(q.blendOut);
        w.Int(q.loops);
        w.Byte(q.rootMotion);
    }
}

void PitCrewMemberSnapshot::Read(const uint8_t* in)
{
    // Takes the fields as they are, apart from non-finite floats. Counts and indices are checked
    // later, in PitCrewMember::RestoreState, where the real limits are known.
    Reader r(in);
    active = r.Byte();
    visible = r.Byte();
    attached = r.Byte();
    putDown = r.Byte();
    finished = r.Byte();
    r.Floats(basePosition, 3);
    r.Floats(baseAngles, 3);
    r.Floats(target, 3);
    targetYaw = r.Float();
    r.Floats(posePosition, 3);
    r.Floats(poseRotation, 4);
    for (int32_t& c : carried)
        c = r.Int();
    walk.walking = r.Byte() != 0;
    walk.length = r.Float();
    walk.walked = r.Float();
    r.Floats(walk.lastRoot, 3);
    walk.piece = r.Int();
    walk.pieceCount = r.Int();
    for (PitCrewWalk::Piece& piece : walk.pieces) {
        piece.start = r.Float();
        piece.length = r.Float();
        r.Floats(piece.p0, 3);
        r.Floats(piece.t0, 3);
        r.Floats(piece.p1, 3);
        r.Floats(piece.t1, 3);
    }
    walk.endYaw = r.Float();
    discGlow = r.Float();
    fuelState = r.Int();
    fuelStep = r.Int();
    r.Floats(fuelCap, 3);
    fuelCapAngle = r.Float();
    armEnabled[0] = r.Byte();
    armEnabled[1] = r.Byte();
    step = r.Int();
    currentTime = r.Float();
    previousTime = r.Float();
    playSpeed = r.Float();
    blendOut = r.Float();
    loopsDone = r.Int();
    loops = r.Int();
    rootMotion = r.Byte();
    kitTiming = -r.Float();
    queueCount = r.Int();
    for (Queued& q : queue) {
        q.step = r.Int();
        q.playSpeed = r.Float();
        q.blendIn = r.Float();
        q.blendOut = r.Float();
        q.loops = r.Int();
        q.rootMotion = r.Byte();
    }
}

namespace {

// Fills a snapshot that is expected to hold its default values: what the member lacks, such as a
// fuel controller or a playing motion, keeps those defaults.
void TakeSnapshot(const PitCrewMember& m, PitCrewMemberSnapshot& s)
{
    s.active = m.active;
    s.visible = m.IsVisible();
    s.attached = m.attached;
    s.putDown = m.putDown;
    s.finished = m.finished;
    std::copy(m.basePosition, m.basePosition + 3, s.basePosition);
    std::copy(m.baseAngles, m.baseAngles + 3, s.baseAngles);
    std::copy(m.target, m.target + 3, s.target);
    s.targetYaw = m.targetYaw;
    m.GetPose(s.posePosition, s.poseRotation);
    std::copy(m.carried, m.carried + 3, s.carried);
    s.walk = m.walk;
    s.discGlow = m.discGlow_;
    if (const FuelController* fuel = m.controllers.fuel) {
        // -1 stands for a disabled controller, so state and enabled flag share one field.
        s.fuelState = fuel->IsEnabled() ? fuel->state : -1;
        s.fuelStep = -1;
        // The fuel step is kept only when the controller follows the very motion instance of the
        // current step. An instance pointer cannot be saved, so the step index lets the restore
        // find it again.
        for (size_t i = 0; i < m.steps.size(); ++i)
            if (fuel->instance && static_cast<int32_t>(i) == m.currentStep && fuel->instance == m.instanceOfStep)
                s.fuelStep = static_cast<int32_t>(i);
        std::copy(fuel->cap, fuel->cap + 3, s.fuelCap);
        s.fuelCapAngle = fuel->capAngle;
    }
    for (int a = 0; a < 2; ++a)
        s.armEnabled[a] = m.controllers.arms[a] && m.controllers.arms[a]->IsEnabled() ? 1 : 0;
    s.step = m.currentStep;
    anim::Actor* kit = m.actor ? m.actor->GetActor() : nullptr;
    const anim::MotionInstance* inst = m.instanceOfStep;
    // Timing is read only from an instance that still plays; otherwise the snapshot keeps its
    // defaults of time 0, speed 1 and one loop.
    if (kit && inst && kit->GetMotionSystem().IsPlaying(inst)) {
        s.currentTime = inst->GetCurrentTime();
        s.previousTime = inst->GetPreviousTime();
        s.playSpeed = inst->GetPlaySpeed();
        s.blendOut = inst->GetBlendOutTime();
        s.loopsDone = inst->GetLoopsDone();
        s.loops = inst->GetNumLoops();
        s.rootMotion = inst->HasRootMotion() ? 1 : 0;
        // The kit keeps no further timing of its own that a restore could set again.
        s.kitTiming = 0.0f;
    }
    s.queueCount = 0;
    if (kit) {
        anim::MotionSystem& motions = kit->GetMotionSystem();
        // Entries beyond the sixteenth are dropped, since the snapshot has room for no more.
        for (int q = 0; q < motions.GetQueueLength() && s.queueCount < PitCrewMemberSnapshot::kQueue; ++q) {
            const anim::MotionInstance* entry = motions.GetQueueEntry(q);
            int32_t stepIndex = -1;
            // A queued motion is traced back to its step by its motion pointer. If several steps
            // share a motion, the last of them is stored; if none matches, -1 is stored and the
            // restore skips the entry.
            for (size_t i = 0; i < m.steps.size(); ++i)
                if (m.steps[i].motion == entry->GetMotion())
                    stepIndex = static_cast<int32_t>(i);
            PitCrewMemberSnapshot::Queued& out = s.queue[s.queueCount++];
            out.step = stepIndex;
            out.playSpeed = entry->GetPlaySpeed();
            out.blendIn = entry->GetBlendInTime();
            out.blendOut = entry->GetBlendOutTime();
            out.loops = entry->GetNumLoops();
            out.rootMotion = entry->HasRootMotion() ? 1 : 0;
        }
    }
}

} // namespace

void PitCrew::SaveState(uint8_t* out) const
{
    Writer w(out);
    w.Int(partner);
    w.Int(phase);
    // The crew's flags end at 0x20, so the next bit, 0x40, is free for onDuty: flags 3 on duty is
    // stored as 0x43.
    w.Int(flags | (onDuty ? 0x40 : 0));
    w.Int(variant);
    // Stored relative to the session clock, which may read differently after loading. A service
    // begun at 100 s and saved at 130 s is stored as -30; restored at 5 s it starts at -25, still
    // 30 s ago.
    w.Float(serviceStart - SessionClock::Seconds());
    w.Float(lastServiceTime);
    w.Floats(taskTimes, kTaskCount);
    // Kind 0 means no timer and is stored as 0 whatever the array holds.
    float stored[kTimerKinds] = {};
    std::copy(delays + 1, delays + kTimerKinds, stored + 1);
    w.Floats(stored, kTimerKinds);
    w.Int(memberCount);
    uint8_t* at = w.At();
    // All twenty places are written, unused ones with default snapshots, so the pit display byte
    // at the end has a fixed offset and the total is kSnapshotSize.
    for (int i = 0; i < kMaxMembers; ++i) {
        PitCrewMemberSnapshot s;
        if (members && i < memberCount)
            TakeSnapshot(members[i], s);
        s.Write(at);
        at += PitCrewMemberSnapshot::kSize;
    }
    *at = car && car->GetVehicle().GetGraphics().pitDisplay ? 1 : 0;
}

// Puts a saved state onto a crew that is already loaded: members, steps and motions come from the
// script, and the snapshot supplies only their state.
void PitCrew::RestoreState(const uint8_t* in)
{
    Reader r(in);
    partner = r.Int();
    if (partner != kNoPartner && (partner < 0 || partner >= Slot::kSlotCount))
        partner = Checked(partner, Slot::kSlotCount, kNoPartner, "partner");
    phase = std::clamp(r.Int(), 0, static_cast<int32_t>(kPhaseClearUp));
    const int32_t storedFlags = r.Int();
    onDuty = (storedFlags & 0x40) != 0;
    // The mask removes the onDuty bit again, and a crew that is loaded now stays marked as loaded
    // whatever was saved.
    flags = (storedFlags & 0x3f) | (flags & kLoaded);
    variant = std::clamp(r.Int(), 0, 3);
    serviceStart = r.Float() + SessionClock::Seconds();
    lastServiceTime = r.Float();
    r.Floats(taskTimes, kTaskCount);
    r.Floats(delays, kTimerKinds);
    delays[0] = 0.0f;
    int32_t count = r.Int();
    if (count < 0 || count > kMaxMembers) {
        TRACE(1, "Pit crew snapshot: member count %d out of range, taken as none", count);
        count = 0;
    }
    const uint8_t* at = r.At();
    // Saved and loaded crews can differ in size: with 12 saved and 10 loaded, 10 are restored.
    // With a bad count none are, and the members keep their present state.
    const int restored = std::min(memberCount, count);
    for (int i = 0; i < kMaxMembers; ++i) {
        if (i < restored) {
            PitCrewMemberSnapshot s;
            s.Read(at);
            members[i].RestoreState(s);
        }
        // Advances past unused places too, so that `at` ends on the pit display byte read below.
        at += PitCrewMemberSnapshot::kSize;
    }
    // Not part of the snapshot but derived: the crew is ready for the car while on duty in phase 1
    // or 2.
    ready = onDuty && (phase == 1 || phase == 2);
    if (car)
        car->GetVehicle().GetGraphics().SetPitDisplay(*at != 0);
}

void PitCrewMember::RestoreState(const PitCrewMemberSnapshot& stored)
{
    PitCrewMemberSnapshot s = stored;
    active = s.active != 0;
    // The rest of an inactive member is left as it is.
    if (!active)
        return;
    // Without a crew the limit is 0, so each carried index below is turned into -1 and the crew
    // pointer is not followed.
    const int32_t members = crew ? crew->memberCount : 0;
    const int32_t stepCount = static_cast<int32_t>(steps.size());
    if (instance) {
        if (s.visible)
            instance->Show();
        else
            instance->Hide();
    }
    attached = s.attached != 0;
    putDown = s.putDown != 0;
    finished = s.finished != 0;
    std::copy(s.basePosition, s.basePosition + 3, basePosition);
    std::copy(s.baseAngles, s.baseAngles + 3, baseAngles);
    // Must come before SetPose below: the base pose goes onto the instance and actor first, then
    // the saved pose replaces it.
    ApplyBasePose();
    std::copy(s.target, s.target + 3, target);
    targetYaw = s.targetYaw;
    // The cached triangle belongs to where the member stood before the restore, so it is
    // forgotten.
    groundCache = nullptr;
    SetPose(s.posePosition, s.poseRotation);
    for (int k = 0; k < kCarrySlots; ++k) {
        const int32_t index = Checked(s.carried[k], members, -1, "carried member");
        if (index < 0) {
            // A carrier that held something before the restore must let go of it when the snapshot
            // has nothing in that slot.
            if (controllers.attach[k])
                controllers.attach[k]->Detach();
            carried[k] = -1;
        } else {
            carried[k] = index;
            if (controllers.attach[k])
                controllers.attach[k]->Attach(&crew->members[index]);
        }
    }
    walk = s.walk;
    if (walk.pieceCount < 0 || walk.pieceCount > PitCrewWalk::kMaxPieces) {
        TRACE(1, "Pit crew snapshot: piece count %d out of range, taken as none", walk.pieceCount);
        walk.pieceCount = 0;
        walk.walking = false;
    }
    // The limit is at least 1, so piece 0 of an empty walk is accepted without a trace.
    walk.piece = Checked(walk.piece, std::max(walk.pieceCount, 1), 0, "walk piece");
    if (role == kRoleWheel) {
        discGlow_ = std::clamp(s.discGlow, 0.0f, 1.0f);
        // Only the glow value is saved, so the vertex colours are rebuilt from it: white, with the
        // glow as alpha in the top byte. The added half rounds: 0.25 gives 64, and 1 gives 254.
        const uint32_t alpha = static_cast<uint32_t>(discGlow_ * 254.0f + 0.5f);
        for (cubeGeometry* g : discGlow)
            if (g)
                for (int v = 0; v < g->GetVertexCount(); ++v)
                    g->SetVertexColor(v, (alpha << 24) | 0xffffffu);
    }
    anim::Actor* kit = actor ? actor->GetActor() : nullptr;
    const int32_t step = Checked(s.step, stepCount, kNoStep, "step");
    if (kit) {
        anim::MotionSystem& motions = kit->GetMotionSystem();
        motions.StopAllMotions();
        currentStep = kNoStep;
        instanceOfStep = nullptr;
        // Both are cleared first, so a missing step, or one without a motion, leaves the member
        // with no current step.
        if (step != kNoStep && steps[static_cast<size_t>(step)].motion) {
            anim::PlayBackInfo info;
            // No blend in: the member was already in the middle of this step when saved.
            info.blendInTime = 0.0f;
            info.playSpeed = s.playSpeed;
            info.blendOutTime = s.blendOut;
            info.numLoops = s.loops;
            info.rootMotion = s.rootMotion != 0;
            instanceOfStep = motions.PlayMotion(steps[static_cast<size_t>(step)].motion, &info);
            if (instanceOfStep) {
                currentStep = step;
                instanceOfStep->SetLoopsDone(s.loopsDone);
                // The order of the two calls matters: the instance is taken to the previous time
                // first and must end at the current one.
                instanceOfStep->SetCurrentTime(s.previousTime);
                instanceOfStep->SetCurrentTime(s.currentTime);
                timerInstance = steps[static_cast<size_t>(step)].timer != kTimerNone ? instanceOfStep : nullptr;
            }
        }
        // Cleared after the current step has started and before the saved entries are added, so
        // that only those follow it, in their saved order.
        motions.ClearQueue();
        const int queued = s.queueCount >= 0 && s.queueCount <= PitCrewMemberSnapshot::kQueue ? s.queueCount : 0;
        if (queued != s.queueCount)
            TRACE(1, "Pit crew snapshot: queue count %d out of range, taken as none", s.queueCount);
        for (int q = 0; q < queued; ++q) {
            const PitCrewMemberSnapshot::Queued& entry = s.queue[q];
            const int32_t index = Checked(entry.step, stepCount, -1, "queued step");
            if (index < 0 || !steps[static_cast<size_t>(index)].motion)
                continue;
            anim::PlayBackInfo info;
            info.playSpeed = entry.playSpeed;
            info.blendInTime = entry.blendIn;
            info.blendOutTime = entry.blendOut;
            info.numLoops = entry.loops;
            info.rootMotion = entry.rootMotion != 0;
            // Makes the motion wait in the queue instead of replacing the step started above.
            info.playNow = false;
            motions.PlayMotion(steps[static_cast<size_t>(index)].motion, &info);
        }
    }
    if (FuelController* fuel = controllers.fuel) {
        // The fuel controller comes after the motions because it needs the restored step: reaching
        // and releasing follow that step's instance, so both resume only if the same step is
        // running again.
        const bool sameStep = s.fuelStep >= 0 && s.fuelStep == currentStep && instanceOfStep;
        if ((s.fuelState == FuelController::kReaching || s.fuelState == FuelController::kReleasing) && sameStep) {
            fuel->state = s.fuelState;
            fuel->instance = instanceOfStep;
        } else if (s.fuelState == FuelController::kHolding) {
            fuel->state = FuelController::kHolding;
            fuel->weight = 1.0f;
        } else {
            fuel->state = FuelController::kOff;
            fuel->weight = 0.0f;
            fuel->instance = nullptr;
        }
        std::copy(s.fuelCap, s.fuelCap + 3, fuel->cap);
        fuel->capAngle = s.fuelCapAngle;
        fuel->SetEnabled(s.fuelState != -1);
    }
    for (int a = 0; a < 2; ++a)
        if (controllers.arms[a])
            controllers.arms[a]->SetEnabled(s.armEnabled[a] != 0);
}

} // namespace tarn
