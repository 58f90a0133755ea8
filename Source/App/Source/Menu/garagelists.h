#pragma once
// The lists and values of the garage pages: the car's setup folders (a setup file dragged
// onto a folder is copied there), the setup files of the open folder, the online setup
// exchange's folders, files and descriptions, the name a setup is saved under, and the
// readings of the last run (temperatures, tyre pressures, brake wear).
#include <cstdint>
#include <string>

#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/setuplist.h"
#include "App/Source/Menu/textinput.h"

namespace tarn {

// The path of a file in the current setup folder: that folder, the exchange's folder
// when online, a separator when missing and name (which may hold a subfolder). Empty
// when the path is longer than kMaxGarageSetupPath.
inline constexpr size_t kMaxGarageSetupPath = 255;
std::string GarageSetupPath(const char* name, bool online);

// The setup folders: "Common" (the car's own folder) and its subfolders.
class Options_GarageSettingsFolderList : public Options_ScrollingSelect {
public:
    static constexpr const char* kDragName = "Garage Setting File";
    static constexpr const char* kSelectedIcon = "Symbol_Folder_Selected_Normal.tga";
    static constexpr const char* kIcon = "Symbol_Folder_NotSelected_Normal.tga";
    static constexpr uint32_t kDropFrameColour = 0xFFFF0000;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    int OnPressHook() override;
    void OnPageEnter() override;
    bool CanAcceptDrop(const char* kind) override;
    bool AcceptDrop(const char* kind, const void* data, int size) override;

    // Opens the folder of the selected row ("Common" is the car's own folder).
    void OpenSelectedRow();

protected:
    uint8_t dropHighlight = 0;
};

// The setup files of the open folder, without their extensions.
class Options_GarageSettingsFileList : public Options_ScrollingSelect {
public:
    static constexpr const char* kSelectedIcon = "Symbol_File_Selected_Normal.tga";
    static constexpr const char* kIcon = "Symbol_File_NotSelected_Normal.tga";
    static constexpr size_t kMaxSetupName = 25;

    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft,
                     int32_t& boundRight) override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    void OnDragStart() override;
    void Update() override;

    void Fill();
    // The setup name of a setup file's path: without folder and extension, escapes
    // decoded, at most kMaxSetupName characters.
    static std::string SetupNameOfPath(const char* path);

protected:
    int32_t changesSeen = -1;
};

// The online exchange's folders: filled while the exchange is there; no drop is taken.
class Options_GarageOnlineSettingsFolderList : public Options_GarageSettingsFolderList {
public:
    int OnPressHook() override;
    void OnPageEnter() override;
    bool CanAcceptDrop(const char*) override { return false; }
    bool AcceptDrop(const char*, const void*, int) override { return false; }
};

// The online exchange's files of the chosen folder.
class Options_GarageOnlineSettingsFileList : public Options_GarageSettingsFileList {
public:
    int OnPressHook() override;
    void OnPageEnter() override { FillRemote(); }
    void OnPageLeave() override {}
    void Update() override;

    void FillRemote();

protected:
    int32_t countSeen = 0;
};

// The description of a chosen online setup, written by the exchange as it arrives.
class Options_GarageOnlineSettingsSetupDescription : public Options_ScrollingSelect {
public:
    void OnPageEnter() override { ClearRows(); }
};

// The time trial's page shows the same description.
class Options_TimeTrialOnlineSettingsSetupDescription : public Options_GarageOnlineSettingsSetupDescription {};

// The online exchange's filters; they ask the exchange for a fresh list on a choice.
class O_CarSetupOnlineCarFilter : public Options_GarageCarFilter {
public:
    O_CarSetupOnlineCarFilter() { showAll = 0; }
    void OnRowSelected(const char*, const char*, const char*, const char*) override;
};

class O_CarSetupOnlineTrackFilter : public Options_GarageTrackFilter {
public:
    void OnRowSelected(const char*, const char*, const char*, const char*) override;
};

// The name the setup is saved under, edited in the shared setup-name buffer.
class OptionsGarageSaveFileTextInput : public Options_TextInputBox {
public:
    static constexpr const char* kWidthSample = "WWWWWWWWWWWWWWWWW";

    void Init() override;
    void Update() override;
};

// One reading of the last run, in the garage's units.
class Options_GarageDataDisplay : public Options_ScrollingSelect {
public:
    enum Type : int32_t {
        kWaterTemp = 555,
        kOilTemp = 556,
        kTireTemps = 557,     // .. 560, FL FR RL RR
        kTirePressure = 561,  // .. 564
        kBrakeTemp = 565,     // .. 568
        kBrakeWear = 569,     // .. 572
    };
    static constexpr int kEngine = 4;

    explicit Options_GarageDataDisplay(int32_t type);

    void Update() override;

    int32_t GetValueType() const { return valueType; }
    int32_t GetWheel() const { return wheel; }

    // The single text of a value type (not the tyre temperatures).
    static std::string FormatValue(int32_t type, int wheel);

protected:
    // Makes text the only row; a row already showing it is left alone, so that a reading
    // that stays the same does not rebuild the list every frame.
    void ShowSingleRow(const std::string& text);

    int32_t valueType;
    int32_t wheel;
};

} // namespace tarn
