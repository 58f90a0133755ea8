// The one-by-one start of hill-climb tracks: every car starts alone after its own start
// delay, on the start spot with its own lights, and its run is timed on its own. Three
// start orders rank the cars by their run times; the player's countdown, the computer
// cars' starts and the run-start notice to the other nodes are kept here.
#include <algorithm>
#include <strings.h>

#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Menu/options.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/NetMessage.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/Sound/sound.h"
#include "App/Source/World/driver.h"
#include "App/Source/World/dynman.h"
#include "App/Source/Profile/racestatus.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Framework/Dictionary.h"
#include "Framework/LittleEndian.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Cars start two seconds apart in races, the last of the grid first.
constexpr float kRaceStartSpacing = 2.0f;
// The player's car is put on the start spot this long before its green light.
constexpr float kPlacingLead = 8.0f;
// Outside races a run starts this long after the car is put on the start spot; its
// lights come on six seconds before that and the hold code shows two seconds after.
constexpr float kPracticeRunLead = 10.0f;
constexpr float kPracticeLightsLead = 6.0f;
constexpr float kHoldAfterStart = 2.0f;
// The line id of a run's start in the crossing notice, and the run state of a run under
// way.
constexpr int32_t kRunUnderWay = 2;
constexpr const char* kGridPage = "SECTORGRID_HC";
// The hill-climb leaderboard's TV page.
constexpr int kLeaderboardPage = 25;

struct HillClimbState {
    bool enabled = false;
    bool startCheck = false;
    uint8_t orders[HillClimbStart::kOrders][HillClimbStart::kOrderLength];
    int32_t startCode = HillClimbStart::kNoCode;
    // The state of the menus that the grid page holds, until the menus own it.
    bool cursorShown = false;
    bool soundHold = false;
    // The player's choice of the leaderboard pop-up at the split lines, until the profile
    // holds it.
    bool leaderboardPopUp = false;

    HillClimbState()
    {
        for (auto& order : orders)
            std::fill(std::begin(order), std::end(order), HillClimbStart::kNoPosition);
    }
};

HillClimbState& State()
{
    static HillClimbState state;
    return state;
}

float HillclimbNow() { return SessionClock::Seconds(); }

int SlotCount() { return std::min(gDynMan.GetActiveCount(), static_cast<int>(HillClimbStart::kOrderLength)); }

bool IsOutOfOrder(int id)
{
    if (id < 0 || id >= DynMan::kDriverSlots)
        return true;
    const Slot& slot = gDynMan.GetSlot(id);
    const int32_t finish = slot.GetRaceStatus().finishStatus;
    return !slot.IsActive() || finish == RaceStatus::kRetired || finish == RaceStatus::kDisqualified;
}

// The split a car is ranked by: its best run's, or the current run's when that one is
// there and not slower, except for the player's own car in a time trial.
float RankedSplit(int id, int split)
{
    const Slot& slot = gDynMan.GetSlot(id);
    const RaceStatus& status = slot.GetRaceStatus();
    float best = status.bestLapTimes[split];
    const float current = split == 1 ? status.lastSplit1 : status.lastSplit2;
    const bool ownTrial = gPlayerFile.GetGameMode() == kModeTimeTrial && slot.IsLocalPlayer();
    if (current > 0.0f && (best <= 0.0f || current <= best) && !ownTrial)
        best = current;
    return best;
}

// Cars out of the running last, then positive times ascending (equal times are equal),
// a car with a time before one without; neither with a time: the tie-break.
template <typename TieBreak>
int CompareTimes(int a, int b, float ta, float tb, TieBreak tieBreak)
{
    const bool outA = IsOutOfOrder(a);
    const bool outB = IsOutOfOrder(b);
    if (outA || outB)
        return outA == outB ? 0 : outA ? 1 : -1;
    const bool timedA = ta > 0.0f;
    const bool timedB = tb > 0.0f;
    if (timedA && timedB)
        return ta < tb ? -1 : ta > tb ? 1 : 0;
    if (timedA != timedB)
        return timedA ? -1 : 1;
    return tieBreak();
}

bool IsRunUnderWay(const RaceStatus& status) { return status.lapValidity == kRunUnderWay; }

void PlaceOnStartSpot(Slot& slot)
{
    Vec3 position;
    Vec3 angles;
    Steward::GetSlotGridSpot(slot, position, angles);
    slot.GetVehicle().PlaceAt(position, angles);
    slot.GetVehicle().StartEngine(true);
}

// The viewed car's next sector: lap section 2 leads into sector 0.
int32_t NextSector(const RaceStatus& status) { return status.lapSection == 2 ? 0 : status.lapSection + 1; }

} // namespace

void HillClimbStart::Reset() { State() = HillClimbState{}; }
void HillClimbStart::SetEnabled(bool enabled) { State().enabled = enabled; }
bool HillClimbStart::IsEnabled() { return State().enabled; }

bool HillClimbStart::IsPauseAllowed()
{
    return !NetComm::IsNetworked() && IsRaceSession(gGame.GetSessionType()) && State().startCheck;
}

void HillClimbStart::SetStartCheckRunning(bool running) { State().startCheck = running; }

void HillClimbStart::AssignStartTimes()
{
    if (NetComm::IsNetworked()) {
        uint8_t info[500] = {};
        if (!NetComm::GetOwnPlayerInfo(info) || (NetComm::IsHost() && NetComm::IsServerNode()))
            return;
    }
    if (IsRaceSession(gGame.GetSessionType())) {
        const int count = SlotCount();
        for (int i = 0; i < count; ++i)
            if (Slot* slot = gDynMan.GetListEntry(i)) {
                RaceStatus& status = slot->GetRaceStatus();
                status.startDelay = static_cast<float>(count - status.gridPosition) * kRaceStartSpacing;
            }
    } else if (Slot* player = gDynMan.GetPlayerSlot()) {
        player->GetRaceStatus().startDelay = 0.0f;
    }
    SortOrders();
}

void HillClimbStart::SortOrders()
{
    HillClimbState& state = State();
    const int count = SlotCount();
    for (auto& order : state.orders) {
        for (int i = 0; i < kOrderLength; ++i)
            order[i] = static_cast<uint8_t>(i < count ? i : kNoPosition);
    }
    const auto sort = [count](uint8_t* order, int (*compare)(int32_t, int32_t)) {
        std::stable_sort(order, order + count, [compare](uint8_t a, uint8_t b) { return compare(a, b) < 0; });
    };
    sort(state.orders[kOrderByBestRun], CompareByBestRun);
    sort(state.orders[kOrderBySplit], CompareBySplit);
    sort(state.orders[kOrderByRunTime], CompareByRunTime);
}

int32_t HillClimbStart::GetSlotInOrder(int list, int position)
{
    if (list < 0 || list >= kOrders || position < 0 || position > SlotCount())
        return kBeyondOrder;
    if (position >= SlotCount())
        return kNoPosition;
    return State().orders[list][position];
}

int HillClimbStart::CompareByBestRun(int32_t a, int32_t b)
{
    return CompareTimes(a, b, RankedSplit(a, 1), RankedSplit(b, 1), [a, b] {
        const int32_t session = gGame.GetSessionType();
        const bool ascending = NetComm::IsNetworked() && (session == kSessionPractice1 ||
                                                          session == kSessionQualify || session == kSessionQualify2);
        const int32_t ga = gDynMan.GetSlot(a).GetRaceStatus().gridPosition;
        const int32_t gb = gDynMan.GetSlot(b).GetRaceStatus().gridPosition;
        if (ga == gb)
            return 0;
        return (ga < gb) == ascending ? -1 : 1;
    });
}

int HillClimbStart::CompareBySplit(int32_t a, int32_t b)
{
    return CompareTimes(a, b, RankedSplit(a, 2), RankedSplit(b, 2), [a, b] { return CompareByBestRun(a, b); });
}

int HillClimbStart::CompareByRunTime(int32_t a, int32_t b)
{
    const float ta = gDynMan.GetSlot(a).GetRaceStatus().lastLapTime;
    const float tb = gDynMan.GetSlot(b).GetRaceStatus().lastLapTime;
    return CompareTimes(a, b, ta, tb, [a, b] { return CompareBySplit(a, b); });
}

bool HillClimbStart::IsSlotHeld(const Slot& slot)
{
    return slot.GetId() >= 0 && slot.GetId() < DynMan::kDriverSlots && slot.GetComputerDriver().IsStopped();
}

bool HillClimbStart::IsCarOnCourse(const Slot& slot)
{
    if (!IsEnabled())
        return true;
    if (!IsRaceSession(gGame.GetSessionType()))
        return slot.GetComputerDriver().IsGo();
    if (&slot != gDynMan.GetViewedSlot() &&
        HillclimbNow() < slot.GetRaceStatus().startDelay + Steward::GetLightsOnTime())
        return false;
    return slot.IsShown();
}

float HillClimbStart::GetTimeSinceStart(const Slot& slot)
{
    const float delay = slot.GetRaceStatus().startDelay;
    if (IsRaceSession(gGame.GetSessionType()))
        return HillclimbNow() - (delay + Steward::GetLightsOnTime());
    return HillclimbNow() - delay;
}

float HillClimbStart::GetOwnStartTime(const Slot& slot)
{
    const float delay = slot.GetRaceStatus().startDelay;
    if (IsRaceSession(gGame.GetSessionType())) {
        const float green = Steward::GetPhaseStart();
        return green < Steward::kNone ? green + delay : Steward::kNone;
    }
    // Outside races only a run that was given a start has one (the delay then holds it).
    return delay > 0.0f ? delay : Steward::kNone;
}

bool HillClimbStart::PrepareCarStart(Slot& slot)
{
    if (!IsEnabled() || gGame.GetRacePhase() != kPhaseGreen ||
        HillclimbNow() < Steward::GetPhaseStart() + slot.GetRaceStatus().startDelay - 1.0f)
        return false;
    if (slot.GetVehicle().GetEngineSpeed() == 0.0f)
        PlaceOnStartSpot(slot);
    return true;
}

bool HillClimbStart::IsRunFinished(const Slot& slot)
{
    const RaceStatus& status = slot.GetRaceStatus();
    if (!IsRunUnderWay(status))
        return false;
    const float finish = status.GetLapStartTime(status.laps + 1);
    return finish > 0.0f && finish <= HillclimbNow();
}

void HillClimbStart::OnCarFinished(Slot& slot)
{
    Options::OnSlotFinished(slot.GetId());
    slot.GetComputerDriver().SetStopFlag(true);
}

void HillClimbStart::SendRunStart(int32_t slot, int32_t lap)
{
    NetMessage& message = OutgoingMessages().Acquire();
    if (!message.Init(kFamilyRaceControl, kNoticeLineCrossing, RaceStatus::kCrossingPayloadSize, slot, HillclimbNow(),
                      kClassGuaranteed))
        return;
    le::PutFloat(message.Payload(), HillclimbNow());
    le::PutInt16(message.Payload() + 4, static_cast<int16_t>(RaceStatus::kStartLine));
    le::PutInt16(message.Payload() + 6, static_cast<int16_t>(std::clamp(lap, 0, 32767)));
}

void HillClimbStart::ApplyRunTiming(Slot& slot, float time, int32_t lap)
{
    RaceStatus& status = slot.GetRaceStatus();
    if (lap == 0) {
        status.StartLap(time);
    } else {
        status.SetLapStartTime(lap + 1, time);
        status.lapStartTime = time;
        status.lapValidity = kRunUnderWay;
        status.lapSection = 0;
    }
    // The host timed the run's start: the car may go.
    slot.GetComputerDriver().SetStopFlag(false);
}

bool HillClimbStart::UpdatePlayerStart()
{
    HillClimbState& state = State();
    state.startCode = kNoCode;
    Slot* player = gDynMan.GetPlayerSlot();
    if (!IsEnabled() || !player || !player->IsActive())
        return false;
    RaceStatus& status = player->GetRaceStatus();
    Vehicle& car = player->GetVehicle();
    const float now = HillclimbNow();
    const int32_t phase = gGame.GetRacePhase();
    const float d = status.startDelay;

    if (IsRaceSession(gGame.GetSessionType())) {
        if (phase != kPhaseBefore && phase != kPhaseCountdown && phase != kPhaseGreen)
            return false;
        const float green = Steward::GetPhaseStart();
        const float lightsOn = Steward::GetLightsOnTime();
        // A car whose starter is already turning the engine over is left to it: put back
        // on the spot and started again every frame, it would never be let go.
        if (now >= green + d - kPlacingLead && car.GetStarterTimer() <= 0.0f && car.GetEngineSpeed() == 0.0f)
            PlaceOnStartSpot(*player);
        if (now < d + lightsOn) {
            state.startCode = kCodeHold;
        } else if (now < green + d) {
            state.startCode = kCodeLights;
        } else if (now < green + d + kHoldAfterStart) {
            state.startCode = kCodeHold;
            if (!IsRunUnderWay(status)) {
                status.StartLap(now);
                if (NetComm::IsNetworked())
                    SendRunStart(player->GetId(), 0);
            }
        }
        return state.startCode != kNoCode;
    }

    if ((phase != kPhaseBefore && phase != kPhaseGreen) || player != gDynMan.GetViewedSlot())
        return false;
    if (!IsRunUnderWay(status) && status.startDelay == 0.0f) {
        PlaceOnStartSpot(*player);
        status.startDelay = now + kPracticeRunLead;
    }
    const float start = status.startDelay;
    if (now >= start + kHoldAfterStart) {
        status.startDelay = 0.0f;
        return false;
    }
    const float lightsOn = start - kPracticeLightsLead;
    if (now < lightsOn) {
        state.startCode = kCodeHold;
        Steward::SetStartLights(0);
    } else if (now < start) {
        state.startCode = kCodeLights;
        if (Steward::GetStartLights().GetState() == 0)
            MessageCenter::RemoveMessage(Dictionary::Translate("Green Flag!"));
        Steward::SetStartLights(std::min(1 + static_cast<int32_t>(now - lightsOn), 5));
    } else {
        state.startCode = kCodeHold;
        Steward::SetStartLights(6);
        if (!IsRunUnderWay(status)) {
            if (status.laps > 0) {
                status.SetLapStartTime(status.laps + 1, now);
                status.lapStartTime = now;
                status.lapValidity = kRunUnderWay;
                status.lapSection = 0;
            } else {
                status.StartLap(now);
            }
            if (NetComm::IsNetworked())
                SendRunStart(player->GetId(), status.laps);
            if (gPlayerFile.GetGameMode() == kModeTimeTrial)
                GhostManager::BeginRun(0.0f);
        }
    }
    return true;
}

int32_t HillClimbStart::GetStartCode() { return State().startCode; }

void HillClimbStart::SetSplitGap(RaceStatus& status, float time, int32_t split)
{
    if (split < 0 || split > 2 || !(time > 0.0f))
        return;
    SortOrders();
    const Slot* viewed = gDynMan.GetViewedSlot();
    if (viewed && RankedSplit(viewed->GetId(), 1) > 0.0f && State().leaderboardPopUp) {
        const RaceStatus& view = viewed->GetRaceStatus();
        const bool own = status.owner == viewed;
        const bool bothHeld = status.owner && IsSlotHeld(*status.owner) && IsSlotHeld(*viewed);
        const int32_t next = NextSector(view);
        if (own || bothHeld || (next == 0 && split == 2) || (next == 2 && split == 1))
            TvOverlayMan::ShowPage(kLeaderboardPage, false);
    }
    float fastest = RaceStatus::kNone;
    const int count = SlotCount();
    for (int i = 0; i < count; ++i) {
        const Slot* other = gDynMan.GetListEntry(i);
        if (!other || &other->GetRaceStatus() == &status)
            continue;
        const float t = split == 0 ? other->GetRaceStatus().bestLapTimes[0] : RankedSplit(other->GetId(), split);
        if (t > 0.0f)
            fastest = std::min(fastest, t);
    }
    status.splitGap = fastest == RaceStatus::kNone ? RaceStatus::kNone : time - fastest;
}

// ---- The grid page ----

void HillClimbStart::ShowGridPage()
{
    HillClimbState& state = State();
    HWInput::ShowCursor();
    state.cursorShown = true;
    if (Options_Screens* screens = Options_Screens::Get())
        screens->GoToPage(kGridPage, false);
    Options::SetMenuActive(true);
    Sound::StopSharedStream();
    state.soundHold = true;
    TvOverlayMan::ShowPage(TvOverlayMan::kRaceHudPage, false);
}

void HillClimbStart::HideGridPage()
{
    HillClimbState& state = State();
    HWInput::HideCursor();
    state.cursorShown = false;
    Options::SetPendingPageChange(2);
    state.soundHold = false;
    TvOverlayMan::ShowPage(TvOverlayMan::kRaceHudPage, false);
}

bool HillClimbStart::IsGridPageShown()
{
    Options_Screens* screens = Options_Screens::Get();
    const char* page = screens ? screens->GetCurrentPageName() : nullptr;
    return page && strcasecmp(page, kGridPage) == 0;
}

void HillClimbStart::OnCountdown()
{
    if (IsGridPageShown())
        HideGridPage();
}

bool HillClimbStart::ShouldShowGridPage()
{
    return !NetComm::IsNetworked() && IsRaceSession(gGame.GetSessionType()) &&
           gGame.GetRacePhase() != kPhaseBefore && IsGridPageShown();
}

bool HillClimbStart::IsSoundHeld() { return State().soundHold; }
void HillClimbStart::SetLeaderboardPopUp(bool on) { State().leaderboardPopUp = on; }
bool HillClimbStart::IsCursorShown() { return State().cursorShown; }

} // namespace tarn
