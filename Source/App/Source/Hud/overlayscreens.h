#pragma once
// Menu screens owned by an overlay page: read from the page's menu file when the page is
// made, run one frame at a time over the race, and gone with the page. The menus' own
// screens object stays the one the menus find while these exist.
#include <memory>

namespace tarn {

class AppOptions;
class Options_BaseGizmo;

class OverlayScreens {
public:
    // Reads the menu file (with the "MENUSKIN" flag when a menu skin folder is set) and,
    // when page is given, goes to that page. A file that does not read leaves screens
    // without pages, which draw nothing.
    OverlayScreens(const char* menuFile, const char* page);
    ~OverlayScreens();
    OverlayScreens(const OverlayScreens&) = delete;
    OverlayScreens& operator=(const OverlayScreens&) = delete;

    // One frame over the race: input, gizmo update, the in-race drawing flag, drawing.
    void RunFrame();
    void GoToPage(const char* page);
    // The current page's name; "" without one.
    const char* GetCurrentPageName() const;
    Options_BaseGizmo* FindGizmo(const char* name) const;
    AppOptions* Get() const { return screens_.get(); }

private:
    std::unique_ptr<AppOptions> screens_;
};

} // namespace tarn
