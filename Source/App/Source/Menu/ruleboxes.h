#pragma once
// The race-rule pages: damage, race length, laps, opponents, starting position, the
// sessions of a race weekend, weight penalties, super pole and the arcade driving style.
// They edit the current game mode's copy of each setting, follow its difficulty and the
// limits of the current race, and keep related settings consistent.
#include <cstdint>

#include "App/Source/Menu/textinput.h"

namespace tarn {

class Options_SpinBoxPercent : public Options_SpinBox {
public:
    enum Type : int32_t { kDamage = 0, kChampionshipLength = 1, kMultiplayerLength = 2, kAIStrength = 3 };

    explicit Options_SpinBoxPercent(Type type);
    void OnPageEnter() override;
    int OnUpdateHook() override;
    void StepValue(int direction) override;

private:
    int32_t type;
    int32_t minimum = 0;
    int32_t maximum = 100;
};

class Options_SpinBoxRaceLaps : public Options_SpinBox {
public:
    Options_SpinBoxRaceLaps();
    void Init() override;
    void OnPageEnter() override;
    void StepValue(int direction) override;
    int32_t GetMaximum() const { return maximumLaps; }

private:
    void ShowLaps(int32_t laps, bool stepped);
    int32_t maximumLaps = 99;
    int32_t minimumLaps = 2;
};

// The opponent count of one game mode's copy.
class Options_SpinBoxOpponents : public Options_SpinBox {
public:
    explicit Options_SpinBoxOpponents(int32_t mode);
    int OnUpdateHook() override;
    void StepValue(int direction) override;

private:
    void Apply(int32_t value);
    int32_t type;
    int32_t maximum = 103;
    int32_t minimum = 0;
};

// The player's starting position: 0 random, 1 to n a place, n + 1 last, 105 the
// season's rule, where n is the race weekend's opponent count.
class Options_PosSpinBox : public Options_SpinBox {
public:
    Options_PosSpinBox();
    int OnUpdateHook() override;
    void StepValue(int direction) override;
};

class Options_SBSessionSpinBox : public Options_SpinBox {
public:
    explicit Options_SBSessionSpinBox(int32_t kind);
    void Init() override;
    void OnPageEnter() override;
    int OnUpdateHook() override;
    void StepValue(int direction) override;

private:
    void Refresh();
    int32_t kind;
    bool* bound = nullptr;
};

class Options_UseWeightSpinBox : public Options_SpinBox {
public:
    Options_UseWeightSpinBox();
    void OnPageEnter() override;
    int OnUpdateHook() override;
    void StepValue(int direction) override;

private:
    void Refresh();
    bool* bound;
};

class O_SuperPole : public Options_SpinBox {
public:
    O_SuperPole() : Options_SpinBox(0, false) {}
    void OnPageEnter() override;
    int OnUpdateHook() override;
    void StepValue(int direction) override;

private:
    void ShowState();
};

// The arcade style of the multiplayer page, which shows only the settings the style
// leaves to the host.
class Options_SpinBoxVeltoSetting : public Options_SBSpinBox {
public:
    explicit Options_SpinBoxVeltoSetting(int32_t typeIndex) : Options_SBSpinBox(typeIndex) {}
    void Init() override;
    void StepValue(int direction) override;

private:
    void Rearrange();
};

// Offers "SHOW ALL" and every vehicle model of the class tree; nothing reads the choice.
class Options_SpinBoxTimeAttackFilter : public Options_SBSpinBox {
public:
    explicit Options_SpinBoxTimeAttackFilter(int32_t typeIndex) : Options_SBSpinBox(typeIndex) {}
    void Init() override;

private:
    int32_t selection = 0;
};

} // namespace tarn
