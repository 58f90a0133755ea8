#pragma once
// The pages on which a player finds a multiplayer game, looks at its rules, filters the
// Internet list, and after joining picks a car or leaves the session again.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/textinput.h"
#include "Framework/DictString.h"

namespace tarn {

class GameListFilter;
class NetSessionSettings;

// The LAN games that NetComm's search found, one row per game, eight TAB-separated
// columns; a row's name is the game's index in NetComm's LAN list.
class Options_MultiGameList : public Options_ScrollingSelect {
public:
    static constexpr int32_t kUniqueNumber = 26;
    static constexpr const char* kTypeName = "APP_Unique_Selbox_Multiplayer_GameList";
    static constexpr int kMaxGameName = 25;
    static constexpr int kTrackBufferSize = 64;

    void OnPageEnter() override;
    void Update() override;
    void Rebuild();
    // The eight columns of a game's row.
    static std::string BuildRowText(const NetSessionSettings& settings, const char* trackName);
};

// A column header of the game list: pressing it sorts the list by its column.
class Options_MPSortButton : public Options_ClickButton {
public:
    Options_MPSortButton() : Options_ClickButton(false) {}
    int OnPressHook() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    // The column of a caption id; -1 for one that sorts nothing.
    static int ColumnOf(const char* captionId);
    static Options_MPSortButton* GetLastPressed();
    static void ResetLastPressed();
};

// The rules of the game selected in the LAN list or the Internet list.
class Options_MPGameInfo : public Options_Text {
public:
    enum Label {
        kPractice2,
        kQualifying,
        kRaceLength,
        kLaps,
        kDifficulty,
        kForcedCockpitView,
        kTireWear,
        kFuelUse,
        kMechanicalFailures,
        kDamageSensitivity,
        kFlagRules,
        kDataRate,
        kWeather,
        kRaceFormat,
        kLabelCount
    };
    // The values, one per label but the lap unit.
    enum Value {
        vPractice2,
        vQualifying,
        vRaceLength,
        vDifficulty,
        vForcedCockpitView,
        vTireWear,
        vFuelUse,
        vMechanicalFailures,
        vDamageSensitivity,
        vFlagRules,
        vDataRate,
        vWeather,
        vRaceFormat,
        kValueCount
    };

    Options_MPGameInfo();
    void OnPageEnter() override;
    void Update() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    void ShowLanGame(const NetSessionSettings& settings);
    const char* GetValueText(Value value) const { return values[value].GetText(); }

private:
    struct Rules {
        int velto, practice2, qualifying, raceLaps, raceMinutes, difficulty, cockpit, tireWear, fuelUse, failures,
            damage, flagRules, dataRate, weather;
    };
    void ShowRules(const Rules& rules);
    void SetYesNo(Value value, int flag);
    void SetChoice(Value value, int index, const char* const* ids, int count);
    void SetNumber(Value value, const char* format, int number);

    DictString labels[kLabelCount];
    DictString values[kValueCount];
};

// One criterion of the Internet game list's filter; its gizmo name is the criterion
// number (-1 the maximum ping, which the client applies itself).
class Options_ServerFilter : public Options_SBSpinBox {
public:
    static constexpr int kPingSteps[] = {0, 50, 100, 150, 250, 350, 600};

    Options_ServerFilter();
    ~Options_ServerFilter() override;
    void Init() override;
    void SyncFromData() override;
    void StepValue(int direction) override;
    int32_t GetKind() const { return kind; }
    int32_t GetValue() const { return value; }
    void SetValue(int32_t v) { value = v; }

private:
    int32_t kind = 0;
    int32_t value = 0;
};

class Options_ServerFilterReset : public Options_MultiLineButton {
public:
    int OnReleaseHook() override;
};

class Options_ServerFilterApply : public Options_MultiLineButton {
public:
    int OnReleaseHook() override;
};

// The back button of the car pages of a joined session.
class Options_MPLeaveClientCarSelectButton : public Options_MultiLineButton {
public:
    int OnReleaseHook() override;
};

// The program's one Internet game-list filter, as the filters last sent it.
GameListFilter& GetServerListFilter();
// Every filter back to "any"; nothing is sent.
void ResetServerFilters();
// The filters go to the master server with a new list request.
void ApplyServerFilters();
// Closes the joined session, frees every driver slot and goes back a page.
void LeaveMultiplayerSession();

} // namespace tarn
