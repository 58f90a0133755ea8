#pragma once
// The radio-button group of the menus and the radio buttons that choose the current game
// mode's difficulty and race-length kind. The group lays its buttons out in a row or a
// column and keeps one of them selected: releasing a button selects it and deselects the
// others.
#include <cstdint>

#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/actions.h"

namespace tarn {

class O_RadioButtonControl : public Options_PassiveGizmo {
public:
    enum Arrangement : uint8_t { kNoArrangement = 0, kVertical = 1, kHorizontal = 2 };

    // Runs after a button's own release actions: the group selects that button.
    class O_RadioButtonAction : public Options_GizmoAction {
    public:
        explicit O_RadioButtonAction(const char* controlName);
        void Execute(Options_BaseGizmo* gizmo, bool fade) override;
    };

    // "spacing" and "arrange" (a text holding VERTICAL or HORIZONTAL).
    bool ReadCustomData(LineParser* reader) override;
    // Places the buttons, marks the first selected and the others not, starts each and
    // gives it the group's action.
    void Init() override;
    int Draw() override;
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void Update() override {}

    // Places the buttons again, leaving the selection.
    void Arrange();
    // Selects the button and deselects the others.
    void Select(Options_BaseGizmo* button);

    int32_t GetSpacing() const { return spacing; }
    uint8_t GetArrangement() const { return arrangement; }

protected:
    int32_t spacing = 0;
    uint8_t arrangement = kNoArrangement;
};

// NOVICE, SEMI-PRO, PRO or CUSTOM (from its caption's dictionary id) for the current mode.
class O_DifficultyRadioButton : public Options_MultiLineButton {
public:
    enum Level : int32_t { kNovice = 0, kSemiPro = 1, kPro = 2, kCustom = 3 };

    void Init() override;
    int OnReleaseHook() override;
    void OnPageEnter() override;
    int32_t GetLevel() const { return level; }

private:
    int32_t level = 0;
};

// Leads to the realism settings, which time trial opens only to a CUSTOM difficulty.
class O_RealismSettingsButton : public Options_MultiLineButton {
public:
    int OnUpdateHook() override;
};

// Counts the race in laps (caption 3 holds LAPS) or in time (TIME).
class O_RaceLenghtOnOffRadioButton : public Options_MultiLineButton {
public:
    enum Kind : int32_t { kLaps = 0, kTime = 1 };

    void Init() override;
    int OnRelease() override;
    // Hidden where a championship scales its laps by the real distance; else marked from
    // the current mode's race-length kind.
    int OnUpdateHook() override;
    int32_t GetKind() const { return kind; }

private:
    int32_t kind = kLaps;
};

} // namespace tarn
