#pragma once
// The game's screens object: what makes the menus this game's menus. It adds to the
// screens the feature flags that the menu files test, the dictionary paths, the menu file
// the reader takes next, the key handling with the controller's menu controls, and the
// table of unique gizmos that game code fetches by type index.
#include <cstdint>
#include <string>

#include "App/Source/Menu/screens.h"

namespace tarn {

class AppOptions : public Options_Screens {
public:
    // Unique gizmos are kept for the type indexes 3 to 1121.
    static constexpr int32_t kFirstUniqueIndex = 3;
    static constexpr int32_t kLastUniqueIndex = 1121;
    static constexpr int32_t kUniqueCount = kLastUniqueIndex - kFirstUniqueIndex + 1;

    // Adds the flag "FEATURE_<name>" of every game feature that is enabled.
    AppOptions();
    ~AppOptions() override;

    // Enter, Escape, Up and Down, only when no gizmo used the keys (flags 0); while a
    // session runs, the controller's menu controls count as Enter, Up and Down.
    void ProcessKeys(const uint16_t* codes, int32_t count, uint8_t flags) override;
    // Keeps at most kMaxName characters.
    void SetName(const char* name) override;
    const char* GetName() override;
    // The menu file the reader takes next; "" when unset.
    const char* GetMenuFileName() override;
    // The options folder of the configuration, with "options.dic" or "uiassets.ZRK".
    const char* GetDictionaryPath() override;
    const char* GetSecondDictionaryPath() override;
    // The gizmo factory: the type table's class for the name (any case), with the table's
    // argument; null for an unknown name, a name that creates no gizmo, a class not made
    // yet, and a unique type made before.
    Options_BaseGizmo* CreateGizmo(const char* typeName) override;
    // The unique gizmo of the index, made and kept on the first call; null on every later
    // call, and for an index that is not unique or whose class is not made yet.
    Options_BaseGizmo* CreateUniqueGizmo(int32_t index);
    // The unique gizmo of that type index, or null.
    Options_BaseGizmo* GetGizmoById(int32_t id) override;
    int32_t OnKeys(const uint16_t* codes, int32_t count, uint8_t flags) override;
    // Key repeat by the player's "Key Repeat Rate", and the key modes of the menus.
    void PrepareMenuInput() override;

    void SetMenuFileName(const char* fileName);
    // Sets the menu file and reads it; -1 when it cannot be opened.
    int ReadMenu(const char* fileName);
    // A unique gizmo being deleted, or one under it, leaves the table (null: all of them).
    void ForgetGizmo(const Options_BaseGizmo* gizmo) override;

    // The menu step of one frame, driven by Options: the first call of the program builds
    // the screens; frame counter 0 starts a visit. The menu result: 0 stay in the menus,
    // -1 quit, 1 load the chosen session, 2 drive, 3 end the session, 4 restart it.
    static int RunMenu(int frameCounter, bool quitRequest);
    // On quit: the screens go and the player file is saved.
    static void Shutdown();
    // A track text that no track entry begins becomes the current track.
    static void EnsureValidTrack();
    // A slot whose vehicle file names no car of the vehicle list takes the first car.
    static void FixSlotVehicles();

private:
    // The first frame of a visit prepares the menus' key handling, unless a replay plays
    // under them.
    static void PrepareFirstFrameInput(Options_Screens* screens);

    Options_BaseGizmo* uniqueGizmos_[kUniqueCount] = {};
    std::string menuFileName_;
    std::string dictionaryPath_;
    std::string secondDictionaryPath_;
    std::string spare_;
};

// The key repeat of a "Key Repeat Rate" setting, in seconds.
struct KeyRepeatTiming {
    float delay;
    float interval;
};
KeyRepeatTiming GetKeyRepeatTiming(int32_t rate);

} // namespace tarn
