#pragma once
// The results lists of the in-race and post-race pages: the order of a session, at most
// eight rows with the car's team logo and the driver's flag, and the local player's row
// pinned under the list when the player is classified below them.
#include <cstdint>
#include <string>

#include "App/Source/Menu/racegrid.h"

namespace tarn {

class MenuSurface;

// A row of a results list. It keeps its three pictures in fixed places (the team logo,
// the flag and, on the pinned row, the separator) so that a missing logo does not move
// the flag into the logo's place.
class Options_ResultEntry : public Options_SelectBoxItem {
public:
    enum Picture { kLogo = 0, kFlag = 1, kSeparator = 2, kPictures = 3 };
    struct PictureFrame {
        MenuSurface* surface = nullptr;
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0; // the part of the image drawn, from its top-left corner
        int32_t height = 0;
    };
    static constexpr int32_t kLogoX = 347;
    static constexpr int32_t kLogoY = -5;
    static constexpr int32_t kFlagWidth = 44;
    static constexpr int32_t kFlagHeight = 33;

    Options_ResultEntry() = default;
    ~Options_ResultEntry() override;

    // The pictures, then the cells of caption 1 in the columns of caption 2.
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;

    const PictureFrame& GetPicture(int n) const { return pictures[n < 0 || n >= kPictures ? 0 : n]; }
    bool HasPicture(int n) const { return n >= 0 && n < kPictures && pictures[n].surface; }
    void SetPicture(int n, MenuSurface* surface, int32_t x, int32_t y, int32_t width, int32_t height);
    const std::string& GetCarNumber() const { return carNumber; }
    void SetCarNumber(const char* text) { carNumber = text ? text : ""; }

    // The font a cell is drawn in: the font slot its flag byte names when that slot holds
    // a font name, else the row's own font.
    const char* CellFont(int cell) const;

private:
    PictureFrame pictures[kPictures];
    std::string carNumber;
};

class Options_SelboxResults : public Options_SelboxRaceGrid {
public:
    static constexpr int kShownRows = 8;
    static constexpr int32_t kRowHeight = 42;
    static constexpr int32_t kPinnedGap = 9;

    Options_SelboxResults();
    explicit Options_SelboxResults(int32_t startKind);
    ~Options_SelboxResults() override;

    void OnPageEnter() override;
    void OnPageLeave() override;
    bool OnKeys(const uint16_t*, int32_t) override { return false; }
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    // The race grid's per-frame refresh: a named refresh rebuilds, none compares first.
    void Refresh(const char* name) override;

    // Rebuilds the rows from the field, or (without the refresh flag) only when a row
    // would differ. Nothing happens in sessions that have no results list kind.
    virtual void Fill(bool refresh = false);
    // An ordinary row; -1 for a missing text. A null font takes the list's caption 2.
    virtual int AddResultRow(const char* text, const char* font, const char* column0, const char* carNumber,
                             bool atFront, const char* column1, int8_t flag0, int8_t flag1, int8_t flag2,
                             int8_t flag3);
    // The row kept under the list instead of in it.
    virtual int SetPinnedRow(const char* text, const char* font, const char* column0, const char* rowName,
                             const char* column1, int8_t flag0, int8_t flag1, int8_t flag2, int8_t flag3);
    virtual void ClearResultRows();

    Options_ResultEntry* GetPinnedRow() const { return pinned; }
    Options_ResultEntry* GetResultRow(int index) const { return static_cast<Options_ResultEntry*>(GetRow(index)); }

    // The kind of the list in a session type; -1 for sessions without results.
    static int32_t KindOfSession(int32_t sessionType);
    // Gives a text of at least three tab-separated columns an empty third column (one
    // blank) that the car logo covers; a row that would grow too long is cut.
    static std::string InsertLogoColumn(const std::string& text);
    // The flag picture of a slot's car and driver.
    static std::string FlagImageOf(const Slot& slot);
    // The team logo picture of a slot; empty for a slot without a known team.
    static std::string LogoImageOf(const Slot& slot);

private:
    struct ResultRow {
        int32_t slot;
        std::string text;
        std::string font;
    };
    void BuildResultRows(std::vector<ResultRow>* rows) const;
    bool RowsMatch(const std::vector<ResultRow>& rows) const;
    void AddPictures(Options_ResultEntry& row, const Slot& slot, bool pinnedRow);
    Options_ResultEntry* MakeRow(const char* text, const char* font, const char* column0, const char* column1,
                                 int8_t flag0, int8_t flag1, int8_t flag2, int8_t flag3);

    bool IsLoadedFontName(const char* font) const;

    Options_ResultEntry* pinned = nullptr;
};

class Options_SelboxWeekendResults : public Options_SelboxResults {
public:
    Options_SelboxWeekendResults() : Options_SelboxResults(6) {}
};

// Race grids of the weekend's detail and the post-race pages, filled as any race grid.
class Options_SelboxWeekendDetails : public Options_SelboxRaceGrid {
public:
    Options_SelboxWeekendDetails() : Options_SelboxRaceGrid(7, false) {}
};
class Options_SelboxPostRaceResults : public Options_SelboxRaceGrid {
public:
    Options_SelboxPostRaceResults() : Options_SelboxRaceGrid(8, false) {}
};

} // namespace tarn
