#pragma once
// What the ghost manager's files share: the players, the recorder, the display switches
// and the duel. Only the ghost manager's own files include this.
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Replay/GhostManager.h"
#include "App/Source/Replay/ReplayRecording.h"

namespace tarn {

class Slot;
struct VehicleStatusBlock;

namespace ghosts {

struct GhostSlot {
    std::unique_ptr<Replay> replay;
    int32_t state = GhostManager::kStateNone;
    // Loaded from the attempt file, loaded from a ghost file.
    bool fromAttempt = false;
    bool fromFile = false;
    std::string source;
    bool visible = false;
    bool lineVisible = false;
    int32_t lineBuilt = -1; // -1 never built, 0 removed, 1 built
    std::unique_ptr<RaceLineRenderer> renderer;
    VehicleStatusBlock* marker = nullptr; // the ghost car's map marker, made by the manager
};

struct ManagerState {
    GhostSlot ghosts[GhostManager::kGhosts];
    std::unique_ptr<Replay> recorder;
    int32_t recorderState = 0;
    bool startPending = false;
    std::string ghostFolder;
    std::string duelFolder = "GameData\\DriverDuel\\";
    int32_t ghostMode = GhostManager::kShowOwn;
    int32_t lineMode = GhostManager::kShowNone;
    float duelFinishTime = 0.0f;
    // The duel against the loaded opponent: its record's time and the track's race id.
    bool duelRunning = false;
    float duelRecordTime = 0.0f;
    std::string duelRaceId;
    std::vector<DriverDuelTrackRecord> records;
    float ghostGap = -1000.0f;
};

ManagerState& S();
GhostSlot& Ghost(int index);
Replay& PlayerOf(int index);
bool IsCarSlot(int32_t slot);
bool IsAttemptMode();
bool DualGhosts();
bool RaceLines();
void DeriveVisibility();
void EndGhost(int index);
void RemoveMarker(int index);
std::string CurrentRaceId();
// The won duel's page, once its finish time has come.
void FinishDriverDuel();
// Gives the buffer's particle system back to the track scene.
void ReleaseQuadSystem(RaceLineQuadBuffer& buffer);

} // namespace ghosts
} // namespace tarn
