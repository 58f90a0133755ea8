#pragma once
// Read-only texts of the race pages: the weather and its temperatures, the session's name,
// its distance and the number of opponents, and the speed unit of the garage.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_Buttons.h"

namespace tarn {

// The plain-text helpers of the texts, for their tests.
namespace session_text {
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

} // namespace tarn
