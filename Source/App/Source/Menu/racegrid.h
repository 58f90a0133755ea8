#pragma once
// The lists that show the field of a session: the race grid in its ten column layouts with
// the per-lap detail of one car, the host's two qualifying-order panes, the season summary,
// last year's grid and results, the championship choice, and the small championship lists
// whose rows other code fills.
//
// Every grid reads the driver slots afresh each frame and rebuilds its rows only when the
// text or font of a row would differ, so that an unchanged grid keeps its selection and
// scroll position.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/scrollingselect.h"

class ConfigNode;

namespace tarn {

class Slot;

class Options_SelboxRaceGrid : public Options_ScrollingSelect {
public:
    static constexpr int kColumns = 23;
    static constexpr int kColumnSize = 48; // 47 characters and the terminator
    static constexpr int kRowSize = 256;
    static constexpr int kFontSize = 64;
    static constexpr int kMaxSlots = 104;
    // Rows are this high on the stewarding grid: the penalty box is placed by it.
    static constexpr int kPenaltyRowStep = 20;
    // The slot at place (1-based) of the running order, or within the class when the
    // filter names one; in the one-by-one start's order instead when byStartOrder. -1
    // when no active slot holds that place.
    static int32_t SlotAtPlace(int place, int32_t classFilter, bool byStartOrder);
    // SlotAtPlace of every place 1..kMaxSlots into places[1..kMaxSlots] (places[0] is -1),
    // in one pass over the slots.
    static void FindPlaces(int32_t classFilter, bool byStartOrder, int32_t* places);

    // The class filter of every grid: 0 shows all classes, otherwise only that class id
    // with positions in class.
    static int32_t classFilter;

    Options_SelboxRaceGrid(int32_t kind, bool selectMode);

    void OnPageEnter() override;
    void Update() override;
    int OnPress() override;
    int OnRightPress() override;
    // Rebuilds the rows when they differ from the field; a non-null name forces it.
    virtual void Refresh(const char* name);
    // How many times any grid's per-frame update has read the field to remake its rows
    // (a refresh or the lap detail) since the program started.
    static int64_t FieldReads() { return fieldReads; }

    // The row of a slot: its text (at most kRowSize - 1 characters) and font; the caller's
    // start-order position is used in a one-by-one start.
    void FormatRow(const Slot& slot, int startPosition, std::string* text, std::string* font) const;
    // Column 19: the gap to the reference car outside races, the average speed in them.
    void FormatGapOrSpeed(const Slot& slot, char* out, size_t size) const;
    // The per-lap rows of the detail slot; ends the detail when the car is gone.
    void FillLapDetail();

    int32_t GetKind() const { return kind; }
    int32_t GetDetailSlot() const { return detailSlot; }
    void SetDetailSlot(int32_t slot) { detailSlot = slot; }
    int32_t GetCountdown() const { return countdown; }
    // The menu manager asks for 2 when the rest of a session must be simulated.
    void SetCountdown(int32_t frames) { countdown = frames; }
    bool IsResultsList() const { return resultsFlag != 0; }
    // Results mode lists the cars by their best lap.
    void SetResultsList(bool on) { resultsFlag = on ? 1 : 0; }
    // The team-car switch the championship's check box flips.
    int32_t teamCarSwitch = 0;

protected:
    // The rows a rebuild would add now: slot index, text and font.
    struct BuiltRow {
        int32_t slot;
        std::string text;
        std::string font;
    };
    void BuildRows(std::vector<BuiltRow>* rows) const;
    // The slot of the row a press names; -1 for none or a name that is no slot index.
    int SlotOfRow(int row) const;
    void MovePenaltyBox(int row);
    void HidePenaltyBox();

    // The rows of the last rebuild in field order, and the column they were then sorted
    // by (-1: not sorted); an unchanged field is neither rebuilt nor sorted again.
    std::vector<BuiltRow> builtRows;
    bool builtValid = false;
    int32_t sortedColumn = -1;
    int32_t countdown = 0;
    int32_t detailSlot = -1;
    uint8_t resultsFlag = 0;
    int32_t lastFirstRow = 0;
    int32_t kind = 0;

private:
    static int64_t fieldReads;
};

// The host's qualifying order: the left pane (1) lists the drivers not yet ordered, the
// right pane (0) the chosen order. Each pane holds up to 104 slot indices, ended by -1
// when it is not full.
class Options_SelBoxMPQualOrder : public Options_ScrollingSelect {
public:
    static constexpr int kPaneSize = 104;
    static constexpr const char* kDragName = "Qual Order Object";
    static constexpr const char* kDragImage = "Q_Order0000.bmp";
    static int32_t panes[2][kPaneSize];

    explicit Options_SelBoxMPQualOrder(int32_t pane);

    void OnPageEnter() override;
    void Update() override;
    int OnDoubleClick() override;
    void OnDragStart() override;
    bool CanAcceptDrop(const char* kind) override;
    bool AcceptDrop(const char* kind, const void* data, int size) override;

    // Pane helpers: the count of entries, removal of entry i, insertion before i (at the
    // count: appended); a full pane drops its last entry.
    static int Count(int pane);
    static int32_t RemoveAt(int pane, int index);
    static void InsertAt(int pane, int index, int32_t slot);
    static void ClearPanes();

private:
    // The entry under the cursor, clamped to the last; -1 on an empty pane.
    int EntryAtCursor() const;

    uint8_t pane;
    int32_t shownCount = -1;
    static int32_t dragEntry;
    static int32_t dragPane;
};

class Options_SelBoxChampPlayerSeasonSummary : public Options_ScrollingSelect {
public:
    Options_SelBoxChampPlayerSeasonSummary();
    void Init() override;
    void Update() override;
    const std::string& GetLabel(int n) const { return labels[n]; }

private:
    std::string labels[7];
};

// Last year's grid or results of the current season race, read from the game database.
class Options_LastYearList : public Options_ScrollingSelect {
public:
    explicit Options_LastYearList(const char* section);
    void Init() override;
    void Update() override;
    // Fills from the current season race entry of the game database.
    void Fill();
    // Fills from one season race entry (null: no rows).
    void FillFrom(const ConfigNode* entry);

private:
    const char* section;
    std::string trackDescription;
};
class Options_LastYearGridPos : public Options_LastYearList {
public:
    Options_LastYearGridPos() : Options_LastYearList("Grid") {}
};
class Options_LastYearResults : public Options_LastYearList {
public:
    Options_LastYearResults() : Options_LastYearList("Results") {}
};

// A text shown wrapped in rows: its own caption text.
class Options_DynamicTextbox : public Options_ScrollingSelect {
public:
    Options_DynamicTextbox();
    void OnPageEnter() override;
    bool OnKeys(const uint16_t*, int32_t) override { return true; }
};

// The standings of a championship; the championship buttons fill it.
class Options_SelBoxChampStandings : public Options_ScrollingSelect {
public:
    Options_SelBoxChampStandings() = default;
    void Init() override;
    // The season's standings as rows: kind 1 the drivers, 0 the teams. Drawn from the
    // season each time; nothing without a season.
    virtual void Fill(int32_t kind);
    // The categories the standings can be shown by: the game database's "CATEGORY"
    // children less one, or "CategoryLists" when it names fewer.
    static int32_t GetCategoryCount();
    int32_t GetListKind() const { return listKind; }
    int32_t GetCategoryIndex() const { return categoryIndex; }
    void SetCategoryIndex(int32_t index) { categoryIndex = index; }
    // The category-filter flag the championship's check boxes flip.
    int32_t* CategoryFilter() { return &categoryFilter; }

protected:
    int32_t listKind = 1;
    int32_t categoryIndex = 0;
    int32_t categoryFilter = 0;
    int32_t spare = 0;
};

class Options_OpponentSelect : public Options_ScrollingSelect {
public:
    static constexpr size_t kFilterSize = 1024;

    Options_OpponentSelect() = default;
    int OnRelease() override;
    // The cars the filter lets through, one row per description, number and model.
    void OnPageEnter() override;
    void OnPageLeave() override {}
    // The filter text a page entry applies, cut to kFilterSize - 1 characters.
    static std::string BuildFilterText();

private:
    int32_t keptSelection = -1;
};

} // namespace tarn
