// The race phase and the starting grid of each session.
#include <algorithm>
#include <string>
#include <cstdlib>
#include <vector>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Hud/messagecenter.h"
#include "App/Source/Hud/onscreen.h"
#include "App/Source/Hud/tvoverlayman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/Replay/Replay.h"
#include "App/Source/World/dynman.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Runs fn on the active slots in ascending slot index. There is no early exit, so a search has to
// keep its own first match, and the ascending order is what breaks ties in OrderByRaceResults.
template <typename Fn>
void ForEachActiveSlot(Fn fn)
{
    for (int i = 0; i < DynMan::kDriverSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        if (slot.IsActive())
            fn(slot);
    }
}

// Each slot's grid place for the season's records; -1 for a slot without a car.
const int (&SlotGridPlaces())[SeasonEntry::kMaxSlots]
{
    // The array is static so that the returned reference outlives the call. The next call
    // overwrites it, so a caller that needs the values longer has to copy them.
    static int places[SeasonEntry::kMaxSlots];
    for (int i = 0; i < DynMan::kDriverSlots && i < SeasonEntry::kMaxSlots; ++i) {
        Slot& slot = gDynMan.GetSlot(i);
        places[i] = slot.IsActive() ? slot.GetRaceStatus().gridPosition : -1;
    }
    return places;
}

// Gives nullptr when no active car holds the position. If two cars share it, the test on found
// keeps the one in the lower slot.
Slot* FindSlotByPosition(int32_t position)
{
    Slot* found = nullptr;
    ForEachActiveSlot([&](Slot& slot) {
        if (!found && slot.GetRaceStatus().position == position)
            found = &slot;
    });
    return found;
}

// Matches on who controls the car at this moment, so it gives nullptr while no active car is under
// the local player's control.
Slot* FindLocalPlayerSlot()
{
    Slot* found = nullptr;
    ForEachActiveSlot([&](Slot& slot) {
        if (!found && slot.GetVehicle().GetController() == kControllerLocalPlayer)
            found = &slot;
    });
    return found;
}

void ResetBestTimes()
{
    ForEachActiveSlot([](Slot& slot) { slot.GetRaceStatus().ResetBestTimes(); });
}

void KeepSessionResults()
{
    ForEachActiveSlot([](Slot& slot) { slot.GetRaceStatus().KeepSessionResult(); });
}

void StartPlacesFromResults()
{
    ForEachActiveSlot([](Slot& slot) { slot.GetRaceStatus().ApplyGridPosition(); });
}

// The event's order: the points of both races together, best first; a race without a
// result counts 0. Ties keep the slot order.
void OrderByRaceResults()
{
    // Records are gathered in slot order, and the stable sort then leaves equal scores in that
    // order. Sorted index 0 becomes position 1.
    std::vector<RaceStatus::PointsRecord> order;
    ForEachActiveSlot([&](Slot& slot) {
        const RaceStatus& status = slot.GetRaceStatus();
        order.push_back({slot.GetId(), status.GetRacePoints(0), status.GetRacePoints(1)});
    });
    std::stable_sort(order.begin(), order.end(), RaceStatus::ComparePoints);
    for (size_t i = 0; i < order.size(); ++i)
        gDynMan.GetSlot(order[i].slot).GetRaceStatus().position = static_cast<int32_t>(i + 1);
    // Has to follow the loop above: the results are kept only once the positions hold the event
    // order rather than that of the last race.
    KeepSessionResults();
}

// A missing entry or text without a leading number gives 0. Race2Reversal then computes a limit of
// 1, which no position can be both at least 1 and below, so no car is reversed.
int32_t ReverseStartOrderCount()
{
    const char* value = gGameDatabase.GetValue("SecondRaceReverseStartOrderCount");
    return value ? std::atoi(value) : 0;
}

} // namespace

// Race 2 starts with the first N places of Race 1 reversed (all of them when the field
// has at most N cars); everyone else starts where they finished.
void Game::Race2Reversal(int reverseCount)
{
    int cars = 0;
    ForEachActiveSlot([&](Slot&) { ++cars; });
    // e is one past the last reversed place. With a count of 8 and 20 cars it is 9, so position 1
    // starts 8th, 8 starts 1st and 9 is untouched. With 5 cars it is 6, so 1 becomes 5 and 5
    // becomes 1.
    const int32_t e = std::min(reverseCount + 1, cars + 1);
    ForEachActiveSlot([&](Slot& slot) {
        RaceStatus& status = slot.GetRaceStatus();
        if (status.position >= 1 && status.position < e)
            status.gridPosition = e - status.position;
        else
            status.KeepSessionResult();
        // Applied after both branches, once the car's grid place is settled.
        status.ApplyGridPosition();
        status.ResetBestTimes();
    });
}

// Stores the phase and runs the actions tied to entering it. A call with the current phase does
// nothing, so those actions run once per change and not once per frame.
void Game::SetRacePhase(int32_t phase)
{
    if (phase == racePhase_)
        return;
    racePhase_ = phase;
    if (phase != kPhaseBefore && phase != kPhaseReconnaissance && phase != kPhaseWalkthrough)
        Steward::ReleasePreRaceObject();

    // The phase is already stored here, even when the game is not running. The comparison relies
    // on the numeric order of the phase constants: phases after green, and reconnaissance, need
    // nothing further.
    if (GetState() != kStateRunning || phase > kPhaseGreen || phase == kPhaseReconnaissance)
        return;

    if (phase == kPhaseFormation) {
        if (gPlayerFile[pf::ReconTimer].Get()) {
            // A networked game that does not skip the formation lap falls through to the second
            // test and gets the longer Race 1 message.
            if (NetComm::IsNetworked() && gPlayerFile[pf::SkipFormationLap].Get())
                MessageCenter::Post(Dictionary::Translate("Prepare for Race Start..."), 3, kMessageColour, 5.0f);
            else if (sessionType_ == kSessionRace1)
                MessageCenter::Post(Dictionary::Translate("WILL_GET_CONTROL_LEADER_CROSSES"), 3, kMessageColour,
                                    15.0f);
        }
        if (gPlayerFile[pf::DisplayPitBoard].Get())
            TvOverlayMan::ShowPitBoard(true);
        // Only computer drivers are reset here. The leader is also reset below, whoever drives,
        // when bit 0 of authorityBits_ is set.
        ForEachActiveSlot([](Slot& slot) {
            if (slot.GetVehicle().GetController() == kControllerComputer)
                slot.ResetDriverLapRecords();
        });
        if (IsFormationStart()) {
            Slot* leader = FindSlotByPosition(1);
            if (authorityBits_ & 1) {
                RaceRules::PreStartReset(0);
                if (leader)
                    leader->ResetDriverLapRecords();
            }
            Vec3 leaderSpot, firstSpot, orientation;
            // Grid places count from 1 and grid spots from 0, hence the subtraction; max keeps a
            // place of 0 from giving spot -1. Without a leader, spot 0 is used.
            AIDatabase::GetGridSpot(leader ? std::max(leader->GetRaceStatus().gridPosition - 1, 0) : 0, leaderSpot,
                                    orientation);
            AIDatabase::GetGridSpot(0, firstSpot, orientation);
            // True only when the leader's spot has a smaller lap distance than the first spot. A
            // leader on grid place 1 compares the spot with itself, so nothing is changed.
            if (AIDatabase::GetLapDistanceAt(firstSpot) > AIDatabase::GetLapDistanceAt(leaderSpot))
                ForEachActiveSlot([](Slot& slot) { slot.SetFormationReference(-1); });
        }
    } else if (phase == kPhaseGreen) {
        Slot* player = FindLocalPlayerSlot();
        if (player && IsFormationStart())
            player->GetRaceStatus().CheckFollowing(0.0f, RaceStatus::kFollowGreen);
        RaceRules::OnGreenFlag(1);
        if (IsRaceSession(sessionType_) || HillClimbStart::IsEnabled())
            ForEachActiveSlot([](Slot& slot) { slot.SetStartState(2); });
        // Green leaves here, so the OnRacePhase call and the pit limiter call below run only for
        // the earlier phases that passed the checks above.
        return;
    }

    ForEachActiveSlot([](Slot& slot) { slot.OnRacePhase(0, 1); });
    HDVehicle::SetPitLimiter(false, true);
}

// Carries the outcome of the ending session over into the places for the new one. The action
// depends on the pair of old and new type, and the first matching branch wins, so the order of the
// tests matters. Offline, a pair without a branch changes no places.
void Game::SetStartingGrid(int32_t newType)
{
    const int32_t old = sessionType_;
    previousSessionType_ = old;
    const bool running = GetState() == kStateRunning;
    const int32_t gameMode = gPlayerFile.GetGameMode();

    if (NetComm::IsNetworked()) {
        const bool host = NetComm::IsHost();
        if (old == kSessionQualify || old == kSessionQualify2) {
            if (host)
                KeepSessionResults();
            else if (running && old != kSessionEventResults)
                ReplayManager::StopPlayback();
        }
        if (IsRaceSession(newType)) {
            if (!running)
                TRACE(2, "Multiplayer mode: setting vehicle places for RACE");
            // The reversal comes before BuildPlaces so that the host builds its places from the
            // grid as reversed. Without the database entry, Race 2 skips the reversal altogether.
            if (newType == kSessionRace2 && gGameDatabase.Find("SecondRaceReverseStartOrderCount"))
                Race2Reversal(ReverseStartOrderCount());
            if (host)
                NetComm::BuildPlaces();
            else
                NetComm::ApplyPlaces();
            StartPlacesFromResults();
            ResetBestTimes();
            // Pits are assigned for Race 1 only; this branch leaves them alone for Race 2.
            if (newType == kSessionRace1)
                ForEachActiveSlot([](Slot& slot) { slot.AssignPit(); });
        } else if (newType == kSessionEventResults) {
            // The host works out the event order and builds the places from it, while a client
            // applies places without sorting anything itself.
            if (host) {
                OrderByRaceResults();
                NetComm::BuildPlaces();
            } else {
                NetComm::ApplyPlaces();
            }
            StartPlacesFromResults();
        } else if (!(old == kSessionQualify && newType == kSessionQualify2)) {
            ResetBestTimes();
        }
    } else {
        if (running && old != kSessionQualify2 && old != kSessionEventResults)
            ReplayManager::StopPlayback();
        if (old == kSessionQualify && newType == kSessionQualify2) {
            // Best times survive into the second qualifying session in a championship, with
            // RunQualify set or in an endurance event. The results are kept in either case.
            if (!(gameMode == kModeChampionship || gPlayerFile.OfCurrentMode(pf::RunQualify).Get() ||
                  gPlayerFile[pf::EnduranceEvent].Get()))
                ResetBestTimes();
            KeepSessionResults();
        } else if (newType == kSessionPractice1 || newType == kSessionPractice2) {
            ResetBestTimes();
        } else if ((old == kSessionPractice1 || old == kSessionPractice2) &&
                   (newType == kSessionQualify || newType == kSessionQualify2)) {
            ResetBestTimes();
            StartPlacesFromResults();
        } else if ((old == kSessionQualify || old == kSessionQualify2) && newType == kSessionWarmup) {
            KeepSessionResults();
            ResetBestTimes();
            if (gameMode == kModeChampionship)
                gPlayerFile.career.UpdateStandings(RaceStatus::TakeSeasonResults());
        } else if (old == kSessionWarmup && newType == kSessionRace1) {
            StartPlacesFromResults();
            ResetBestTimes();
        } else if (old == kSessionQualify && newType == kSessionRace1) {
            if (running)
                ReplayManager::StopPlayback();
            KeepSessionResults();
            ResetBestTimes();
        } else if (newType == kSessionRace2 && running && old == kSessionRace1) {
            ReplayManager::StopPlayback();
            // A hill climb passes 0, so nobody is reversed and each car starts where it finished.
            Race2Reversal(HillClimbStart::IsEnabled() ? 0 : ReverseStartOrderCount());
            // The season reads the grid places through SlotGridPlaces, so this has to come after
            // Race2Reversal has set them.
            if (Season* season = gameMode == kModeChampionship ? gPlayerFile.career.GetSeason() : nullptr)
                season->SetDriverStartPlaces(SlotGridPlaces());
        } else if (newType == kSessionRace2 && running && gameMode == kModeChampionship) {
            // The player's car starts Race 2 under the name of the driver who has it now.
            if (Slot* player = gDynMan.GetPlayerSlot()) {
                // Copied into a local string because SetDriverName changes the same slot that the
                // name was read from.
                const std::string current = player->GetDriver(player->GetCurrentDriver()).name;
                player->SetDriverName(0, current.c_str(), true);
            }
        } else if (newType == kSessionEventResults) {
            if (running)
                ReplayManager::StopPlayback();
            OrderByRaceResults();
            // The places are read after OrderByRaceResults. Unlike the Race 2 start places, they
            // go to the season in whatever mode is running, as long as there is one.
            if (Season* season = gPlayerFile.career.GetSeason())
                season->SetDriverEventPlaces(SlotGridPlaces());
        }
    }

    // Stored only now, so that everything above still sees the ending session's type in
    // sessionType_.
    sessionType_ = newType;
    ForEachActiveSlot([](Slot& slot) { slot.SetSessionFlag(false); });
    ++sessionCounter_;
    gPlayerFile[pf::RaceSession].Set(newType);
}

} // namespace tarn
