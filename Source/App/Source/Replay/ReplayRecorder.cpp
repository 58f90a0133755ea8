// The recorder: turns a running session into the event frames of a recording. Each step
// samples the cars' states at the quality's keyframe interval, files them and the frame's
// other events into buckets of session time, thins each car's states down to those that
// interpolation cannot reproduce, and writes the oldest bucket to the event file once the
// ring of buckets is full.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "App/Source/Frame/game.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/ReplayEventPool.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/StableSort.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"
#include "Framework/StringUtil.h"

namespace tarn {

namespace {

using KovUtility::SmartFile;

// Per quality: keyframe interval, position tolerance d and factor g, angle tolerance da
// and factor ga.
struct QualityRow {
    float keyframeInterval;
    float positionTolerance;
    float positionFactor;
    float angleTolerance;
    float angleFactor;
};
constexpr float kPi = 3.14159265358979323846f;
constexpr QualityRow kQualityRows[Replay::kQualities] = {
    {1.0f / 6.0f, 0.066f, 0.045f, kPi / 32.0f, 0.1f},
    {1.0f / 8.0f, 0.045f, 0.03f, kPi / 64.0f, 0.0888f},
    {1.0f / 10.0f, 0.022f, 0.015f, kPi / 128.0f, 0.0667f},
    {1.0f / 12.0f, 0.01f, 0.008f, kPi / 192.0f, 0.0225f},
    {1.0f / 24.0f, 0.007f, 0.005f, kPi / 256.0f, 0.015f},
};
constexpr int kRingSizes[Replay::kStorageLevels] = {16, 24, 32, 48, 96};

// The position test counts separations up to this far, and below the first it only
// takes the fixed tolerance.
constexpr float kMinSeparation = 2.0f;
constexpr float kMaxSeparation = 7.5f;
// Player cars are kept at every keyframe with "Super Player Replay" on.
constexpr float kSuperPlayerSpan = 0.02f;
// Status word B bits 0-17: the wheels and parts on the car.
constexpr uint32_t kPartFlagsMask = (1u << StateCodec::kPartBits) - 1u;

double MonotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename Record> bool ReplayRecorderIsCarState(const Record& record)
{
    return record.GetFamily() == kFamilyVehicleState && record.GetType() == 0 &&
           record.GetPayloadLength() == StateCodec::kVehicleStateSize;
}

// The bucket list of a family: -1 for a family that is never recorded.
int ListOf(const NetMessage& record)
{
    switch (record.GetFamily()) {
    case kFamilyVehicleState:
        return 0;
    case kFamilyVehicleEvent:
    case kFamilySoundEvent:
        return 1;
    case kFamilyRaceControl:
        return 2;
    case kFamilyPitStop:
        return 3;
    default:
        return -1;
    }
}

// Family-1 type 7 is the brief state of a distant car, which the full states replace.
bool IsRecordedFromPool(const NetMessage& record)
{
    switch (record.GetFamily()) {
    case kFamilyVehicleEvent:
    case kFamilySoundEvent:
    case kFamilyRaceControl:
    case kFamilyPitStop:
        return true;
    case kFamilyVehicleState:
        return record.GetType() != 0 && record.GetType() != 7;
    default:
        return false;
    }
}

float AngularDifference(float x, float y)
{
    const float d = std::fabs(x - y);
    return d > kPi ? kPi : d;
}

struct Triple {
    float v[3];
};

Triple PayloadTriple(const NetMessage& record, int offset)
{
    const uint8_t* p = record.Payload() + offset;
    return {{le::GetFloat(p), le::GetFloat(p + 4), le::GetFloat(p + 8)}};
}

bool HumanDriven(const Slot& slot)
{
    const int controller = slot.GetVehicle().GetController();
    return controller == kControllerLocalPlayer || controller == kControllerRemote;
}

// Whether the record still describes the slot: the same car, the same two driver entries
// and the same kind of driver. A driver swap between the entries opens no new record.
bool StillDescribes(const ReplayVehicleRecord& record, const Slot& slot)
{
    return std::strncmp(record.vehicleFile, slot.GetVehicleFile(), sizeof record.vehicleFile - 1) == 0 &&
           std::strncmp(record.driverName, slot.GetDriver(0).name, sizeof record.driverName - 1) == 0 &&
           std::strncmp(record.secondDriverName, slot.GetDriver(1).name, sizeof record.secondDriverName - 1) == 0 &&
           record.human == HumanDriven(slot);
}

// The lap pairs of a race status, as many as it has lap entries for.
void RefreshLapPairs(ReplayVehicleRecord& record, const RaceStatus& status)
{
    const int count = std::clamp<int>(status.laps, 0, ReplayFormat::kMaxLapPairs);
    bool same = static_cast<int>(record.lapPairs.size()) == count;
    for (int i = 0; same && i < count; ++i)
        same = record.lapPairs[i].startTime == status.GetLapStartTime(i + 1) &&
               record.lapPairs[i].lapTime == status.GetLapTime(i);
    if (same)
        return;
    record.lapPairs.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        record.lapPairs[i] = {status.GetLapStartTime(i + 1), status.GetLapTime(i)};
}

// Gives the bucket's events back to the pool and leaves it closed and empty.
void ClearBucket(FrameBucket& bucket)
{
    ReplayEventPool& pool = ReplayEventPool::Get();
    for (auto& list : bucket.events) {
        for (ReplayEvent* event : list)
            pool.Release(event);
        list.clear();
    }
    bucket.presence = {};
    bucket.keep = {};
    bucket.open = false;
}

} // namespace

bool Replay::IsTempFileOpen() const { return tempFile_ && tempFile_->IsOpen(); }

double Replay::ReadStopwatch() const { return (clock_ ? clock_ : &MonotonicSeconds)() - stopwatchStart_; }

void Replay::Reset()
{
    ClearIndex();
    ClearRecords();
    markers_.clear();
    EmptyRing();
    lastRecordedTime_ = -1e38f;
    keyframeAccumulators_.fill(0.0f);
    thinIndex_ = 0;
    stopwatchStart_ = (clock_ ? clock_ : &MonotonicSeconds)();
    ring_.resize(static_cast<size_t>(kRingSizes[std::clamp(storageLevel_, 0, kStorageLevels - 1)]));
    if (kind_ == kReplayKindGhost) {
        raceLine_.clear();
        raceLine_.reserve(kMaxRaceLinePoints);
    }
}

void Replay::SetQuality(int quality)
{
    quality_ = quality;
    if (quality >= 0 && quality < kQualities)
        keyframeInterval_ = kQualityRows[quality].keyframeInterval;
}

void Replay::SetStorageLevel(int level) { storageLevel_ = std::clamp(level, 0, kStorageLevels - 1); }

void Replay::EmptyRing()
{
    for (FrameBucket& bucket : ring_)
        ClearBucket(bucket);
    ringHead_ = ringTail_ = -1;
}

void Replay::RecordFrame(MessagePool* messages, DynMan* slots, float time, bool force)
{
    if (recordingSuspended_ || ring_.empty())
        return;
    // The stopwatch belongs to the cars' keyframes: a step that only files messages (a
    // frame's incoming ones come before its cars) must not use it up.
    if (slots) {
        // A ghost lap carries the player's race line.
        if (kind_ == kReplayKindGhost) {
            const Slot* player = slots->GetPlayerSlot();
            GhostManager::CaptureRaceLinePoint(raceLine_, player ? *player : slots->GetSlot(0), force);
        }
        RecordVehicleRecords(slots, time);
        const double elapsed = ReadStopwatch();
        if (force || (elapsed > kMinStep && std::fabs(time - lastRecordedTime_) > 0.001f)) {
            stopwatchStart_ += elapsed;
            RecordKeyframes(*slots, time, static_cast<float>(elapsed), force);
            ThinSlots(thinIndex_, kThinWindow);
            thinIndex_ = (thinIndex_ + 1) % kThinWindow;
        }
        lastRecordedTime_ = time;
    }

    if (kind_ == kReplayKindSession && messages && messages->GetCount() > 0) {
        NetMessage record;
        messages->Rewind();
        while (messages->NextCopy(record)) {
            if (IsRecordedFromPool(record))
                AddEvent(record, time);
        }
    }
    if (ringHead_ >= 0 && time >= ring_[static_cast<size_t>(ringHead_)].time + keyframeInterval_)
        OpenBucket(time);
}

void Replay::RecordKeyframes(DynMan& slots, float time, float elapsed, bool force)
{
    const int limit = kind_ == kReplayKindSession ? kSlotLists : 1;
    const int active = slots.GetActiveCount();
    NetMessage state;
    for (int n = 0; n < active; ++n) {
        Slot* slot = slots.GetListEntry(n);
        const int id = slot ? slot->GetId() : -1;
        if (id < 0 || id >= limit || !slot->IsActive())
            continue;
        float& accumulator = keyframeAccumulators_[static_cast<size_t>(id)];
        accumulator += elapsed;
        if (!force && accumulator <= keyframeInterval_)
            continue;
        accumulator = 0.0f;
        state.SetHeader(0);
        slot->WriteVehicleState(state, time);
        if (ReplayRecorderIsCarState(state))
            AddEvent(state, time);
    }
}

void Replay::RecordVehicleRecords(DynMan* slots, float time)
{
    const int last = kind_ == kReplayKindSession ? kMaxSlot : 0;
    const Slot* player = slots->GetPlayerSlot();
    for (int s = 0; s <= last; ++s) {
        const Slot& slot = slots->GetSlot(s);
        if (&slot == player)
            playerSlot_ = s;
        std::list<ReplayVehicleRecord>& list = records_[static_cast<size_t>(s)];
        ReplayVehicleRecord* current = list.empty() ? nullptr : &list.back();
        if (current && slot.IsActive() && StillDescribes(*current, slot)) {
            if (kind_ == kReplayKindSession)
                RefreshLapPairs(*current, slot.GetRaceStatus());
            continue;
        }
        if (current && current->endTime == kReplayOpenTime)
            current->endTime = time;
        if (!slot.IsActive())
            continue;
        ReplayVehicleRecord& record = *AppendRecord(s);
        record.kind = kind_;
        record.version = kind_ == kReplayKindGhost ? ReplayFormat::kGhostVersion : ReplayFormat::kVersion;
        record.ghost = kind_ == kReplayKindGhost;
        record.slot = s;
        record.human = HumanDriven(slot);
        StrCopyN(record.driverName, slot.GetDriver(0).name, ReplayVehicleRecord::kNameSize - 1);
        StrCopyN(record.secondDriverName, slot.GetDriver(1).name, ReplayVehicleRecord::kNameSize - 1);
        StrCopyN(record.vehicleFile, slot.GetVehicleFile(), ReplayVehicleRecord::kVehicleFileSize - 1);
        StrCopyN(record.skin, GetFileNamePart(slot.GetSkin()), ReplayVehicleRecord::kSkinSize - 1);
        record.startTime = kind_ == kReplayKindDemo ? kReplayOpenTime : time;
        record.endTime = kReplayOpenTime;
        if (kind_ == kReplayKindSession)
            RefreshLapPairs(record, slot.GetRaceStatus());
    }
}

void Replay::AddEvent(const NetMessage& record, float time)
{
    if (ring_.empty())
        return;
    if (ringHead_ < 0)
        OpenBucket(time);
    const float eventTime = record.GetTime();
    const int size = static_cast<int>(ring_.size());
    const int used = ringTail_ <= ringHead_ ? ringHead_ - ringTail_ + 1 : ringHead_ + size - ringTail_ + 1;
    for (int k = 0, i = ringHead_; k < used; ++k, i = (i + size - 1) % size) {
        FrameBucket& bucket = ring_[static_cast<size_t>(i)];
        if (bucket.time <= eventTime) {
            if (eventTime < bucket.time + kMaxBucketLateness)
                AddToBucket(bucket, record);
            return;
        }
    }
}

bool Replay::AddToBucket(FrameBucket& bucket, const NetMessage& record)
{
    const int list = ListOf(record);
    if (!bucket.open || list < 0)
        return false;
    const int slot = record.GetSlot();
    auto& events = bucket.events[static_cast<size_t>(list)];
    if (ReplayRecorderIsCarState(record) && slot < kSlotLists && bucket.presence[static_cast<size_t>(list)].test(static_cast<size_t>(slot))) {
        for (const ReplayEvent* held : events) {
            if (held->GetSlot() == slot && ReplayRecorderIsCarState(*held))
                return false;
        }
    }
    events.push_back(ReplayEventPool::Get().Acquire(record));
    if (slot != NetMessage::kNoSlot && slot < static_cast<int>(bucket.presence[0].size()))
        bucket.presence[static_cast<size_t>(list)].set(static_cast<size_t>(slot));
    return true;
}

void Replay::OpenBucket(float time)
{
    const int size = static_cast<int>(ring_.size());
    if (size == 0)
        return;
    WriteBuckets(false);
    if (ringHead_ < 0) {
        ringHead_ = ringTail_ = 0;
    } else {
        ringHead_ = (ringHead_ + 1) % size;
        // Only a forced write empties the ring; after one the head bucket is reused.
        if (ringHead_ == ringTail_)
            ringTail_ = (ringTail_ + 1) % size;
    }
    FrameBucket& bucket = ring_[static_cast<size_t>(ringHead_)];
    ClearBucket(bucket);
    bucket.open = true;
    bucket.time = time;
}

void Replay::WriteBuckets(bool force)
{
    const int size = static_cast<int>(ring_.size());
    if (ringHead_ < 0 || size == 0)
        return;
    const bool full = (ringHead_ + 1) % size == ringTail_;
    if (!full && !force)
        return;
    for (;;) {
        FrameBucket& tail = ring_[static_cast<size_t>(ringTail_)];
        while (WriteFrame(tail)) {
        }
        if (ringTail_ == ringHead_ || !force)
            break;
        ringTail_ = (ringTail_ + 1) % size;
    }
    if (!force && ringTail_ != ringHead_)
        ringTail_ = (ringTail_ + 1) % size;
}

bool Replay::WriteFrame(FrameBucket& bucket)
{
    if (bucket.open) {
        for (auto& list : bucket.events)
            StableSortInPlace(list.begin(), list.end(),
                              [](const ReplayEvent* a, const ReplayEvent* b) { return a->GetTime() < b->GetTime(); });
        bucket.open = false;
    }
    bool any = false;
    float frameTime = 0.0f;
    for (const auto& list : bucket.events) {
        if (!list.empty() && (!any || list.front()->GetTime() < frameTime))
            frameTime = list.front()->GetTime();
        any = any || !list.empty();
    }
    if (!any)
        return false;

    // The events strictly within the frame span of the frame time, list by list.
    size_t taken[FrameBucket::kLists] = {};
    int count = 0;
    for (size_t k = 0; k < FrameBucket::kLists; ++k) {
        const auto& list = bucket.events[k];
        while (taken[k] < list.size() && list[taken[k]]->GetTime() - frameTime < kFrameSpan &&
               count < UINT16_MAX) {
            ++taken[k];
            ++count;
        }
    }

    // The frame is laid out whole and written at once.
    ReplayEventPool& pool = ReplayEventPool::Get();
    SmartFile* file = tempFile_.get();
    const bool writing = file && file->IsOpen();
    const long position = writing ? file->Tell() : -1;
    bool written = writing && position >= 0;
    frameBytes_.clear();
    if (written) {
        frameBytes_.resize(ReplayFormat::kFrameHeaderSize);
        le::PutFloat(frameBytes_.data(), frameTime);
        frameBytes_[4] = static_cast<uint8_t>(count);
        frameBytes_[5] = static_cast<uint8_t>(count >> 8);
    }
    bool encoded = written;
    for (size_t k = 0; k < FrameBucket::kLists; ++k) {
        auto& list = bucket.events[k];
        for (size_t i = 0; i < taken[k]; ++i) {
            if (encoded)
                encoded = AppendEvent(frameBytes_, frameTime, *list[i]);
            pool.Release(list[i]);
        }
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(taken[k]));
    }
    // An event the file cannot hold ends the frame's bytes there, as writing them one by
    // one would have.
    if (written) {
        const int size = static_cast<int>(frameBytes_.size());
        written = file->Write(frameBytes_.data(), size) == size && encoded;
    }
    // A frame the file did not take whole is not in the index: a reader must never be
    // sent to a frame that is not there. The recording goes on; saving finds the event
    // file shorter than the recording.
    if (written) {
        AppendIndexEntry(frameTime, static_cast<int32_t>(position), static_cast<uint16_t>(count));
        ++frameCount_;
        eventCount_ += count;
    }
    return true;
}

void Replay::Finish()
{
    if (IsTempFileOpen() && !tempFile_->IsReading())
        tempFile_->SeekEnd();
    WriteBuckets(true);
    if (ringHead_ >= 0) {
        // Everything is written: the ring starts again empty.
        for (FrameBucket& bucket : ring_)
            ClearBucket(bucket);
        ringHead_ = ringTail_ = -1;
    }
    startTime_ = index_.empty() ? 0.0f : index_.front().time;
    endTime_ = index_.empty() ? 0.0f : index_.back().time;
}

void Replay::RemoveEvent(FrameBucket& bucket, int list, size_t at, int slot)
{
    auto& events = bucket.events[static_cast<size_t>(list)];
    ReplayEventPool::Get().Release(events[at]);
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(at));
    const bool more = std::any_of(events.begin(), events.end(), [slot](const ReplayEvent* e) { return e->GetSlot() == slot; });
    if (!more)
        bucket.presence[static_cast<size_t>(list)].reset(static_cast<size_t>(slot));
}

void Replay::ThinSlot(int slot) { ThinSlots(slot, kSlotLists); }

void Replay::ThinSlots(int first, int step)
{
    if (first < 0 || first >= kSlotLists || step < 1 || ringHead_ < 0)
        return;
    const int size = static_cast<int>(ring_.size());
    // Only car states are ever dropped, and they are all in list 0.
    constexpr int kStateList = 0;
    struct Found {
        int bucket;
        const ReplayEvent* event;
    };
    // Each thinned slot's window: its newest states, newest first, from the ring's head
    // back to the first bucket that keeps one of its states.
    struct Window {
        Found found[kThinWindow];
        int n = 0;
        bool stop = false;
    };
    constexpr int kMostSlots = kSlotLists;
    Window windows[kMostSlots];
    int8_t windowOf[kSlotLists];
    std::fill(std::begin(windowOf), std::end(windowOf), int8_t{-1});
    // The slots whose window still takes states: a bucket is looked at through its
    // presence bits against these, a few words at a time instead of slot by slot.
    std::bitset<FrameBucket::kSlotBits> searching;
    int slots = 0;
    for (int slot = first; slot < kSlotLists; slot += step) {
        windowOf[slot] = static_cast<int8_t>(slots++);
        searching.set(static_cast<size_t>(slot));
    }

    for (int b = 0, i = ringHead_; b < size && searching.any(); ++b, i = (i + size - 1) % size) {
        FrameBucket& bucket = ring_[static_cast<size_t>(i)];
        const auto& keep = bucket.keep[static_cast<size_t>(kStateList)];
        auto present = bucket.presence[static_cast<size_t>(kStateList)] & searching;
        if (present.none())
            continue;
        // A state this bucket keeps closes its slot's window.
        const auto kept = present & keep;
        if (kept.any()) {
            for (int slot = first; slot < kSlotLists; slot += step)
                if (kept.test(static_cast<size_t>(slot)))
                    windows[windowOf[slot]].stop = true;
            searching &= ~kept;
            present &= ~kept;
            if (present.none())
                continue;
        }
        const auto& events = bucket.events[static_cast<size_t>(kStateList)];
        for (size_t e = events.size(); e-- > 0;) {
            const int slot = events[e]->GetSlot();
            if (slot >= kSlotLists || !present.test(static_cast<size_t>(slot)) ||
                !searching.test(static_cast<size_t>(slot)))
                continue;
            Window& w = windows[windowOf[slot]];
            w.found[w.n++] = {i, events[e]};
            if (w.n == kThinWindow)
                searching.reset(static_cast<size_t>(slot));
        }
    }

    // The held states written out whole, once per slot, for the interpolation to read.
    NetMessage full[kThinWindow];
    for (int slot = first; slot < kSlotLists; slot += step) {
        const Window& w = windows[windowOf[slot]];
        const Found* found = w.found;
        const int n = w.n;
        const size_t bit = static_cast<size_t>(slot);
        if (n < 9)
            continue;
        for (int i = 0; i < n; ++i)
            found[i].event->CopyTo(full[i]);
        for (int i = 0; i <= n - 3; ++i)
            ring_[static_cast<size_t>(found[i].bucket)].keep[static_cast<size_t>(kStateList)].set(bit);

        int a = n - 1;
        while (a > 1) {
            int passed = -1;
            for (int end = a - 2; end >= 1; --end) {
                bool all = true;
                for (int m = a - 1; m > end && all; --m)
                    all = CanDrop(full[a], full[m], full[end], slot);
                if (!all)
                    break;
                passed = end;
            }
            if (passed < 0) {
                --a;
                continue;
            }
            for (int m = passed + 1; m < a; ++m) {
                FrameBucket& bucket = ring_[static_cast<size_t>(found[m].bucket)];
                auto& events = bucket.events[static_cast<size_t>(kStateList)];
                const auto at = std::find(events.begin(), events.end(), found[m].event);
                if (at != events.end())
                    RemoveEvent(bucket, kStateList, static_cast<size_t>(at - events.begin()), slot);
            }
            a = passed;
        }
    }
}

bool Replay::CanDrop(const NetMessage& older, const NetMessage& middle, const NetMessage& newer, int slot) const
{
    if (!ReplayRecorderIsCarState(middle) || !ReplayRecorderIsCarState(older) || !ReplayRecorderIsCarState(newer))
        return false;
    if (gPlayerFile[pf::SuperPlayerReplay].Get() && slot >= 0 && slot < kSlotLists) {
        const Slot* player = gDynMan.GetPlayerSlot();
        if (player && player->GetId() == slot &&
            player->GetVehicle().GetController() == kControllerLocalPlayer &&
            newer.GetTime() - older.GetTime() > kSuperPlayerSpan)
            return false;
    }
    if (quality_ >= 3) {
        const uint32_t a = le::GetUInt32(older.Payload() + StateCodec::kStatusWordB);
        const uint32_t b = le::GetUInt32(newer.Payload() + StateCodec::kStatusWordB);
        if ((a ^ b) & kPartFlagsMask)
            return false;
    }
    const QualityRow& row = kQualityRows[quality_ >= 1 && quality_ < kQualities ? quality_ : 0];

    // Only the pose is compared: the rest of a blended state is not worked out, and the
    // angles (a rotation through quaternions) only for a position that passes.
    float share = 0.0f;
    const Vec3 position = VehicleInterpolator::InterpolatePosition(middle.GetTime(), older, newer, share);
    const Triple p = {{position.x, position.y, position.z}};

    const Triple r = PayloadTriple(middle, StateCodec::kPositionOffset);
    const Triple pa = PayloadTriple(older, StateCodec::kPositionOffset);
    const Triple pb = PayloadTriple(newer, StateCodec::kPositionOffset);
    for (int axis = 0; axis < 3; ++axis) {
        float error = std::fabs(p.v[axis] - r.v[axis]);
        if (axis == 1)
            error *= 2.0f; // a car off the road surface shows more than one off its line
        const float separation = std::fabs(pb.v[axis] - pa.v[axis]);
        const bool passes =
            error <= row.positionTolerance ||
            (separation >= kMinSeparation && error <= row.positionFactor * std::min(separation, kMaxSeparation));
        if (!passes)
            return false;
    }

    const Vec3 angles = VehicleInterpolator::InterpolateAngles(share, older, newer);
    const Triple q = {{angles.x, angles.y, angles.z}};
    const Triple s = PayloadTriple(middle, StateCodec::kAnglesOffset);
    const Triple qa = PayloadTriple(older, StateCodec::kAnglesOffset);
    const Triple qb = PayloadTriple(newer, StateCodec::kAnglesOffset);
    for (int angle = 0; angle < 3; ++angle) {
        const float error = AngularDifference(q.v[angle], s.v[angle]);
        const float change = AngularDifference(qa.v[angle], qb.v[angle]);
        if (!(error <= row.angleTolerance || error <= std::max(row.angleFactor * change, 2.0f * row.angleTolerance)))
            return false;
    }
    return true;
}

} // namespace tarn
