#pragma once
// The championship menu: the list of official championships, the player's saved
// championships of the one picked (new, continue, delete), and the rules page of the
// season being set up. The season itself and its files belong to the player's career;
// these gizmos keep no season data of their own.
//
// A saved championship is the file "<template> <typed name>.bch" in the profile's
// official-championship folder; a completed one has "_F" put before its file name.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/listadvanced.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/textinput.h"

namespace tarn {

struct WeightPenaltyTable;

// One official championship of the paged list.
class Options_SelectChampionshipListItem : public O_ListAdvancedItem {
public:
    void Init() override;
    // Shows the picked championship's name above the saved list and hands the list the
    // template name (caption 3).
    int OnReleaseHook() override;

    const std::string& GetDisplayName() const { return displayName; }
    void SetDisplayName(const std::string& text) { displayName = text; }

private:
    std::string displayName;
};

// Fills "CHAMPIONSHIP_MAIN_LIST" with the official championships, once.
class O_ChampionshipLoader : public Options_PassiveGizmo {
public:
    static constexpr const char* kOfficialFolder = "GameData\\Championships\\Official";
    // The template of the custom championship: its file name starts with this.
    static constexpr const char* kCustomPrefix = "CUSTOMIZE";

    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    void Init() override {}
    void Update() override {}
    void OnPageEnter() override;

    // Adds an item for an official championship file; false when the list or its
    // template item is missing.
    bool AddChampionship(const char* path);
    // The championship's "Name" from the head of its file (before the first blank line);
    // empty when it has none.
    static std::string ReadChampionshipName(const char* path);

    bool IsLoaded() const { return loaded != 0; }

private:
    uint8_t loaded = 0;
};

// The saved championships of the picked template: running ones first, then the
// completed ones; each row's name is its file's full path.
class O_ChampionshipLoadList : public Options_ScrollingSelect {
public:
    void OnPageEnter() override;
    // Keeps the delete and play buttons in step with the selection.
    void Update() override;

    const std::string& GetTemplateName() const { return templateName; }
    void SetTemplateName(const char* text) { templateName = text ? text : ""; }

    // The profile's folder of saved championships, with its separator.
    static std::string SavedFolder();
    // Whether the file-name part of a path marks a completed championship.
    static bool IsCompletedPath(const char* path);
    // "CHAMPIONSHIP_NEW", "CHAMPIONSHIP_CANCELNEW", "CHAMPIONSHIP_DELETE" and
    // "CHAMPIONSHIP_PLAY".
    static void RegisterEvents();

private:
    void ListFiles(bool completed);

    std::string templateName;
    Options_BaseGizmo* deleteButton = nullptr;
    Options_BaseGizmo* playButton = nullptr;
    bool lookedUp = false;
};

// The rules of the loaded season: overview, scoring, handicap weight, final results.
class O_ChampionshipRules : public Options_DynamicTextbox {
public:
    void OnPageEnter() override;

    // A translation used as a printf format only when its conversions are exactly
    // those given ('s' a text, 'd' an integer; "%%" allowed); another text is shown as
    // it reads.
    static bool FormatMatches(const char* format, const char* conversions);

private:
    void AddHeading(const char* id);
};

// The profile's season becomes the official championship's, not yet loaded: no season,
// the official races in order, the official class as the car selection.
void SwitchToOfficialSeason();

// The custom championship's ordered track list: each track picked on the track page is
// appended as "<n>: <short name>" with its race id in caption 3.
class Options_Scroll_CustomTrack : public Options_ScrollingSelect {
public:
    explicit Options_Scroll_CustomTrack(int capacity);
    ~Options_Scroll_CustomTrack() override;
    // Empties the list of picked tracks.
    void Reset();
    // Entering the page adds no track picked before.
    void OnPageEnter() override;
    // Appends the track just picked on the track page.
    void Update() override;
    // Removes the selected row (the text is not used) and renumbers the rows after it.
    int RemoveRowByText(const char* text) override;
    // Every track of the game, numbered by its place in the game's list.
    void AddAllTracks();
    void MoveUp();
    void MoveDown();

    int GetCapacity() const { return capacity; }
    int GetTrackCount() const { return trackCount; }

    // Copies the rows into the loaded season's track list; false without rows.
    bool CopyToSeason();

    // "CHAMP_ONNEWSEASON_EVENT", "CUSTOMCHAMP_OnCustomSeason_Event" and
    // "CUSTOMCHAMP_OnBack_Event": the profile switches between an official and a custom
    // season. The list's own two events come with each list.
    static void RegisterEvents();

private:
    // The race's short name, upper-cased; empty when it has none.
    static std::string ShortName(const char* raceId);
    void AppendTrack(int number, const std::string& shortName, const char* raceId);
    // Row index's text becomes "<index + 1>: <short name>" when its race has one.
    void Renumber(int index);
    void SwapRows(int first, int second);

    int trackCount = 0;
    int capacity;
};

// One value of the loaded season's handicap-weight table, chosen by caption 3 (0 the
// maximum, 1 to 8 the places, 9 every later place, 10 kilograms per point, 11 the most a
// driver's points can add, 12 the weight every car starts with). Values are kilograms
// whatever unit is shown.
class O_SpinBoxWeightPenalty : public Options_SpinBox {
public:
    enum Index : int32_t {
        kMaximum = 0,
        kFirstPlace = 1,
        kLastPlace = 8,
        kDefault = 9,
        kKgPerPoint = 10,
        kMaxPointPenalty = 11,
        kInitial = 12,
        kIndexCount = 13,
    };
    static constexpr float kLimitKg = 150.0f;
    static constexpr float kPoundsPerKg = 2.2046226f;

    O_SpinBoxWeightPenalty() : Options_SpinBox(0, false) {}

    void Init() override;
    // Editable only while a custom championship is set up.
    void OnPageEnter() override;
    // Shows the stored value, first lowering it to the value that caps it.
    void SyncFromData() override;
    void StepValue(int direction) override;

    int32_t GetIndex() const { return index; }
    float GetShownValue() const { return shownValue; }

    // The table's value of an index, and storing one (whole kilograms except for the
    // kilograms per point); false for an index outside the table.
    static bool ReadWeight(const WeightPenaltyTable& table, int index, float& value);
    static bool StoreWeight(WeightPenaltyTable& table, int index, float value);

private:
    float shownValue = 0.0f;
    int32_t index = 0;
};

// Puts the loaded season's handicap weights back to the game's defaults.
class O_ResetWeightPenaltiesButton : public Options_MultiLineButton {
public:
    void OnPageEnter() override;
    int OnReleaseHook() override;
};

// Leads to the handicap-weight page, which only matters while the weights are on.
class O_GotoWeightPenaltiesButton : public Options_MultiLineButton {
public:
    int OnUpdateHook() override;
};

} // namespace tarn
