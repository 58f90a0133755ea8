#pragma once
// The game's own lists and spin boxes that the gizmo factory makes straight from the base
// widgets: the championship lists, the spin box of the game database's values and the
// spin box of the multiplayer classes.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/scrollingselect.h"
#include "App/Source/Menu/textinput.h"

namespace tarn {

// The official championships (kind 72), or the custom ones and the 24-hour events (73).
// Each row names a game-database file (its "Game Name") and carries the file's path as
// its row name.
class Options_SelBoxChampionship : public Options_ScrollingSelect {
public:
    static constexpr int32_t kOfficialList = 72;

    explicit Options_SelBoxChampionship(int32_t kind);
    int32_t GetListKind() const { return listKind; }
    bool GetRowScrolling() const { return rowScrolling != 0; }

    void OnPageEnter() override;
    void OnRowSelected(const char* text, const char* layout, const char* font, const char* name) override;
    // Lists the championship files (in championship mode) or the 24-hour events afresh and
    // selects the loaded game database's row, else the first.
    void Refill();
    const std::string& GetCurrentEntry() const { return currentEntry; }
    const std::vector<std::string>& GetPaths() const { return paths; }

protected:
    int32_t listKind;
    uint8_t rowScrolling = 1;
    std::string currentEntry;
    std::vector<std::string> paths;
    int32_t selectedIndex = -1;
};

// The game databases to choose from: on page entry the data folder's "SIM*.GDB" files
// ("24H*.GDB" for an endurance event), each shown by its "Game Name" (its file name when
// it has none); the player file's "GDB" is the current choice.
class Options_SpinboxGDB : public Options_SpinBox {
public:
    struct Choice {
        std::string display;
        std::string value;
    };
    Options_SpinboxGDB() : Options_SpinBox(0, false) {}
    void OnPageEnter() override;
    void SyncFromData() override;
    const std::vector<Choice>& GetChoices() const { return choices; }
    int32_t GetCurrent() const { return current; }
    int32_t GetHighest() const { return highest; }

private:
    std::vector<Choice> choices;
    int32_t current = 0;
    int32_t highest = -1;
};

// A setting spin box over a list of class names.
class Options_SpinboxMPClass : public Options_SBSpinBox {
public:
    Options_SpinboxMPClass() : Options_SBSpinBox(0) {}

    // One choice per class of the class tree (without underscores); the chosen class,
    // with all its vehicles, becomes the session's selection every frame.
    void Init() override;
    int OnUpdateHook() override;
    // The choice of the class of that name (exactly); -1 when none.
    int FindClassIndex(const char* name) const;

    // True when the current value is one past the last name (the "all classes" value).
    virtual bool IsPastLastClass() const;
    // The name at an index; null out of range.
    virtual const char* GetClassName(int index) const;
    virtual const char* GetCurrentClassName() const;
    // Appends a name as a new value; the count of names.
    virtual int AddClassName(const char* name);
    int GetClassCount() const { return static_cast<int>(classNames.size()); }
    // The classes of the class tree, root by root in tree order: every class below a root
    // and each root without classes below it; each becomes a choice shown without its
    // underscores. Earlier names and choices go.
    void LoadClassNames();

protected:
    int32_t shown = -1;
    int32_t rootCount = 0;
    std::vector<std::string> classNames;
};

} // namespace tarn
