// A saved recording played back: the slots take the recorded cars, each car is placed by
// interpolation between the recorded states around the replay's clock, and the recorded
// notices are sent again so that the race rules and timing screens follow. The clock is
// moved by the viewer (modes, keys, markers) and wraps round a full replay.
//
// Playback reads only a private copy of the played file (the event file), so the file
// itself can be rewritten with edited markers when playback ends. Every name that a file
// carries selects an entry of the installed lists and never opens a file by itself.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Profile/PlayerFieldIds.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Render/vidman.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayFile.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/StateCodec.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/Sound/vehiclesound.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/FileReplace.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

using KovUtility::SmartFile;

// These factors are seconds of replay per second of real time, applied in StepMode. With a step of
// 0.03 s, the slower rewind moves the clock by -0.05 s and the faster by -0.1 s.
constexpr float kFastRewind = -3.3333333f;
constexpr float kRewind = -1.6666667f;
constexpr float kFastForward = 1.6666667f;
constexpr float kFasterForward = 3.3333333f;
// The ends are sought just inside the replay, so that the first and last frames show.
constexpr float kEndMargin = 0.001f;
// Loose objects share the vehicle-state family with cars. Type 0 is a car state and types 1 to 6
// are loose objects, so family and type have to be tested together.
constexpr int kFirstLooseType = 1;
constexpr int kLastLooseType = 6;
// Vehicles step and draw at 40 Hz.
constexpr float kVehicleStepsPerSecond = 40.0f;
constexpr const char* kHillClimbCategory = "HILLCLIMB";

bool IsCarStateEvent(const NetMessage& record) { return record.GetFamily() == kFamilyVehicleState && record.GetType() == 0; }

bool IsLooseObjectEvent(const NetMessage& record)
{
    return record.GetFamily() == kFamilyVehicleState && record.GetType() >= kFirstLooseType &&
           record.GetType() <= kLastLooseType;
}

// Reads the first two payload bytes, so the payload length must be checked before the call, as
// FillInterpolators does. The cast to unsigned keeps ids above 32767 from turning negative.
uint16_t LooseObjectId(const NetMessage& record) { return static_cast<uint16_t>(le::GetInt16(record.Payload())); }

// The vehicle list's entry whose file name equals the file-name part of a recorded path;
// the default vehicle (the list's first entry) when none does. A recorded folder is never
// looked at: the record names a car, not a file to open.
int VehicleIndexForRecord(const ReplayVehicleRecord& record)
{
    const char* wanted = GetFileNamePart(record.vehicleFile);
    for (int i = 0; i < RaceSetup::GetVehicleCount(); ++i)
        if (strcasecmp(GetFileNamePart(RaceSetup::GetVehiclePath(i).c_str()), wanted) == 0)
            return i;
    return 0;
}

const char* VehicleNameAt(int index) { return GetFileNamePart(RaceSetup::GetVehiclePath(index).c_str()); }

// In this mode the car's sound follows the ghost's run: ApplyVehicleRecords installs the car
// silent, and StepMode switches the sound on in play and off in pause.
bool IsTimeTrialHillClimb() { return HillClimbStart::IsEnabled() && gPlayerFile.GetGameMode() == kModeTimeTrial; }

void SwitchCarSounds(Vehicle& car, bool on)
{
    VehicleSoundSet& sounds = car.GetSounds();
    sounds.switchedOff = !on;
    if (!on)
        sounds.Silence();
}

} // namespace

// ---- Opening ----

bool Replay::CopySourceToEventFile(const char* memoryName)
{
    // The old copy goes first, so when the source cannot be opened no event file of an earlier
    // recording is left to be played by mistake.
    DeleteTempFile();
    SmartFile source;
    if (sourcePath_.empty() || !source.OpenRead(sourcePath_.c_str())) {
        TRACE(1, "Replay: cannot open \"%s\" for playback", sourcePath_.c_str());
        return false;
    }
    if (!tempFile_)
        tempFile_ = std::make_unique<SmartFile>();
    bool ok = false;
    if (memoryName) {
        tempFileName_ = memoryName;
        // A memory file of the same name may remain from an earlier load, so it is removed before
        // the name is written again.
        KovUtility::DeleteMemoryFile(memoryName);
        ok = tempFile_->OpenWrite(memoryName, SmartFile::kMemory);
    } else {
        ok = OpenTempFile();
    }
    // The copy is the file's content, uncompressed: playback seeks from frame to frame.
    uint8_t piece[ReplayFormat::kCopyPiece];
    int got = 0;
    while (ok && (got = source.Read(piece, sizeof piece)) > 0)
        ok = tempFile_->Write(piece, got) == got;
    // The loop above ends the same way at the end of the file and on a failed read, so the error
    // flag is what tells a complete copy from a cut one.
    ok = ok && !source.HasReadError();
    // Close stands before ok in the expression so that it runs even after a failed write. Its own
    // result counts too: a copy that does not close properly is thrown away.
    ok = tempFile_->IsOpen() && tempFile_->Close() && ok;
    if (!ok)
        DeleteTempFile();
    return ok;
}

bool Replay::OpenForPlayback(const char* path)
{
    if (!tempFile_)
        tempFile_ = std::make_unique<SmartFile>();
    if (!path || !tempFile_->OpenRead(path))
        return false;
    // Read takes in the header and the frame index but the file stays open on success, because
    // ReadFrameAt goes back to it for the events of single frames.
    if (!Read(*tempFile_)) {
        tempFile_->Close();
        return false;
    }
    // The cursor is an iterator into index_, which belongs to the recording just read. Marking it
    // invalid makes PositionCursor start afresh instead of walking from an old position.
    cursorValid_ = false;
    looseObjects_.clear();
    slotTaken_.fill(false);
    seekFrames_ = 0;
    mode_ = kModePause;
    markersChanged_ = false;
    // Both times are set before SetTime, which copies the current time into the previous one.
    // Otherwise the first step would span from the last recording's clock to this start and count
    // as a jump.
    currentTime_ = previousTime_ = startTime_;
    SetTime(startTime_);
    recorderState_ = 2;
    return true;
}

// ---- Records ----

ReplayVehicleRecord* Replay::FindActiveRecord(int slot, float time, bool resetStarts)
{
    if (slot < 0 || slot >= kSlotLists)
        return nullptr;
    for (ReplayVehicleRecord& record : records_[static_cast<size_t>(slot)]) {
        // Start times are zeroed for the records visited up to and including the match; those
        // behind it in the list keep theirs. A car recorded from 12 s on is thus found when the
        // session is prepared for a start time of 10 s.
        if (resetStarts)
            record.startTime = 0.0f;
        // kReplayOpenTime marks an end of the span that has no limit. Both limits are inclusive,
        // so when one record ends at 30 s and the next in the list starts at 30 s, the first one
        // is returned for exactly 30 s.
        const bool started = record.startTime == kReplayOpenTime || record.startTime <= time;
        const bool notEnded = record.endTime == kReplayOpenTime || record.endTime >= time;
        if (started && notEnded)
            return &record;
    }
    return nullptr;
}

void Replay::PrepareSession()
{
    int filled = 0;
    for (int s = 0; s <= kMaxSlot; ++s) {
        Slot& slot = gDynMan.GetSlot(s);
        const ReplayVehicleRecord* record = FindActiveRecord(s, startTime_, true);
        if (!record) {
            slot.GetVehicle().SetController(kControllerNone, false);
            continue;
        }
        ++filled;
        slot.GetVehicle().SetController(kControllerReplay, false);
        slot.SetVehicleByIndex(VehicleIndexForRecord(*record));
        slot.SetSkin(record->skin);
        slot.SetDriverName(0, record->driverName, true);
        slot.SetDriverName(1, record->secondDriverName, true);
    }

    // The opponent count leaves out one car: 20 filled slots give 19 opponents. With no filled
    // slot the maximum keeps the count at 0 instead of -1.
    gPlayerFile.OfCurrentMode(pf::Opponents).Set(std::max(filled - 1, 0));
    gPlayerFile.OfCurrentMode(pf::Reconnaissance).Set(0);
    gPlayerFile.OfCurrentMode(pf::GridWalkthrough).Set(0);
    gPlayerFile.OfCurrentMode(pf::StartMode).Set(2);

    // Only a bare scene file name of the installed list selects a track.
    if (trackName_.find_first_of("/\\") == std::string::npos &&
        RaceSetup::FindTrackIndexByFileName(trackName_.c_str()) >= 0) {
        RaceSetup::SelectTrackByFileName(trackName_.c_str());
        RaceSetup::StoreTrackInPlayerFile(nullptr);
    }

    char category[256] = {};
    // A result of 0 is taken as success. If the category cannot be read, the hill-climb start is
    // switched off, not left as the previous session had it.
    const bool read = RaceSetup::GetSeasonRaceString(category, sizeof category, "Category", nullptr) == 0;
    HillClimbStart::SetEnabled(read && strcmp(category, kHillClimbCategory) == 0);

    gDynMan.SetFieldPrepared(true);
    gGame.SetStartingGrid(sessionType_);
}

void Replay::ApplyVehicleRecords()
{
    // A ghost or demonstration shares the field with other cars, so just its own slot is touched;
    // a session applies its records to the slots in turn.
    const bool ghostOnly = kind_ != kReplayKindSession;
    for (int s = 0; s < kMaxSlot; ++s) {
        if (ghostOnly && s != ghostSlot_)
            continue;
        const ReplayVehicleRecord* record = FindActiveRecord(s, currentTime_, false);
        if (!record)
            continue;
        Slot& slot = gDynMan.GetSlot(s);
        Vehicle& car = slot.GetVehicle();
        const int index = VehicleIndexForRecord(*record);
        const char* wanted = VehicleNameAt(index);
        const bool human = ghostOnly || record->human;
        // The session load put the prepared cars in place; playback takes over each slot
        // with the first record it applies there.
        const bool hadVehicle = slotTaken_[static_cast<size_t>(s)];
        const bool slotHuman = car.GetController() == kControllerGhost;
        if (hadVehicle && strcasecmp(slot.GetVehicleFileName(), wanted) == 0 && human == slotHuman)
            continue;
        slot.SetVehicleByIndex(index);
        slot.SetSkin(record->skin);
        // If the slot did not take the wanted car, the rest of the setup is skipped. A slot not
        // yet taken over stays unmarked, so a later update tries again.
        if (strcasecmp(slot.GetVehicleFileName(), wanted) != 0)
            continue;
        if (hadVehicle) {
            slot.Release();
            slot.SetVehicleByIndex(index);
            slot.SetSkin(record->skin);
        } else {
            // First takeover of the slot: the vehicle list is rebuilt and the count it returns
            // becomes the active count, before the car is initialised below.
            slotTaken_[static_cast<size_t>(s)] = true;
            gDynMan.SetActiveCount(gDynMan.RebuildVehicleList());
        }
        car.SetController(human ? kControllerGhost : kControllerReplay, false);
        slot.Init(false, false, true);
        slot.Restart(true);
        slot.ResetDriverLapRecords();
        SwitchCarSounds(car, !IsTimeTrialHillClimb());
        car.SetController(kind_ == kReplayKindSession ? kControllerReplay : kControllerGhost, false);
        slot.SetDriverName(0, record->driverName, true);
        slot.SetDriverName(1, record->secondDriverName, true);

        if (gPlayerFile.GetGameMode() != kModeTimeTrial) {
            RaceStatus& status = slot.GetRaceStatus();
            // The lap count includes pairs that are skipped below. A value of -1 in either half
            // means the pair is incomplete, and neither half is stored then: three pairs with the
            // second incomplete still give 3 laps.
            status.laps = static_cast<int32_t>(record->lapPairs.size());
            for (size_t i = 0; i < record->lapPairs.size(); ++i) {
                const ReplayLapPair& pair = record->lapPairs[i];
                if (pair.startTime == -1.0f || pair.lapTime == -1.0f)
                    continue;
                // The two halves go under different numbers: for i = 0 the start time is stored
                // under 1 and the lap time under 0.
                status.SetLapStartTime(static_cast<int>(i) + 1, pair.startTime);
                status.SetLapTime(static_cast<int>(i), pair.lapTime);
            }
        }
    }
}

// ---- The frames around a time ----

void Replay::PositionCursor(float time)
{
    if (index_.empty()) {
        cursorValid_ = false;
        return;
    }
    if (!cursorValid_) {
        // The first placement starts at the end that suits the time; later calls walk on from the
        // last position, which is a short way while the clock moves in small steps.
        cursor_ = time > endTime_ ? std::prev(index_.end()) : index_.begin();
        cursorValid_ = true;
    }
    // The two loops leave the cursor on the first frame at or after the time, or on the last frame
    // when the time lies beyond it. With frames at 1.0, 1.1 and 1.2 s, a time of 1.05 gives 1.1
    // and a time of 5 gives 1.2. This needs index_ sorted by time.
    while (cursor_ != index_.begin() && std::prev(cursor_)->time >= time)
        --cursor_;
    while (cursor_->time < time && std::next(cursor_) != index_.end())
        ++cursor_;
}

// The callers here do not look at the result and use whatever is in events. The list is therefore
// cleared first and, on failure, cut back to the events read completely, so that no event of
// another frame slips in.
bool Replay::ReadFrameAt(const FrameIndexEntry& entry, std::vector<NetMessage>& events)
{
    events.clear();
    if (!tempFile_ || !tempFile_->IsReading())
        return false;
    // Index positions count from the start of the event stream, not of the file, so the data start
    // and the header's length are both added.
    if (tempFile_->Seek(tempFile_->GetDataStart() + eventStreamStart_ + entry.position) < 0)
        return false;
    uint8_t header[ReplayFormat::kFrameHeaderSize];
    if (tempFile_->Read(header, sizeof header) != static_cast<int>(sizeof header))
        return false;
    const float frameTime = le::GetFloat(header);
    // The count is stored in 16 bits and read as unsigned, so frames with more than 32767 events
    // do not come out negative.
    const uint16_t count = static_cast<uint16_t>(le::GetInt16(header + 4));
    events.resize(count);
    for (uint16_t e = 0; e < count; ++e) {
        if (!ReadEvent(*tempFile_, frameTime, events[e])) {
            events.resize(e);
            return false;
        }
        if (kind_ != kReplayKindSession) {
            NetMessage& event = events[e];
            // A ghost need not run in the slot it was recorded in. The low header byte, which
            // holds the slot, is replaced by the ghost's slot: 0x03 becomes 0x68 for slot 104, and
            // the other header bits stay.
            event.SetHeader((event.GetHeader() & ~0xFFu) | static_cast<uint32_t>(ghostSlot_ & 0xFF));
        }
    }
    return true;
}

void Replay::FillInterpolators(float t)
{
    // Marks the slots whose two states do not enclose t. Cars that still have a fitting pair are
    // left out, and states read below are not fed to them.
    bool needs[kSlotLists] = {};
    for (int s = 0; s <= kMaxSlot; ++s) {
        ReplayVehicleRecord* record = FindActiveRecord(s, t, false);
        if (!record)
            continue;
        VehicleInterpolator& interpolator = record->interpolator;
        if (interpolator.HasBefore() && interpolator.HasAfter() && interpolator.GetBefore().GetTime() <= t &&
            interpolator.GetAfter().GetTime() >= t)
            continue;
        interpolator.Reset();
        needs[s] = true;
    }

    for (LooseObjectTrack& track : looseObjects_) {
        VehicleInterpolator& in = track.interpolator;
        const bool spans = in.HasBefore() && in.HasAfter() && in.GetBefore().GetTime() <= t && in.GetAfter().GetTime() >= t;
        if (spans)
            continue;
        // When t has passed the later state, that state is kept as the start of the new pair. With
        // states at 2.0 and 2.1 s and t at 2.15, the one at 2.1 now lies before t and need not be
        // found again. The next branch does the same for playback running backwards.
        if (in.HasAfter() && t > in.GetAfter().GetTime()) {
            // A copy is taken, not a reference, because Reset empties the interpolator the state
            // comes from.
            const NetMessage later = in.GetAfter();
            in.Reset();
            in.Bracket(t, later);
        } else if (in.HasBefore() && t < in.GetBefore().GetTime()) {
            const NetMessage earlier = in.GetBefore();
            in.Reset();
            in.Bracket(t, earlier);
        } else {
            in.Reset();
        }
    }

    PositionCursor(t);
    if (!cursorValid_)
        return;

    std::vector<NetMessage> events;
    auto feed = [&](const NetMessage& event) {
        if (IsCarStateEvent(event)) {
            // The slot comes from the file, so it is held against kMaxSlot before it indexes
            // needs.
            const int s = event.GetSlot();
            if (s <= kMaxSlot && needs[s])
                if (ReplayVehicleRecord* record = FindActiveRecord(s, t, false))
                    record->interpolator.Bracket(t, event);
        } else if (IsLooseObjectEvent(event) && event.GetPayloadLength() == StateCodec::kLooseStateSize) {
            const uint16_t id = LooseObjectId(event);
            auto it = std::find_if(looseObjects_.begin(), looseObjects_.end(), [&](const LooseObjectTrack& track) {
                return track.type == event.GetType() && track.id == id;
            });
            // The recording is not asked for a list of loose objects: a track begins with the
            // first event of its type and id that a search meets. New tracks join the conditions
            // of the search still under way and can make it read further.
            if (it == looseObjects_.end()) {
                looseObjects_.emplace_back();
                it = std::prev(looseObjects_.end());
                it->type = event.GetType();
                it->id = id;
            }
            it->interpolator.Bracket(t, event);
            it->lastFed = event.GetTime();
        }
    };
    // Tells whether the searched cars have a state on the given side of t. Slots that need
    // nothing, or have no active record, count as satisfied and do not prolong the search.
    auto vehiclesHave = [&](bool earlier) {
        for (int s = 0; s <= kMaxSlot; ++s) {
            if (!needs[s])
                continue;
            const ReplayVehicleRecord* record = FindActiveRecord(s, t, false);
            if (record && !(earlier ? record->interpolator.HasBefore() : record->interpolator.HasAfter()))
                return false;
        }
        return true;
    };
    auto looseHave = [&](bool earlier) {
        for (const LooseObjectTrack& track : looseObjects_)
            if (!(earlier ? track.interpolator.HasBefore() : track.interpolator.HasAfter()))
                return false;
        return true;
    };

    // Backwards from the first frame at or after t.
    {
        auto it = cursor_;
        // The frame limit bounds the reading done for one update. A car or object that has no
        // state within that many frames keeps an empty side, which GetVehicleState and the
        // clean-up below have to handle.
        for (int read = 0; read < kMaxSearchFrames; ++read) {
            ReadFrameAt(*it, events);
            for (const NetMessage& event : events)
                feed(event);
            if (vehiclesHave(true) && (read + 1 >= kMaxSearchFrames || looseHave(true)))
                break;
            if (it == index_.begin())
                break;
            --it;
        }
    }
    // Forwards from the last frame at or before t.
    {
        auto it = cursor_;
        // The cursor stands at or after t, so the forward pass begins one frame earlier unless a
        // frame lies exactly on t. With frames at 1.0 and 1.1 s and t at 1.05, it begins at 1.0.
        if (it->time > t && it != index_.begin())
            --it;
        for (int read = 0; read < kMaxSearchFrames; ++read) {
            ReadFrameAt(*it, events);
            for (const NetMessage& event : events)
                feed(event);
            if (vehiclesHave(false) && looseHave(false))
                break;
            if (std::next(it) == index_.end())
                break;
            ++it;
        }
    }

    for (auto it = looseObjects_.begin(); it != looseObjects_.end();) {
        VehicleInterpolator& in = it->interpolator;
        const bool spans = in.HasBefore() && in.HasAfter();
        // A track with one side missing is dropped once its last fed state is further than
        // kLooseObjectKeep from t. The distance is absolute because the clock may have moved
        // either way. Until then the track stays but places nothing.
        if (!spans && std::fabs(it->lastFed - t) > kLooseObjectKeep) {
            it = looseObjects_.erase(it);
            continue;
        }
        if (spans) {
            NetMessage sample;
            if (in.SampleReplay(t, sample, 0.0f))
                LooseObjectManager::ApplyReceivedState(sample);
        }
        ++it;
    }
}

// Reads nothing from the file: it relies on FillInterpolators having run for the wanted time.
// Between two states the result is interpolated, with one state it is predicted from that state,
// and with none the call returns false and out is left alone.
bool Replay::GetVehicleState(int slot, NetMessage& out, float time)
{
    if (time == kCurrentTime)
        time = currentTime_;
    ReplayVehicleRecord* record = FindActiveRecord(slot, time, false);
    if (!record)
        return false;
    VehicleInterpolator& in = record->interpolator;
    if (in.HasBefore() && in.HasAfter())
        return in.SampleReplay(time, out, 0.0f);
    if (in.HasBefore())
        return VehicleInterpolator::PredictNoGravity(time, in.GetBefore(), out);
    if (in.HasAfter())
        return VehicleInterpolator::PredictNoGravity(time, in.GetAfter(), out);
    return false;
}

// ---- Events ----

void Replay::PlayEvents(float from, float to, bool forward)
{
    if (from == to)
        return;
    float spanStart = from;
    float spanEnd = to;
    // After a long jump just the events nearest the new clock time are sent. Going forward that is
    // the last kEventReplaySpan before the new time; going back, where from is the new time, it is
    // the same span after it.
    if (forward)
        spanStart = std::max(from, to - kEventReplaySpan);
    else
        spanEnd = std::min(to, from + kEventReplaySpan);

    PositionCursor(spanStart);
    if (!cursorValid_)
        return;
    std::vector<NetMessage> events;
    MessagePool& pool = OutgoingMessages();
    const int32_t self = NetComm::GetLocalNodeId();
    for (auto it = cursor_; it != index_.end() && it->time <= spanEnd; ++it) {
        // Past the end of the index the cursor rests on the last frame, which can lie before the
        // span, so it is tested here.
        if (it->time < spanStart)
            continue;
        ReadFrameAt(*it, events);
        for (const NetMessage& event : events) {
            // Cars and loose objects are placed through their interpolators, so their states are
            // not sent as notices.
            if (event.GetFamily() == kFamilyVehicleState)
                continue;
            // A file keeps no sender: the notices are this node's own again.
            NetMessage& out = pool.Acquire();
            out.Copy(event);
            out.SetSender(self);
        }
    }
}

void Replay::SendEventsAndTick(float time)
{
    if (time == kCurrentTime)
        time = currentTime_;
    const bool forward = time >= previousTime_;
    if (forward)
        PlayEvents(previousTime_, time, true);
    else
        PlayEvents(time, previousTime_, false);
    OutgoingMessages().Drain();
    // The replay's cars are placed by their per-frame refresh, which reads their state at
    // the replay's time: a change of 40 Hz step runs it now.
    if (std::floor(time * kVehicleStepsPerSecond) != std::floor(previousTime_ * kVehicleStepsPerSecond))
        LooseObjectManager::FrameStep(time);
}

// The order matters. The records put the right cars into the slots, the interpolators are then
// filled for the current time, and the refresh run by SendEventsAndTick reads the states they
// hold. Ghosts and demonstrations send no events.
void Replay::RunPlaybackUpdate()
{
    ApplyVehicleRecords();
    FillInterpolators(currentTime_);
    if (kind_ == kReplayKindSession)
        SendEventsAndTick(kCurrentTime);
    forceUpdate_ = false;
}

// Stretches the time line about startTime_, which stays fixed: with a start of 10 s and a factor
// of 1.5, a frame at 14 s moves to 16 s. The factor must be positive, or the index loses the order
// PositionCursor needs. The ghost's lap and split times are durations and are multiplied directly.
void Replay::ScaleTime(float factor)
{
    for (auto it = index_.begin(); it != index_.end(); ++it)
        if (it != index_.begin())
            it->time = startTime_ + (it->time - startTime_) * factor;
    length_ *= factor;
    endTime_ = startTime_ + (endTime_ - startTime_) * factor;
    ghostInfo_.lapTime *= factor;
    ghostInfo_.split1 *= factor;
    ghostInfo_.split2 *= factor;
}

void Replay::SetDriverName(const char* name)
{
    const bool ghostOnly = kind_ == kReplayKindGhost || kind_ == kReplayKindDemo;
    for (auto& list : records_)
        for (ReplayVehicleRecord& record : list)
            if (!ghostOnly || record.slot == ghostSlot_)
                StrCopyN(record.driverName, name ? name : "", ReplayVehicleRecord::kNameSize - 1);
}

// ---- The clock ----

bool Replay::LengthIsUsable() const
{
    // A damaged or empty recording can give a zero, negative or non-finite length. SetTime divides
    // by this length, so it asks here first.
    const float length = endTime_ - startTime_;
    return std::isfinite(length) && length > 0.0f;
}

float Replay::FrameStep() const
{
    if (kind_ == kReplayKindSession)
        return static_cast<float>(gVidMan.GetInputTimeStep());
    return static_cast<float>(gVidMan.GetFrameTimeStep());
}

// Moves the clock and keeps the old value as the previous time; the span between the two is what
// the next update plays. What happens beyond the ends depends on the kind: a demonstration stops
// at its end, a ghost starts another lap, an instant replay is held inside its limits and a full
// replay wraps.
void Replay::SetTime(float time)
{
    previousTime_ = currentTime_;
    currentTime_ = time;
    // Without a length there is nothing to wrap round: the clock stays at the start.
    if (!LengthIsUsable() || !std::isfinite(time)) {
        currentTime_ = startTime_;
        return;
    }
    const float length = endTime_ - startTime_;
    if (kind_ == kReplayKindDemo) {
        currentTime_ = std::min(currentTime_, endTime_);
        return;
    }
    if (kind_ == kReplayKindGhost) {
        if (currentTime_ <= endTime_) {
            GhostManager::ReportSplitCrossings(*this, previousTime_, currentTime_);
            return;
        }
        if (HillClimbStart::IsEnabled()) {
            // A hill-climb ghost runs once: it waits at its start for the next run.
            currentTime_ = startTime_;
            mode_ = kModePause;
            GhostManager::PauseGhostInSlot(ghostSlot_);
            return;
        }
        // The ghost laps round: one more lap, its splits from the first again, and those
        // of the new lap that this step already passed.
        const int ghost = ghostSlot_;
        // The remainder is shorter than the length, so the inner call ends without wrapping again.
        // With a start of 0 and an end of 80, a clock at 80.05 goes on at 0.05, and the splits
        // between 0 and 0.05 are reported below.
        SetTime(std::fmod(currentTime_ - startTime_, length) + startTime_);
        if (ghost >= 0 && ghost <= kMaxSlot) {
            RaceStatus& status = gDynMan.GetSlot(ghost).GetRaceStatus();
            ++status.laps;
            status.lapSection = 0;
        }
        GhostManager::ReportSplitCrossings(*this, startTime_, currentTime_);
        return;
    }
    if (instantReplay_) {
        currentTime_ = std::clamp(currentTime_, startTime_, endTime_);
        return;
    }
    // A full replay loops. Far jumps wrap in one step; the previous time is the value of
    // the last step, as a step at a time would leave it.
    if (currentTime_ > endTime_) {
        // With a start of 0 and an end of 100, a clock at 350 gives 2 turns and drops to 150. That
        // becomes the previous time, and the last subtraction leaves the clock at 50.
        const float turns = std::floor((currentTime_ - endTime_) / length);
        if (turns > 0.0f)
            currentTime_ -= turns * length;
        previousTime_ = currentTime_;
        currentTime_ -= length;
    } else if (currentTime_ < startTime_) {
        // The same towards the other end: -250 gives 2 turns and becomes -50, which is kept as the
        // previous time, and the clock ends at 50.
        const float turns = std::floor((startTime_ - currentTime_) / length);
        if (turns > 0.0f)
            currentTime_ += turns * length;
        previousTime_ = currentTime_;
        currentTime_ += length;
    }
}

void Replay::SeekTo(float time)
{
    // Two seeks within one frame make one jump, from where the clock stood.
    const float origin = seekFrames_ > 0 ? seekOrigin_ : previousTime_;
    // Two updates hold the clock on the target, whatever StepMode does in between. The first plays
    // the span from the origin to the target, the second sees no movement.
    seekFrames_ = 2;
    seekTarget_ = time;
    seekOrigin_ = origin;
    currentTime_ = time;
    previousTime_ = origin;
}

void Replay::Advance(float seconds) { SetTime(currentTime_ + seconds); }

void Replay::StepMode()
{
    // Called once a frame before Update, which then plays the span this step has opened. The two
    // jump modes act once and turn into a pause; the others go on until the mode is changed.
    const float dt = FrameStep();
    switch (mode_) {
    case kModeGoToStart:
        SeekTo(startTime_ + kEndMargin);
        mode_ = kModePause;
        break;
    case kModeGoToEnd:
        SeekTo(endTime_ - kEndMargin);
        mode_ = kModePause;
        break;
    case kModeFastRewind: Advance(kFastRewind * dt); break;
    case kModeRewind: Advance(kRewind * dt); break;
    case kModeReversePlay: Advance(-dt); break;
    case kModePlay: Advance(dt); break;
    case kModeFastForward: Advance(kFastForward * dt); break;
    case kModeFasterForward: Advance(kFasterForward * dt); break;
    default: break;
    }
    if ((mode_ == kModePause || mode_ == kModePlay) && IsTimeTrialHillClimb() && ghostSlot_ >= 0 &&
        ghostSlot_ <= kMaxSlot)
        SwitchCarSounds(gDynMan.GetSlot(ghostSlot_).GetVehicle(), mode_ == kModePlay);
}

bool Replay::Update()
{
    if (seekFrames_ > 0) {
        --seekFrames_;
        SetTime(seekTarget_);
        // SetTime has just overwritten the previous time, so it is set again: 1 frame left means
        // the jump itself and takes the origin, 0 left takes the target and makes an empty step.
        previousTime_ = seekFrames_ == 1 ? seekOrigin_ : seekTarget_;
    }
    // A clock that stands still needs no work, unless ForceUpdate asked for a refresh at the same
    // time.
    if (previousTime_ == currentTime_ && !forceUpdate_)
        return false;
    RunPlaybackUpdate();
    return true;
}

void Replay::ApplyCommand(int command, bool noClamp)
{
    const float dt = static_cast<float>(gVidMan.GetInputTimeStep());
    auto back = [&](float seconds) {
        float t = currentTime_ - seconds;
        if (!noClamp && instantReplay_)
            t = std::max(t, startTime_);
        SetTime(t);
    };
    float speed = 1.0f;
    // The numbers are those of kHeldCommands in ReplayKeys.h and must stay in step with it. Slow
    // playback halves the pitch and fast forward doubles it. Pause returns before the sounds are
    // resumed, and an unknown number changes nothing.
    switch (command) {
    case 0: back(dt); mode_ = kModeReversePlay; break;
    case 1: back(3.0f * dt); mode_ = kModeReversePlay; break;
    case 2:
        mode_ = kModePause;
        Sound::PauseAll();
        return;
    case 3: Advance(dt); mode_ = kModePlay; break;
    case 4: Advance(dt / 3.0f); mode_ = kModePlay; speed = 0.5f; break;
    case 5: Advance(dt * 0.1f); mode_ = kModePlay; speed = 0.5f; break;
    case 6: Advance(4.0f * dt); mode_ = kModeFastForward; speed = 2.0f; break;
    default: return;
    }
    Sound::ResumeAll();
    Sound::SetPitchScale(speed);
}

// ---- Markers ----

void Replay::AddMarker()
{
    // Markers within reach are removed first, so a new marker replaces its neighbours, and the
    // room they leave counts when the limit is checked.
    DeleteMarkersNear();
    if (static_cast<int>(markers_.size()) >= kMaxMarkers) {
        TRACE(1, "Replay: %d markers already; no marker added at %.3f s", kMaxMarkers, currentTime_);
        return;
    }
    ReplayMarker marker;
    marker.time = currentTime_;
    // The label comes from the number of markers present, not from the place in time: a third
    // marker is called 3 even if it is the earliest.
    marker.label = std::to_string(markers_.size() + 1);
    // Inserting before the first later marker keeps the list sorted by time. The early stop in
    // DeleteMarkersNear and both marker jumps depend on that order.
    auto at = std::find_if(markers_.begin(), markers_.end(),
                           [&](const ReplayMarker& other) { return other.time > marker.time; });
    markers_.insert(at, std::move(marker));
    markersChanged_ = true;
}

void Replay::DeleteMarkersNear()
{
    for (auto it = markers_.begin(); it != markers_.end();) {
        if (it->time - currentTime_ > kMarkerReach)
            break;
        if (std::fabs(it->time - currentTime_) <= kMarkerReach) {
            it = markers_.erase(it);
            markersChanged_ = true;
        } else {
            ++it;
        }
    }
}

void Replay::ClearMarkers() { markers_.clear(); }

void Replay::GotoNextMarker()
{
    if (markers_.empty())
        return;
    for (const ReplayMarker& marker : markers_) {
        // The reach is added so that the marker the clock has just jumped to is not found again.
        // When no later marker exists, the search goes round to the first.
        if (marker.time > currentTime_ + kMarkerReach) {
            SeekTo(marker.time);
            return;
        }
    }
    SeekTo(markers_.front().time);
}

void Replay::GotoPreviousMarker()
{
    if (markers_.empty())
        return;
    for (auto it = markers_.rbegin(); it != markers_.rend(); ++it) {
        // Runs from the back, so the first hit is the nearest earlier marker; with none, the jump
        // goes round to the last one.
        if (it->time < currentTime_ - kMarkerReach) {
            SeekTo(it->time);
            return;
        }
    }
    SeekTo(markers_.back().time);
}

// ---- Markers written back ----

bool Replay::WriteBackMarkers()
{
    // The played file is replaced only by a complete new one: written beside it under a
    // temporary name, then renamed over it.
    const std::string target = sourcePath_;
    const std::string partial = target + ".part";
    bool ok = !target.empty() && tempFile_ && tempFile_->IsReading();
    SmartFile out;
    // The new file keeps the storage level of the played one, with level 0 written plain.
    ok = ok && out.OpenWrite(partial.c_str(), storageLevel_ == 0 ? SmartFile::kPlain : storageLevel_);
    ok = ok && WriteHeader(out, startTime_, endTime_);
    if (ok) {
        // Every frame as it was: the stream from its start to the end of the copy.
        SmartFile& source = *tempFile_;
        // Playback has left the read position at some frame, so the copy must first go back to the
        // start of the stream. ReadFrameAt seeks for itself, so it does not mind where the copy
        // ends.
        ok = source.Seek(source.GetDataStart() + eventStreamStart_) >= 0;
        uint8_t piece[ReplayFormat::kCopyPiece];
        int got = 0;
        while (ok && (got = source.Read(piece, sizeof piece)) > 0)
            ok = out.Write(piece, got) == got;
        ok = ok && !source.HasReadError();
    }
    // The new file is closed even after a failure, and before the rename or removal that follows.
    // A failed close also keeps the played file from being replaced.
    ok = out.IsOpen() && out.Close() && ok;
    ok = ok && RenameFile(partial, target);
    if (!ok) {
        RemoveFile(partial);
        TRACE(1, "Replay: the markers could not be saved into \"%s\"; the file is unchanged", target.c_str());
        return false;
    }
    markersChanged_ = false;
    return true;
}

// ---- Driving-school demonstrations ----

bool DemoReplayPlayer::Load(const char* path, float offset, bool playback)
{
    replay_.SetSourcePath(path ? path : "");
    // The order is fixed: Open reads the memory file that the copy has just filled from the source
    // path. A null path becomes an empty one, which the copy refuses. On failure both copies are
    // removed and state 0 makes Update and SetTime do nothing.
    if (!replay_.CopySourceToEventFile(kMemoryFile) || !replay_.Open(kMemoryFile, false)) {
        replay_.DeleteTempFile();
        KovUtility::DeleteMemoryFile(kMemoryFile);
        state_ = 0;
        return false;
    }
    if (!HillClimbStart::IsEnabled())
        replay_.SetMode(Replay::kModePlay);
    // Both times are set equal at the end of this method, so without the forced update the first
    // Update would find no movement and show nothing.
    replay_.ForceUpdate();
    replay_.ApplyVehicleRecords();
    const int ghost = replay_.GetGhostSlot();
    if (ghost >= 0 && ghost <= Replay::kMaxSlot) {
        Slot& slot = gDynMan.GetSlot(ghost);
        slot.GetVehicle().SetController(kControllerGhost, false);
        slot.SetPlaybackDriven(playback);
    }
    state_ = 2;
    const float at = replay_.GetStartTime() + offset;
    replay_.SetTime(at);
    // The previous time is moved along with the clock, so that the skipped offset does not count
    // as a span that was played.
    replay_.SetPreviousTime(at);
    return true;
}

void DemoReplayPlayer::End()
{
    replay_.End(false, nullptr);
    replay_.DeleteTempFile();
    KovUtility::DeleteMemoryFile(kMemoryFile);
    state_ = 0;
}

void DemoReplayPlayer::Update()
{
    if (state_ != 2)
        return;
    replay_.StepMode();
    replay_.Update();
}

void DemoReplayPlayer::SetTime(float time, float previous)
{
    if (state_ != 2)
        return;
    // SetTime stores its own previous time, so the caller's value has to be set after it. The
    // forced update shows the given time even when both values are equal.
    replay_.SetTime(time);
    replay_.SetPreviousTime(previous);
    replay_.ForceUpdate();
    replay_.Update();
}

} // namespace tarn
