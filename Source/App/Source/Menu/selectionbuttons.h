#pragma once
// The small buttons of the car, track and nationality pages, each standing for one choice
// that it writes into the profile or the race set-up when clicked; the list of the cars
// the current filter allows; the make, model and driver displays beside them; and the two
// lists of the car's technical data and its driver's career.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/checkslider.h"
#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

class VehicleInfo;

// The vehicles of the class manager's car selection, in its order.
std::vector<VehicleInfo*> CarSelectionVehicles();
// The player picks the vehicle: "Vehicle File", "Profile Vehicle File", "Driver Name" and,
// outside championships and the driving school, "Reserved Vehicle File".
void ChoosePlayerVehicle(const VehicleInfo& vehicle);
// A lap time as "%02d:%06.3f" of minutes and seconds.
std::string FormatLapTime(float seconds);

class Options_SelectionButton : public Options_MultiLineButton {
public:
    Options_SelectionButton() : Options_MultiLineButton(true) {}
};

class Options_SelectTrackButton : public Options_SelectionButton {
public:
    void OnPageEnter() override { Resolve(); }
    int OnReleaseHook() override;
    int OnUpdateHook() override;
    void SelectTrack();
    int GetCurrentTrackIndex() const;
    // Finds the track caption 3 names; without one the button is disabled.
    void Resolve();
    int32_t GetOwnTrackIndex() const { return ownTrack; }

protected:
    int32_t ownTrack = -1;
};

class Options_SelectDuelButton : public Options_SelectTrackButton {
public:
    Options_SelectDuelButton();
    ~Options_SelectDuelButton() override;

    void OnPageEnter() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    // Caption 2 (the record holder) is plain text here.
    void SetCaption2(const char* text) override { caption2.SetPlainText(text); }

    const std::string& GetRecordLap() const { return recordLap; }
    const std::string& GetBestLap() const { return bestLap; }
    const char* GetStatus() const { return status.GetText(); }
    static const std::vector<Options_SelectDuelButton*>& GetLiveButtons();

private:
    std::string recordLap;
    std::string bestLap;
    DictString status;
};

class Options_SelectMakeButton : public Options_MultiLineButton {
public:
    Options_SelectMakeButton() : Options_MultiLineButton(true) {}
    void OnPageEnter() override;
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

class Options_SelectCountryButton : public Options_MultiLineButton {
public:
    Options_SelectCountryButton() : Options_MultiLineButton(true) {}
    void OnPageEnter() override { OnUpdateHook(); }
    int OnReleaseHook() override;
    int OnUpdateHook() override;

private:
    Options_BaseGizmo* FindConfirmButton() const;
};

class Options_SelectCarButton : public Options_MultiLineButton {
public:
    Options_SelectCarButton() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

class Options_SelectTeamButton : public Options_MultiLineButton {
public:
    Options_SelectTeamButton() : Options_MultiLineButton(true) {}
    void OnPageEnter() override;
    int OnReleaseHook() override;
    int OnUpdateHook() override;
    // Whether caption 3 names this vehicle's driver (or driver and model) and the player
    // may drive it.
    bool Matches(const VehicleInfo& vehicle) const;
};

class Options_GotoByMakeButton : public Options_MultiLineButton {
public:
    Options_GotoByMakeButton() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class Options_MakeDisplay : public Options_BaseGizmo {
public:
    Options_MakeDisplay();
    ~Options_MakeDisplay() override;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    int OnMouseLeave() override;
    void OnPageEnter() override { Rebuild(); }
    int OnPress() override;
    int OnRelease() override;
    int OnDrag() override;
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
    void Init() override;
    void Update() override;

    void Refresh();
    void Rebuild();
    void AddModelButton(const VehicleInfo& vehicle);
    const std::string& GetCurrentMake() const { return currentMake; }
    const std::vector<Options_SelectCarButton*>& GetModelButtons() const { return modelButtons; }

private:
    std::string currentMake;
    std::vector<Options_SelectCarButton*> modelButtons;
};

class Options_PictureMakeDisplay : public Options_Picture {
public:
    Options_PictureMakeDisplay() { shownFrame = -1; }
    void OnPageEnter() override { Init(); }
    void Init() override;
    int UpdateImage() override;
};

class Options_PictureModelDisplay : public Options_Picture {
public:
    Options_PictureModelDisplay() { shownFrame = -1; }
    void OnPageEnter() override;
    void OnPageLeave() override;
    // The model's picture name.
    static std::string ImageName(const char* model);
};

class Options_PictureDriverDisplay : public Options_Picture {
public:
    Options_PictureDriverDisplay() { shownFrame = 0; }
    void OnPageEnter() override { Init(); }
    void OnPageLeave() override;
    int UpdateImage() override;
    const std::string& GetPictureKey() const { return pictureKey; }
    // The picture beside a car file: "Teams\Quorel\Q01.car" gives "Teams\Quorel\Q01_render.tga".
    static std::string RenderImageName(const std::string& vehicleFile);

private:
    void DropFrames();
    std::string pictureKey;
};

class Options_CarStatsText : public Options_ScrollingSelect {
public:
    Options_CarStatsText() { SetSelectMode(false); }
    void OnPageEnter() override;
    // A car picked on the page is shown at once, not only when the page is entered again.
    void Update() override;

private:
    const VehicleInfo* shown_ = nullptr;
};

class Options_DriverStatsText : public Options_ScrollingSelect {
public:
    Options_DriverStatsText() { SetSelectMode(false); }
    void OnPageEnter() override;
    // A car picked on the page is shown at once, not only when the page is entered again.
    void Update() override;

private:
    const VehicleInfo* shown_ = nullptr;
};

} // namespace tarn
