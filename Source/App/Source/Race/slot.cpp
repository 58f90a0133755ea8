#include "App/Source/World/slot.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Source/Dynamics/hdstate.h"
#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/Frame/game.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Input/hwinput.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Presentation/helmetvisor.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/Presentation/camman.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Race/steward.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/looseobj.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeScene.h"
#include "Framework/ConfigTree.h"
#include "Framework/Dictionary.h"
#include "Framework/LittleEndian.h"
#include "Framework/SmartFile.h"
#include "Framework/StringUtil.h"
#include "Framework/Trace.h"
#include "Net/netcomm.h"

namespace tarn {

namespace {

// Copies at most size - 1 characters and always terminates; a null source empties the
// field. Every text that reaches a fixed-width field goes through here.
void CopyBounded(char* field, size_t size, const char* text)
{
    if (size == 0)
        return;
    if (!text) {
        field[0] = '\0';
        return;
    }
    size_t n = 0;
    while (n + 1 < size && text[n] != '\0')
        ++n;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

template <size_t N>
void CopyBounded(char (&field)[N], const char* text)
{
    CopyBounded(field, N, text);
}

using le::GetFloat;
using le::GetInt32;
using le::PutFloat;
using le::PutInt32;

// A text field of the save record: written with "%s", cut to the field's size less one.
void PutText(uint8_t* at, size_t size, const char* text)
{
    std::memset(at, 0, size);
    if (text && size > 0)
        std::memcpy(at, text, strnlen(text, size - 1));
}

// Offsets of the slot's save record.
constexpr size_t kSaveController = 1;
constexpr size_t kSaveDriver1Name = 2;
constexpr size_t kSaveDriver2Name = 34;
constexpr size_t kSaveNameSize = 32;
constexpr size_t kSaveVehicleFile = 66;
constexpr size_t kSaveGraphicsFile = 130;
constexpr size_t kSaveFileNameSize = 64;
constexpr size_t kSaveGarageSpot = 194;
constexpr size_t kSaveSharingMode = 196;
constexpr size_t kSaveCurrentDriver = 200;
constexpr size_t kSaveReservedInt = 204;
constexpr size_t kSaveAITime = 208;
constexpr size_t kSaveHumanTime = 212;
constexpr size_t kSaveVehicleFloat = 216;
constexpr size_t kSaveVehicle = 220;
static_assert(kSaveVehicle + Vehicle::kSnapshotSize <= Slot::kSaveDriverOffset);
// The pit record's snapshot; its entry of the record holds 22376 bytes.
constexpr size_t kSavePitAction = 13520;
constexpr size_t kSavePitActionSize = 22376;
static_assert(PitAction::kSnapshotSize <= kSavePitActionSize, "the pit snapshot fits its entry");
constexpr size_t kSaveCondition = 36800;
constexpr size_t kSaveSnapshotKept = 37448;
constexpr size_t kSaveSessionStart = 37456;
constexpr size_t kSaveSnapshotType = 38104;
constexpr size_t kSaveRepairCredit = 38108;
// The car's graphics snapshot; its entry holds 10944 bytes, the last 11 left 0.
constexpr size_t kSaveGraphics = 2576;
static_assert(kSaveGraphics + VehGraphics::kSnapshotSize <= kSavePitAction, "the graphics snapshot fits its entry");
// The detailed model's record, for the local player's slot only.
constexpr size_t kSaveDetailedModel = 35896;
static_assert(kSaveDetailedModel + HDVehicleState::kSize <= kSaveCondition, "the detailed model's record fits its entry");

} // namespace

void Slot::SetDriverNationality(int driver, const char* text)
{
    char* field = GetDriver(driver).nationality;
    std::strncpy(field, text ? text : "", SlotDriverRecord::kNationalitySize - 1);
    field[SlotDriverRecord::kNationalitySize - 1] = '\0';
}

Slot::Slot()
{
    driver_.SetOwner(this);
    ResetIdentity();
}

Slot::~Slot() = default;

void Slot::SetId(int32_t id)
{
    // An id from outside the array is never taken: it would index the slot tables.
    if (id < 0 || id >= kSlotCount)
        return;
    id_ = id;
    driver_.SetId(id);
}

void Slot::OnRacePhase(int, int) {}
void Slot::AssignPit()
{
    AssignPitBox();
}
// The computer driver's record keeps no lap or sector bests of its own (its fields are the
// traffic, path and pit working values): the car's lap bests live in its race status and
// stay with the car whoever drives it. So the reset asked at a hand-over and at a formation
// start has nothing of the driver's to clear.
void Slot::ResetDriverLapRecords() {}

void Slot::ResetIdentity()
{
    for (SlotDriverRecord& driver : drivers_) {
        driver.name[0] = '\0';
        driver.nationality[0] = '\0';
        driver.abbreviation[0] = '\0';
        driver.timeDriven = 0.0f;
    }
    description_[0] = team_[0] = pitGroup_[0] = '\0';
    categoryName_[0] = categoryValue_[0] = numberText_[0] = '\0';
    vehicleFile_[0] = setupFile_[0] = skin_[0] = '\0';
    aiDrivingTime_ = humanDrivingTime_ = 0.0f;
    currentDriver_ = 0;
    reservedInt_ = 0;
    number_ = -1;
    vehicleIndex_ = -1;
    reservedPair_[0] = reservedPair_[1] = -1;
    pitBox_ = -1;
    garageSpot_ = -1;
    modelId_ = -1;
    lightBits_ = 0;
    senderViewedSlot_ = 0;
    partRefreshTime_ = kNoTime;
    lastStateTime_ = 0.0f;
    reportedClock_ = 0.0f;
    sendTimer_ = 0.0f;
    auxiliaryPedal_ = 0.0f;
    driverFlag_ = 0;
    pitStart_ = 0;
    identityNetByte_ = 0;
    netBytes_[1] = netBytes_[2] = 0;
    controlFlags_ = kControlFlagsAfterReset;
    // The driver-sharing mode belongs to the session layer and survives a reset.
}

void Slot::SetSetupFile(const char* path)
{
    CopyBounded(setupFile_, path);
}

bool Slot::Init(bool mergeMaterials, bool animationArg, bool ghost)
{
    if (gGame.GetState() != kStateRunning)
        TRACE(2, "Entered Slot::Init()");

    // The car's graphics template, expanded for this slot into a scene file that lives
    // in memory only while the car loads.
    static uint32_t sceneFileCounter = 0;
    char sceneFile[48];
    std::snprintf(sceneFile, sizeof sceneFile, "?|vehgen%u.scn", ++sceneFileCounter);
    VehGraphics::BuildSceneFile(sceneFile, vehicleIndex_, id_, nullptr);
    VehGraphics& graphics = GetVehicle().GetGraphics();
    graphics.slot = this;
    graphics.Init(sceneFile, mergeMaterials, animationArg ? 1 : 0,
                  ghost || GetVehicle().GetController() == kControllerGhost);
    // Only the local player looks out through a helmet: every other car's visor goes.
    const bool ownCar = GetVehicle().GetController() == kControllerLocalPlayer && gDynMan.GetPlayerSlot() == this;
    if (!ownCar && graphics.root && graphics.root->scene) {
        cubeInstance* root = graphics.root;
        if (cubeInstance* visor = root->scene->FindInstance(HelmetVisor::kInstanceName, root)) {
            if (visor->parent)
                visor->parent->DetachChild(visor);
            visor->Hide();
        }
    }
    // The pit record reads the same file for the crew's wheels.
    GetVehicle().GetPitAction().Init(sceneFile);
    GetVehicle().GetPitAction().ApplyDriverBodyToCrews();
    KovUtility::DeleteMemoryFile(sceneFile);

    // The sound manager updates the car's sound set each frame from here on: its engine,
    // transmission and every channel the car asks for.
    GetVehicle().GetSounds().Create();
    SetSoundActive(true);
    GetRaceStatus().ResetForInit();
    pitBox_ = -1;
    garageSpot_ = -1;

    if (GetVehicle().GetController() == kControllerLocalPlayer) {
        const char* name = NetComm::GetSessionPlayerName();
        std::string profile;
        if (!name || !name[0]) {
            profile = gPlayerFile.GetProfileName();
            name = profile.c_str();
        }
        SetDriverName(0, name, false);
        // The player drives the player file's current car.
        const VehicleInfo* car = RaceSetup::GetCurrentVehicle();
        if (gGame.IsFeatureEnabled("PROFILENATIONALITY"))
            SetDriverNationality(0, gPlayerFile[pf::Nationality].Get());
        else
            SetDriverNationality(0, car ? car->GetNationality() : "Custom");
        MakeAbbreviation(drivers_[0].name, drivers_[0].abbreviation);
    }

    reservedPair_[0] = reservedPair_[1] = 0;
    repairCredit_ = 0.0f;
    snapshotKept_ = 0;
    repairClockRunning_ = 0;
    SetBranchPathAllowed();
    branchPathTaken_ = 0;
    engineSoundRestart_ = 1;

    LooseObjectManager::ActivateVehicle(id_);

    const int32_t session = gGame.GetSessionType();
    return IsRaceSession(session);
}

void Slot::SetBranchPathAllowed()
{
    const int mode = gPlayerFile.GetGameMode();
    const int32_t session = gGame.GetSessionType();
    const bool race = IsRaceSession(session);
    branchPathAllowed_ =
        AIDatabase::HasPath(200) && (mode == kModePractice || (mode != kModeTimeTrial && !race))
            ? 1
            : 0;
}

int Slot::SetVehicleByIndex(int index)
{
    const VehicleInfo* info =
        index >= 0 && index < RaceSetup::GetVehicleCount() ? RaceSetup::GetVehicleAt(index) : nullptr;
    if (!info)
        return categoryIndex_;

    // The entry keeps "Driver" or "Driver1" as its first driver and "Driver2" second.
    SetDriverName(0, info->driver[0], true);
    SetDriverName(1, info->driver[1], true);

    CopyBounded(description_, info->description);
    CopyBounded(team_, info->team);
    CopyBounded(pitGroup_, info->pitGroup);
    CopyBounded(numberText_, info->number);
    number_ = std::atoi(numberText_);
    modelId_ = info->modelId;
    CopyBounded(vehicleFile_, info->filePath.c_str());
    vehicleIndex_ = index;

    const bool comparative =
        gPlayerFile.GetGameMode() == kModeChampionship && info == RaceSetup::GetCurrentVehicle();
    categoryIndex_ = info->GetCategoryNames(categoryName_, static_cast<int>(sizeof categoryName_),
                                            categoryValue_, static_cast<int>(sizeof categoryValue_),
                                            comparative);
    categoryName_[sizeof categoryName_ - 1] = '\0';
    categoryValue_[sizeof categoryValue_ - 1] = '\0';
    return categoryIndex_;
}

void Slot::SetVehicleByName(const char* name)
{
    RaceSetup::SelectVehicleByPrefix(name);
    const VehicleInfo* current = RaceSetup::GetCurrentVehicle();
    if (current)
        SetVehicleByIndex(RaceSetup::FindVehicleIndex(current->filePath.c_str()));
    CopyBounded(skin_, name ? name : "");
}

void Slot::SetSkin(const char* skin) { CopyBounded(skin_, skin ? skin : ""); }

void Slot::SetDriverName(int driver, const char* name, bool lookUpNationality)
{
    if (driver != 0 && driver != 1)
        return;
    SlotDriverRecord& record = drivers_[driver];
    CopyBounded(record.name, name);
    if (lookUpNationality) {
        record.nationality[0] = '\0';
        const ::ConfigNode* entry = record.name[0] ? gGameDatabase.Find(record.name) : nullptr;
        const ::ConfigNode* nationality = entry ? entry->FindChild("Nationality") : nullptr;
        if (nationality)
            CopyBounded(record.nationality, nationality->GetValue());
    }
    MakeAbbreviation(record.name, record.abbreviation);
}

void Slot::MakeAbbreviation(const char* name, char* output)
{
    if (!name || !output)
        return;
    constexpr size_t kOut = SlotDriverRecord::kAbbreviationSize;
    const ::ConfigNode* entry = name[0] ? gGameDatabase.Find(name) : nullptr;
    const ::ConfigNode* abbreviation = entry ? entry->FindChild("Abbreviation") : nullptr;
    if (abbreviation) {
        std::snprintf(output, kOut, "%-.13s", Dictionary::Translate(abbreviation->GetValue()));
        return;
    }
    char cut[SlotDriverRecord::kNameSize];
    CopyBounded(cut, name);
    const char* blank = std::strchr(cut, ' ');
    if (blank)
        std::snprintf(output, kOut, "%c %-.11s", cut[0], blank + 1);
    else
        std::snprintf(output, kOut, "%-.13s", cut);
}

const char* Slot::GetVehicleFileName() const
{
    return GetFileNamePart(vehicleFile_);
}

void Slot::GetGarageSpotOrder(int32_t number, int32_t order[3])
{
    const bool below13 = number < 13;
    const bool odd = (number % 2) != 0;
    if (below13 != odd) {
        order[0] = 2;
        order[1] = 0;
        order[2] = 1;
    } else {
        order[0] = 0;
        order[1] = 2;
        order[2] = 1;
    }
}

bool Slot::IsGarageSpotFree(int32_t box, int32_t spot) const
{
    const int count = gDynMan.GetActiveCount();
    for (int i = 0; i < count; ++i) {
        const Slot* other = gDynMan.GetListEntry(i);
        if (other && other != this && other->pitBox_ == box && other->garageSpot_ == spot)
            return false;
    }
    return true;
}

bool Slot::AssignPitBox()
{
    int32_t box = id_ >= 0 ? id_ % kPitBoxCount : 0;
    bool found = false;
    for (int i = 0; i < kPitBoxCount; ++i) {
        const char* team = Steward::GetPitBoxTeam(i);
        if (!team)
            break;
        if (strcasecmp(team, pitGroup_) == 0) {
            box = i;
            found = true;
        }
    }

    int32_t order[3];
    GetGarageSpotOrder(number_, order);

    int32_t takenBox = -1;
    int32_t takenSpot = -1;
    auto capOf = [](int32_t b) {
        const int cars = Steward::GetPitBoxCarCount(b);
        return cars < 3 ? (cars < 0 ? 0 : cars) : 3;
    };
    if (AIDatabase::HasPitSpot(box)) {
        const int cap = capOf(box);
        for (int j = 0; j < cap && takenBox < 0; ++j)
            if (IsGarageSpotFree(box, order[j])) {
                takenBox = box;
                takenSpot = order[j];
            }
    }
    // No pit spot for the team's box, or no free garage spot in it: any box will do,
    // first the spots that boxes are meant to share, then the spare ones.
    if (takenBox < 0) {
        for (int pass = 0; pass < 2 && takenBox < 0; ++pass)
            for (int b = 0; b < kPitBoxCount && takenBox < 0; ++b) {
                if (!AIDatabase::HasPitSpot(b))
                    continue;
                const int cap = capOf(b);
                const int first = pass == 0 ? 0 : cap;
                const int last = pass == 0 ? cap : 3;
                for (int j = first; j < last && takenBox < 0; ++j) {
                    if (!AIDatabase::HasGarageSpot(b, j))
                        continue;
                    if (IsGarageSpotFree(b, order[j])) {
                        takenBox = b;
                        takenSpot = order[j];
                    }
                }
            }
    }

    pitBox_ = takenBox;
    garageSpot_ = takenSpot;
    return found;
}

void Slot::PlaceAtStart(bool force, bool resetStatus)
{
    if (resetStatus)
        GetRaceStatus().ResetForStart();
    if (HillClimbStart::IsEnabled())
        GetRaceStatus().oneByOneTime = RaceStatus::kNone;

    float position[3] = {0.0f, 0.0f, 0.0f};
    float orientation[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    bool inPit = false;
    const bool haveSpot = Steward::GetStartSpot(id_, position, orientation, &inPit);
    // A car already lined up keeps its place unless the caller forces it back.
    const bool linedUp = GetRaceStatus().CheckFalseStart(false, false);
    if (haveSpot && (force || !linedUp)) {
        // Start spots are given as the car's reference point and its orientation rows.
        Matrix33 rows;
        std::memcpy(rows.m, orientation, sizeof rows.m);
        GetVehicle().PlaceAt(Vec3(position[0], position[1], position[2]), rows.GetEulerAngles());
        // The placement resets the car's motion too: it stands in neutral with its engine
        // at idle, ready for the start (off in a one-by-one start, whose steward starts it).
        GetVehicle().LaunchAtVelocity(Vec3(0.0f, 0.0f, 0.0f));
    }
    // The session places the car without a pit-state record.
    if (haveSpot && inPit)
        GetVehicle().GetPitAction().StartInGarage();
    else
        GetVehicle().GetPitAction().StartOnTrack();
    driver_.ResetForStart();
    engineSoundRestart_ = 1;
}

void Slot::Restart(bool full)
{
    const int32_t session = gGame.GetSessionType();
    const bool race = IsRaceSession(session);
    if (snapshotKept_) {
        if (session == kSessionRace1 + 1) {
            StartRepairClock();
            FinishRepairClock();
        } else {
            CaptureCondition();
        }
    }
    idleTime_ = 0.0f;

    const int32_t controller = GetVehicle().GetController();
    const bool playersSlot = gDynMan.IsLocalPlayerPresent() && gDynMan.GetPlayerSlot() == this &&
                             (controller == kControllerLocalPlayer || controller == kControllerComputer);
    if (playersSlot) {
        if (controller != kControllerLocalPlayer)
            GetVehicle().SetController(kControllerLocalPlayer, true);
        if (!NetComm::IsNetworked()) {
            currentDriver_ = gPlayerFile[pf::StartingDriver].Get() ? 1 : 0;
            if (currentDriver_ == 1 && gPlayerFile[pf::AIControlsDriver2].Get())
                GetVehicle().SetController(kControllerComputer, true);
        }
    } else {
        currentDriver_ = 0;
    }

    // The car is rebuilt from its files at every session start, with the setup file the
    // garage has just given the slot.
    GetVehicle().Load();

    if (full)
        GetRaceStatus().RestartSession();
    driver_.Restart(full);
    // The computer drivers' speed plan of the track is made with the player's car, rebuilt
    // with its setup just above: without it the waypoints hold no corner speeds, which the
    // pit lane's drive, the caution's slow cars and the drivers' corner checks all read.
    if (gDynMan.GetPlayerSlot() == this)
        GetVehicle().BuildSpeedProfile();
    PlaceAtStart(true, full);
    partRefreshTime_ = kNoTime;
    networkTime_ = 0.0f;

    if (IsLocalPlayer()) {
        if (!race) {
            CaptureCondition();
            snapshotKept_ = 0;
        } else if (snapshotKept_) {
            ApplyConditionSnapshot();
        } else {
            CaptureCondition();
            snapshotKept_ = 1;
        }
    }

    SetBranchPathAllowed();
    branchPathTaken_ = 0;
    GetRaceStatus().SetOutLap();
    GetVehicle().GetPitAction().UpdateTyreRule(true);
    GetVehicle().GetPitAction().RestartCrews();
    LooseObjectManager::UpdateVehicleEntry(id_);
}

void Slot::Release()
{
    joinFlag_ = 0;
    noTrafficContact_ = 0;
    if (gGame.GetState() != kStateSessionOver) {
        const int32_t session = gGame.GetSessionType();
        Steward::WriteSlotResults(id_, false, IsRaceSession(session));
    }
    GetVehicle().GetGraphics().Release();
    SetSoundActive(false);
    GetVehicle().GetSounds().Reset();
    netBytes_[0] = 0;
    GetRaceStatus().Reset();
    GetRaceStatus().ResetBestTimes();
    GetVehicle().GetPitAction().Reset();
    const int count = gDynMan.GetActiveCount();
    for (int i = 0; i < count; ++i)
        if (Slot* other = gDynMan.GetListEntry(i))
            other->GetComputerDriver().ForgetCar(this);
    pitBox_ = -1;
    garageSpot_ = -1;
    LooseObjectManager::DeactivateVehicle(id_);
    ResetIdentity();
}

void Slot::SetPlaybackDriven(bool on)
{
    if (on)
        controlFlags_ |= kPlaybackDriven;
    else
        controlFlags_ &= ~kPlaybackDriven;
}

void Slot::SetPhysicsEnabled(bool on)
{
    if (on)
        controlFlags_ |= kPhysicsEnabled;
    else
        controlFlags_ &= ~kPhysicsEnabled; // the car is stopped once vehicles carry motion
}

void Slot::SetShown(bool shown)
{
    VehGraphics& graphics = GetVehicle().GetGraphics();
    if (shown) {
        controlFlags_ |= kShown | kShownToOthers;
        graphics.SetViewMode(gDynMan.GetViewedSlot() == this ? CamMan::GetVehicleViewMode() : VehGraphics::kViewModeExternal);
        return;
    }
    // A car that leaves the world while the session runs stops sounding like a computer
    // car; a car held at a one-by-one start is silent anyway.
    if ((controlFlags_ & kShown) && gGame.GetState() == kStateRunning &&
        (!HillClimbStart::IsEnabled() || !HillClimbStart::IsSlotHeld(*this)))
        GetVehicle().GetSounds().NoteHumanDriven();
    controlFlags_ &= ~(kShown | kShownToOthers);
    graphics.SetViewMode(VehGraphics::kViewModeHidden);
}

void Slot::ToggleControl()
{
    const int32_t controller = GetVehicle().GetController();
    if (controller == kControllerComputer) {
        GetVehicle().SetController(kControllerLocalPlayer, true);
        // The player's wheel takes up the car's steering where the computer left it.
        HWInput::SetFilteredSteering(GetVehicle().GetSteering());
    } else if (controller == kControllerLocalPlayer) {
        // The hand-over clears the driver's pit-lane bytes and resets its tracking.
        GetVehicle().SetController(kControllerComputer, true);
        ResetDriverLapRecords();
    }
}

bool Slot::IsLocalPlayer() const
{
    if (!gDynMan.IsLocalPlayerPresent())
        return false;
    const Slot* player = gDynMan.GetPlayerSlot();
    return player && player->GetId() == id_ && GetVehicle().GetController() == kControllerLocalPlayer;
}

bool Slot::InteractsWithTraffic() const
{
    if (GetVehicle().GetController() == kControllerDrivingSchoolLine || noTrafficContact_)
        return false;
    if (gGame.GetSessionType() == kSessionQualify &&
        gPlayerFile.OfCurrentMode(pf::SuperPole).Get())
        return false;
    return !HillClimbStart::IsEnabled();
}

void Slot::AddDrivingTime(float seconds)
{
    drivers_[currentDriver_ == 1 ? 1 : 0].timeDriven += seconds;
    if (GetVehicle().GetController() == kControllerLocalPlayer)
        humanDrivingTime_ += seconds;
    else
        aiDrivingTime_ += seconds;
}

void Slot::CaptureCondition()
{
    if (restoreSessionStart_) {
        condition_ = sessionStartCondition_;
        restoreSessionStart_ = 0;
        return;
    }
    Vehicle& vehicle = GetVehicle();
    if (IsLocalPlayer())
        condition_.CapturePlayer(vehicle.GetGraphics(), vehicle);
    else
        condition_.CaptureComputer(vehicle.GetGraphics(), vehicle);
    const int32_t session = gGame.GetSessionType();
    if (session != snapshotSessionType_) {
        sessionStartCondition_ = condition_;
        snapshotSessionType_ = session;
    }
}

void Slot::ApplyConditionSnapshot()
{
    Vehicle& vehicle = GetVehicle();
    if (IsLocalPlayer())
        condition_.ApplyPlayer(vehicle.GetGraphics(), vehicle);
    else
        condition_.ApplyComputer(vehicle.GetGraphics(), vehicle);
}

bool Slot::StartRepairClock()
{
    if (repairClockRunning_)
        return false;
    CaptureCondition();
    condition_.Start(repairCredit_ + kRepairAllowance);
    repairClockRunning_ = 1;
    return true;
}

bool Slot::FinishRepairClock()
{
    if (!repairClockRunning_)
        return false;
    condition_.Finish(true);
    repairClockRunning_ = 0;
    return true;
}

bool Slot::SaveState(uint8_t* record, size_t size)
{
    if (!record || size < kSaveRecordSize)
        return false;
    // Byte 0 belongs to the saved-game writer; the blocks of the car's other parts are
    // filled by their owners.
    std::memset(record + 1, 0, kSaveRecordSize - 1);
    record[kSaveController] =
        IsLocalPlayer() ? 0 : static_cast<uint8_t>(GetVehicle().GetController());
    PutText(record + kSaveDriver1Name, kSaveNameSize, drivers_[0].name);
    PutText(record + kSaveDriver2Name, kSaveNameSize, drivers_[1].name);
    PutText(record + kSaveVehicleFile, kSaveFileNameSize, GetVehicleFileName());
    PutText(record + kSaveGraphicsFile, kSaveFileNameSize, "");
    record[kSaveGarageSpot] = static_cast<uint8_t>(garageSpot_);
    PutInt32(record + kSaveSharingMode, sharingMode_);
    PutInt32(record + kSaveCurrentDriver, currentDriver_);
    PutInt32(record + kSaveReservedInt, reservedInt_);
    PutFloat(record + kSaveAITime, aiDrivingTime_);
    PutFloat(record + kSaveHumanTime, humanDrivingTime_);
    PutFloat(record + kSaveVehicleFloat, GetVehicle().GetHandicapWeight());
    GetVehicle().WriteSnapshot(record + kSaveVehicle);
    GetVehicle().GetGraphics().SaveSnapshot(record + kSaveGraphics);
    driver_.SaveState(record + kSaveDriverOffset);
    GetRaceStatus().SaveBlock(record + kSaveRaceStatusOffset);
    GetVehicle().GetPitAction().SaveState(record + kSavePitAction, SessionClock::Seconds());
    if (IsLocalPlayer()) {
        HDVehicleState state;
        HDVehicle::GetState(state);
        std::memcpy(record + kSaveDetailedModel, state.bytes, sizeof state.bytes);
    }
    condition_.Write(record + kSaveCondition);
    record[kSaveSnapshotKept] = snapshotKept_;
    sessionStartCondition_.Write(record + kSaveSessionStart);
    PutInt32(record + kSaveSnapshotType, snapshotSessionType_);
    PutFloat(record + kSaveRepairCredit, repairCredit_);
    return true;
}

bool Slot::RestoreState(const uint8_t* record, size_t size)
{
    if (!record || size < kSaveRecordSize)
        return false;
    sharingMode_ = GetInt32(record + kSaveSharingMode);
    currentDriver_ = GetInt32(record + kSaveCurrentDriver) == 1 ? 1 : 0;
    reservedInt_ = GetInt32(record + kSaveReservedInt);
    aiDrivingTime_ = GetFloat(record + kSaveAITime);
    humanDrivingTime_ = GetFloat(record + kSaveHumanTime);
    const bool statusTaken = GetRaceStatus().RestoreBlock(record + kSaveRaceStatusOffset);
    // A driver that refuses its block asks to skip the rest of the record.
    if (!driver_.RestoreState(record + kSaveDriverOffset))
        return false;
    driver_.ResetTracking();
    // A car record the car cannot take leaves it as loaded; the rest of the slot loads.
    GetVehicle().RestoreSnapshot(record + kSaveVehicle, Vehicle::kSnapshotSize);
    const float handicap = GetFloat(record + kSaveVehicleFloat);
    if (std::isfinite(handicap))
        GetVehicle().SetHandicapWeight(handicap);
    else
        TRACE(1, "Slot %d: saved handicap weight refused", id_);
    GetVehicle().GetGraphics().RestoreSnapshot(record + kSaveGraphics);
    // The detailed model refuses a record it cannot take and keeps its loaded state.
    if (IsLocalPlayer()) {
        HDVehicleState state;
        std::memcpy(state.bytes, record + kSaveDetailedModel, sizeof state.bytes);
        HDVehicle::SetState(state);
    }
    // A pit record the car cannot hold is left as it is; the rest of the slot still loads.
    if (!GetVehicle().GetPitAction().RestoreState(record + kSavePitAction, SessionClock::Seconds()))
        TRACE(1, "Slot %d: saved pit record refused", id_);
    // A repair record that cannot be right is reset, with its trace line.
    condition_.Read(record + kSaveCondition);
    snapshotKept_ = record[kSaveSnapshotKept] ? 1 : 0;
    sessionStartCondition_.Read(record + kSaveSessionStart);
    snapshotSessionType_ = GetInt32(record + kSaveSnapshotType);
    repairCredit_ = GetFloat(record + kSaveRepairCredit);
    return statusTaken;
}

} // namespace tarn
