#pragma once
// The TV overlay pages and letterbox headers by class: each with its background kind, its
// clock, and the counters it resets when it starts. What each page draws comes with the
// page itself; until then a page draws nothing and never asks to be taken down.
#include <cstdint>

#include "App/Source/Hud/tvoverlaypage.h"

namespace tarn {

class TvOverlayPagePitBoard : public TvOverlayPageBase {
public:
    static constexpr float kShowTime = 4.0f;
    TvOverlayPagePitBoard() : TvOverlayPageBase(10, false) {}
    int Draw() override { return 0; }
    void OnShow() override { countdown = kShowTime; }
    int OnNextSubject() override { return 1; }
    float countdown = 0.0f;
};

class TvOverlayPageGridWalk : public TvOverlayPageBase {
public:
    TvOverlayPageGridWalk() : TvOverlayPageBase(14, true) {}
    int Draw() override { return 0; }
    void OnShow() override { firstRow = 0; }
    // The walk goes on to the next pair of grid rows.
    int OnNextSubject() override
    {
        firstRow += 2;
        return 0;
    }
    int firstRow = 0;
};

// A caption over the viewed car; every new subject starts it again.
class TvOverlayPageGridFocus : public TvOverlayPageBase {
public:
    static constexpr float kShowTime = 4.0f;
    TvOverlayPageGridFocus() : TvOverlayPageBase(0, true) {}
    int Draw() override { return 0; }
    void OnShow() override { countdown = kShowTime; }
    int OnNextSubject() override
    {
        Restart();
        return 0;
    }
    float countdown = 0.0f;
};

class TvOverlayPageStopGoPenalty : public TvOverlayPageGridFocus {};

class TvOverlayPageFalseStart : public TvOverlayPageStopGoPenalty {};

class TvOverlayPageGrandPrixTitle : public TvOverlayPageBase {
public:
    static constexpr float kShowTime = 10.0f;
    TvOverlayPageGrandPrixTitle() : TvOverlayPageBase(0, true) {}
    int Draw() override { return 0; }
    void OnShow() override { countdown = kShowTime; }
    float countdown = 0.0f;
};

class TvOverlayPageComparisonGap : public TvOverlayPageBase {
public:
    TvOverlayPageComparisonGap() : TvOverlayPageBase(0, true) {}
    int Draw() override { return 0; }
    void OnShow() override { state = 0; }
    int state = 0;
};

class TvOverlayPageLapOfHonor : public TvOverlayPageBase {
public:
    static constexpr float kShowTime = 20.0f;
    TvOverlayPageLapOfHonor() : TvOverlayPageBase(0, true) {}
    int Draw() override { return 0; }
    void OnShow() override { countdown = kShowTime; }
    int OnNextSubject() override
    {
        Restart();
        return 0;
    }
    float countdown = 0.0f;
};

// Pages that carry menu screens of their own: they start on their named menu page.
class TvOverlayPageQualifyClassification : public TvOverlayPageBase {
public:
    static constexpr const char* kMenuPage = "CLASSIFICATION";
    TvOverlayPageQualifyClassification() : TvOverlayPageBase(0, true) {}
    int Draw() override { return 0; }
    void OnShow() override { menuPage = kMenuPage; }
    int OnNextSubject() override { return 1; }
    const char* menuPage = nullptr; // the menu page it last went to
};

class TvOverlayPagePitStop : public TvOverlayPageBase {
public:
    static constexpr const char* kMenuPage = "PITSTOP";
    TvOverlayPagePitStop() : TvOverlayPageBase(0, true) {}
    int Draw() override { return 0; }
    void OnShow() override { menuPage = kMenuPage; }
    int OnNextSubject() override { return 1; }
    const char* menuPage = nullptr;
};

// The classification lists draw their own background inside Draw.
class TvOverlayPageRaceClassification : public TvOverlayPageBase {
public:
    TvOverlayPageRaceClassification() : TvOverlayPageBase(13, true) {}
    int Draw() override { return 0; }
    void OnShow() override { state = 0; }
    bool HasBackground() override { return false; }
    int state = 0;
};

class TvOverlayPageHillclimbLeaderboard : public TvOverlayPageBase {
public:
    TvOverlayPageHillclimbLeaderboard() : TvOverlayPageBase(13, true) {}
    int Draw() override { return 0; }
    void OnShow() override { state = 0; }
    bool HasBackground() override { return false; }
    int state = 0;
};

// A title in the upper letterbox band.
class TvOverlayPageLetterboxDependentHeader : public TvOverlayPageBase {
public:
    TvOverlayPageLetterboxDependentHeader() : TvOverlayPageBase(0, false) {}
    int Draw() override { return 0; }
};

class TvOverlayPageInstantReplayHeader : public TvOverlayPageLetterboxDependentHeader {};

class TvOverlayPageDemoModeHeader : public TvOverlayPageLetterboxDependentHeader {};

class TvOverlayPagePitTimerHeader : public TvOverlayPageLetterboxDependentHeader {
public:
    int OnNextSubject() override { return 1; }
};

class TvEscMenu : public TvOverlayPageBase {
public:
    TvEscMenu() : TvOverlayPageBase(11, false) {}
    int Draw() override { return 0; }
};

class TvOverlayPageDrivingSchool : public TvOverlayPageBase {
public:
    TvOverlayPageDrivingSchool() : TvOverlayPageBase(0, false) {}
    int Draw() override { return 0; }
    int OnNextSubject() override { return 1; }
};

} // namespace tarn
