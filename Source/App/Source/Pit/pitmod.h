#pragma once
// Pit stops and animated characters: the animation manager, the in-race pit menu and
// the pit-stop plan, and the crews as the cars see them. Each car's own pit record is in
// pitaction.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "App/Source/Pit/garagetraffic.h"
#include "App/Source/Pit/pitcrew.h"
#include "App/Source/Pit/pitpreset.h"

namespace plat::anim {
class Motion;
}

namespace tarn {

class AnimationActor;
class AnimationObject;
class cubeInstance;
class NetMessage;
class PitMenu;
class Slot;

class AnimationManager {
public:
    // ---- Life cycle (animationloading.cpp, with the lists) ----
    // Loads the track's list file "<race id>.ani" and poses every object; nothing in
    // time trials, driver duels and driving school.
    static void Init();
    // Every object back to its first state, then a still update.
    static void Restart();
    // The objects' states, then the actors; nothing on a server node without a race of
    // its own.
    static void Update(float dt, bool force);
    // Deletes every object, actor and motion: the next session starts clean.
    static void Post();

    // ---- Animated objects ----
    // Makes the object of the type ("" plain, "SPECTATOR", "FLAGMARSHAL", "PITMARSHAL",
    // any case) and loads it; null (and nothing kept) for another type or a failed load.
    static AnimationObject* CreateObject(const char* typeName, const char* actorFile, cubeInstance* instance,
                                         const std::vector<std::string>& motionFiles);
    static int GetObjectCount();
    static AnimationObject* GetObject(int n);

    // ---- Actors and motions by name (animationloading.cpp) ----
    // Each name is tried as given and in the animation folders, then through the file
    // locator. Every load gives an object of its own, kept in the manager's lists until
    // it is released; null when no file of that name reads as an actor or motion.
    static AnimationActor* LoadActor(const char* name, bool rootMotion);
    static plat::anim::Motion* LoadMotion(const char* name);
    // Deletes what the manager holds and nulls the caller's pointer.
    static void ReleaseActor(AnimationActor*& actor);
    static void ReleaseMotion(plat::anim::Motion*& motion);
    static bool AnimationFileExists(const char* name);
    // Whether the actor is one the manager still holds (not released, nor gone with Post).
    static bool IsActorLoaded(const AnimationActor* actor);
    static int GetActorCount();
    static int GetMotionCount();
    // Deletes every actor and motion of the lists.
    static void ReleaseActorsAndMotions();
};

// The pit menu's estimate of a stop (s) from its marked lines: the fuel lines' time, the
// count of marked wheels and the longest time of the other lines.
float EstimatePitStop(float fuelTime, int wheels, float otherLongest, float wheelSetTime);
// The estimate's text: "PIT STOP EST: 42s" (translated), the seconds rounded as shown.
std::string FormatPitStopEstimate(float estimate);

// The pit plan of the session: the service constants of every stop, and the answers to
// whether a car needs a piece of work, from the local player's pit menu or from the
// automatic rules. Made on first use, deleted when the session ends.
class PitMenuManager {
public:
    static PitMenuManager& Instance();
    // Deletes the instance; the next use makes a fresh one.
    static void Release();
    // Once per frame: the registered menu's input step, then its drawing step.
    void UpdateMenu();
    // Whether the slot's car needs the work: kind 1 front tyres, 2 rear tyres, 3 any
    // tyres, 4 front wing, 5 rear wing, 6 suspension; false for any other kind.
    bool Query(Slot& slot, int kind, bool automaticRules);
    // Whether the local player's car takes fuel, and how much it is given.
    bool FuelNeeded(bool automaticRules);
    float GetFuelToAdd() const;

    float fuelToAdd = 0.0f;
    float refuelRate = 5.0f;        // units per second
    float frontTyreTime = 5.0f;     // s; half of it for a front axle
    float rearTyreTime = 5.0f;
    float wheelSetTime = 6.0f;      // s for the wheels chosen in the menu
    float frontWingRepairTime = 30.0f;
    float rearWingRepairTime = 30.0f;
    float suspensionRepairTime = 20.0f;
    uint8_t menuActive = 0;
    uint8_t automatic = 0;
    PitMenu* menu = nullptr;
    // The in-game pit menu is shown (the escape menu hides it).
    bool visible = false;

private:
    // The menu answers for the player-driven car unless the automatic rules are asked.
    bool MenuDecides(const Slot& slot) const;
};

// The viewed car's pit display, stepped by the HUD each frame; it draws the pit-spot
// arrow and the pit menu when the pit stops' displays come.
class VehiclePitDisplay {
public:
    static void Update(Slot& slot);
};

// The timings of one stop as the crew receives them: eighteen four-byte fields in this
// order. Times are seconds; the fuel start counts from the service start, as every task
// time of the crew does.
struct PitServiceTimings {
    float stopDelay = 0.0f;
    uint8_t frontTyres = 0;
    uint8_t rearTyres = 0;
    uint8_t pad[2] = {};
    float frontStart = 0.0f;
    float rearStart = 0.0f;
    float wheelExtra[4] = {}; // front left, front right, rear left, rear right
    float tyreWorkTime = 0.0f;
    float jackDownAllowance = 0.0f;
    float releaseAllowance = 0.0f;
    uint8_t refuel = 0;
    uint8_t pad2[3] = {};
    float fuelStartTime = 0.0f;
    float fuelRigTime = 0.0f;
    float fuelHookUpTime = 0.0f;
    float refuelDuration = 0.0f;
    float fuelFinishTime = 0.0f;
    float longestRepair = 0.0f;
};
static_assert(sizeof(PitServiceTimings) == 18 * 4, "the crew's timings are eighteen fields");

// One mesh of a wheel that the crew carries, as the car's scene file names it (136
// bytes in the crew's own records).
struct WheelMeshEntry {
    static constexpr size_t kNameSize = 64;
    char meshFile[kNameSize] = {};  // with ".YMK" when the scene file's name lacks it
    char actorFile[kNameSize] = {}; // empty: the crew's wheels load the mesh alone
    uint8_t shadow = 0;             // declared with SHADOWOBJECT=TRUE
    WheelMeshEntry* next = nullptr;
};

// The meshes of the four wheels, one list each, newest first: 0 "LFTIRE", 1 "RFTIRE",
// 2 "LRTIRE", 3 "RRTIRE". The lists own their entries.
struct WheelMeshLists {
    static constexpr int kWheels = 4;
    WheelMeshEntry* heads[kWheels] = {};

    WheelMeshLists() = default;
    ~WheelMeshLists();
    WheelMeshLists(const WheelMeshLists&) = delete;
    WheelMeshLists& operator=(const WheelMeshLists&) = delete;
    // Pushes a new entry on the front of a wheel's list; false for a wheel outside 0..3.
    bool Push(int wheel, const char* meshFile, bool shadow);
    int Count(int wheel) const;
};

// Every active car's pit requests, cleared when the program starts and at each session
// restart.
class PitPlan {
public:
    static void Reset();
    static void Restart();

    // The player's tyres as the plan sees them: the compound on each axle (front, rear)
    // and whether it is a wet one. The pit-stop plan will fill them from the car; until
    // then they hold what was set, and Reset clears them.
    struct CurrentCompound {
        int32_t compound = 0;
        bool wet = false;
    };
    static CurrentCompound& GetCurrentCompound(int axle);
    static bool AreCurrentCompoundsWet();
    // Moves the player's tyre choice one step toward the wet compound; counted until the
    // plan's tyre choice comes.
    static void MoveTyreChoiceTowardWet();
    static int GetWetMoveCount();
};

} // namespace tarn
