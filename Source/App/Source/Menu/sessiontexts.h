#pragma once
// Read-only texts of the race pages: the weather and its temperatures, the session's name,
// its time left and its distance, the track, the number of opponents and the event's
// place in the championship, the garage's setup and the car's maker, the control query
// and the tooltip line.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_Buttons.h"

namespace tarn {

// The plain-text helpers of the texts, for their tests.
namespace session_text {
// "mm:ss" of whole minutes and the remaining seconds, truncated; "00:00" for none left.
std::string Clock(float seconds);
// "<count> lap" below two, else "<count> laps" (translated).
std::string LapCount(int32_t laps);
// "<degrees> C." or, with imperial units, "<degrees> F.", rounded to whole degrees.
std::string Temperature(float celsius, bool imperial);
// 0 dry, 1 damp, 2 wet, 3 flooded, of the mean of the on- and off-line wetness.
int WetnessLevel(float onPath, float offPath);
} // namespace session_text

class Options_TextValueWeatherAmbientHeader : public Options_Text {
public:
    Options_TextValueWeatherAmbientHeader() : Options_Text(1, -1) {}
    void Update() override;
};
class Options_TextValueWeatherTrackHeader : public Options_Text {
public:
    Options_TextValueWeatherTrackHeader() : Options_Text(1, -1) {}
    void Update() override;
};
class Options_TextValueWeatherAmbientTemp : public Options_Text {
public:
    Options_TextValueWeatherAmbientTemp() : Options_Text(1, -1) {}
    void Update() override;
};
class Options_TextValueWeatherTrackTemp : public Options_Text {
public:
    Options_TextValueWeatherTrackTemp() : Options_Text(1, -1) {}
    void Update() override;
};
// The track's wetness as "Dry", "Damp", "Wet" or "Flooded".
class Options_TextValueWeatherTrackCondition : public Options_Text {
public:
    Options_TextValueWeatherTrackCondition() : Options_Text(1, -1) {}
    void Init() override;
    void Update() override;
};
// The weather now (argument 0) or the weather coming (argument 1) as "Dry", "Raining" or
// "Monsoon".
class Options_TextValueWeatherConditions : public Options_Text {
public:
    explicit Options_TextValueWeatherConditions(int32_t projected) : Options_Text(1, -1), projected_(projected != 0) {}
    void Init() override;
    void Update() override;

private:
    bool projected_;
};
// The same words, kept from construction and cut to 31 characters.
class Options_TextValueWeatherTrackCond : public Options_Text {
public:
    Options_TextValueWeatherTrackCond();
    void Update() override;
};

// The name of the session being run, as a dictionary key.
class Options_TextValueCurrentSession : public Options_Text {
public:
    Options_TextValueCurrentSession() : Options_Text(1, -1) {}
    void Update() override;
};

// The session that comes after the current one in this weekend.
class Options_TextValueNextSession : public Options_Text {
public:
    Options_TextValueNextSession() : Options_Text(1, -1) {}
    void Update() override;
};

// The player's nationality, as a dictionary key.
class Options_TextValueProfileNationality : public Options_Text {
public:
    Options_TextValueProfileNationality() : Options_Text(1, -1) {}
    void Update() override;
};

// The game database's name of the game.
class Options_TextValueChampName : public Options_Text {
public:
    Options_TextValueChampName() : Options_Text(1, -1) {}
    void Update() override;
};

// The race distance: laps or time of the network session, else of the player's settings.
class Options_TextValueLaps : public Options_Text {
public:
    Options_TextValueLaps() : Options_Text(1, -1) {}
    void Update() override;
};

// The quick race's number of opponents.
class Options_TextValueOpponents : public Options_Text {
public:
    Options_TextValueOpponents() : Options_Text(1, -1) {}
    void Update() override;
};

// The garage's current setup file by its name, or "DEFAULT" without one.
class Options_TextValueDefaultGarageSetup : public Options_Text {
public:
    Options_TextValueDefaultGarageSetup() : Options_Text(1, -1) {}
    void Update() override;
};

// One of the garage's three performance figures (0 acceleration, 1 top speed, 2
// cornering): its value, or its heading.
class Options_TextValueGarageStatsData : public Options_Text {
public:
    explicit Options_TextValueGarageStatsData(int32_t figure) : Options_Text(1, -1), figure(figure) {}
    void Update() override;

private:
    int32_t figure;
};
class Options_TextValueGarageStatsHeader : public Options_Text {
public:
    explicit Options_TextValueGarageStatsHeader(int32_t figure) : Options_Text(1, -1), figure(figure) {}
    void Update() override;

private:
    int32_t figure;
};

// "kph" or "mph", by the speed units.
class Options_TextValueGarageKphOrMph : public Options_Text {
public:
    Options_TextValueGarageKphOrMph() : Options_Text(1, -1) {}
    void Update() override;
};

// The time left in the session, or the race's distance; the hill-climb start's countdown
// to the player's run.
class Options_TextValueCurrentSessionTime : public Options_Text {
public:
    Options_TextValueCurrentSessionTime();
    void Update() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    // Set in a networked race's last ten seconds before its start or end.
    bool IsLastSeconds() const { return lastSeconds; }

private:
    void UpdateHillClimb();
    void UpdateRace();
    bool lastSeconds = false;
};

// The current race's "RaceLaps" of the season's race list.
class Options_TrackNumLapsText : public Options_Text {
public:
    Options_TrackNumLapsText() : Options_Text(1, -1) {}
    void Update() override;
};

// The venue (or, in a championship of the licensed series, the track) in capitals.
class Options_TextValueCurrentTrackName : public Options_Text {
public:
    Options_TextValueCurrentTrackName() : Options_Text(1, -1) {}
    void Update() override;
};

// "CHAMPIONSHIP EVENT <n>/<count>" while a championship runs.
class Options_TextValueEventStats : public Options_Text {
public:
    Options_TextValueEventStats() : Options_Text(1, -1) {}
    void OnPageEnter() override;
};

// The garage's setup name, "*" marking unsaved changes; computed as it is drawn.
class Options_TextValueCurrentVehicleSetup : public Options_Text {
public:
    Options_TextValueCurrentVehicleSetup() : Options_Text(1, -1) {}
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
};

// The maker of the player's car.
class Options_TextValueManufacturer : public Options_Text {
public:
    Options_TextValueManufacturer() : Options_Text(1, -1) {}
    void Update() override;
};

// Drives the page's control list through its binding and shows what it asks for.
class Options_TextValueControlConfigQuery : public Options_Text {
public:
    Options_TextValueControlConfigQuery() : Options_Text(1, -1) {}
    void Update() override;
};

// The help line of the gizmo under the pointer.
class Options_TextToolTip : public Options_Text {
public:
    Options_TextToolTip() : Options_Text(1, -1) {}
    void Update() override;
};

} // namespace tarn
