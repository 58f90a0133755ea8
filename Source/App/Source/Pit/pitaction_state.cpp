// The snapshot of a car's pit record that saved games and replays keep. Times of the
// stop are kept relative to the session clock at saving (t - now) and restored against
// the clock at restoring, so that a stop goes on where it was in a session whose clock
// started again.
//
// Layout (little-endian, 833 bytes while the crew keeps no bytes of its own):
//     0  the ten work items, 64 bytes each
//   640  in-pit-lane, arrived and requested-in-lane flags (bytes)
//   643  pit state (int32)
//   647  time of the last pit-state record (float, as is)
//   651  state start time (float, relative)
//   655  serviced and confirmed flags (bytes)
//   657  arrival time, service start, service end (floats, relative)
//   669  last stop duration, longest repair, fuel at start (floats, as is)
//   681  fuel start time (float, relative)
//   685  fuel target and the service's spare float after it (floats, as is)
//   693  the eight done flags, the repairs-call flag and the tyres-changed flag (int32s)
//   733  jack-up time (float, relative)
//   737  jack-down time (float, relative)
//   741  the twelve work times (floats, as is) and the service's second spare float
//   793  camera flag: the pit camera was on for the local player's car (byte)
//   794  pit camera script loaded (byte)
//   795  the pit camera script's own snapshot (34 bytes)
//   829  crew present (int32), then the crew's own snapshot
#include <cmath>
#include <cstring>

#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Presentation/cinematic.h"
#include "Framework/LittleEndian.h"

namespace tarn {

namespace {

constexpr size_t kAtItems = 0;
constexpr size_t kAtFlags = 640;
constexpr size_t kAtState = 643;
constexpr size_t kAtMessageTime = 647;
constexpr size_t kAtStateStart = 651;
constexpr size_t kAtServicedFlags = 655;
constexpr size_t kAtStopTimes = 657;
constexpr size_t kAtStopValues = 669;
constexpr size_t kAtFuelStart = 681;
constexpr size_t kAtFuelValues = 685;
constexpr size_t kAtDoneFlags = 693;
constexpr size_t kAtJackUp = 733;
constexpr size_t kAtJackDown = 737;
constexpr size_t kAtWorkTimes = 741;
constexpr size_t kAtCameraFlag = 793;
constexpr size_t kAtScriptLoaded = 794;
constexpr size_t kAtScriptSnapshot = 795;
constexpr size_t kAtCrewPresent = kAtScriptSnapshot + CinematicScript::kStateSize;
constexpr size_t kAtCrewSnapshot = kAtCrewPresent + 4;
constexpr size_t kAtEnd = kAtCrewSnapshot + PitCrew::kSnapshotSize;
// The camera view that shows the player's own stop.
constexpr int kViewPit = 1;
static_assert(kAtEnd == PitAction::kSnapshotSize, "the snapshot layout and its size agree");
static_assert(kAtFlags == PitAction::kItemCount * PitWorkItem::kRecordSize, "the items fill the start");

double GetDouble(const uint8_t* at)
{
    const uint64_t bits = static_cast<uint64_t>(le::GetUInt32(at)) | (static_cast<uint64_t>(le::GetUInt32(at + 4)) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool FiniteFloats(const uint8_t* at, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(le::GetFloat(at + 4 * i)))
            return false;
    return true;
}

uint8_t Flag(uint8_t byte) { return byte ? 1 : 0; }

} // namespace

void PitWorkItem::Write(uint8_t out[kRecordSize]) const
{
    le::PutDouble(out, base);
    le::PutDouble(out + 8, step);
    le::PutInt32(out + 16, count);
    le::PutInt32(out + 20, current);
    le::PutInt32(out + 24, committed);
    out[28] = wrap;
    std::memcpy(out + 29, tail, kTailSize);
}

void PitWorkItem::Read(const uint8_t in[kRecordSize])
{
    base = GetDouble(in);
    step = GetDouble(in + 8);
    count = le::GetInt32(in + 16);
    current = le::GetInt32(in + 20);
    committed = le::GetInt32(in + 24);
    wrap = Flag(in[28]);
    std::memcpy(tail, in + 29, kTailSize);
}

void PitAction::SaveState(uint8_t out[kSnapshotSize], float now) const
{
    std::memset(out, 0, kSnapshotSize);
    for (int i = 0; i < kItemCount; ++i)
        items_[i].Write(out + kAtItems + PitWorkItem::kRecordSize * static_cast<size_t>(i));
    out[kAtFlags] = inPitLane_;
    out[kAtFlags + 1] = arrived_;
    out[kAtFlags + 2] = requestedInLane_;
    le::PutInt32(out + kAtState, state_);
    le::PutFloat(out + kAtMessageTime, messageTime_);
    le::PutFloat(out + kAtStateStart, stateStartTime_ - now);
    out[kAtServicedFlags] = serviced_;
    out[kAtServicedFlags + 1] = confirmed_;
    le::PutFloat(out + kAtStopTimes, arrivalTime_ - now);
    le::PutFloat(out + kAtStopTimes + 4, serviceStart_ - now);
    le::PutFloat(out + kAtStopTimes + 8, serviceEnd_ - now);
    le::PutFloat(out + kAtStopValues, lastStopDuration_);
    le::PutFloat(out + kAtStopValues + 4, longestRepair_);
    le::PutFloat(out + kAtStopValues + 8, fuelAtStart_);
    le::PutFloat(out + kAtFuelStart, fuelStartTime_ - now);
    le::PutFloat(out + kAtFuelValues, fuelTarget_);
    le::PutFloat(out + kAtFuelValues + 4, serviceSpare_[0]);
    for (int i = 0; i < kDoneFlags; ++i)
        le::PutInt32(out + kAtDoneFlags + 4 * static_cast<size_t>(i), done_[i]);
    le::PutInt32(out + kAtDoneFlags + 32, repairsCall_);
    le::PutInt32(out + kAtDoneFlags + 36, tyresChanged_);
    le::PutFloat(out + kAtJackUp, jackUpTime_ - now);
    le::PutFloat(out + kAtJackDown, jackDownTime_ - now);
    for (int i = 0; i < kWorkTimes; ++i)
        le::PutFloat(out + kAtWorkTimes + 4 * static_cast<size_t>(i), workTimes_[i]);
    le::PutFloat(out + kAtWorkTimes + 4 * kWorkTimes, serviceSpare_[1]);
    out[kAtCameraFlag] = cameraSwitched_;
    out[kAtScriptLoaded] = cameraScriptLoaded_;
    cameraScript_->SaveState(out + kAtScriptSnapshot);
    le::PutInt32(out + kAtCrewPresent, activeCrew_ ? 1 : 0);
    if (activeCrew_)
        activeCrew_->SaveState(out + kAtCrewSnapshot);
}

bool PitAction::RestoreState(const uint8_t in[kSnapshotSize], float now)
{
    // Saved games and replays are outside input: a state that is no pit-lane state, a time
    // or a value that is no number, or a choice count below 0 refuses the snapshot.
    const int32_t state = le::GetInt32(in + kAtState);
    if (state < PitStateNone || state > PitStateLeaving || !std::isfinite(now))
        return false;
    for (int i = 0; i < kItemCount; ++i) {
        const uint8_t* item = in + kAtItems + PitWorkItem::kRecordSize * static_cast<size_t>(i);
        if (!std::isfinite(GetDouble(item)) || !std::isfinite(GetDouble(item + 8)) || le::GetInt32(item + 16) < 0)
            return false;
    }
    if (!FiniteFloats(in + kAtMessageTime, 2) || !FiniteFloats(in + kAtStopTimes, 3 + 3 + 1 + 2) ||
        !FiniteFloats(in + kAtJackUp, 2 + kWorkTimes + 1))
        return false;
    // The script's own record is checked before anything changes: its clocks and values.
    if (!CinematicScript::HasFiniteValues(in + kAtScriptSnapshot))
        return false;

    for (int i = 0; i < kItemCount; ++i)
        items_[i].Read(in + kAtItems + PitWorkItem::kRecordSize * static_cast<size_t>(i));
    inPitLane_ = Flag(in[kAtFlags]);
    // The next update sees again whether the car is on the lane itself.
    reachedPitLane_ = 0;
    arrived_ = Flag(in[kAtFlags + 1]);
    requestedInLane_ = Flag(in[kAtFlags + 2]);
    state_ = state;
    messageTime_ = le::GetFloat(in + kAtMessageTime);
    stateStartTime_ = now + le::GetFloat(in + kAtStateStart);
    serviced_ = Flag(in[kAtServicedFlags]);
    confirmed_ = Flag(in[kAtServicedFlags + 1]);
    arrivalTime_ = now + le::GetFloat(in + kAtStopTimes);
    serviceStart_ = now + le::GetFloat(in + kAtStopTimes + 4);
    serviceEnd_ = now + le::GetFloat(in + kAtStopTimes + 8);
    lastStopDuration_ = le::GetFloat(in + kAtStopValues);
    longestRepair_ = le::GetFloat(in + kAtStopValues + 4);
    fuelAtStart_ = le::GetFloat(in + kAtStopValues + 8);
    fuelStartTime_ = now + le::GetFloat(in + kAtFuelStart);
    fuelTarget_ = le::GetFloat(in + kAtFuelValues);
    serviceSpare_[0] = le::GetFloat(in + kAtFuelValues + 4);
    for (int i = 0; i < kDoneFlags; ++i)
        done_[i] = le::GetInt32(in + kAtDoneFlags + 4 * static_cast<size_t>(i));
    repairsCall_ = Flag(static_cast<uint8_t>(le::GetInt32(in + kAtDoneFlags + 32) != 0));
    tyresChanged_ = Flag(static_cast<uint8_t>(le::GetInt32(in + kAtDoneFlags + 36) != 0));
    jackUpTime_ = now + le::GetFloat(in + kAtJackUp);
    jackDownTime_ = now + le::GetFloat(in + kAtJackDown);
    for (int i = 0; i < kWorkTimes; ++i)
        workTimes_[i] = le::GetFloat(in + kAtWorkTimes + 4 * static_cast<size_t>(i));
    serviceSpare_[1] = le::GetFloat(in + kAtWorkTimes + 4 * kWorkTimes);
    cameraSwitched_ = Flag(in[kAtCameraFlag]);
    cameraScriptLoaded_ = Flag(in[kAtScriptLoaded]);

    // The player's view of the stop and the script that films it come back with it.
    if (cameraSwitched_)
        CamMan::SelectView(kViewPit, false);
    if (cameraScriptLoaded_) {
        LoadPitCameraScript();
        if (cameraScript_->GetState() != CinematicScript::kReset)
            cameraScript_->LoadState(in + kAtScriptSnapshot);
    }
    if (activeCrew_ && le::GetInt32(in + kAtCrewPresent) != 0)
        activeCrew_->RestoreState(in + kAtCrewSnapshot);
    return true;
}

} // namespace tarn
