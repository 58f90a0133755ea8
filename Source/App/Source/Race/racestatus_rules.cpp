// The race rules of one car: warnings, stop/go penalties, disqualification and
// retirement (each sent as a race-control notice so that every node and the replay apply
// it alike), the start test at the green light and on the grid, and the local driver's
// conduct on track: pit-lane speed, track cuts and driving the wrong way.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "Framework/Dictionary.h"
#include "Framework/Matrix33.h"
#include "Framework/Random.h"

namespace tarn {

namespace {

constexpr int kMessageType = 3;
constexpr int kGridMessageType = 2;
// A warning's two texts are each cut to this length.
constexpr int kWarningTextLength = 63;

constexpr const char* kBlueFlagReason = "Ignored Blue Flags";
constexpr const char* kNotLinedUp = "Not Lined Up Properly";

// Pit-radio messages of the rules.
constexpr int kRadioWrongWay = 31;
constexpr int kRadioPitSpeeding = 34;
constexpr int kRadioCutWarning = 46; // or the next one, at random
constexpr int kRadioDisqualified = 95;
constexpr int kRadioCutPenalty = 96;

// The start test: squared speed, squared distance to the grid spot, the offset ahead of
// it and the heading cosine; stricter limits when lined up on the grid.
constexpr float kStartSpeedSquared = 1.0f;
// The squared limits stand for 2.25 m here, and for 15 m, 1.75 m and 20 m further down.
constexpr float kFalseStartDistanceSquared = 5.0625f;
constexpr float kFalseStartAhead = 1.5f;
// A cosine of 0.75 allows about 41 degrees off the spot's heading, and 0.85 about 32.
constexpr float kFalseStartCosine = 0.75f;
constexpr float kDisqualifyDistanceSquared = 225.0f;
constexpr float kLinedUpDistanceSquared = 3.0625f;
constexpr float kLinedUpAhead = 1.25f;
constexpr float kLinedUpCosine = 0.85f;
constexpr float kLinedUpTextDistanceSquared = 400.0f;

// Pit-lane speeding: metres driven too fast that are still legal.
constexpr float kPitSpeedingAllowance = 7.5f;

// Cuts: tracking starts beyond 2.5 m off track and ends back within 1 m; the score.
constexpr float kCutStartOutside = 2.5f;
constexpr float kCutEndOutside = 1.0f;
constexpr float kCutPlaceGain = 0.725f;
constexpr float kCutRateThreshold = 0.9f;
constexpr float kCutRateWeight = 0.375f;
constexpr float kCutGainWeight = 0.675f;
constexpr float kCutCounts = 1.0f;
constexpr float kCutPenaltyScore = 2.75f;
// Counted cuts that get only a warning before every further one is penalised.
constexpr int32_t kCutWarnings = 2;

// Wrong way: the radio call and the disqualification distances.
constexpr float kWrongWayCall = 100.0f;
constexpr float kWrongWayLimit = 250.0f;

int32_t FlagRules() { return static_cast<int32_t>(gPlayerFile.Mode(pf::FlagRules, kModeCurrent).Get()); }

Vec3 Forward(const Matrix33& m) { return Vec3(-m.m[0][2], -m.m[1][2], -m.m[2][2]); }

int CutWarningMessage() { return kRadioCutWarning + (Rand() & 1); }

} // namespace

void RaceStatus::PostMessage(const char* text, int type)
{
    MessageCenter::Post(text, type, Game::kMessageColour, kMessageSeconds);
}

std::string RaceStatus::Translated(const char* id) { return Dictionary::Translate(id); }

bool RaceStatus::InRaceSession()
{
    return IsRaceSession(gGame.GetSessionType());
}

// Negative on the track and positive beyond either edge. With rightTotalWidth 6, a car 8 m to the
// right gives 8 - 6 = 2; with leftTotalWidth 5, a lateral of -8 gives -(-8 + 5) = 3. The caller
// must have tested owner, as CheckConduct does.
float RaceStatus::DistanceOffTrack(const Waypoint& w) const
{
    // The perpendicular points to the right of the path.
    const float lateral = Vec3::Dot(owner->GetVehicle().GetPosition() - w.position, w.perpendicular);
    return lateral >= 0.0f ? lateral - w.rightTotalWidth : -(lateral + w.leftTotalWidth);
}

bool RaceStatus::IsLocalHuman() const { return owner && owner->IsLocalPlayer(); }

int32_t RaceStatus::GetController() const
{
    return owner ? owner->GetVehicle().GetController() : static_cast<int32_t>(kControllerNone);
}

// Sends a notice stamped with this slot and the session time, and changes no race status itself. A
// null payload is allowed when length is 0. If Init refuses the message, the notice is dropped and
// the caller is not told.
void RaceStatus::QueueNotice(int type, int length, const uint8_t* payload)
{
    NetMessage& message = OutgoingMessages().Acquire();
    if (!message.Init(kFamilyRaceControl, type, length, slotId, static_cast<float>(SessionClock::Now()),
                      kClassGuaranteed))
        return;
    if (length > 0)
        std::memcpy(message.Payload(), payload, static_cast<size_t>(length));
}

void RaceStatus::Warn(const char* first, const char* second)
{
    if (finishStatus != kRunning || !first || !second || !IsLocalHuman())
        return;
    char text[256];
    std::snprintf(text, sizeof text, "%s %.*s %.*s", Translated("Warning:").c_str(), kWarningTextLength,
                  Translated(first).c_str(), kWarningTextLength, Translated(second).c_str());
    PostMessage(text, kMessageType);
}

// The penalty list is left as it is here: the notice carries the seconds, and OnPenaltyAdded makes
// the entry.
void RaceStatus::IssueStopGo(const char* reason, int8_t seconds)
{
    if (finishStatus != kRunning)
        return;
    // With the blue-flag reason, or none, no text is posted, but the notice below still goes out.
    // The comparison is on the untranslated id, so callers must pass exactly that string.
    if (IsLocalHuman() && reason && std::strcmp(reason, kBlueFlagReason) != 0) {
        char text[256];
        std::snprintf(text, sizeof text, "%s %s", Translated("Stop/Go Penalty:").c_str(),
                      Translated(reason).c_str());
        PostMessage(text, kMessageType);
    }
    const uint8_t payload = static_cast<uint8_t>(seconds);
    QueueNotice(kNoticePenalty, 1, &payload);
}

// A new entry has three laps to serve, which CountDownPenalties reduces at the finish line. When
// the list is full the seconds go onto the last entry, so the count stays within kMaxPenalties.
void RaceStatus::OnPenaltyAdded(int8_t seconds)
{
    if (penaltyCount < kMaxPenalties) {
        penalties[penaltyCount] = Penalty{3, seconds};
        ++penaltyCount;
    } else {
        penalties[kMaxPenalties - 1].seconds += seconds;
    }
    if (owner)
        owner->GetVehicle().GetPitAction().SetStopGoNeeded(true);
}

// Returns the seconds of the first penalty in the list, or 0 if there is none. The entry itself is
// removed in OnPenaltyServed.
int32_t RaceStatus::ServePenalty()
{
    QueueNotice(kNoticePenaltyServed, 0, nullptr);
    return penaltyCount > 0 ? penalties[0].seconds : 0;
}

void RaceStatus::OnPenaltyServed()
{
    if (penaltyCount > 0) {
        // Drops the first entry by moving the later ones down: {A, B, C} becomes {B, C, C}, and
        // the freed last place is then cleared.
        std::copy(penalties + 1, penalties + penaltyCount, penalties);
        --penaltyCount;
        penalties[penaltyCount] = Penalty{};
    }
    if (owner)
        owner->GetVehicle().GetPitAction().SetStopGoNeeded(penaltyCount > 0);
}

void RaceStatus::Retire(bool retire)
{
    if (!InRaceSession())
        return;
    Steward::GetFieldOrderQueue().RemoveSlot(slotId);
    if (retire) {
        const uint8_t reason = static_cast<uint8_t>(retirementReason);
        QueueNotice(kNoticeRetire, 1, &reason);
    } else {
        QueueNotice(kNoticeUnretire, 0, nullptr);
    }
}

// Unlike a stop/go, this also reaches a car that has already finished. The guard tests
// finishStatus, which is not set here, so CheckConduct calls this only in the step that passes the
// limit.
void RaceStatus::Disqualify(const char* reason)
{
    if (finishStatus == kDisqualified)
        return;
    const bool localHuman = IsLocalHuman();
    if (localHuman && reason) {
        char text[256];
        std::snprintf(text, sizeof text, "%s %s", Translated("Disqualified:").c_str(),
                      Translated(reason).c_str());
        MessageCenter::PostUnique(text, kMessageType, Game::kMessageColour, kMessageSeconds);
    }
    Steward::GetFieldOrderQueue().RemoveSlot(slotId);
    QueueNotice(kNoticeDisqualify, 0, nullptr);
    if (localHuman)
        PitRadio::PlayMessage(kRadioDisqualified);
}

// lapValidity is 0 before a lap has begun, 1 for a lap that is counted but not timed and 2 for a
// timed one. OnTimingLine measures a segment only at 2, so outside a race a lap that enters the
// pit lane gets no time.
void RaceStatus::OnPitLaneEntry()
{
    if (!InRaceSession() && owner && owner->GetVehicle().IsOnPitLane() && lapValidity == 2)
        lapValidity = 1;
}

// Returns true if the car stands properly on its grid spot. In false-start mode a running car that
// fails can be penalised; otherwise the stricter limits apply and the worst outcome is a message.
bool RaceStatus::CheckFalseStart(bool falseStartMode, bool showText)
{
    if (!owner)
        return false;
    const Vehicle& vehicle = owner->GetVehicle();
    Vec3 spot, spotAngles, reference, angles;
    Steward::GetSlotGridSpot(*owner, spot, spotAngles);
    vehicle.GetPlacement(reference, angles);
    const Vec3 spotForward = Forward(Matrix33FromEuler(spotAngles));
    const Vec3 offset = reference - spot;
    const float v = vehicle.GetVelocity().LengthSquared();
    const float d = offset.LengthSquared();
    // Positive ahead of the spot. This catches creeping forward sooner than the distance does: 1.6
    // m ahead fails the 1.5 limit although 2.56 is below 5.0625, while 1.6 m behind passes both.
    const float a = Vec3::Dot(offset, spotForward);
    const float c = Vec3::Dot(Forward(vehicle.GetOrientation()), spotForward);
    // Messages are removed by their text, so the same translated string has to serve for posting
    // and removing.
    const std::string notLinedUpText = Translated(kNotLinedUp);
    const char* notLinedUp = notLinedUpText.c_str();

    if (falseStartMode && finishStatus == kRunning) {
        const bool jumped = v > kStartSpeedSquared || d > kFalseStartDistanceSquared || a > kFalseStartAhead ||
                            c < kFalseStartCosine;
        if (!jumped) {
            if (showText)
                MessageCenter::RemoveMessage(notLinedUp);
            return true;
        }
        if (FlagRules() != 0 && vehicle.GetController() != kControllerComputer) {
            if (d > kDisqualifyDistanceSquared)
                Disqualify("False Start");
            else
                IssueStopGo("False Start", 0);
        }
        return false;
    }
    if (v > kStartSpeedSquared)
        return false;
    if (d <= kLinedUpDistanceSquared && a <= kLinedUpAhead && c >= kLinedUpCosine) {
        if (showText)
            MessageCenter::RemoveMessage(notLinedUp);
        return true;
    }
    if (showText && d < kLinedUpTextDistanceSquared)
        PostMessage(notLinedUp, kGridMessageType);
    return false;
}

// Runs once per time step and carries its state between calls in the pit, cut and wrong-way
// fields. Without a nearest waypoint it ends after the pit-lane check.
void RaceStatus::CheckConduct(float timeStep)
{
    if (!owner)
        return;
    Vehicle& vehicle = owner->GetVehicle();
    const bool race = InRaceSession();
    const bool localHuman = IsLocalHuman();
    const Vec3 velocity = vehicle.GetVelocity();
    const float speed = velocity.Length();

    // Pit-lane speed: the distance driven above the limit, judged on leaving the lane.
    if (vehicle.IsOnPitLane()) {
        if (!inPit) {
            pitSpeedingExcess = 0.0f;
            inPit = 1;
        }
        // The excess is in metres: 5 m/s above the limit for 1.5 s makes 7.5 m, which is just
        // still legal.
        const float limit = Steward::GetPitSpeedLimit();
        if (speed > limit)
            pitSpeedingExcess += (speed - limit) * timeStep;
    } else if (inPit) {
        inPit = 0;
        if (pitSpeedingExcess > kPitSpeedingAllowance && FlagRules() != 0 && race) {
            IssueStopGo("Speeding In Pitlane", 0);
            if (localHuman)
                PitRadio::PlayMessage(kRadioPitSpeeding);
        }
    }

    Waypoint* w = vehicle.GetNearestWaypoint();
    if (!w)
        return;
    const float outside = DistanceOffTrack(*w);

    const int mode = gPlayerFile.GetGameMode();
    const bool trialMode = mode == kModeTimeTrial || mode == kModeDriverDuel;
    const bool cutCheck = (RulesApply(1) && carPhase != kCarPhaseCaution) || trialMode || mode == kModeDrivingSchool;
    if (!cutCheck) {
        cutFlag = 0;
    } else if (!cutFlag) {
        if (outside > kCutStartOutside && localHuman) {
            // Keeps the state on leaving the track as the reference for the score. Starting at 2.5
            // m but ending at 1 m stops a car on the edge from opening and closing cuts in quick
            // succession.
            cutFlag = 1;
            cutLaps = laps;
            cutPosition = position;
            cutPath = w->pathId;
            cutReferenceTime = vehicle.GetLapTimeProgress();
            offTrackTime = 0.0f;
            cutMinHeadingCos = vehicle.GetHeadingAlignment();
        }
    } else {
        if (mode == kModeDrivingSchool)
            DrivingSchool::NoteTrackCut();
        // The worst heading of the excursion counts, so a spin lowers the score even if the car is
        // straight again on its return.
        cutMinHeadingCos = std::min(cutMinHeadingCos, vehicle.GetHeadingAlignment());
        offTrackTime += timeStep;
        if (outside < kCutEndOutside) {
            cutFlag = 0;
            float score = 0.0f;
            if (race && position < cutPosition)
                score = static_cast<float>(cutPosition - position) * kCutPlaceGain;
            // Progress is compared only if the car left and rejoined on path 0. The lap term
            // corrects for passing the finish line: from 88 s to 3 s, one lap later with a 90 s
            // reference lap, the gain is 3 - 88 + 90 = 5 s.
            if (cutPath == 0 && w->pathId == 0) {
                const float gain = (vehicle.GetLapTimeProgress() - cutReferenceTime) +
                                   static_cast<float>(laps - cutLaps) * AIDatabase::GetReferenceLapTime();
                // Gaining 5 s in 3 s off track gives 1.667 - 0.9 = 0.767, worth 0.288 after
                // weighting; the 2 s saved then add 1.35. The test avoids a division by zero.
                const float rate = offTrackTime > 0.0f ? gain / offTrackTime - kCutRateThreshold : 0.0f;
                if (rate > 0.0f)
                    score += rate * kCutRateWeight;
                score += (gain - offTrackTime) * kCutGainWeight;
            }
            // A tidy return adds about 1: a heading cosine near 1, and a direction term between 0
            // along the track and -2 against it. The example then scores 0.288 + 1.35 + 1 = 2.64,
            // which counts but stays below the 2.75 that is penalised at once.
            score += cutMinHeadingCos;
            if (speed > 0.0f)
                score += Vec3::Dot(velocity, w->unitDirection) / speed - 1.0f;

            if (score > kCutCounts) {
                if (trialMode) {
                    ++cutCount;
                    if (lapValidity > 0)
                        lapValidity = 1;
                    Warn("Cut Track", "Lap Will Not Count");
                    if (localHuman)
                        PitRadio::PlayMessage(CutWarningMessage());
                } else if (FlagRules() >= 1) {
                    // The first two counted cuts are let off with a warning unless the
                    // score is flagrant; from the third on each is penalised whatever it scores.
                    if (cutCount >= kCutWarnings || score > kCutPenaltyScore) {
                        if (race) {
                            IssueStopGo("Cut Track", 0);
                            if (localHuman)
                                PitRadio::PlayMessage(kRadioCutPenalty);
                        } else if (localHuman) {
                            PitRadio::PlayMessage(CutWarningMessage());
                        }
                    } else if (localHuman) {
                        PitRadio::PlayMessage(CutWarningMessage());
                    }
                    ++cutCount;
                    if (lapValidity > 0)
                        lapValidity = 1;
                    if (!race)
                        PostMessage(Dictionary::Translate("Lap Will Not Count"), kMessageType);
                }
            }
        }
    }

    // Wrong way: the distance driven against the direction of the track.
    const Vec3 segment = w->next ? w->next->position - w->position : w->segmentVector;
    // The product still contains the segment's length, hence the division below: -200 on a 20 m
    // segment is 10 m/s backwards, or 0.2 m in a step of 0.02 s.
    const float along = Vec3::Dot(velocity, segment);
    const bool branchTaken = AIDatabase::HasPath(AIDatabase::kPitBranchPath) && owner->IsBranchPathTaken();
    // Moving forward, standing still or taking the pit branch clears the distance, so the limits
    // apply to one unbroken stretch. OnTimingLine reads it too and ignores lines once it is past
    // 100 m.
    if (branchTaken || along >= 0.0f) {
        wrongWayDistance = 0.0f;
    } else {
        const float length = segment.Length();
        const float old = wrongWayDistance;
        if (length > 0.0f)
            wrongWayDistance += -along / length * timeStep;
        // Comparing the old and new distance picks out the single step that passes the limit, so
        // the call comes at most once per stretch. The disqualification below works the same way.
        if (old <= kWrongWayCall && wrongWayDistance > kWrongWayCall && gDynMan.GetViewedSlot() == owner &&
            vehicle.GetHeadingAlignment() > 0.0f && localHuman)
            PitRadio::PlayMessage(kRadioWrongWay);
        if (FlagRules() >= 1 && old <= kWrongWayLimit && wrongWayDistance > kWrongWayLimit &&
            !(mode == kModePractice && gPlayerFile[pf::PrivateTestDay].Get() != 0))
            Disqualify("Wrong Way");
    }

    CheckBlueFlags(timeStep);
}

} // namespace tarn
