#pragma once
// The player profiles as menu items: one item for every ".PLR" file below the user
// folder, sorted by file name, with the list of the player-selection page and the spin
// box that switches the active profile built on them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Menu/scrollbox.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/textinput.h"

namespace tarn {

// One profile file: its shown name (escapes decoded), its file name upper-cased as the
// sort key, and its path.
class Options_ProfileData : public Options_MenuItemText {
public:
    Options_ProfileData();
    const char* GetItemText() override { return secondText.CStr(); }
    virtual const char* GetProfilePath() const { return path.CStr(); }

    const char* GetShownText() const { return text.CStr(); }
    const char* GetSortKey() const { return itemText.CStr(); }
    void SetProfile(const char* file, const char* font);

protected:
    KovUtility::SmartString secondText;
    KovUtility::SmartString path;
};

// The profile items a gizmo owns, with the one standing for the current player.
struct ProfileItems {
    std::vector<std::unique_ptr<Options_ProfileData>> items;
    int current = -1;

    // Lists the ".PLR" files below the first user folder, sorted by their upper-cased
    // names; the items' texts are measured in font.
    void Scan(const char* font);
    // The index of the item whose shown text is the current player's name (the last
    // such), or -1.
    int FindCurrentPlayer() const;
    // Sorts by sort key, bytewise; of two equal keys the later item comes first, as the
    // list's merge has always placed them.
    static void MergeSort(std::vector<std::unique_ptr<Options_ProfileData>>& items);
};

// The profiles of the player-selection page; a press leaves the page's actions to act.
class Options_ProfileList : public Options_ScrollingSelect {
public:
    void Init() override;
    void OnPageEnter() override { Init(); }
    int OnPressHook() override { return 0; }

    void SelectCurrentProfile();
    void FillRows();
    const ProfileItems& GetProfiles() const { return profiles; }

    // Whether a new profile may take the name: not for a null or empty name, nor for one
    // a row already shows (any case, escapes decoded), except "Player1" while that is
    // the profile the program made itself.
    bool IsNameFree(const char* name) const;
    // Loads the profile of the selected row (the current one saved first with
    // saveFirst), with its game database in place of the current one's.
    void SelectProfile(bool saveFirst);

protected:
    ProfileItems profiles;
};

// The spin boxes that open a list of their own; they add nothing to the setting box.
class Options_ScrollBoxSpinBox : public Options_SBSpinBox {
public:
    using Options_SBSpinBox::Options_SBSpinBox;
};

// Chooses the active profile: the arrows step through the profiles found on disk (the
// current one saved first), and a press on its text opens the companion list named in
// its first string.
class Options_PlayerProfileSelect : public Options_ScrollBoxSpinBox {
public:
    static constexpr int32_t kOpen = 5;
    static constexpr size_t kMaxName = 126;

    explicit Options_PlayerProfileSelect(int32_t typeIndex);

    void Init() override;
    void Update() override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    int OnPress() override;
    int OnRelease() override;
    int OnMouseEnter() override;
    int OnMouseLeave() override;
    void StepValue(int direction) override;

    void SelectCurrentProfile();
    int GetSelectedIndex() const { return selectedIndex; }
    const ProfileItems& GetProfiles() const { return profiles; }
    bool IsOpen() const { return visualState == kOpen; }

protected:
    Options_BaseGizmo* FindCompanion() const;
    void Close(int32_t state);
    // The per-frame refresh: keeps the choice on the current player.
    void Refresh();
    void ShowPlayerName();

    int32_t selectedIndex = -1;
    ProfileItems profiles;
};

// Chooses the active profile by its icon: one icon per profile found on disk, the
// profile's own "ProfileIcon.bmp" or the default one. Stepping saves the current profile
// and loads the new one with its game database.
class Options_ProfileSelectIconSpinbox : public Options_IconSpinBox {
public:
    static constexpr const char* kIcon = "ProfileIcon.bmp";
    static constexpr const char* kDefaultIcon = "ProfileIcon_DFT.bmp";
    static constexpr size_t kMaxName = 126;
    static constexpr int32_t kCareerStatsId = 3;

    void Init() override;
    // Follows a profile chosen elsewhere.
    int OnUpdateHook() override;
    void OnIconSelected(int direction, int index) override;

    // Loads the profile of the current value; a profile whose game database cannot be
    // loaded keeps the one loaded before.
    void ApplyProfile();
    const std::vector<std::string>& GetPaths() const { return paths; }
    const std::vector<std::string>& GetIconNames() const { return iconNames; }
    // The file name of a path without folder and extension.
    static std::string ProfileNameOf(const std::string& path);

protected:
    std::string CurrentName() const;

    std::vector<std::string> paths;
    std::vector<std::string> iconNames;
    std::string name;
};

} // namespace tarn
