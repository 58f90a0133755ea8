#pragma once
// Who races and where they start: the opponents of a new championship drawn from the
// allowed cars, the field of the single-event modes, and the starting grid taken from the
// settings, from the track's qualifying list or from the car numbers. Every draw comes
// from the shared random sources, so a seeded run gives the same field.
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// A driver's qualifying ability from the game database, with the random spread of a
// field that is not "FASTEST"; 1.0 for a driver the database does not rate.
float GetFieldSelectionAbility(const char* driverName);

// One chosen opponent: its index in the vehicle list and its place key (smaller starts
// further up).
struct OpponentPick {
    int vehicleIndex = 0;
    float key = 0.0f;
};

// How many cars of a class the field may hold ("Max Vehicles Per Class").
struct ClassLimit {
    std::string className;
    int count = 0;
    int maximum = 0;
};

class OpponentList {
public:
    // Picks wanted opponents from the vehicles that the current car-class selection
    // allows, balancing the class limits of the current track and favouring cars the
    // player does not drive; the picks end sorted by key. The number of picks, 0 when no
    // vehicle is allowed.
    int Generate(int wanted, const char* playerVehicle);

    int GetCount() const { return static_cast<int>(picks_.size()); }
    const OpponentPick& GetPick(int n) const { return picks_[static_cast<size_t>(n)]; }
    const std::vector<ClassLimit>& GetClassLimits() const { return limits_; }

private:
    std::vector<OpponentPick> picks_;
    std::vector<ClassLimit> limits_;
};

// Whether word stands in text as a whole blank-separated word (any case).
bool HasWholeWord(const char* text, const char* word);
// The vehicle-list index of the vehicle whose file name matches the file-name part of
// name (any case); -1 when none does.
int FindVehicleIndexByFileName(const char* name);
// The player drives a car in the session here (not "noPlayer", not a server node).
bool PlayerTakesPart();

// Fills the driver slots of the single-event modes: the player's car in slot 0 and the
// generated opponents behind it.
void SetUpSessionField();
// The standard field of a session: the current mode's filter, the session field, then
// the grid from the car numbers and from the settings.
void BuildStandardField();

// The current track's "Qualifying" list: a driver's place in it (104 when absent), the
// driver's time (-1 when absent or below 10 s), and the vehicle-list index of the car of
// the driver at a place (0 when no car has that driver).
int GetQualifyingListPosition(const char* driverName);
float GetQualifyingListTime(const char* driverName);
int GetQualifyingListVehicle(int position);

// Orders the starting grid from "Quick Race Starting Pos" in the modes that take it.
void SetStartingGridFromSettings();
// Orders the positions by car number; numbers of 999 and above get no position.
void SetPositionsByCarNumber();

} // namespace tarn
