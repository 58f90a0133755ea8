#pragma once
// The remaining buttons of the menus: the replay studio's toolbar and the replay file
// buttons, the time-trial ghost buttons, the hill-climb start button, the pit-menu
// presets button, and the buttons that play a movie or open a web address or the user
// folder; and the game-database spin box's choices.
#include <cstdint>
#include <string>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "App/Source/Menu/appwidgets.h"

namespace tarn {

// Flags the replay and time-trial buttons share with the replay manager and the escape
// menu.
struct ReplayButtonFlags {
    // An instant replay can be saved now.
    static inline uint8_t instantReplaySavable = 0;
    // The first rename onto an existing name asked; the next one replaces it.
    static inline uint8_t replayRenameConfirmed = 0;
    static inline uint8_t timeTrialRenameConfirmed = 0;
};

// The unique lists these buttons act on.
namespace replayids {
constexpr int32_t kReplayList = 44;
constexpr int32_t kTimeTrialList = 60;
constexpr int32_t kTimeTrialListOnline = 62;
constexpr int32_t kTimeTrialStats = 881;
} // namespace replayids

// The time-trial file list's rescan. The time-trial tables fill the list; until they
// come this counts the calls.
struct TimeTrialFileList {
    static void Rescan();
    static inline int rescans = 0;
};

class Options_ButtonReplayToolbar : public Options_MultiLineButton {
public:
    // The glow reaches its full strength this long after the page was entered.
    static constexpr float kGlowSeconds = 0.88f;
    explicit Options_ButtonReplayToolbar(int32_t kind) : Options_MultiLineButton(true), kind(kind) {}
    int OnPressHook() override;
    int OnReleaseHook() override;
    int OnMouseLeave() override;
    void OnPageEnter() override;
    int OnUpdateHook() override;
    void GetCornerColors(uint32_t& c0, uint32_t& c1, uint32_t& c2, uint32_t& c3) override;
    bool IsHeld() const { return held != 0; }
    float GetGlowTime() const { return glowTime; }

private:
    int32_t kind;
    uint8_t held = 0;
    float glowTime = 0.0f;
};

class Options_ButtonInstantReplaySave : public Options_MultiLineButton {
public:
    Options_ButtonInstantReplaySave() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;
};

// The replay file buttons need a chosen row of the replay list.
class Options_ReplayFileButton : public Options_MultiLineButton {
public:
    explicit Options_ReplayFileButton(bool pageFade) : Options_MultiLineButton(pageFade) {}
    int OnUpdateHook() override;
    // The replay folder's file of the selected row ("" without one).
    static std::string SelectedReplayPath();
};

class Options_PlayReplayButton : public Options_ReplayFileButton {
public:
    static constexpr const char* kIncompatiblePopup = "DYNAMIC_POPUP_REPLAY_INCOMPATIBLE";
    Options_PlayReplayButton() : Options_ReplayFileButton(false) {}
    int OnReleaseHook() override;
};

class Options_ToDeleteReplayButton : public Options_ReplayFileButton {
public:
    Options_ToDeleteReplayButton() : Options_ReplayFileButton(true) {}
};

class Options_DeleteReplayButton : public Options_ReplayFileButton {
public:
    Options_DeleteReplayButton() : Options_ReplayFileButton(true) {}
    int OnReleaseHook() override;
};

// Kind 1 chooses a replay to rename, kind 0 confirms the typed name.
class Options_ButtonReplayRename : public Options_MultiLineButton {
public:
    static constexpr const char* kOverwritePage = "REPLAY OVERWRITE CONFIRM";
    explicit Options_ButtonReplayRename(int32_t kind) : Options_MultiLineButton(true), kind(kind) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;

private:
    int32_t kind;
};

// Renames a file onto another name of the same folder: an existing target asks first
// (the flag is set and -1 returned), the next time it is replaced. 1 when renamed, 0
// when not (same name, or the rename failed and both files are as they were).
int RenameWithConfirm(const std::string& from, const std::string& to, uint8_t& confirmed, const char* confirmPage);

class Options_ButtonTimeTrialActive : public Options_MultiLineButton {
public:
    Options_ButtonTimeTrialActive() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
};

class Options_ButtonTimeTrialRestart : public Options_MultiLineButton {
public:
    Options_ButtonTimeTrialRestart() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

class Options_ButtonTimeTrialLoad : public Options_MultiLineButton {
public:
    Options_ButtonTimeTrialLoad(int32_t kind, int32_t listId) : Options_MultiLineButton(true), kind(kind), listId(listId) {}
    explicit Options_ButtonTimeTrialLoad(int32_t kind) : Options_ButtonTimeTrialLoad(kind, replayids::kTimeTrialList) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;

protected:
    int32_t kind;
    int32_t listId;
};

class Options_ButtonTimeTrialLoad_Online : public Options_ButtonTimeTrialLoad {
public:
    explicit Options_ButtonTimeTrialLoad_Online(int32_t kind)
        : Options_ButtonTimeTrialLoad(kind, replayids::kTimeTrialListOnline) {}
};

// Unloads the own ghost (0) or the loaded one (1).
class Options_ButtonTimeTrialUnload : public Options_MultiLineButton {
public:
    explicit Options_ButtonTimeTrialUnload(int32_t ghost) : Options_MultiLineButton(true), ghost(ghost) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;

private:
    int32_t ghost;
};
class Options_ButtonTimeTrialUnloadOwn : public Options_ButtonTimeTrialUnload {
public:
    explicit Options_ButtonTimeTrialUnloadOwn(int32_t = 874) : Options_ButtonTimeTrialUnload(0) {}
};
class Options_ButtonTimeTrialUnloadLoaded : public Options_ButtonTimeTrialUnload {
public:
    explicit Options_ButtonTimeTrialUnloadLoaded(int32_t = 875) : Options_ButtonTimeTrialUnload(1) {}
};

class Options_ButtonTimeTrialSave : public Options_MultiLineButton {
public:
    static constexpr const char* kOverwritePage = "TIMETRIAL OVERWRITE CONFIRM";
    explicit Options_ButtonTimeTrialSave(int32_t kind) : Options_MultiLineButton(true), kind(kind) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;
    // "<profile> - m_ss_mmm" of a best lap in seconds.
    static std::string FileName(const char* profile, float bestLap);
    // The time-trial folder's ".ta" file of the player's best lap.
    static std::string SavePath();

private:
    int32_t kind;
};

class Options_ButtonTimeTrialRename : public Options_MultiLineButton {
public:
    explicit Options_ButtonTimeTrialRename(int32_t kind) : Options_MultiLineButton(true), kind(kind) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;

private:
    int32_t kind;
};

class Options_ButtonTimeTrialDelete : public Options_MultiLineButton {
public:
    explicit Options_ButtonTimeTrialDelete(int32_t kind) : Options_MultiLineButton(true), kind(kind) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;

private:
    int32_t kind;
};

class Options_ButtonHCTimingButton : public Options_MultiLineButton {
public:
    static constexpr const char* kStartText = "HC_START_IN_TEXT";
    Options_ButtonHCTimingButton() : Options_MultiLineButton(true) {}
    int OnUpdateHook() override;
    int OnReleaseHook() override;
};

class Options_PitMenuPresetsButton : public Options_MultiLineButton {
public:
    Options_PitMenuPresetsButton() : Options_MultiLineButton(true) {}
    void OnPageEnter() override;
};

class Options_FullScreenBink : public Options_MultiLineButton {
public:
    Options_FullScreenBink() : Options_MultiLineButton(true) {}
    int OnPressHook() override;
};

// Opens caption 3. Only an absolute web address is handed to the desktop: a menu file
// or an online page names the link, and a file or program it named must not run.
class Options_LinkButton : public Options_MultiLineButton {
public:
    Options_LinkButton() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

// Shows and opens the player's user folder, whatever its captions say.
class Options_OpenUserFolderButton : public Options_LinkButton {
public:
    void Init() override;
    int OnReleaseHook() override;
};

class Options_UrlButton : public Options_MultiLineButton {
public:
    Options_UrlButton() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
    void SetUrl(const char* url) { url_ = url ? url : ""; }
    const std::string& GetUrl() const { return url_; }

private:
    std::string url_;
};

} // namespace tarn
