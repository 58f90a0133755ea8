#include "App/Source/Replay/GhostManager.h"

#include <array>
#include <memory>

#include "App/Source/Replay/ReplayRecording.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/racestatus.h"
#include "App/Source/World/slot.h"

namespace tarn {

namespace {

struct GhostPlayer {
    std::unique_ptr<Replay> replay;
    int32_t state = GhostManager::kStateNone;
};

std::array<GhostPlayer, GhostManager::kGhosts> gPlayers;

GhostPlayer* PlayerOf(int ghost)
{
    if (ghost < 1 || ghost > GhostManager::kGhosts)
        return nullptr;
    return &gPlayers[static_cast<size_t>(ghost - 1)];
}

bool IsCarSlot(int32_t slot) { return slot >= 0 && slot <= Replay::kMaxSlot; }

} // namespace

Replay& GhostManager::GetGhostPlayer(int ghost)
{
    GhostPlayer* player = PlayerOf(ghost);
    if (!player)
        player = PlayerOf(1);
    if (!player->replay) {
        player->replay = std::make_unique<Replay>(kReplayKindGhost);
        player->replay->SetGhostSlot(player == &gPlayers[0] ? 1 : 2);
    }
    return *player->replay;
}

int32_t GhostManager::GetGhostState(int ghost)
{
    const GhostPlayer* player = PlayerOf(ghost);
    return player ? player->state : kStateNone;
}

void GhostManager::SetGhostState(int ghost, int32_t state)
{
    if (GhostPlayer* player = PlayerOf(ghost))
        player->state = state;
}

int32_t GhostManager::GetGhostSlot(int ghost)
{
    const GhostPlayer* player = PlayerOf(ghost);
    return player && player->replay ? player->replay->GetGhostSlot() : -1;
}

void GhostManager::HoldGhostsAtStart()
{
    for (GhostPlayer& player : gPlayers) {
        if (!player.replay)
            continue;
        Replay& replay = *player.replay;
        if (player.state == kStatePlaying) {
            replay.ForceUpdate();
            replay.SetTime(replay.GetStartTime());
        }
        replay.SetMode(Replay::kModePause);
    }
}

void GhostManager::PauseGhostInSlot(int32_t slot)
{
    for (GhostPlayer& player : gPlayers)
        if (player.replay && player.replay->GetGhostSlot() == slot)
            player.replay->SetMode(Replay::kModePause);
}

void GhostManager::ReportSplitCrossings(const Replay& ghost, float from, float to)
{
    const int32_t slot = ghost.GetGhostSlot();
    if (!IsCarSlot(slot) || !(to > from))
        return;
    const float start = ghost.GetStartTime();
    const GhostInfo& info = ghost.GetGhostInfo();
    // A split of 0 or less is one the lap did not record.
    auto passes = [&](float split) { return split > 0.0f && from - start < split && split <= to - start; };
    RaceStatus& status = gDynMan.GetSlot(slot).GetRaceStatus();
    if (passes(info.split1))
        status.lapSection = 1;
    if (passes(info.split2))
        status.lapSection = 2;
}

void GhostManager::Shutdown()
{
    for (GhostPlayer& player : gPlayers)
        player = GhostPlayer{};
}

} // namespace tarn
