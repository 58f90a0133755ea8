#pragma once
// The selection pages whose choices the menu files do not list: a holder gizmo makes one
// button per make, country, track or driver each time its page is entered, lays them out
// in a row or column, shows them a page at a time (with two page buttons), and deletes
// them when the page is left.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Menu/O_MultiLineButton.h"

namespace tarn {

class Options_CategorySelect;
class Options_GizmoBaseAttributes;
class VehicleInfo;

// One made button with the group it belongs to. The button is a top-level gizmo of the
// holder's page; the entry owns the button's own attribute set.
struct DynButtonEntry {
    DynButtonEntry();
    ~DynButtonEntry();
    Options_BaseGizmo* button = nullptr;
    std::unique_ptr<Options_GizmoBaseAttributes> attributes;
    std::string key;
};

// What a track's SeasonRaces entry says for the calendar order and the button texts.
struct TrackDate {
    std::string eventDate;
    std::string shortName;
};

// True when a comes before b: dated tracks by month, then first day; a dated track before
// an undated one; undated tracks by their short names without regard to case. Unknown
// month names count as month 0. This is a strict weak ordering for any texts.
bool CompareTracksByEventDate(const TrackDate& a, const TrackDate& b);
// The same for two tracks of the track list, read from their SeasonRaces entries.
bool CompareTracksByEventDate(int trackA, int trackB);
// The number of a month name (1 for "January", any case), 0 when it is none.
int MonthNumber(const std::string& month);
// "27-29 April, 2032" gives "APRIL 29TH 2032"; a date missing its day, month or year
// gives a single blank.
std::string EventDateCaption(const std::string& eventDate);
// The country of a flag picture's path ("...MenuButton_Medium_FlagIcon_Normal_Sweden.tga"
// gives "Sweden"); false for a path that names none.
bool CountryFromFlagPath(const std::string& path, std::string* country);

class Options_DynButtonHolder : public Options_PassiveGizmo {
public:
    static constexpr int kTextSize = 512;
    static constexpr const char* kCategorySelectType = "OPTIONS_CATEGORYSELECT";
    static constexpr const char* kFlagFolder = "UIDATA\\MENU\\textures\\";

    Options_DynButtonHolder();
    ~Options_DynButtonHolder() override;

    // Reads the parameters from caption 1.
    void Init() override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    void Update() override;
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}

    // Caption 1's comma-separated parameters, cut at 511 characters; fields after the
    // last value given keep what they held.
    void ReadParameters(const char* text);
    void BuildButtons();
    void CreatePageButtons();

    const std::string& GetKind() const { return kind_; }
    const std::string& GetButtonType() const { return buttonType_; }
    const std::string& GetButtonAttributeSet() const { return buttonSet_; }
    const std::string& GetPageButtonType() const { return pageButtonType_; }
    const std::string& GetPreviousAttributeSet() const { return previousSet_; }
    const std::string& GetNextAttributeSet() const { return nextSet_; }
    int32_t GetFirstX() const { return firstX_; }
    int32_t GetFirstY() const { return firstY_; }
    int32_t GetStepX() const { return stepX_; }
    int32_t GetStepY() const { return stepY_; }
    int32_t GetButtonsPerPage() const { return perPage_; }
    int32_t GetPreviousX() const { return previousX_; }
    int32_t GetPreviousY() const { return previousY_; }
    int32_t GetNextOffsetX() const { return nextOffsetX_; }
    int32_t GetNextOffsetY() const { return nextOffsetY_; }
    int32_t GetCurrentPage() const { return currentPage_; }
    const std::string& GetCurrentCategory() const { return currentCategory_; }
    int32_t GetGroupCount() const { return groupCount_; }
    const std::vector<std::unique_ptr<DynButtonEntry>>& GetEntries() const { return entries_; }
    const std::vector<Options_BaseGizmo*>& GetPageButtons() const { return pageButtons_; }
    Options_CategorySelect* GetCategorySelect() const { return categorySelect_; }

private:
    void BuildMakes();
    void BuildCountries();
    void BuildTracks();
    void BuildDrivers();
    // A new button of the button type with its own copy of the template set, placed in
    // slot s; null when the type or the template is unknown. Frames are added by the
    // caller through the returned entry's set.
    DynButtonEntry* MakeButton(int slot, const std::string& key);
    // Puts the made button on the holder's page.
    void PlaceButton(DynButtonEntry* entry, int slot);
    Options_GizmoBaseAttributes* FindTemplate() const;
    // The candidates the next page button looks at.
    int32_t CandidateCount() const;
    bool HasFurtherPage() const;
    void DeleteButton(Options_BaseGizmo* button);

    std::vector<std::unique_ptr<DynButtonEntry>> entries_;
    int32_t firstX_ = 0;
    int32_t firstY_ = 0;
    int32_t stepX_ = 0;
    int32_t stepY_ = 0;
    std::string buttonType_;
    std::string buttonSet_;
    std::string kind_;
    int32_t perPage_ = 10;
    int32_t currentPage_ = 0;
    std::string pageButtonType_;
    std::string previousSet_;
    std::string nextSet_;
    int32_t previousX_ = 0;
    int32_t previousY_ = 0;
    int32_t nextOffsetX_ = 0;
    int32_t nextOffsetY_ = 0;
    std::vector<Options_BaseGizmo*> pageButtons_;
    Options_CategorySelect* categorySelect_ = nullptr;
    std::string currentCategory_;
    int32_t groupCount_ = 0;
    int32_t refreshCountdown_ = 1;
    bool autoSelect_ = false;
};

// A page button of the holder: it notes its press for the holder's next frame, and runs
// its own RELEASE actions as any button.
class Options_DynButtonChangePage : public Options_MultiLineButton {
public:
    Options_DynButtonChangePage() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override
    {
        pressed = 1;
        return 0;
    }
    bool IsPressed() const { return pressed != 0; }
    void ClearPressed() { pressed = 0; }

private:
    uint8_t pressed = 0;
};

} // namespace tarn
