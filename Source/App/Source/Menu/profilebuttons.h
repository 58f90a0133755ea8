#pragma once
// The profile and control-set buttons: adding, loading and deleting player profiles, the
// nationality, the profile name shown as a text, and deleting, renaming, creating and
// filtering control sets. They act on the profile list (unique gizmo 67) and on the
// control-set list that rescanned last; names come from the shared text buffers the
// name inputs write.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/O_MultiLineButton.h"

namespace tarn {

class Options_ProfileList;
class Options_FFBPresetList;

inline constexpr int32_t kProfileListId = 67;

// Set once the rename confirm has warned about overwriting an existing control set; the
// next confirm then overwrites it. The rename select button clears it.
extern uint8_t gControlSetOverwriteConfirmed;

class Options_AddProfileButton : public Options_MultiLineButton {
public:
    Options_AddProfileButton() : Options_MultiLineButton(true) {}
    // Creates the profile named in the new-profile buffer and loads it; -1 (the press is
    // refused) when there is no list or the name is empty or taken.
    int OnPressHook() override;
    int OnUpdateHook() override;
};

class Options_DeleteProfileButton : public Options_MultiLineButton {
public:
    Options_DeleteProfileButton() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
};

// 713 leads to the delete confirmation; 714 loads the selected profile.
class Options_ToDeleteProfileListButton : public Options_MultiLineButton {
public:
    static constexpr int32_t kLoadKind = 714;
    explicit Options_ToDeleteProfileListButton(int32_t kind) : Options_MultiLineButton(true), kind(kind) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;

private:
    int32_t kind;
};

class Options_EditProfileNationalityButton : public Options_MultiLineButton {
public:
    static constexpr const char* kCountryHolder = "COUNTRYSELECTDYNBUTTONHOLDER";
    Options_EditProfileNationalityButton() : Options_MultiLineButton(true) {}
    int OnPressHook() override;
    int OnUpdateHook() override;
};

class Options_EditProfileNationalityButtonCancel : public Options_MultiLineButton {
public:
    Options_EditProfileNationalityButtonCancel() : Options_MultiLineButton(true) {}
    int OnPressHook() override;
};

// The current profile's name, drawn as a button that fits its width.
class Options_TextValueProfileName : public Options_MultiLineButton {
public:
    static constexpr size_t kMaxName = 63;
    Options_TextValueProfileName() : Options_MultiLineButton(true) {}
    void Init() override;
    void Update() override;
};

// Chooses the basic control device: kind 1 the keyboard, 2 to 4 the controllers of
// ports 1 to 3. The button of the device in use cannot be pressed again.
class Options_BasicControlButton : public Options_MultiLineButton {
public:
    explicit Options_BasicControlButton(int32_t kind) : Options_MultiLineButton(true), kind(kind) {}
    void Init() override;
    int OnPressHook() override;
    int OnUpdateHook() override;
    const std::vector<std::string>& GetChoices() const { return choices; }

protected:
    // The device's name: "KEYBOARD" or the port's product name ("" without one).
    std::string DeviceName() const;

    int32_t kind;
    std::vector<std::string> choices;
};

// The confirmation shows the device's name, a long one cut at a blank, or the
// translation of "No Controller Detected".
class Options_BasicControlConfirmButton : public Options_BasicControlButton {
public:
    static constexpr size_t kLongName = 128;
    explicit Options_BasicControlConfirmButton(int32_t kind) : Options_BasicControlButton(kind) {}
    void Init() override;
    int OnPressHook() override { return 0; }
    // A name longer than kLongName becomes what follows the first blank among its last
    // kLongName + 1 characters; "" when there is no such blank.
    static std::string ShortName(const std::string& name);
};

class Options_ToDeleteControlSetButton : public Options_MultiLineButton {
public:
    Options_ToDeleteControlSetButton() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;
};

class Options_DeleteControlSetButton : public Options_ToDeleteControlSetButton {
public:
    int OnReleaseHook() override;
};

class Options_ToggleShowAllControlSets : public Options_MultiLineButton {
public:
    Options_ToggleShowAllControlSets() : Options_MultiLineButton(true) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;

private:
    int32_t shown = -1;
};

// Kind 1 selects the set to rename, kind 0 confirms the new name.
class Options_ButtonControlSetRename : public Options_MultiLineButton {
public:
    explicit Options_ButtonControlSetRename(int32_t kind) : Options_MultiLineButton(true), kind(kind) {}
    int OnReleaseHook() override;
    int OnUpdateHook() override;

private:
    int32_t kind;
};

// Kind (caption 3) 1 creates or copies a set, 2 overwrites one after its confirmation.
class Options_ButtonControlSetNew : public Options_MultiLineButton {
public:
    Options_ButtonControlSetNew() : Options_MultiLineButton(true) {}
    void OnPageEnter() override;
    int OnReleaseHook() override;
    int OnUpdateHook() override;
    int32_t GetKind() const { return kind; }

private:
    int32_t kind = 0;
};

} // namespace tarn
