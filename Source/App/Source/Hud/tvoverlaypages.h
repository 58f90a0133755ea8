#pragma once
// The TV overlay pages and letterbox headers by class: each with its background kind, its
// clock, the counters it resets when it starts, and what it draws. Four pages carry menu
// screens of their own, read from their menu files when the page is made.
#include <cstddef>
#include <cstdint>
#include <string>

#include "App/Source/Hud/overlayscreens.h"
#include "App/Source/Hud/tvoverlaypage.h"

namespace tarn {

class Slot;

// The small board at the right edge: position, gap and laps for a few seconds.
class TvOverlayPagePitBoard : public TvOverlayPageBase {
public:
    static constexpr float kShowTime = 4.0f;
    TvOverlayPagePitBoard() : TvOverlayPageBase(10, false) {}
    int Draw() override;
    void OnShow() override { countdown = kShowTime; }
    int OnNextSubject() override { return 1; }
    float countdown = 0.0f;
};

// The starting grid, filled in two places at a time during the grid walk.
class TvOverlayPageGridWalk : public TvOverlayPageBase {
public:
    static constexpr float kRevealInterval = 1.0f;
    TvOverlayPageGridWalk() : TvOverlayPageBase(14, true) {}
    int Draw() override;
    void OnShow() override;
    // The walk reached its next car: one more place shows at once.
    int OnNextSubject() override;
    int shownCars = 0;
    int shownRows = 0;
    float revealInterval = kRevealInterval;
    float revealTimer = 0.0f;
    bool poleOnLeft = true;
};

// A caption over the viewed car: position, driver and team; every new subject starts it
// again.
class TvOverlayPageGridFocus : public TvOverlayPageBase {
public:
    static constexpr float kShowTime = 4.0f;
    TvOverlayPageGridFocus() : TvOverlayPageBase(0, true) {}
    int Draw() override;
    void OnShow() override { countdown = kShowTime; }
    int OnNextSubject() override
    {
        Restart();
        return 0;
    }
    float countdown = 0.0f;
};

// The car caption with the stop-and-go marks.
class TvOverlayPageStopGoPenalty : public TvOverlayPageGridFocus {
public:
    int Draw() override;
};

// The stop-and-go caption with the jump-start title.
class TvOverlayPageFalseStart : public TvOverlayPageStopGoPenalty {
public:
    int Draw() override;
};

// The venue and track of the event.
class TvOverlayPageGrandPrixTitle : public TvOverlayPageBase {
public:
    static constexpr float kShowTime = 10.0f;
    TvOverlayPageGrandPrixTitle() : TvOverlayPageBase(0, true) {}
    int Draw() override;
    void OnShow() override { countdown = kShowTime; }
    float countdown = 0.0f;
};

// The viewed car and its neighbour with the time between them.
class TvOverlayPageComparisonGap : public TvOverlayPageBase {
public:
    static constexpr float kShowTime = 4.0f;
    TvOverlayPageComparisonGap() : TvOverlayPageBase(0, true) {}
    int Draw() override;
    void OnShow() override
    {
        countdown = kShowTime;
        gap = -1.0f;
        compareAhead = true;
        other = nullptr;
    }
    float countdown = 0.0f;
    float gap = -1.0f; // below 0: no neighbour chosen yet
    bool compareAhead = true;
    Slot* other = nullptr;
};

// The winner's lap of honour: race time and average speed.
class TvOverlayPageLapOfHonor : public TvOverlayPageBase {
public:
    static constexpr float kShowTime = 20.0f;
    TvOverlayPageLapOfHonor() : TvOverlayPageBase(0, true) {}
    int Draw() override;
    void OnShow() override { countdown = kShowTime; }
    int OnNextSubject() override
    {
        Restart();
        return 0;
    }
    float countdown = 0.0f;
};
// The lap of honour's texts: "TIME: m:ss.sss" (with hours from an hour on), and the
// average speed of laps of lapLength metres in raceTime seconds, in km/h or mph.
int FormatRaceTime(char* out, size_t size, float raceTime);
int FormatAverageSpeed(char* out, size_t size, int laps, float lapLength, float raceTime, bool kph);

// The qualifying results, a menu screen of its own.
class TvOverlayPageQualifyClassification : public TvOverlayPageBase {
public:
    static constexpr const char* kMenuFile = "UIData\\QualifyResults.mnu";
    static constexpr const char* kMenuPage = "CLASSIFICATION";
    TvOverlayPageQualifyClassification();
    int Draw() override;
    void OnShow() override { screens.GoToPage(kMenuPage); }
    int OnNextSubject() override { return 1; }
    OverlayScreens screens;
};

// The pit-stop screen while the player's car stands at its box.
class TvOverlayPagePitStop : public TvOverlayPageBase {
public:
    static constexpr const char* kMenuFile = "UIData\\PitstopMenu.mnu";
    static constexpr const char* kMenuPage = "PITSTOP";
    TvOverlayPagePitStop();
    int Draw() override;
    void OnShow() override { screens.GoToPage(kMenuPage); }
    int OnNextSubject() override { return 1; }
    OverlayScreens screens;
};

// The finishers six at a time as they cross the line; once the field is in, the camera
// goes to the winner for the lap of honour. It draws its background itself.
class TvOverlayPageRaceClassification : public TvOverlayPageBase {
public:
    static constexpr float kWaitTime = 5.0f;
    static constexpr int kRows = 6;
    TvOverlayPageRaceClassification() : TvOverlayPageBase(13, true) {}
    int Draw() override;
    void OnShow() override
    {
        phase = 0;
        endTimer = 0.0f;
        finishers = 0;
        leaderLaps = 0;
    }
    bool HasBackground() override { return false; }
    int phase = 0;
    float endTimer = 0.0f;
    int finishers = 0;
    int leaderLaps = 0; // 0: not captured yet

private:
    // 1 when the page is to end.
    int Advance();
    void DrawRow(int row, int position, const Slot& car);
};

// The one-by-one start's ranking of run times around the viewed car.
class TvOverlayPageHillclimbLeaderboard : public TvOverlayPageBase {
public:
    static constexpr float kShowTime = 5.0f;
    static constexpr int kRows = 6;
    TvOverlayPageHillclimbLeaderboard() : TvOverlayPageBase(13, true) {}
    int Draw() override;
    void OnShow() override
    {
        phase = 0;
        showTime = kShowTime;
        runIndex = 1;
    }
    bool HasBackground() override { return false; }
    // How many of the run list's places to show around the viewed car.
    int RowsToShow() const;
    // A car's time in the ranked run; 0 or less when it has none.
    float RunTime(const Slot& car) const;
    int phase = 0;
    float showTime = kShowTime;
    int runIndex = 1;

private:
    void DrawRow(int row, int order, const Slot& car, float firstTime);
};

// A title in the upper letterbox band, over the in-game replay controls.
class TvOverlayPageLetterboxDependentHeader : public TvOverlayPageBase {
public:
    static constexpr const char* kMenuFile = "UIData\\ReplayMenu.mnu";
    static constexpr const char* kMenuPage = "INGAME REPLAY PAGE";
    TvOverlayPageLetterboxDependentHeader();
    int Draw() override;
    // Shows or hides the maker's logos of the replay controls.
    void SetLogoVisible(bool visible);
    // Moves the current-driver and monitor-split controls clear of the replay HUD layout.
    void PlaceReplayControls(int hud);
    std::string title; // translated and drawn when not empty
    OverlayScreens screens;
};

class TvOverlayPageInstantReplayHeader : public TvOverlayPageLetterboxDependentHeader {};

// "DEMO MODE", blinking once a second.
class TvOverlayPageDemoModeHeader : public TvOverlayPageLetterboxDependentHeader {
public:
    int Draw() override;
};

// The seconds the viewed car has stood at its box.
class TvOverlayPagePitTimerHeader : public TvOverlayPageLetterboxDependentHeader {
public:
    int Draw() override;
    int OnNextSubject() override { return 1; }
};

// The in-race escape menu: a full-screen menu page chosen by the game mode.
class TvEscMenu : public TvOverlayPageBase {
public:
    static constexpr const char* kMenuFile = "UIData\\EscMenu.mnu";
    TvEscMenu();
    int Draw() override;
    // The escape menu's page of the current game mode; null where it has none.
    static const char* PageOfMode();
    OverlayScreens screens;
};

// The driving-school challenge prompts: the countdown, GO, the suggestions and the time
// left.
class TvOverlayPageDrivingSchool : public TvOverlayPageBase {
public:
    TvOverlayPageDrivingSchool() : TvOverlayPageBase(0, false) {}
    int Draw() override;
    int OnNextSubject() override { return 1; }
};

} // namespace tarn
