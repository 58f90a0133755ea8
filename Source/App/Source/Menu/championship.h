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

#include "App/Source/Menu/listadvanced.h"
#include "App/Source/Menu/racegrid.h"
#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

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
class O_ChampionshipLoader : public Options_BaseGizmo {
public:
    static constexpr const char* kOfficialFolder = "GameData\\Championships\\Official";
    // The template of the custom championship: its file name starts with this.
    static constexpr const char* kCustomPrefix = "CUSTOMIZE";

    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}
    int OnPress() override { return 0; }
    int OnRelease() override { return 0; }
    int OnDrag() override { return 0; }
    int OnPressHook() override { return 0; }
    int OnReleaseHook() override { return 0; }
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

} // namespace tarn
