#pragma once
// A popup page for tests of code that shows a message on a dynamic popup: the page holds
// the popup gizmo, started as the menus start it, with an attribute set of the screens.
#include "App/Source/Menu/dynamicpopup.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/screens.h"
#include "support/MenuScreens.h"

namespace tarn::test {

// A page of that name on the layer with a popup of that name 600 wide, from 300 to 400.
inline O_DynamicPopup* AddPopupPage(Options_Screens& screens, Options_Layer* layer, const char* pageName,
                                    const char* popupName)
{
    Options_Page* page = AddPage(screens, layer, pageName);
    auto* set = new Options_GizmoBaseAttributes();
    set->SetName(popupName);
    set->SetFont1("POPUP_FONT");
    screens.GetAttributeSets().Add(set);
    auto* popup = new O_DynamicPopup(2);
    popup->SetName(popupName);
    popup->SetRect(300, 400, 200, 800);
    popup->SetAttributeSet(set);
    screens.AddGizmoToPage(popup, page);
    popup->Init();
    return popup;
}

} // namespace tarn::test
