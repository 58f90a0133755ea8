#pragma once
// The class page's named car filters: the list of the player's filters, the switch that
// turns filtering on and off, and the button that opens the filter panel. The filters
// themselves are the car class manager's; "USEFILTER" and "FILTER" in the profile say
// whether one is in use and which.
#include <cstdint>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

class CarSelection;

class O_CarFilterList : public Options_ScrollingSelect {
public:
    static constexpr const char* kPanelListName = "CARFILTER_FILTERLIST";
    static constexpr const char* kClassPageListName = "CLASS_SELECT_CARFILTER_FILTERLIST";

    void OnPageEnter() override;
    void OnPageLeave() override;
    int OnPressHook() override;
    void Update() override;

    // The filter of the selected row becomes the one the class lists edit and the
    // profile's "FILTER"; nothing without a selected row.
    void SelectFilterOfRow();
    // Selects the row showing "FILTER" (ignoring case); none when it names no row.
    bool SelectProfileFilterRow(bool scroll);

    // The "USEFILTER" value every filter list last reacted to.
    static uint8_t sharedLastUseFilter;
};

class O_CarFilterOnOffButton : public Options_MultiLineButton {
public:
    void Init() override;
    int OnUpdateHook() override;
    void OnPageEnter() override;
    int OnPressHook() override;

protected:
    uint8_t lastShown = 0;
};

class O_CarFilterButton : public Options_MultiLineButton {
public:
    void OnPageEnter() override;
};

// A filter name the filter file can hold: not empty, and no double quote, line feed or
// carriage return, which would cut or split its line.
bool IsStorableFilterName(const char* name);

} // namespace tarn
