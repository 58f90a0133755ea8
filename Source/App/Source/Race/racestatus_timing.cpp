// Lap timing. The node that simulates a car turns the engine's timing-line report into
// a crossing, sends it to the other nodes and the replay as a race-control notice, and
// applies it at once; every other node applies the notice. Applying moves the lap
// section on, keeps split and lap times with their bests, counts the lap and decides at
// the finish line whether the car's session is over.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Profile/season.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/Replay/TelemetryLog.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Engine/cubeInstance.h"
#include "Framework/Dictionary.h"
#include "Framework/LittleEndian.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

constexpr int kTimeMessageType = 2;
// Race control's texts of the quarter points.
constexpr int kQuarterMessageType = 3;

// Past this wrong-way distance a car's line reports are ignored.
constexpr float kWrongWayIgnore = 100.0f;
// The last lap entry that is written; later laps are counted only.
constexpr int32_t kLastLapEntry = RaceStatus::kMaxLapEntries - 1;
// A split of the super-pole out lap, and one that ends the run.
constexpr float kSplitUntimed = -1.0f;
constexpr float kSplitEndsRun = -2.0f;
// A finishing car's pending penalty costs its seconds and this much more.
constexpr float kPenaltyExtraSeconds = 15.0f;
constexpr int kRadioPenaltyLastLap = 36;
// The pause before a beaten driver duel ends.
constexpr float kDuelEndPause = 3.0f;
constexpr float kNoGhostGap = -1000.0f;

bool RacestatusTimingIsQualifying(int32_t session) { return session == kSessionQualify || session == kSessionQualify2; }

bool SuperPoleOn() { return gPlayerFile.OfCurrentMode(pf::SuperPole).Get(); }

// A label and a time as "m:ss.sss"; a gap to a challenge is written after a colon.
std::string FormatTime(const char* label, float seconds, bool gap)
{
    // The sign is dropped, so the label has to say which way a gap goes: a challenge of 90.0
    // against a lap of 91.2 appears as a plain 1.2 s.
    return std::string(Dictionary::Translate(label)) + (gap ? ": " : " ") +
           FormatMinutesAndSeconds(std::fabs(static_cast<double>(seconds)));
}

} // namespace

// Accepts the lines in the order 1, 2, finish, tracked in lapSection, so a car that skips a split
// or turns back cannot gain a lap. The exception is the super-pole out lap, where a split still at
// kSplitUntimed is taken out of order. An accepted crossing is timed, sent and then applied on
// this node.
void RaceStatus::OnTimingLine(const cubeCollisionHit& hit)
{
    if (!owner || wrongWayDistance > kWrongWayIgnore || !hit.target)
        return;
    int32_t line = -1;
    hit.target->GetSpecialValue(&line, kInstanceFirstValue);

    const int32_t session = gGame.GetSessionType();
    const bool superPoleOutLap = session == kSessionQualify && SuperPoleOn();
    if (line == 2 && lapSection != 1 && !(superPoleOutLap && lastSplit2 == kSplitUntimed))
        return;
    if (line == 1 && lapSection != 0 && !(superPoleOutLap && lastSplit1 == kSplitUntimed))
        return;
    if (line == kFinishLine) {
        if (InRaceSession() && gGame.GetRacePhase() > kPhaseCountdown) {
            // Done before the section test below, so the tyre rule and the quarter points also
            // react to a finish-line crossing that completes no lap.
            owner->GetVehicle().GetPitAction().UpdateTyreRule(false);
            const int32_t classPosition = Steward::NoteRaceQuarter(*owner, SessionClock::Seconds());
            if (classPosition >= 0)
                AnnounceQuarterPoints(classPosition, raceQuarterReached);
        }
        if (lapSection != 2)
            return;
    }
    if (!RulesApply(0))
        return;

    Vehicle& vehicle = owner->GetVehicle();
    TimingLine plane;
    plane.normal = Vec3(hit.normal[0], hit.normal[1], hit.normal[2]);
    plane.point = Vec3(hit.point[0], hit.point[1], hit.point[2]);
    plane.bodyPoint = hit.pointIndex;
    const float crossing = vehicle.GetLineCrossingTime(plane);
    const float segment = lapValidity == 2 ? crossing - lapStartTime : -1.0f;

    if (vehicle.GetController() == kControllerLocalPlayer)
        TelemetryLog::MarkLine(line, crossing);

    NetMessage& message = OutgoingMessages().Acquire();
    // The crossing time travels as the message's own time. The payload holds the segment in bytes
    // 0 to 3, the line in 4 and 5 and the laps in 6 and 7. If Init fails, the crossing is still
    // applied on this node.
    if (message.Init(kFamilyRaceControl, kNoticeLineCrossing, kCrossingPayloadSize, slotId, crossing,
                     kClassGuaranteed)) {
        uint8_t* payload = message.Payload();
        le::PutFloat(payload, segment);
        le::PutInt16(payload + 4, static_cast<int16_t>(line));
        // Read before OnLineCrossing raises laps, so receivers get the count from before the
        // crossing. Counts above 32767 are sent as 32767.
        le::PutInt16(payload + 6, static_cast<int16_t>(std::min(laps, static_cast<int32_t>(INT16_MAX))));
    }
    OnLineCrossing(segment, crossing, line, laps);
}

void RaceStatus::OnCrossingNotice(float segmentTime, float crossingTime, int32_t line, int32_t lapsBefore)
{
    // The node that drives a car applied its crossing already.
    const int32_t controller = GetController();
    if (!owner || (controller != kControllerRemote && controller < kControllerReplay))
        return;
    if (NetComm::IsNetworked() && HillClimbStart::IsEnabled() && line == kStartLine) {
        HillClimbStart::ApplyRunTiming(*owner, segmentTime, lapsBefore);
        return;
    }
    OnLineCrossing(segmentTime, crossingTime, line, lapsBefore);
}

// A new penalty goes from 3 to 1 over two finish-line crossings. At the third the car is
// disqualified unless it is in the pit lane; there the entry drops to 0, and if it is still listed
// at the next crossing the car is disqualified after all. Only the node that drives the car issues
// this.
void RaceStatus::CountDownPenalties()
{
    const int32_t controller = GetController();
    const bool local = controller == kControllerLocalPlayer || controller == kControllerComputer;
    const bool inPitLane = owner && owner->GetVehicle().IsOnPitLane();
    for (int i = 0; i < penaltyCount; ++i) {
        Penalty& entry = penalties[i];
        if (entry.lapsToServe == 0 || (entry.lapsToServe == 1 && !inPitLane)) {
            if (local)
                Disqualify("Ignored Stop/Go Penalty");
            entry.lapsToServe = 0;
        } else {
            --entry.lapsToServe;
        }
        // Once its race is over the car pays in time: a 10 s penalty costs 10 + 15 = 25 s.
        // OnLineCrossing must therefore set raceTime before it calls this, or the addition would
        // be overwritten.
        if (finishStatus != kRunning)
            raceTime += static_cast<float>(entry.seconds) + kPenaltyExtraSeconds;
    }
}

// At the finish line laps is set from lapsBefore, the count sent by the driving node, so a
// receiver whose own count differs agrees again afterwards. A segmentTime of 0 or less means
// untimed: the section still moves on, but no time is stored.
void RaceStatus::OnLineCrossing(float segmentTime, float crossingTime, int32_t line, int32_t lapsBefore)
{
    const int32_t controller = GetController();
    if (controller >= kControllerReplay)
        return;
    const int32_t session = gGame.GetSessionType();
    const int mode = gPlayerFile.GetGameMode();
    const bool oneByOne = HillClimbStart::IsEnabled();
    const bool trialMode = mode == kModeTimeTrial || mode == kModeDriverDuel;
    const bool localHuman = IsLocalHuman();
    const bool superPole = RacestatusTimingIsQualifying(session) && session == kSessionQualify && SuperPoleOn();
    const float t = segmentTime;
    const float c = crossingTime;

    if (line == kFinishLine) {
        if (carPhase == kCarPhaseReleased)
            carPhase = kPhaseGreen;
        ++cautionCrossings;

        const int32_t flag = Steward::GetFlagState();
        if (flag == 0 || flag == 7) {
            if (carPhase != gGame.GetRacePhase()) {
                carPhase = kPhaseGreen;
                if (owner)
                    owner->GetComputerDriver().PostEvent(Driver::kEventRaceStatus, 0);
            }
        } else {
            bool lappedAhead = false;
            // With flag 1 only the first car to complete the lap takes up caution. If it went from
            // 5 laps to 6, the next car arrives with lapsBefore 5, finds 6 > 5 and keeps its
            // phase. The other flag states that get here skip this test.
            if (flag == 1)
                for (int i = 0; i < gDynMan.GetActiveCount() && !lappedAhead; ++i) {
                    const Slot* other = gDynMan.GetListEntry(i);
                    lappedAhead = other && other != owner && other->GetRaceStatus().laps > lapsBefore;
                }
            if (!lappedAhead) {
                const bool wasInCaution = carPhase == kCarPhaseCaution;
                SetCaution(true);
                if (!wasInCaution) {
                    cautionCrossings = 0;
                    if (!(owner && owner->GetVehicle().IsOnPitLane()))
                        Steward::GetFieldOrderQueue().Add(slotId, c);
                }
            }
        }

        lapSection = 0;
        // A super-pole run that ended at a split stops here on its out lap: no lap is stored or
        // counted, and lapValidity and lapStartTime keep their values.
        if (superPole && lapsBefore == 0 && (lastSplit1 == kSplitEndsRun || lastSplit2 == kSplitEndsRun))
            return;

        const int32_t entry = std::min(lapsBefore, kLastLapEntry);
        if (entry >= 0 && entry < GetLapArraySize()) {
            if (t > 0.0f) {
                if (oneByOne && owner)
                    HillClimbStart::OnCarFinished(*owner);
                // The third super-pole lap leaves the times and bests as they are, though its
                // position is still recorded.
                const bool keepTime = !(superPole && lapsBefore == 2);
                if (keepTime) {
                    lapTimes[static_cast<size_t>(entry)] = t;
                    if (bestLap < 0.0f || bestLap > t) {
                        bestLap = t;
                        // lapStartTime still belongs to the lap just driven; it is overwritten
                        // further down.
                        bestLapStartTime = lapStartTime;
                        const bool bestOfAll = Steward::SetBestSectorHolder(slotId, 0, false);
                        if (!trialMode && localHuman && bestOfAll)
                            PostMessage(FormatTime("New Fastest Lap:", t, false).c_str(), kTimeMessageType);
                    }
                    lastLapTime = t;
                    // The ghosts and attempts are those of time trials, driver duels and
                    // one-by-one runs; other sessions have none to compare with.
                    if ((ghostComparison || oneByOne) && (trialMode || oneByOne))
                        CompareWithGhost(t, c);
                    // These three entries describe one and the same lap, whereas bestSplit1 and
                    // bestSplit2 may come from different laps. A first entry that is not above 0
                    // counts as empty.
                    if (!(bestLapTimes[0] > 0.0f) || bestLapTimes[0] > lastLapTime) {
                        bestLapTimes[0] = lastLapTime;
                        bestLapTimes[1] = lastSplit1;
                        bestLapTimes[2] = lastSplit2;
                    }
                }
                lapPositions[static_cast<size_t>(entry)] =
                    static_cast<uint8_t>(std::clamp(Steward::GetPosition(slotId), 0, 255));
            } else if (superPole) {
                lapValidity = 1;
            }
        }

        const Slot* player = gDynMan.GetPlayerSlot();
        ghostComparison = oneByOne ? 1
                                   : (player && player->GetVehicle().GetController() == kControllerLocalPlayer ? 1 : 0);

        if (lapValidity != 0) {
            laps = lapsBefore + 1;
            const int32_t raceLaps = Steward::GetRaceLaps();
            const bool server = NetComm::IsServerNode();
            if (InRaceSession()) {
                const bool chequered = gGame.GetRacePhase() == kPhaseCheckered;
                // A car finishes if the flag is already out, the distance is done, or it leads and
                // time has run out. With 10 laps the winner ends at 10 and sets the chequered
                // phase, so a car two laps down finishes at its next crossing.
                if (chequered || laps >= raceLaps || (position == 1 && c >= Steward::GetPhaseEnd())) {
                    Finish();
                    raceTime = c - Steward::GetPhaseStart();
                    if (!chequered)
                        gGame.SetRacePhase(kPhaseCheckered);
                    Options::OnSlotFinished(slotId);
                } else {
                    Options::OnLapCompleted(slotId);
                }
                if (server)
                    NetComm::ReportRaceProgress(slotId);
                CountDownPenalties();
            } else if (session >= kSessionPractice1 && session <= kSessionWarmup) {
                if (RacestatusTimingIsQualifying(session) && server && bestLap > 0.0f && finishStatus == kRunning)
                    NetComm::ReportQualifyingLap(slotId);
                if (finishStatus != kRunning) {
                    // With NoAIControl set, a car that drives on after its qualifying is over is
                    // disqualified once it exceeds the lap limit. The node that drives it decides.
                    if (RacestatusTimingIsQualifying(session) && laps > raceLaps && gPlayerFile[pf::NoAIControl].Get() != 0 &&
                        (controller == kControllerLocalPlayer || controller == kControllerComputer)) {
                        char reason[64];
                        std::snprintf(reason, sizeof reason, "%d %s", laps, Translated("Laps").c_str());
                        Disqualify(reason);
                    }
                } else {
                    if (server)
                        NetComm::ReportRaceProgress(slotId);
                    const bool timeUp = c >= Steward::GetPhaseEnd();
                    if (laps >= raceLaps || timeUp)
                        Finish();
                    // The countdown starts one lap early: with a limit of 3, when the second lap
                    // is complete. The 64-bit arithmetic here and in the half-distance test keeps
                    // a limit at the end of the 32-bit range from overflowing.
                    if ((static_cast<int64_t>(laps) >= static_cast<int64_t>(raceLaps) - 1 || timeUp) &&
                        RacestatusTimingIsQualifying(session) && owner && owner == player)
                        Options::StartEndCountdown();
                }
            }
            // A session without a lap limit never reaches half its laps.
            if (!Steward::HasPassedHalfTime() &&
                static_cast<int64_t>(laps) >= (static_cast<int64_t>(raceLaps) + 1) / 2)
                Steward::SetHalfTime();
        }

        // Set after the count above, which needs the value of the lap just ended. The new lap
        // starts out timed whatever the last one was; outside a race the pit-lane test below takes
        // that back.
        lapValidity = 2;
        lapStartTime = c;
        if (trialMode && !oneByOne) {
            // The lap just driven ends its recording; the next one starts at once.
            GhostManager::SaveAttemptRecording();
            // The run began at the crossing, slightly before now: with a crossing at 100.004 and
            // the clock at 100.010 it is already 0.006 s old.
            GhostManager::BeginRun(SessionClock::Seconds() - c);
        } else if (trialMode && oneByOne && localHuman) {
            // A hill-climb run ends at its finish: nothing more is recorded until the next.
            GhostManager::SuspendAttemptRecording(true);
        }
        // Indexed by the raised count, so this is the start of the new lap; lapTimes and
        // lapPositions use lapsBefore for the finished one.
        if (laps >= 0 && laps < GetLapArraySize())
            lapStartTimes[static_cast<size_t>(laps)] = c;
        if (!InRaceSession() && owner && owner->GetVehicle().IsOnPitLane() && lapValidity == 2)
            lapValidity = 1;
    } else if (line == 1 || line == 2) {
        lapSection = line;
        float& best = line == 1 ? bestSplit1 : bestSplit2;
        float& last = line == 1 ? lastSplit1 : lastSplit2;
        if (t > 0.0f) {
            if (best < 0.0f || best > t)
                best = t;
            last = t;
            Steward::SetBestSectorHolder(slotId, line, false);
        } else if (superPole) {
            // The finish line reads this mark and ends the run. As it differs from kSplitUntimed,
            // OnTimingLine no longer accepts this line out of order.
            last = kSplitEndsRun;
        }
        // From here the next finish-line crossing counts a lap, though without a time. In the
        // formation phase the value stays 0.
        if (line == 1 && lapValidity == 0 && gGame.GetRacePhase() != kPhaseFormation)
            lapValidity = 1;
        // An entry at 1 means that the next finish-line crossing outside the pit lane disqualifies
        // the car. One call serves for several such penalties.
        if (line == 2 && localHuman)
            for (int i = 0; i < penaltyCount; ++i)
                if (penalties[i].lapsToServe == 1) {
                    PitRadio::PlayMessage(kRadioPenaltyLastLap);
                    break;
                }
        if (localHuman && owner)
            owner->GetVehicle().GetPitAction().RequestPlannedStop();
    }

    if (oneByOne)
        HillClimbStart::SetSplitGap(*this, t, line);
}

// Quarter points are awarded in the first race of an endurance event, the game's only
// scoring with them.
void RaceStatus::AnnounceQuarterPoints(int32_t classPosition, int32_t quarter) const
{
    if (!gPlayerFile[pf::EnduranceEvent].Get() || !owner)
        return;
    const std::string pending = Translated("Points will be awarded this lap!");
    // For another car the text is a forecast, posted if the overall leader is due points. The
    // local driver is told the points of their own class instead, and that message replaces the
    // forecast.
    if (!IsLocalHuman()) {
        if (position == 1 && Season::GetQuarterPoints(classPosition, quarter) > 0.0f)
            MessageCenter::Post(pending.c_str(), kQuarterMessageType, Game::kMessageColour, kMessageSeconds);
        return;
    }
    const float points = Season::GetClassQuarterPoints(owner->GetCategoryName(), classPosition, quarter);
    if (!(points > 0.0f))
        return;
    const std::string awarded = Translated("You have been awarded");
    const std::string unit = Translated(points <= 1.0f ? "point" : "points");
    char text[256];
    std::snprintf(text, sizeof text, "%s %.1f %s", awarded.c_str(), static_cast<double>(points), unit.c_str());
    MessageCenter::RemoveMessage(pending.c_str());
    MessageCenter::Post(text, kQuarterMessageType, Game::kMessageColour, kMessageSeconds);
}

// Expects the lap to be in bestLap already, as OnLineCrossing arranges. A lap that does not beat
// personalBest only updates the gap, and an equal time is no improvement; a negative personalBest
// means there is none yet.
void RaceStatus::CompareWithGhost(float segmentTime, float crossingTime)
{
    const bool dual = gGame.IsFeatureEnabled("DUALGHOSTS");
    // The ghost's best lap is read from slot g + 1: slot 2 if dual ghosts are off and file ghost 1
    // is active, otherwise slot 1.
    const int g = !dual && GhostManager::IsFileGhostActive(1) ? 1 : 0;
    const bool ownLoaded = GhostManager::IsGhostActive(0);
    auto ghostCarBest = [g]() { return gDynMan.GetSlot(g + 1).GetRaceStatus().bestLap; };

    if (segmentTime >= personalBest && personalBest >= 0.0f) {
        GhostManager::SetGhostGap(ownLoaded ? segmentTime - ghostCarBest() : kNoGhostGap);
        return;
    }
    personalBest = segmentTime;
    const int mode = gPlayerFile.GetGameMode();
    if (mode == kModeTimeTrial || mode == kModeDriverDuel) {
        const bool duel = GhostManager::IsDuelRunning();
        const float challenge = GhostManager::GetDuelRecordTime();
        // A challenge of 0 means there is no time to beat, and the lap passes as beating it.
        const bool beaten = challenge == 0.0f || challenge > personalBest;
        const Replay& recorder = GhostManager::GetRecorder();
        const float attempt = recorder.GetEndTime() - recorder.GetStartTime();
        const bool show = duel ? beaten : !(attempt != 0.0f && attempt <= personalBest);
        // A driver duel without an opponent (the track has none) has no record to beat
        // or to be behind: its laps are timed, but they neither win nor lose the duel.
        if (show && (mode == kModeTimeTrial || duel)) {
            if (mode == kModeTimeTrial) {
                if (beaten)
                    PostMessage(FormatTime("New Fastest Lap:", personalBest, false).c_str(), kTimeMessageType);
            } else if (beaten) {
                PostMessage(FormatTime("You beat the challenge", challenge - personalBest, true).c_str(),
                            kTimeMessageType);
                DriverDuelRecord& record = gPlayerFile.career.stats.GetDriverDuelRecord(GhostManager::GetDuelRaceId());
                const int level = gPlayerFile[pf::Difficulty].Get();
                // Winning at level 2 raises a record of 0, 1 or 2 to 3; one already at 3 or more
                // stays.
                if (record.difficulty <= level)
                    record.difficulty = level + 1;
                // With the duel won the computer takes over the car, and the finish time is set 3
                // s after the crossing.
                if (owner)
                    owner->GetVehicle().SetController(kControllerComputer, true);
                GhostManager::SetDuelFinishTime(crossingTime + kDuelEndPause);
            } else {
                PostMessage(FormatTime("You are behind", challenge - personalBest, true).c_str(), kTimeMessageType);
            }
        }
    }

    // A lap that beats the ghost (or the first one) becomes the own ghost.
    const Slot* viewed = gDynMan.GetViewedSlot();
    // Worked out before TakeAttemptAsOwnGhost, which can replace the ghost it is measured against.
    // Negative means faster: 89.5 against 90.2 gives -0.7.
    const float gap = ownLoaded && viewed ? viewed->GetRaceStatus().bestLap - ghostCarBest() : kNoGhostGap;
    if (GhostManager::TakeAttemptAsOwnGhost(personalBest))
        GhostManager::SetGhostGap(gap);
}

} // namespace tarn
