#pragma once
// The class page: a grid that makes one picture button per vehicle class of the class tree,
// the class buttons themselves (made by the grid or placed by hand in a menu file), the
// multiplayer button that goes on by the chosen class, and the driver-information button
// of the licensed series. A class click narrows the class manager's car selection to the
// class and goes on to the make page, or straight to the driver page when the class's
// cars share one make.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "App/Source/Menu/O_BaseGz.h"
#include "App/Source/Menu/O_MultiLineButton.h"

namespace tarn {

class CarClassNode;
class Options_SelectClassButton;

class O_ClassGrid : public Options_PassiveGizmo {
public:
    // A grid button's name is this followed by its class name.
    static constexpr const char* kButtonPrefix = "CLASSGRID_BUTTON_CLASS_";
    // Cells are this much wider than high (the single-precision value of 40/23).
    static constexpr double kCellAspect = 1.7391304969787598;

    O_ClassGrid();
    ~O_ClassGrid() override;

    void OnPageEnter() override;
    // The arcade shortcut; 0.
    void Update() override;
    void Init() override {}
    void DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) override {}

    // False for every button.
    virtual bool QueryButton(Options_SelectClassButton* button);
    // Asked by a class button before its own click: -1 when it opened or closed a folder.
    virtual int OnClassButton(Options_SelectClassButton* button);

    // The grid button of that name (ignoring case), or null.
    Options_SelectClassButton* FindButton(const char* name) const;
    void ArrangeButtons();
    // Steps out of the open folder (to its parent class, none at the top).
    void GoUp();

    const std::vector<Options_SelectClassButton*>& GetButtons() const { return buttons; }
    CarClassNode* GetOpenFolder() const;

    // The active selection as the class pages offer it in this game mode.
    static void PrepareActiveSelection();
    // The short code of a class name that its button pictures are named with.
    static const char* ShortCode(const char* className);
    // The class a grid button's name stands for; empty when the name does not carry one.
    static std::string ClassOfButtonName(const char* name);
    // Registers the page's named event with the menus.
    static void RegisterEvents();

private:
    void CreateButtons();
    void CreateButton(const CarClassNode& node);
    // Background frames 0 to 4 of a button from the pictures of the kind ("File", ...).
    void SetBackgrounds(Options_SelectClassButton* button, const char* kind);

    std::vector<Options_SelectClassButton*> buttons;
    // The background pictures of each kind during one arrangement.
    std::map<std::string, std::array<MenuSurface*, 5>> backgrounds;
    // Kept by name: the class tree may be rebuilt while the page stands.
    std::string openFolder;
};

// "APP_BUTTON_SELECT_CLASS": caption 2 the class name, caption 3 its number (99 and 100
// name the special class pages).
class Options_SelectClassButton : public Options_MultiLineButton {
public:
    Options_SelectClassButton();

    void OnPageEnter() override;
    int OnReleaseHook() override;
    int OnUpdateHook() override;
    // The attribute set's size and frames fitted to the button's size.
    virtual void FitFrames();

    void SetGrid(O_ClassGrid* owner) { grid = owner; }
    O_ClassGrid* GetGrid() const { return grid; }
    void SetGridIndex(int index) { gridIndex = index; }
    int GetGridIndex() const { return gridIndex; }

private:
    O_ClassGrid* grid = nullptr;
    int32_t gridIndex = 0;
};

// "APP_BUTTON_GOTO_PAGE_BY_CLASS": in multiplayer, on to the host's car or driver page.
class Options_GotoPageByClassButton : public Options_MultiLineButton {
public:
    int OnReleaseHook() override;
};

// "APP_DRIVERINFOBUTTON": shown only for the two seasons of the licensed series.
class Options_DriverInfoButton : public Options_MultiLineButton {
public:
    void OnPageEnter() override;
};

} // namespace tarn
