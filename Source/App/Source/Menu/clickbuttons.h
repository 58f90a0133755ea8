#pragma once
// The game's one-purpose click buttons and check boxes: each carries one piece of game
// logic (finish or leave a session, load a saved game, sort the online games, switch a
// profile option). A class that serves several type names keeps the name's factory index
// as its kind.
#include <cstdint>
#include <random>
#include <string>

#include "App/Source/Menu/O_Buttons.h"
#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/checkslider.h"

namespace tarn {

class BasePF;
template <class T>
class PFData;

// ---------------------------------------------------------------------------------------
// Click buttons
// ---------------------------------------------------------------------------------------

// Finishes a session from the menus by simulating its rest ("App_FinishRace_Button",
// finish kind 1), or shows the finished state ("App_RaceFinished_Button", kind 0).
class Options_RaceFinishedButton : public Options_MultiLineButton {
public:
    explicit Options_RaceFinishedButton(int32_t finishKind);
    void OnPageEnter() override;
    int OnUpdateHook() override;
    int OnReleaseHook() override;
    // Runs the session simulator until it is done, keeping the menus alive meanwhile
    // (drawn too when drawMenus is set).
    static void SimulateSession(bool drawMenus);
    bool IsStarted() const { return started != 0; }

private:
    int32_t kind;
    uint8_t started = 0;
};

// A click button with one game action and the page-fade byte on.
class Options_GameClickButton : public Options_ClickButton {
public:
    explicit Options_GameClickButton(int32_t kindWord = 0) : Options_ClickButton(true), kind(kindWord) {}
    int32_t GetKind() const { return kind; }

protected:
    // True when this button was made for that type name.
    bool IsKind(const char* typeName) const;
    int32_t kind;
};

class Options_AppButton : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    void OnPageEnter() override;
    int OnReleaseHook() override;
};

// Shown only where the dictionary's locale is the American one.
class Options_AmericanOnlyButton : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    void Init() override;
    int OnUpdateHook() override;
    static bool IsAmericanLocale();
};

class Options_ButtonSchoolVisible : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
};

class Options_ButtonSeasonPreview : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    void Init() override;
    int OnPressHook() override;
};

class Options_ArcadeMode : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

class Options_ButtonArcadeDifficulty : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
};

class Options_ClickButtonFade : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
};

class Options_ButtonCockpit : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

class Options_ButtonSeatPos : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

class Options_ButtonCustomChampInvisible : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
};

class Options_ButtonCustomChampStart : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

class Options_ButtonLastSelectedCar : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    void OnPageEnter() override;
    int OnReleaseHook() override;

private:
    std::string remembered;
};

class Options_ButtonLoadGame : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    void OnPageEnter() override;
    int OnReleaseHook() override;
};

class Options_ButtonSaveGame : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

// Gives the cars the grid places of the host's chosen qualifying order (enact kind 0),
// or leads to the page that does (goto kind 1, in the warm-up only).
class Options_ButtonMPEnactQualPositions : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
    int OnReleaseHook() override;
    static bool IsEnacted() { return enacted; }
    static void ResetEnacted() { enacted = false; }

private:
    static bool enacted;
};

// Goes to its RELEASE page with the suffix of the game mode.
class Options_ButtonNav : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
    // The page the button goes to: "" in the modes without a page of their own.
    static std::string PageForMode(const char* page);
};

class Options_ButtonOKCancel_OK : public Options_GameClickButton {
public:
    Options_ButtonOKCancel_OK() : Options_GameClickButton(0) {}
    void SetConfirmKind(int32_t confirm) { kind = confirm; }
};

// Asks for the update's download (kind 0 and 1) or its install (the install class).
class Options_ButtonOnlineUpdate : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;

protected:
    int Confirm(const char* question, int32_t confirmKind);
};
class Options_ButtonOnlineInstall : public Options_ButtonOnlineUpdate {
public:
    using Options_ButtonOnlineUpdate::Options_ButtonOnlineUpdate;
    int OnReleaseHook() override;
};

// Opens its caption 2 as a web link.
class Options_HTTPButton : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

// Sets up a short grand-prix race against a random field and starts it.
class Options_JustRaceButton : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
    static std::mt19937& Random();
};

// Kicks the player of the host chat grid's selected slot.
class Options_KickButton : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
    int OnReleaseHook() override;

private:
    // The selected slot's player node; -1 when the button has nothing to kick.
    int32_t SelectedNode(int* slot) const;
};

// A dedicated server's request to kick the driver of a slot the race grid hands it.
class Options_MultiKickPlayer : public Options_GameClickButton {
public:
    Options_MultiKickPlayer() : Options_GameClickButton(0) {}
    void OnPageEnter() override;
    int OnReleaseHook() override;
    void SelectSlot(int32_t slot, const char* driverName);
    int32_t GetSelectedSlot() const { return selectedSlot; }

private:
    int32_t selectedSlot = -1;
};

class Options_Online_Button_WhatsNew : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnPressHook() override;
};

class Options_Online_Button_Register : public Options_GameClickButton {
public:
    static constexpr const char* kMismatchText = "Password Confirmation Failed!|Please re-enter passwords";
    using Options_GameClickButton::Options_GameClickButton;
    void OnPageEnter() override;
    int OnPressHook() override;
};

class Options_Online_Button_ProfileUpdate : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
};
class Options_ChangeCar_Button : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
};
class Options_ChangeToSpectator_Button : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
};
class Options_ButtonStopCommentary : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
};
class Options_ButtonTrackPageBack : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
};

class Options_ChangeDriver_Button : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
    int OnReleaseHook() override;
};

// Shown only in the running session (dynamic kind) or in the set-up phase before it.
class Options_OnlyDynPhaseButton : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    void OnPageEnter() override;

protected:
    int32_t wantedState = 5;
};
class Options_OnlySetupPhaseButton : public Options_OnlyDynPhaseButton {
public:
    explicit Options_OnlySetupPhaseButton(int32_t kindWord = 0) : Options_OnlyDynPhaseButton(kindWord) { wantedState = 2; }
};

class Options_PostRaceChat : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    void OnPageEnter() override;
    int OnReleaseHook() override;
};

// Runs its RELEASE actions every frame once the whole field has finished.
class Options_RaceFinishedTrigger : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
};

// The sort buttons of the online game list: column 0 to 5 by kind.
class Options_Online_Button_SortGames : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    void Init() override;
    int OnPressHook() override;
    int OnUpdateHook() override;
    int32_t GetColumn() const;
    static Options_Online_Button_SortGames* GetLastPressed() { return lastPressed; }
    // Places the frame right of caption 1 as the sort marker.
    static void PlaceSortMarker(Options_ClickButton* button);
    ~Options_Online_Button_SortGames() override;

private:
    static Options_Online_Button_SortGames* lastPressed;
};

// The logged-players list's headers: by player name (online) or by game (in game).
class Options_Online_Button_SortPlayers : public Options_GameClickButton {
public:
    explicit Options_Online_Button_SortPlayers(int32_t cell) : Options_GameClickButton(cell) {}
    void Init() override;
    int OnPressHook() override;

private:
    int32_t column = -1;
    bool ascending = true;
};

class Options_SelectEnduranceModeButton : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

class Options_SplashButton : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    void OnPageEnter() override;
    bool OnKeys(const uint16_t* keys, int32_t count) override;
};

// Names the book page the book index shows (caption 3).
class Options_ButtonBookPage : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

// Goes to the page the career's championship and challenge flow asks for next.
class Options_ButtonChampNav : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

// Leaves the championship's options for the main menu with the field emptied.
class Options_ButtonChampOptionsNav : public Options_ButtonChampNav {
public:
    using Options_ButtonChampNav::Options_ButtonChampNav;
    int OnPressHook() override;
    int OnReleaseHook() override;
    int OnUpdateHook() override;
    // Hidden in a championship whose season is over.
    static bool IsSeasonOver();
};

class Options_ButtonDisableChampOver : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    void OnPageEnter() override;
};

// Loads the lesson chosen in the driving school's file list.
class Options_ButtonDrivingSchoolLoad : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
    int OnReleaseHook() override;
    // False (and nothing changed) when no lesson is chosen or its file does not open.
    static bool LoadSelectedLesson();
};

// Starts the chosen lesson to attempt, observe or train.
class Options_ButtonDrivingSchoolStart : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
    int OnReleaseHook() override;
};

class Options_ButtonGarageOnlineRate : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
};

class Options_ButtonGarageOnlineRateSetup : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
    int OnReleaseHook() override;
};

class Options_ButtonTimeTrialOnlineRateSetup : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
};

class Options_ButtonTimeTrialOnlineDownloadSetupConfirm : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

// Starts the data-acquisition viewer on the last telemetry export.
class Options_ButtonGarageTelemetry : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

// Enter kind (1) applies the controls for the input test; exit kind (0) gives the
// menus their input back.
class Options_ButtonTestInput : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnReleaseHook() override;
};

// Shows one page of the control list (pages 1 to 4 by kind).
class Options_ControlListButton : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
    int OnPressHook() override;
};

// The championship standings by category (points kind: in total).
class Options_Button_CH_CategoryPoints : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    int OnUpdateHook() override;
    int OnReleaseHook() override;

protected:
    static void FillStandings(int32_t category);
    int32_t shownCategory = 1;
};
class Options_Button_CH_Points : public Options_Button_CH_CategoryPoints {
public:
    explicit Options_Button_CH_Points(int32_t kindWord = 0) : Options_Button_CH_CategoryPoints(kindWord) { shownCategory = 0; }
};

// Steps through the game database's categories for the race grid, or switches the
// standings' category filter (list-description kind).
class Options_CategoryList : public Options_GameClickButton {
public:
    using Options_GameClickButton::Options_GameClickButton;
    void OnPageEnter() override;
    int OnReleaseHook() override;
    int32_t GetCurrent() const { return current; }
    int32_t GetHighest() const { return highest; }

private:
    int32_t highest = 0;
    int32_t current = 0;
};

// ---------------------------------------------------------------------------------------
// Check boxes
// ---------------------------------------------------------------------------------------

// A check box on one player-profile or control-set setting, by its type name.
class Options_SBCheckBox : public Options_CheckBox {
public:
    explicit Options_SBCheckBox(int32_t typeIndex);
    void Init() override;
    void OnPageEnter() override;
    int OnPressHook() override;
    // The bound setting, reached afresh at each use: a control-set field lives in the
    // current set, which a reload of the sets replaces.
    PFData<bool>* BoundByte() const;
    PFData<int32_t>* BoundInteger() const;
    // The two bytes that are no profile field: the session's passengers, the monitor's sounds.
    uint8_t* BoundRawByte() const;
    bool IsLocked() const { return locked != 0; }
    int32_t GetTypeIndex() const { return typeIndex; }

protected:
    void Reshow();
    int32_t typeIndex;
    int32_t binding = -1;
    uint8_t locked = 0;
};

// Shows state 0 for on and 1 for off, or 4 and 5 while disabled.
void ShowCheckState(Options_CheckBox* box, bool on);

class Options_TimeAccelCheckBox : public Options_CheckBox {
public:
    Options_TimeAccelCheckBox() = default;
    void Update() override;
    int OnPressHook() override;
};

class Options_RandomCameraCheckBox : public Options_CheckBox {
public:
    void Update() override;
    int OnPressHook() override;
};

class Options_QualifyingCameraCheckBox : public Options_CheckBox {
public:
    void Update() override;
    int OnPressHook() override;
};

class Options_FFBReverseCheckBox : public Options_CheckBox {
public:
    void Update() override;
    int OnPressHook() override;
};

class Options_InCarMusicCheckBox : public Options_CheckBox {
public:
    void OnPageEnter() override;
    int OnPressHook() override;
};

class Options_ModeDisplay : public Options_CheckBox {
public:
    int OnPress() override { return 0; }
    void Update() override;
};

class Options_MultiAnnounceCheckBox : public Options_CheckBox {
public:
    Options_MultiAnnounceCheckBox();
    void OnPageEnter() override;
    int OnPressHook() override;

private:
    bool announce;
};

class Options_ReplayFidelityCheckBox : public Options_CheckBox {
public:
    void OnPageEnter() override;
    int OnPressHook() override;
};

// The team-car switch of the race grid (grid kind) or the standings' category filter.
class Options_CheckBoxChampTeamCar : public Options_CheckBox {
public:
    explicit Options_CheckBoxChampTeamCar(int32_t typeIndex);
    void Init() override {}
    void OnPageEnter() override;
    int OnPressHook() override;

private:
    int32_t* bound = nullptr;
    bool gridKind;
};

class Options_CheckBoxRaceBestLaps : public Options_CheckBox {
public:
    void OnPageEnter() override;
    int OnPressHook() override;
};

class Options_CheckBoxTimeScaleWeather : public Options_CheckBox {
public:
    explicit Options_CheckBoxTimeScaleWeather(int32_t typeIndex);
    void Init() override {}
    void OnPageEnter() override;
    int OnPressHook() override;

private:
    void Reshow();
    int32_t boundMode;
    bool plainKind;
};

class Options_WeatherIcon : public Options_CheckBox {
public:
    explicit Options_WeatherIcon(int32_t projected) : projected(projected != 0) {}
    int OnPress() override { return 0; }
    void Update() override;

private:
    bool projected;
};

} // namespace tarn
