#pragma once
// The garage page's setup list: the car setups of the player's car on one track, from the
// shipped setup folders and the player's own, with a car-model and a track filter beside
// it and a box showing the notes of the setup pressed last. Other garage widgets fetch the
// list by its unique id and act on the selected row's name, the setup file's path.
#include <cstdint>
#include <string>

#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

// Set by a press on the setup list while a row is selected, and by the upload button's
// page entry; the upload button clears it once it has looked at the new selection.
extern uint8_t gGarageSelectionChanged;

class Options_GarageFileList : public Options_ScrollingSelect {
public:
    static constexpr int32_t kUniqueId = 51;
    static constexpr const char* kFavouriteFont = "FT_SYMBOL_FAVORITE";
    static constexpr const char* kNormalFont = "FT_MAIN_MENU_SMALL";
    static constexpr const char* kGreyFont = "FT_MAIN_MENU_SMALL_GREY";
    // The shipped rows' path prefix; their files are not the player's to change.
    static constexpr const char* kShippedPrefix = "UserData\\";

    // Rows from both roots and both filters; the selection stays at its position.
    virtual void Rebuild();
    // A filter that differs (ignoring case) from the stored one is stored and the list
    // rebuilt.
    void SetCarFilter(const char* text);
    void SetTrackFilter(const char* text);
    // Whether the selected row is one of the player's own setups.
    bool CanEditSelection() const;

    void OnPageEnter() override;
    int OnPressHook() override;

    const std::string& GetCarFilter() const { return carFilter; }
    const std::string& GetTrackFilter() const { return trackFilter; }
    int32_t GetFixedRows() const { return fixedRows; }

    // The short name of a track folder: its race's "TrackNameShort", or the translated
    // "OTHER".
    static std::string FolderShortName(const char* folder);

protected:
    // The rows of one root's track folder that matches the track filter.
    void AddRootRows(bool shipped);
    void AddSetupRow(const std::string& text, const std::string& path);

    std::string carFilter;
    std::string trackFilter;
    int32_t fixedRows = 1;
};

class Options_GarageNotesDisplay : public Options_ScrollingSelect {
public:
    static constexpr int32_t kUniqueId = 52;
    void RefreshNotes();
};

// The car-model filter: every model of the class tree, sorted by bytes, after a
// "SHOW ALL" row in the garage.
class Options_GarageCarFilter : public Options_ScrollingSelect {
public:
    Options_GarageCarFilter() = default;
    void OnPageEnter() override;
    void OnRowSelected(const char* text, const char* layout, const char* font, const char* rowName) override;
    // The selected row's text; null without a selection.
    virtual const char* GetValue() const { return GetSelectedText(); }

protected:
    uint8_t showAll = 1;
};

// The track filter: every track's short name (the race key as row name), sorted ignoring
// case; equal names stay as separate rows.
class Options_GarageTrackFilter : public Options_ScrollingSelect {
public:
    void OnPageEnter() override;
    void OnRowSelected(const char* text, const char* layout, const char* font, const char* rowName) override;
    virtual const char* GetValue() const { return GetSelectedText(); }
};

} // namespace tarn
